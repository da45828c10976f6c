// The service client of the workflow server: requests to one service of a
// server over HTTP.
//
// Wire form: each request is `POST <address>/<service>` with a JSON body
// (basetypes' JSON form) and a JSON reply with status 200. A request
// dictionary is sent as an object; a method call as {"M": name, "A": [the
// arguments]}. A status other than 200, a reply that is no value, a reply
// over the size limit, a dropped connection or a wait past a time-out
// throws ZRM_TError.
//
// Waiting is bounded twice: each wait for the server (connecting, each part
// of a reply) by its time-out, and a whole request, however the server
// dribbles its reply, by the request deadline. A server that made a request
// time out is not asked again for a pause: requests to its address fail at
// once until the pause has passed (or one of them is answered after it).
#pragma once

#include <basetypes/zr_values.h>
#include <middleware/middleware_export.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// Module start-ups; true when ready.
extern "C" MIDDLEWARE_API bool __ZR_INITIALIZATION_FUNCTION_middleware__();
extern "C" MIDDLEWARE_API bool __ZR_INITIALIZATION_FUNCTION_ticketlib__();

class MIDDLEWARE_API ZRM_TError : public std::runtime_error {
 public:
  explicit ZRM_TError(const std::string& message);
  ~ZRM_TError() override;
};

// Where a service is looked for; only the direct address (0) exists.
enum TLocationMode { kLocationDirect = 0 };

class MIDDLEWARE_API ZRM_TClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};
  static constexpr std::chrono::milliseconds kDefaultReplyTimeout{30000};
  static constexpr std::chrono::milliseconds kDefaultRequestDeadline{30000};
  static constexpr std::chrono::milliseconds kDefaultTimedOutPause{30000};

  ZRM_TClient();
  ZRM_TClient(const ZRM_TClient&) = delete;
  ZRM_TClient& operator=(const ZRM_TClient&) = delete;
  virtual ~ZRM_TClient();

  // `address` is "http://host:port" (a trailing "/" is ignored); `port`, when
  // not 0, replaces the address's port. Throws ZRM_TError for an address
  // that is no http URL with a host.
  void SetConnectionAddress(const char* address, const char* service, uint16_t port,
                            TLocationMode mode);
  const std::string& GetAddress() const { return mAddress; }
  const std::string& GetService() const { return mService; }

  // Time-outs of connecting and of waiting for each part of a reply.
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds reply);
  // The time-outs clients made from now on start with (process-wide; by
  // default kDefaultConnectTimeout and kDefaultReplyTimeout).
  static void SetDefaultTimeouts(std::chrono::milliseconds connect,
                                 std::chrono::milliseconds reply);

  // The longest a whole request of this client may take, from connecting to
  // the last byte of the reply; a request still running then is cut and
  // fails as timed out.
  void SetRequestDeadline(std::chrono::milliseconds deadline);
  std::chrono::milliseconds GetRequestDeadline() const { return mRequestDeadline; }
  // The request deadline clients made from now on start with, and how long
  // requests to an address fail at once after one of them timed out
  // (process-wide; by default kDefaultRequestDeadline and
  // kDefaultTimedOutPause; a pause of 0 asks such servers again at once).
  // The addresses that timed out so far are forgotten.
  static void SetDefaultRequestLimits(std::chrono::milliseconds deadline,
                                      std::chrono::milliseconds timedOutPause);

  // Sends a request dictionary; the reply.
  ZR_TAny Request(const ZR_TDict& request);
  // Calls `method` with `arguments`; the reply.
  ZR_TAny Call(const std::string& method, const ZR_TArray& arguments);

 private:
  ZR_TAny Post(const std::string& body);

  std::string mAddress;
  std::string mService;
  std::string mHost;
  int mPort = 0;
  std::chrono::milliseconds mConnectTimeout;
  std::chrono::milliseconds mReplyTimeout;
  std::chrono::milliseconds mRequestDeadline;
};
