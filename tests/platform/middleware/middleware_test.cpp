// The service client against stand-in servers on 127.0.0.1: every faulty
// way of answering fails the request within the request deadline (however
// the server dribbles its reply), and a server whose request timed out is
// not asked again until the pause has passed.

#include "tests/support/faulty_server.h"

#include <middleware/middleware.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Fault = FaultyServer::Fault;

// Restores the process-wide defaults of the clients when the test ends.
class MiddlewareClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ZRM_TClient::SetDefaultTimeouts(ZRM_TClient::kDefaultConnectTimeout,
                                    ZRM_TClient::kDefaultReplyTimeout);
    ZRM_TClient::SetDefaultRequestLimits(ZRM_TClient::kDefaultRequestDeadline,
                                         ZRM_TClient::kDefaultTimedOutPause);
  }

  // Calls "ij" at the address; the error text, or nullopt with the reply.
  static std::optional<std::string> Call(const std::string& address, ZR_TAny* reply = nullptr,
                                         milliseconds* took = nullptr) {
    ZRM_TClient client;
    client.SetConnectionAddress(address.c_str(), "Morrack", 0, kLocationDirect);
    const Clock::time_point start = Clock::now();
    std::optional<std::string> error;
    try {
      ZR_TAny value = client.Call("ij", ZR_TArray{"file://h/a.job", 1, 1});
      if (reply) *reply = value;
    } catch (const ZRM_TError& e) {
      error = e.what();
    }
    if (took) *took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return error;
  }
};

TEST_F(MiddlewareClientTest, ADefaultClientBoundsEachRequestToThirtySeconds) {
  ZRM_TClient client;
  EXPECT_EQ(client.GetRequestDeadline(), milliseconds(30000));
  client.SetRequestDeadline(milliseconds(1500));
  EXPECT_EQ(client.GetRequestDeadline(), milliseconds(1500));
  ZRM_TClient::SetDefaultRequestLimits(milliseconds(700), milliseconds(0));
  EXPECT_EQ(ZRM_TClient().GetRequestDeadline(), milliseconds(700));
}

TEST_F(MiddlewareClientTest, EveryFaultyReplyFailsWithinTheRequestDeadline) {
  // The waits for each part of a reply are longer than the whole request
  // may take: only the deadline cuts a dribbled reply.
  constexpr milliseconds kDeadline(800);
  ZRM_TClient::SetDefaultTimeouts(milliseconds(1000), milliseconds(5000));
  ZRM_TClient::SetDefaultRequestLimits(kDeadline, milliseconds(0));
  struct Case {
    const char* what;
    Fault fault;
    const char* error;  // a part of the error text (or another after "|"); null: a reply
  } cases[] = {
      {"no answer", Fault::kNoAnswer, "timed out"},
      {"body at one byte per interval", Fault::kDribbledBody, "timed out"},
      {"headers at one byte per interval", Fault::kDribbledHead, "timed out"},
      // Cut at the size limit, or by the deadline on a slow machine.
      {"100 MB", Fault::kHuge, "is over|timed out"},
      {"100,000 nested arrays", Fault::kDeep, "reply of"},
      {"status 500", Fault::kStatus500, "answered status 500"},
      {"reset", Fault::kReset, "failed"},
      {"JSON of another shape", Fault::kWrongTypes, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyServer server(c.fault);
    ZR_TAny reply;
    milliseconds took{};
    const std::optional<std::string> error = Call(server.Address(), &reply, &took);
    EXPECT_LT(took, kDeadline + milliseconds(700));
    if (!c.error) {
      EXPECT_FALSE(error) << *error;
      EXPECT_EQ(reply.GetKind(), ZR_TAny::Kind::kDict);
      continue;
    }
    ASSERT_TRUE(error);
    const std::string expected = c.error;
    const size_t bar = expected.find('|');
    EXPECT_TRUE(
        error->find(expected.substr(0, bar)) != std::string::npos ||
        (bar != std::string::npos && error->find(expected.substr(bar + 1)) != std::string::npos))
        << *error;
  }
}

TEST_F(MiddlewareClientTest, AServerThatTimedOutIsNotAskedAgainForAPause) {
  constexpr milliseconds kDeadline(300);
  constexpr milliseconds kPause(1500);
  ZRM_TClient::SetDefaultTimeouts(milliseconds(1000), milliseconds(5000));
  ZRM_TClient::SetDefaultRequestLimits(kDeadline, kPause);
  FaultyServer stalled(Fault::kNoAnswer);
  FaultyServer healthy(Fault::kAnswer);
  healthy.Become(Fault::kAnswer, "[true, \"Carton\", \"J7\"]");

  milliseconds took{};
  std::optional<std::string> error = Call(stalled.Address(), nullptr, &took);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("timed out"), std::string::npos) << *error;
  EXPECT_GE(took, kDeadline - milliseconds(50));
  const Clock::time_point timedOut = Clock::now();

  // Within the pause: failed at once, without a connection, even when the
  // server would answer now.
  stalled.Become(Fault::kAnswer, "[true, \"Carton\", \"J8\"]");
  std::this_thread::sleep_for(milliseconds(100));
  const int connections = stalled.Connections();
  for (int i = 0; i < 10; ++i) {
    error = Call(stalled.Address(), nullptr, &took);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("not sent"), std::string::npos) << *error;
    EXPECT_LT(took, milliseconds(50));
  }
  EXPECT_EQ(stalled.Connections(), connections);
  // Another server is asked as ever.
  ZR_TAny reply;
  EXPECT_FALSE(Call(healthy.Address(), &reply));
  EXPECT_EQ(reply.AsArray().at(2).AsString(), "J7");

  // After the pause the server is asked again, and answers.
  std::this_thread::sleep_until(timedOut + kPause + milliseconds(50));
  error = Call(stalled.Address(), &reply);
  EXPECT_FALSE(error) << *error;
  EXPECT_EQ(reply.AsArray().at(2).AsString(), "J8");

  // A refused connection fails at once and pauses nothing.
  std::string closed;
  {
    FaultyServer gone(Fault::kAnswer);
    closed = gone.Address();
  }
  for (int i = 0; i < 2; ++i) {
    error = Call(closed, nullptr, &took);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->find("not sent"), std::string::npos) << *error;
    EXPECT_LT(took, milliseconds(200));
  }
}

}  // namespace
