// The legacy file layer: file handles, file references, errors, and the text
// conversions of the system layer its callers use with them.
#pragma once

#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/fil_async.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <sysio/sysio_export.h>
#include <syslib/text.h>
