// Whether a server answers on a TCP port, asked before files on it are
// looked for so that a server that is down does not stall a search.
#pragma once

#include <appcore/appcore_export.h>

#include <string>

namespace TivaneCore {

// The time a connection attempt may take before the server counts as not
// reachable.
inline constexpr int kServerReachTimeoutMs = 1500;

// True when a TCP connection to `host` on `port` can be opened within the
// timeout (every address of the host is tried in turn); the connection is
// closed at once.
TIVANECORE_API bool IsServerReachable(const std::string& host, int port,
                                      int timeoutMs = kServerReachTimeoutMs);

}  // namespace TivaneCore
