// All public headers of the system layer.
#pragma once

#include <syslib/datetime.h>
#include <syslib/debug.h>
#include <syslib/file_spec.h>
#include <syslib/file_support.h>
#include <syslib/geometry.h>
#include <syslib/localization.h>
#include <syslib/metric.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>
#include <syslib/status_reporting.h>
#include <syslib/syslib_export.h>
#include <syslib/text.h>
#include <syslib/uni16.h>
