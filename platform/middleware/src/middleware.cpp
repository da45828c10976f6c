#include <middleware/middleware.h>

#include <httplib.h>

#include <atomic>

extern "C" bool __ZR_INITIALIZATION_FUNCTION_middleware__() { return true; }
extern "C" bool __ZR_INITIALIZATION_FUNCTION_ticketlib__() { return true; }

ZRM_TError::ZRM_TError(const std::string& message) : std::runtime_error(message) {}
ZRM_TError::~ZRM_TError() = default;

namespace {
std::atomic<std::chrono::milliseconds> gConnectTimeout{ZRM_TClient::kDefaultConnectTimeout};
std::atomic<std::chrono::milliseconds> gReplyTimeout{ZRM_TClient::kDefaultReplyTimeout};
}  // namespace

ZRM_TClient::ZRM_TClient()
    : mConnectTimeout(gConnectTimeout.load()), mReplyTimeout(gReplyTimeout.load()) {}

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
  httplib::Client client(mHost, mPort);
  client.set_connection_timeout(mConnectTimeout);
  client.set_read_timeout(mReplyTimeout);
  client.set_write_timeout(mReplyTimeout);
  client.set_keep_alive(false);

  // The reply is gathered piece by piece and never beyond the limit, whatever
  // length the server announces.
  std::string reply;
  bool tooLarge = false;
  httplib::Request request;
  request.method = "POST";
  request.path = "/" + mService;
  request.body = body;
  request.set_header("Content-Type", "application/json");
  request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
    if (reply.size() + length > kZRMaxJSONBytes) {
      tooLarge = true;
      return false;
    }
    reply.append(data, length);
    return true;
  };
  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  const bool sent = client.send(request, response, error);
  const std::string where = mAddress + "/" + mService;
  if (tooLarge) {
    throw ZRM_TError("reply of " + where + " is over " + std::to_string(kZRMaxJSONBytes) +
                     " bytes");
  }
  if (!sent) {
    throw ZRM_TError("request to " + where + " failed: " + httplib::to_string(error));
  }
  if (response.status != 200) {
    throw ZRM_TError("request to " + where + " answered status " + std::to_string(response.status));
  }
  try {
    return ZR_DecodeJSON(reply);
  } catch (const ZR_TValueError& valueError) {
    throw ZRM_TError("reply of " + where + ": " + valueError.what());
  }
}
