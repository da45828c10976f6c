// A workflow server for tests: a real HTTP server (cpp-httplib) on
// 127.0.0.1 at an ephemeral port, run in a thread of the test. It answers
// POST /<service> by the handler registered for (service, "M" of the request)
// and logs every request. Every wait is bounded.
#pragma once

#include <basetypes/zr_values.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class KXTestServer {
 public:
  struct Logged {
    std::string service;
    std::string method;
    ZR_TDict request;
  };
  using Handler = std::function<ZR_TAny(const ZR_TDict& request)>;
  // A raw answer: status and body as sent.
  struct Raw {
    int status = 200;
    std::string body;
  };

  KXTestServer() {
    mServer.Post(R"(/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
      Answer(request, response);
    });
    // The socket listens once bound: requests wait in its queue until the
    // thread accepts them.
    mPort = mServer.bind_to_any_port("127.0.0.1");
    mThread = std::thread([this] { mServer.listen_after_bind(); });
  }
  KXTestServer(const KXTestServer&) = delete;
  KXTestServer& operator=(const KXTestServer&) = delete;
  ~KXTestServer() { Stop(); }

  void Stop() {
    {
      std::lock_guard lock(mMutex);
      mStopping = true;
    }
    mWake.notify_all();
    mServer.stop();
    if (mThread.joinable()) mThread.join();
  }

  std::string Address() const { return "http://127.0.0.1:" + std::to_string(mPort); }

  void On(const std::string& service, const std::string& method, Handler handler) {
    std::lock_guard lock(mMutex);
    mHandlers[{service, method}] = std::move(handler);
  }
  // Every request of the service gets this answer.
  void OnRaw(const std::string& service, Raw raw) {
    std::lock_guard lock(mMutex);
    mRaw[service] = std::move(raw);
  }
  // Requests of the service are accepted and never answered (until the
  // server stops, at most `limit`).
  void Hang(const std::string& service,
            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::lock_guard lock(mMutex);
    mHang[service] = limit;
  }

  std::vector<Logged> Log() const {
    std::lock_guard lock(mMutex);
    return mLog;
  }
  int Count(const std::string& method) const {
    std::lock_guard lock(mMutex);
    int count = 0;
    for (const Logged& logged : mLog) count += logged.method == method ? 1 : 0;
    return count;
  }
  void ClearLog() {
    std::lock_guard lock(mMutex);
    mLog.clear();
  }

 private:
  void Answer(const httplib::Request& request, httplib::Response& response) {
    const std::string service = request.matches[1];
    ZR_TDict body;
    try {
      body = ZR_DecodeJSON(request.body).AsDict();
    } catch (const std::exception&) {
      response.status = 400;
      return;
    }
    std::string method;
    if (const auto m = body.find("M");
        m != body.end() && m->second.GetKind() == ZR_TAny::Kind::kString) {
      method = m->second.AsString();
    }
    std::unique_lock lock(mMutex);
    mLog.push_back({service, method, body});
    if (const auto hang = mHang.find(service); hang != mHang.end()) {
      mWake.wait_for(lock, hang->second, [this] { return mStopping; });
      response.status = 500;
      return;
    }
    if (const auto raw = mRaw.find(service); raw != mRaw.end()) {
      response.status = raw->second.status;
      response.set_content(raw->second.body, "application/json");
      return;
    }
    const auto handler = mHandlers.find({service, method});
    if (handler == mHandlers.end()) {
      response.status = 404;
      return;
    }
    const Handler copy = handler->second;
    lock.unlock();
    response.set_content(ZR_EncodeJSON(copy(body)), "application/json");
  }

  httplib::Server mServer;
  int mPort = 0;
  std::thread mThread;
  mutable std::mutex mMutex;
  std::condition_variable mWake;
  bool mStopping = false;
  std::map<std::pair<std::string, std::string>, Handler> mHandlers;
  std::map<std::string, Raw> mRaw;
  std::map<std::string, std::chrono::milliseconds> mHang;
  std::vector<Logged> mLog;
};
