// What the contone tile files need of the job model.
#pragma once

#include <kernel/kernel_export.h>

// Shows the localised "CANNOT CREATE TEMPORARY CT FILE" (severity 4).
KERNEL_API void CreateCTError();
