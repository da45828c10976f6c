// Debug output of the system layer: diagnostic lines for developers, never
// shown to the user. Lines go to a sink; the default sink writes them to
// standard error in debug builds and drops them in release builds (NDEBUG).
// Hosts and tests install their own sink.
//
// Unlike the rest of the layer, these functions may be called from any
// thread; the sink is then called on that thread and must cope with it.
#pragma once

#include <syslib/syslib_export.h>

#include <functional>
#include <string_view>

namespace QorSys {

// Receives one line of debug output, without a trailing newline.
using DebugSink = std::function<void(std::string_view line)>;

// Formats like printf and hands the result to the sink as one line (a single
// trailing newline of the format is dropped). Texts longer than 64 KiB are cut.
SYSLIB_API void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands `text` to the sink as it is (no formatting). Null writes nothing.
SYSLIB_API void debugstring(const char* text);

// Installs the sink and returns the previous one. An empty function restores
// the standard-error sink (the returned previous sink is then empty too when
// the default was installed).
SYSLIB_API DebugSink SetDebugSink(DebugSink sink);

}  // namespace QorSys
