// The folder where converted files of the job flow go.
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/filref.h>

// Pending: the flow folder is set by the job-flow settings once they exist;
// until then the host sets it. Empty: no converted files are written.
KERNEL_API extern QorSys::filref psflowref;
