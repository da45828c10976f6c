// A stand-in HTTP server for tests that answers every request in one faulty
// way: never, a byte at a time, too much, too deep, with an error status or
// by resetting the connection. It listens on 127.0.0.1 at an ephemeral port,
// serves connections one after the other in a thread of its own and stops
// by itself after its lifetime (or when destroyed); every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FaultyServer {
 public:
  enum class Fault {
    kNoAnswer,      // reads the request and never answers
    kDribbledBody,  // headers at once, then a 100 kB body a byte at a time
    kDribbledHead,  // the status line and headers a byte at a time
    kHuge,          // a 100 MB body as fast as the client takes it
    kDeep,          // a 200 reply of 100,000 nested arrays
    kWrongTypes,    // a 200 reply of well-formed JSON of the wrong shape
    kStatus500,     // status 500 with a body
    kReset,         // the connection reset right after the request
    kAnswer,        // a proper 200 reply of `answer`
  };

  explicit FaultyServer(Fault fault,
                        std::chrono::milliseconds byteInterval = std::chrono::milliseconds(100),
                        std::chrono::milliseconds lifetime = std::chrono::seconds(20))
      : mFault(fault), mInterval(byteInterval) {
    mSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(mSocket, reinterpret_cast<sockaddr*>(&address), length);
    listen(mSocket, 16);
    getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    mEnd = std::chrono::steady_clock::now() + lifetime;
    mThread = std::thread([this] { Serve(); });
  }
  FaultyServer(const FaultyServer&) = delete;
  FaultyServer& operator=(const FaultyServer&) = delete;
  ~FaultyServer() {
    {
      std::lock_guard lock(mMutex);
      mStopping = true;
    }
    mWake.notify_all();
    mThread.join();
    close(mSocket);
  }

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(mPort); }
  // Connections accepted so far (one that waits in the queue while another
  // is served is not counted yet).
  int Connections() const { return mConnections.load(); }
  // From now on, requests get this behaviour (and `answer` as body).
  void Become(Fault fault, std::string answer = {}) {
    {
      std::lock_guard lock(mMutex);
      mFault = fault;
      mAnswer = std::move(answer);
    }
    mWake.notify_all();
  }

 private:
  bool Stopping() {
    std::lock_guard lock(mMutex);
    return mStopping || std::chrono::steady_clock::now() >= mEnd;
  }
  // Waits `time` unless the server stops first; false when it stops.
  bool Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mMutex);
    return !mWake.wait_for(
        lock, time, [this] { return mStopping || std::chrono::steady_clock::now() >= mEnd; });
  }
  // Sends all of `bytes`, a byte at a time when `dribble`; false once the
  // client is gone or the server stops.
  bool Send(int connection, const std::string& bytes, bool dribble) {
    if (!dribble) {
      size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0 || Stopping()) return false;
        sent += static_cast<size_t>(n);
      }
      return true;
    }
    for (char c : bytes) {
      if (send(connection, &c, 1, MSG_NOSIGNAL) != 1) return false;
      if (!Pause(mInterval)) return false;
    }
    return true;
  }
  void Serve() {
    while (!Stopping()) {
      pollfd waiting{mSocket, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int connection = accept(mSocket, nullptr, nullptr);
      if (connection < 0) continue;
      ++mConnections;
      timeval wait{1, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char buffer[65536];
      (void)!recv(connection, buffer, sizeof buffer, 0);
      Fault fault;
      std::string answer;
      {
        std::lock_guard lock(mMutex);
        fault = mFault;
        answer = mAnswer;
      }
      Answer(connection, fault, answer);
      // Half-close, then take what the client still sends (the rest of its
      // request, when the first read had only a part) until it closes:
      // closing with unread bytes would reset a reply it has not read yet.
      shutdown(connection, SHUT_WR);
      while (recv(connection, buffer, sizeof buffer, 0) > 0) {
      }
      close(connection);
    }
  }
  static std::string Head(int status, size_t length) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
  }
  void Answer(int connection, Fault fault, const std::string& answer) {
    switch (fault) {
      case Fault::kNoAnswer: {
        // Until the server stops or is told to behave otherwise.
        std::unique_lock lock(mMutex);
        mWake.wait_until(lock, mEnd, [this] { return mStopping || mFault != Fault::kNoAnswer; });
        break;
      }
      case Fault::kDribbledBody:
        if (Send(connection, Head(200, 100000), false)) {
          Send(connection, std::string(100000, ' '), true);
        }
        break;
      case Fault::kDribbledHead:
        Send(connection, Head(200, 2) + "[]", true);
        break;
      case Fault::kHuge: {
        constexpr size_t kSize = 100u * 1024u * 1024u;
        if (!Send(connection, Head(200, kSize) + "[\"", false)) break;
        const std::string chunk(1 << 20, 'x');
        for (size_t sent = 2; sent < kSize; sent += chunk.size()) {
          if (!Send(connection, chunk, false)) break;
        }
        break;
      }
      case Fault::kDeep: {
        const std::string body = std::string(100000, '[') + std::string(100000, ']');
        Send(connection, Head(200, body.size()) + body, false);
        break;
      }
      case Fault::kWrongTypes: {
        const std::string body = R"({"ij": [1, 2, {"x": null}], "P1": true})";
        Send(connection, Head(200, body.size()) + body, false);
        break;
      }
      case Fault::kStatus500: {
        const std::string body = R"([true, "Carton", "J7"])";
        Send(connection, Head(500, body.size()) + body, false);
        break;
      }
      case Fault::kReset: {
        linger reset{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
      }
      case Fault::kAnswer:
        Send(connection, Head(200, answer.size()) + answer, false);
        break;
    }
  }

  Fault mFault;
  std::string mAnswer;
  std::chrono::milliseconds mInterval;
  int mSocket = -1;
  int mPort = 0;
  std::atomic<int> mConnections{0};
  std::chrono::steady_clock::time_point mEnd;
  std::mutex mMutex;
  std::condition_variable mWake;
  bool mStopping = false;
  std::thread mThread;
};
