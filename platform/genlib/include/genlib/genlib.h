// All public headers of the general library.
#pragma once

#include <genlib/arcs.h>
#include <genlib/colour.h>
#include <genlib/colour_link.h>
#include <genlib/event.h>
#include <genlib/genlib_export.h>
#include <genlib/message.h>
#include <genlib/path_cleaner.h>
#include <genlib/preference_entry.h>
#include <genlib/random.h>
#include <genlib/units.h>
#include <genlib/vectorizer.h>
