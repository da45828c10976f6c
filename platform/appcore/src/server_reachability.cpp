/*
 * Tells whether a stream connection to a host and port can be opened in a given time; no data is
 * sent. The host is resolved to a list of addresses, which are tried in turn until one connects.
 * One deadline covers all attempts, so a slow address leaves less time for the next; the lookup
 * runs before the clock starts.
 */
#include <appcore/server_reachability.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace TivaneCore {

namespace {

// One attempt on one address: a non-blocking connect waited for until the
// deadline.
bool ConnectWithin(const addrinfo& address, std::chrono::steady_clock::time_point deadline) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
  if (fd < 0) return false;
  bool connected = false;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    for (;;) {
      // Worked out anew in each round, so a poll interrupted by a signal waits only for the rest.
      // Less than a whole millisecond counts as none.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd waiting{fd, POLLOUT, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 1) {
        int error = 0;
        socklen_t length = sizeof(error);
        // A socket also becomes ready when its connect fails; SO_ERROR holds the outcome, 0
        // meaning connected.
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
      }
      break;
    }
  }
  ::close(fd);
  return connected;
}

}  // namespace

bool IsServerReachable(const std::string& host, int port, int timeoutMs) {
  if (host.empty() || port <= 0 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
    return false;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  bool reachable = false;
  for (const addrinfo* a = addresses; a && !reachable; a = a->ai_next) {
    reachable = ConnectWithin(*a, deadline);
  }
  ::freeaddrinfo(addresses);
  return reachable;
}

}  // namespace TivaneCore
