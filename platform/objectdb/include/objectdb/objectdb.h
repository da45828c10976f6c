// The object database: the in-memory artwork model of a job.
#pragma once

#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/list_stack.h>
#include <objectdb/matrix.h>
#include <objectdb/named_properties.h>
#include <objectdb/object.h>
#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/spatial_query.h>
#include <objectdb/tagged.h>
#include <objectdb/text.h>
#include <objectdb/units.h>
#include <objectdb/visitor.h>
