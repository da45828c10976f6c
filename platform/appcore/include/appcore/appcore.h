// The application core: events, localisation, error reporting and the small
// services the kernel keeps in every job.
#pragma once

#include <appcore/appcore_export.h>
#include <appcore/base_color_list.h>
#include <appcore/bilevel_rows.h>
#include <appcore/bounding_box_list.h>
#include <appcore/collection.h>
#include <appcore/color_profile.h>
#include <appcore/edit_history.h>
#include <appcore/event_dispatcher.h>
#include <appcore/font_caching.h>
#include <appcore/job_file_units.h>
#include <appcore/localization.h>
#include <appcore/named_properties_io.h>
#include <appcore/object_file_id_map.h>
#include <appcore/path_io.h>
#include <appcore/preferences.h>
#include <appcore/reporters.h>
#include <appcore/temporary_value_storage.h>
#include <appcore/transform_path.h>
