#include <middleware/middleware.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

extern "C" bool __ZR_INITIALIZATION_FUNCTION_middleware__() { return true; }
extern "C" bool __ZR_INITIALIZATION_FUNCTION_ticketlib__() { return true; }

ZRM_TError::ZRM_TError(const std::string& message) : std::runtime_error(message) {}
ZRM_TError::~ZRM_TError() = default;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<milliseconds> gConnectTimeout{ZRM_TClient::kDefaultConnectTimeout};
std::atomic<milliseconds> gReplyTimeout{ZRM_TClient::kDefaultReplyTimeout};
std::atomic<milliseconds> gRequestDeadline{ZRM_TClient::kDefaultRequestDeadline};
std::atomic<milliseconds> gTimedOutPause{ZRM_TClient::kDefaultTimedOutPause};

// When a request to each address ("host:port") last timed out; an address
// leaves the list with its next answered request.
class TimedOutAddresses {
 public:
  static TimedOutAddresses& Instance() {
    static TimedOutAddresses addresses;
    return addresses;
  }
  // How long ago a request to the address timed out, when that is less than
  // the pause.
  bool Paused(const std::string& address, milliseconds& ago) {
    std::lock_guard lock(mMutex);
    const auto found = mWhen.find(address);
    if (found == mWhen.end()) return false;
    ago = std::chrono::duration_cast<milliseconds>(Clock::now() - found->second);
    return ago < gTimedOutPause.load();
  }
  void TimedOut(const std::string& address) {
    std::lock_guard lock(mMutex);
    mWhen[address] = Clock::now();
  }
  void Answered(const std::string& address) {
    std::lock_guard lock(mMutex);
    mWhen.erase(address);
  }
  void Forget() {
    std::lock_guard lock(mMutex);
    mWhen.clear();
  }

 private:
  std::mutex mMutex;
  std::map<std::string, Clock::time_point> mWhen;
};

// Cuts requests that pass their deadline: one thread for the process
// watches every request in flight and stops the client of one whose
// deadline has passed (its socket shut down), again and again until the
// request has ended, which fails it however the server goes on. A request
// that ends in time costs a lock and a map entry, no thread of its own.
class RequestWatch {
 public:
  static RequestWatch& Instance() {
    static RequestWatch watch;
    return watch;
  }
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;
  ~RequestWatch() {
    {
      std::lock_guard lock(mMutex);
      mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
  }

  // Watches the client's request until Release with the number given.
  uint64_t Watch(httplib::Client& client, Clock::time_point deadline) {
    std::lock_guard lock(mMutex);
    if (!mThread.joinable()) mThread = std::thread([this] { Run(); });
    const uint64_t ticket = ++mLastTicket;
    mWatched.emplace(ticket, Watched{&client, deadline, false});
    mWake.notify_all();
    return ticket;
  }
  // The request has ended; true when its deadline cut it. The client is not
  // touched again.
  bool Release(uint64_t ticket) {
    std::lock_guard lock(mMutex);
    const auto found = mWatched.find(ticket);
    if (found == mWatched.end()) return false;
    const bool cut = found->second.cut;
    mWatched.erase(found);
    return cut;
  }

 private:
  struct Watched {
    httplib::Client* client;
    Clock::time_point deadline;
    bool cut;
  };

  RequestWatch() = default;

  void Run() {
    std::unique_lock lock(mMutex);
    while (!mStopping) {
      Clock::time_point next = Clock::time_point::max();
      const Clock::time_point now = Clock::now();
      for (auto& [ticket, watched] : mWatched) {
        if (watched.deadline <= now) {
          // A stop that comes before the request holds its socket does
          // nothing: a cut request is stopped again shortly.
          watched.cut = true;
          watched.client->stop();
          next = std::min(next, now + milliseconds(20));
        } else {
          next = std::min(next, watched.deadline);
        }
      }
      if (next == Clock::time_point::max()) {
        mWake.wait(lock);
      } else {
        mWake.wait_until(lock, next);
      }
    }
  }

  std::mutex mMutex;
  std::condition_variable mWake;
  bool mStopping = false;
  uint64_t mLastTicket = 0;
  std::map<uint64_t, Watched> mWatched;
  std::thread mThread;
};

std::string Seconds(milliseconds time) {
  const long long tenths = (time.count() + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

ZRM_TClient::ZRM_TClient()
    : mConnectTimeout(gConnectTimeout.load()),
      mReplyTimeout(gReplyTimeout.load()),
      mRequestDeadline(gRequestDeadline.load()) {}

void ZRM_TClient::SetRequestDeadline(std::chrono::milliseconds deadline) {
  mRequestDeadline = deadline;
}

void ZRM_TClient::SetDefaultRequestLimits(std::chrono::milliseconds deadline,
                                          std::chrono::milliseconds timedOutPause) {
  gRequestDeadline = deadline;
  gTimedOutPause = timedOutPause;
  TimedOutAddresses::Instance().Forget();
}

void ZRM_TClient::SetDefaultTimeouts(std::chrono::milliseconds connect,
                                     std::chrono::milliseconds reply) {
  gConnectTimeout = connect;
  gReplyTimeout = reply;
}
ZRM_TClient::~ZRM_TClient() = default;

void ZRM_TClient::SetConnectionAddress(const char* address, const char* service, uint16_t port,
                                       TLocationMode /*mode*/) {
  std::string text = address ? address : "";
  while (!text.empty() && text.back() == '/') text.pop_back();
  static constexpr std::string_view kScheme = "http://";
  if (text.compare(0, kScheme.size(), kScheme) != 0) {
    throw ZRM_TError("server address is no http URL: \"" + text + "\"");
  }
  std::string hostPort = text.substr(kScheme.size());
  if (hostPort.find('/') != std::string::npos) {
    throw ZRM_TError("server address has a path: \"" + text + "\"");
  }
  std::string host = hostPort;
  int parsedPort = 80;
  if (const size_t colon = hostPort.rfind(':'); colon != std::string::npos) {
    host = hostPort.substr(0, colon);
    const std::string digits = hostPort.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) > 65535) {
      throw ZRM_TError("server address has no valid port: \"" + text + "\"");
    }
    parsedPort = std::stoi(digits);
  }
  if (host.empty()) {
    throw ZRM_TError("server address has no host: \"" + text + "\"");
  }
  mAddress = text;
  mService = service ? service : "";
  mHost = host;
  mPort = port != 0 ? port : parsedPort;
}

void ZRM_TClient::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds reply) {
  mConnectTimeout = connect;
  mReplyTimeout = reply;
}

