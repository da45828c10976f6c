// The certification service.
#pragma once

#include <certifylib/broadcaster.h>
#include <certifylib/certifylib_export.h>
#include <certifylib/pdf_certify.h>