ZR_TAny ZRM_TClient::Request(const ZR_TDict& request) {
  return Post(ZR_EncodeJSON(ZR_TAny(request)));
}

ZR_TAny ZRM_TClient::Call(const std::string& method, const ZR_TArray& arguments) {
  ZR_TDict call;
  call.emplace("M", method);
  call.emplace("A", arguments);
  return Post(ZR_EncodeJSON(ZR_TAny(call)));
}

ZR_TAny ZRM_TClient::Post(const std::string& body) {
  if (mHost.empty()) {
    throw ZRM_TError("no server address for the service \"" + mService + "\"");
  }
  const std::string where = mAddress + "/" + mService;
  const std::string server = mHost + ":" + std::to_string(mPort);
  TimedOutAddresses& timedOut = TimedOutAddresses::Instance();
  if (milliseconds ago{}; timedOut.Paused(server, ago)) {
    throw ZRM_TError("request to " + where + " not sent: a request to the server timed out " +
                     Seconds(ago) + " ago");
  }
  const Clock::time_point start = Clock::now();
  const milliseconds deadline = std::max(mRequestDeadline, milliseconds(1));
  // No single wait outlasts the whole request.
  const milliseconds connectTimeout = std::min(mConnectTimeout, deadline);
  const milliseconds replyTimeout = std::min(mReplyTimeout, deadline);
  httplib::Client client(mHost, mPort);
  client.set_connection_timeout(connectTimeout);
  client.set_read_timeout(replyTimeout);
  client.set_write_timeout(replyTimeout);
  client.set_keep_alive(false);

  // The reply is gathered piece by piece and never beyond the limit, whatever
  // length the server announces.
  std::string reply;
  bool tooLarge = false;
  bool late = false;
  httplib::Request request;
  request.method = "POST";
  request.path = "/" + mService;
  request.body = body;
  request.set_header("Content-Type", "application/json");
  request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
    if (Clock::now() - start >= deadline) {
      late = true;
      return false;
    }
    if (reply.size() + length > kZRMaxJSONBytes) {
      tooLarge = true;
      return false;
    }
    reply.append(data, length);
    return true;
  };
  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  bool sent = false;
  bool cut = false;
  {
    // The client leaves the watch however the request ends.
    struct Watching {
      RequestWatch& watch;
      uint64_t ticket;
      bool released = false;
      bool Release() {
        released = true;
        return watch.Release(ticket);
      }
      ~Watching() {
        if (!released) watch.Release(ticket);
      }
    } watching{RequestWatch::Instance(),
               RequestWatch::Instance().Watch(client, start + deadline)};
    sent = client.send(request, response, error);
    cut = watching.Release();
  }
  const milliseconds took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  if (tooLarge) {
    timedOut.Answered(server);
    throw ZRM_TError("reply of " + where + " is over " + std::to_string(kZRMaxJSONBytes) +
                     " bytes");
  }
  if (cut || late) {
    timedOut.TimedOut(server);
    throw ZRM_TError("request to " + where + " timed out: no whole reply within " +
                     Seconds(deadline));
  }
  if (!sent) {
    // A wait that ran out its time-out (not a refusal or a reset, which come
    // at once) keeps the server from being asked again for a while.
    const bool waitedOut = (error == httplib::Error::ConnectionTimeout && took >= connectTimeout) ||
                           ((error == httplib::Error::Read || error == httplib::Error::Write) &&
                            took >= replyTimeout) ||
                           (error == httplib::Error::Connection && took >= connectTimeout);
    if (waitedOut) timedOut.TimedOut(server);
    throw ZRM_TError("request to " + where + " failed: " + httplib::to_string(error) +
                     (waitedOut ? " (timed out after " + Seconds(took) + ")" : std::string()));
  }
  timedOut.Answered(server);
  if (response.status != 200) {
    throw ZRM_TError("request to " + where + " answered status " + std::to_string(response.status));
  }
  try {
    return ZR_DecodeJSON(reply);
  } catch (const ZR_TValueError& valueError) {
    throw ZRM_TError("reply of " + where + ": " + valueError.what());
  }
}
