// The workflow-server link against a real local HTTP server: URL texts, the
// job proxy's requests and cache, the link's connection states, the product
// cache, the global text-variable names, readers of replies and the limits
// of replies and waits.

#include "tests/support/faulty_server.h"
#include "tests/support/kx_test_server.h"

#include <kernel/parameters/server_link.h>

#include <appcore/event_dispatcher.h>
#include <middleware/middleware.h>
#include <syslib/file_spec_url.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using TivaneLib::KexelProxy;
using TivaneLib::KXJobProxy;
namespace KXReplies = TivaneLib::KXReplies;

// Answers "ij" with a known job for every URL whose host is `knownHost`.
void AnswerJobInfo(KXTestServer& server, const std::string& knownHost) {
  // The reply is found flag, job name, job id, with the id made from the URL's path: "x.job" gives
  // "J-x.job". An unknown host gets a well-formed "not found", which is an answer and not a failed
  // request. The host is captured by value because the handler outlives this call.
  server.On("Morrack", "ij", [knownHost](const ZR_TDict& request) {
    const ZR_TURL url = request.at("P1").AsURL();
    if (url.GetHost() == knownHost) return ZR_TAny(ZR_TArray{true, "Carton", "J-" + url.GetPath()});
    return ZR_TAny(ZR_TArray{false, "", ""});
  });
}

// Stands in for the application that owns the connection settings. It connects from inside the
// event, so the call that raised the event finds a link when the dispatch returns. With an empty
// address it only counts.
struct UpdateRequests : TivaneCore::EventReceiver {
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter*) override {
    if (code == KexelProxy::kUpdateRequestEvent) {
      ++count;
      if (!address.empty()) KexelProxy::Instance().UpdateConnection(address, "");
    }
  }
  int count = 0;
  std::string address;  // the receiver connects to it when not empty
};

// The scheme smb becomes file, or is dropped down to the leading slashes. Only the lower-case
// escape %5f turns into an underscore; %5F passes unchanged.
TEST(ServerLinkTest, FileURLTextsBecomeServerURLs) {
  struct Case {
    const char* text;
    bool removeScheme;
    const char* expected;
  } cases[] = {
      {"smb://srv/jobs/a%5fb.pdf", false, "file://srv/jobs/a_b.pdf"},
      {"smb://srv/jobs/a%5fb.pdf", true, "//srv/jobs/a_b.pdf"},
      {"smb://srv/jobs/a%5Fb.pdf", false, "file://srv/jobs/a%5Fb.pdf"},
      {"file:///tmp/x.job", false, "file:///tmp/x.job"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KXReplies::ServerURLOfText(c.text, c.removeScheme).ToString(false), c.expected);
  }
  // A text without ":" keeps its form; one the value library cannot read
  // gives the empty URL.
  EXPECT_TRUE(KXReplies::ServerURLOfText("no%5fscheme", false).IsEmpty());
  EXPECT_TRUE(
      TivaneLib::CreateZR_TURLFromFileSpecURL(QorSys::FileSpecURL::FromText("nothing"), false)
          .IsEmpty());
}

// The short host is the part before the first dot. "a.b.c" is refused, so "a" is asked as well:
// two requests. "nodot" has no shorter form and ".lead.x" would have an empty one, so each is
// asked once. "q.r" is refused under both names.
TEST(ServerLinkTest, JobInfoIsAskedOncePerURLWithOneRetryForTheShortHost) {
  KXTestServer server;
  AnswerJobInfo(server, "a");
  KXJobProxy proxy(server.Address().c_str());
  struct Case {
    const char* url;
    const char* jobId;
    int requests;  // "ij" requests of the first call
  } cases[] = {
      {"file://a.b.c/x.job", "J-x.job", 2},  // asks "a.b.c", then "a"
      {"file://a/y.job", "J-y.job", 1},     {"file://nodot/z.job", "", 1},
      {"file://.lead.x/z.job", "", 1},      {"file://q.r/z.job", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Clearing the log makes the counts belong to this URL alone.
    server.ClearLog();
    EXPECT_EQ(proxy.GetJobID(ZR_TURL(c.url)), c.jobId);
    EXPECT_EQ(server.Count("ij"), c.requests);
    // Runs for refused URLs too: a "not found" is remembered like a job. The name comes from the
    // same remembered answer as the id, so it costs no request either.
    EXPECT_EQ(proxy.GetJobID(ZR_TURL(c.url)), c.jobId);
    EXPECT_EQ(proxy.GetJobName(ZR_TURL(c.url)), *c.jobId ? "Carton" : "");
    EXPECT_EQ(server.Count("ij"), c.requests) << "a second call asks no more";
  }
  // The request as sent.
  server.ClearLog();
  // The URL must be a new one, since a remembered one would send nothing. Its host is known and
  // has no dot, so exactly one request is logged.
  proxy.GetJobID(ZR_TURL("file://a/new.job"));
  const auto log = server.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].service, "Morrack");
  EXPECT_EQ(log[0].request.at("ElemType").AsString(), "job");
  EXPECT_EQ(log[0].request.at("P2").AsNumber(), 1);
  EXPECT_EQ(log[0].request.at("P3").AsNumber(), 1);
}

TEST(ServerLinkTest, ConnectionStatesProxiesAndProductCache) {
  KXTestServer server;
  AnswerJobInfo(server, "h");
  server.On("Morrack", "GetProductPartFromURL", [](const ZR_TDict& request) {
    ZR_TDict record;
    record.emplace("p.id", request.at("Parameters").AsArray().at(0).AsURL().GetPath());
    return ZR_TAny(record);
  });
  // The link is one object for the whole process, and the receiver lives on this test's stack. The
  // test therefore has to end with the receiver removed and the link disconnected, or later tests
  // would inherit both.
  KexelProxy& link = KexelProxy::Instance();
  UpdateRequests receiver;
  link.AddReceiver(&receiver);

  // Unlinked: empty answers, one connect request per GetJobID.
  EXPECT_FALSE(link.HasConnection());
  EXPECT_TRUE(link.GetJob("J").empty());
  EXPECT_EQ(link.GetJobID(ZR_TURL("file://h/a.job")), "");
  EXPECT_EQ(receiver.count, 1);
  EXPECT_TRUE(link.GetGlobalVaritags().empty());

  // The receiver connects: the same call now succeeds.
  receiver.address = server.Address();
  // GetJobID raises the event, the receiver connects during the dispatch, and the same call then
  // asks the server. The second count shows that the event was needed once more.
  EXPECT_EQ(link.GetJobID(ZR_TURL("file://h/a.job")), "J-a.job");
  EXPECT_EQ(receiver.count, 2);
  ASSERT_TRUE(link.HasConnection());
  // Kept only to compare identity further down; disconnecting drops the proxies, so it must not be
  // used after that.
  KXJobProxy* jobProxy = link.GetJobProxy();

  const ZR_TURL product("file://h/p.job");
  // With true the second call is answered from the cache and the server sees one request. With
  // false the cache is passed over and the server is asked again, which makes two.
  EXPECT_EQ(link.GetProductInfo(product, true).at("p.id").AsString(), "p.job");
  EXPECT_EQ(link.GetProductInfo(product, true).at("p.id").AsString(), "p.job");
  EXPECT_EQ(server.Count("GetProductPartFromURL"), 1);
  link.GetProductInfo(product, false);
  EXPECT_EQ(server.Count("GetProductPartFromURL"), 2);

  // The same address keeps the proxies and the cache.
  link.UpdateConnection(server.Address(), "other");
  EXPECT_EQ(link.GetJobProxy(), jobProxy);
  link.GetProductInfo(product, true);
  EXPECT_EQ(server.Count("GetProductPartFromURL"), 2);

  // An empty address disconnects.
  link.UpdateConnection("", "");
  EXPECT_FALSE(link.HasConnection());
  EXPECT_EQ(link.GetContainerProxy(), nullptr);
  EXPECT_EQ(link.GetVantorProxy(), nullptr);

  // A server that is gone gives empty answers.
  receiver.address.clear();
  link.UpdateConnection(server.Address(), "");
  ASSERT_TRUE(link.HasConnection());
  // The server stops only after the link was set up, so the link still counts as connected while
  // every request fails. The URLs below are new, so no cached answer can hide that.
  server.Stop();
  EXPECT_EQ(link.GetJobID(ZR_TURL("file://h/b.job")), "");
  EXPECT_TRUE(link.GetProductInfo(ZR_TURL("file://h/q.job"), true).empty());
  EXPECT_TRUE(link.GetJob("J").empty());
  link.RemoveReceiver(&receiver);
  link.UpdateConnection("", "");
}

// The names are found in steps: the tree name leads to the list of template sets, and each set is
// then read for its templates. A template counts when its category is exactly "Global" and its
// visibility is not "0"; a missing or empty visibility counts as visible. The result b, a, c keeps
// the order of the replies and is not sorted.
TEST(ServerLinkTest, GlobalNamesAreTheVisibleGlobalTemplates) {
  KXTestServer server;
  server.On("DXN", "ServerTreeName", [](const ZR_TDict&) { return ZR_TAny("Tree"); });
  server.On("DXN", "[]", [](const ZR_TDict& request) {
    const std::string path = request.at("A").AsArray().at(0).AsString();
    // A null visibility leaves the attribute out altogether, which is a different case from the
    // empty string used for "c".
    auto template_ = [](const char* category, const char* visibility) {
      ZR_TTree attributes{{"Category", category}};
      if (visibility) attributes.emplace_back("Visibility", visibility);
      return ZR_TAny(attributes);
    };
    // The list is asked for with a leading slash and the sets without one. These comparisons are
    // exact, and any other path falls through to the last reply, which serves as Set2.
    if (path == "/Resources/Tree/TemplateNames") {
      return ZR_TAny(ZR_TTree{{"1", "Set1"}, {"2", "Set2"}});
    }
    if (path == "Resources/Set1") {
      return ZR_TAny(ZR_TTree{{"b", template_("Global", nullptr)},
                              {"hidden", template_("Global", "0")},
                              {"lower", template_("global", "1")},
                              {"a", template_("Global", "1")}});
    }
    // "d" has no category at all and is left out.
    return ZR_TAny(ZR_TTree{{"c", template_("Global", "")}, {"d", ZR_TAny(ZR_TTree{})}});
  });
  KexelProxy& link = KexelProxy::Instance();
  link.UpdateConnection(server.Address(), "");
  EXPECT_EQ(link.GetGlobalVaritags(), (std::vector<std::string>{"b", "a", "c"}));
  link.GetGlobalVaritags();
  EXPECT_EQ(server.Count("ServerTreeName"), 1) << "the names are read once per connection";
  link.UpdateConnection("", "");
}

TEST(ServerLinkTest, RepliesOfOtherShapesGiveEmptyResultsInTime) {
  KXTestServer server;
  // Set before any proxy exists. The short reply timeout is what ends the "no answer" case well
  // inside the five seconds allowed below.
  ZRM_TClient::SetDefaultTimeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(200));
  struct Case {
    const char* what;
    KXTestServer::Raw raw;
    bool hang;
  } cases[] = {
      {"status 500", {500, "[true, \"n\", \"J\"]"}, false},
      {"no JSON", {200, "[true, \"n\""}, false},
      {"too deep", {200, std::string(65, '[') + std::string(65, ']')}, false},
      {"too large", {200, "[\"" + std::string(kZRMaxJSONBytes, 'x') + "\"]"}, false},
      {"no answer", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.hang) {
      server.Hang("Morrack");
    } else {
      server.OnRaw("Morrack", c.raw);
    }
    // A new proxy for each case starts with nothing remembered from the one before.
    KXJobProxy proxy(server.Address().c_str());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(proxy.GetJobID(ZR_TURL("file://h/a.job")), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  server.Stop();
  // The defaults are shared by the whole process, so they are put back for the tests that follow.
  ZRM_TClient::SetDefaultTimeouts(ZRM_TClient::kDefaultConnectTimeout,
                                  ZRM_TClient::kDefaultReplyTimeout);
  ZRM_TClient::SetDefaultRequestLimits(ZRM_TClient::kDefaultRequestDeadline,
                                       ZRM_TClient::kDefaultTimedOutPause);
}

// The proxy asks again for every URL whose "ij" failed (failures are not
// cached); against a server that never answers, or dribbles its reply a
// byte at a time, only the first request waits (the request deadline) and
// the others fail at once: a dozen requests end within the deadline and a
// little more, all with empty answers.
TEST(ServerLinkTest, AStalledServerHoldsTheLinkForOneRequestDeadlineOnly) {
  // The deadline is far below the five-second reply timeout, so it is what ends the first request.
  // It also has to cover the dribbled reply, where bytes keep arriving and a wait for the next
  // byte need not expire. The 30-second pause outlasts the loop, so the requests after the first
  // fail without waiting.
  constexpr std::chrono::milliseconds kDeadline(600);
  ZRM_TClient::SetDefaultTimeouts(std::chrono::milliseconds(1000), std::chrono::seconds(5));
  ZRM_TClient::SetDefaultRequestLimits(kDeadline, std::chrono::seconds(30));
  for (const FaultyServer::Fault fault :
       {FaultyServer::Fault::kNoAnswer, FaultyServer::Fault::kDribbledBody}) {
    SCOPED_TRACE(static_cast<int>(fault));
    FaultyServer server(fault);
    KXJobProxy proxy(server.Address().c_str());
    const auto start = std::chrono::steady_clock::now();
    // Twelve hosts with two calls each. If every call waited for the deadline, that would take 24
    // times 0.6, or 14.4 seconds, against the 1.5 allowed. The hosts have no dot, so no retry
    // under a short name is involved.
    for (int i = 0; i < 12; ++i) {
      const std::string url = "file://h" + std::to_string(i) + "/a.job";
      EXPECT_EQ(proxy.GetJobID(ZR_TURL(url.c_str())), "");
      EXPECT_EQ(proxy.GetJobName(ZR_TURL(url.c_str())), "");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kDeadline + std::chrono::milliseconds(900));
    EXPECT_LE(server.Connections(), 1);
  }
  ZRM_TClient::SetDefaultTimeouts(ZRM_TClient::kDefaultConnectTimeout,
                                  ZRM_TClient::kDefaultReplyTimeout);
  ZRM_TClient::SetDefaultRequestLimits(ZRM_TClient::kDefaultRequestDeadline,
                                       ZRM_TClient::kDefaultTimedOutPause);
}

// A server that answers one request with `reply` as raw bytes and closes the
// connection (a reply cut short, or one that announces more than it sends).
class RawReplyServer {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back. Listening
  // starts before the thread does, so a client can connect as soon as the constructor returns,
  // even if accept has not been reached yet.
  explicit RawReplyServer(std::string reply) : mReply(std::move(reply)) {
    mSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(mSocket, reinterpret_cast<sockaddr*>(&address), length);
    listen(mSocket, 1);
    getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this] {
      const int connection = accept(mSocket, nullptr, nullptr);
      if (connection < 0) return;
      // Bounds the wait for a client that connects but sends nothing, so the thread ends and the
      // destructor can join it. MSG_NOSIGNAL below keeps a client that has already hung up from
      // killing the process with SIGPIPE.
      timeval wait{2, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char buffer[4096];
      (void)!recv(connection, buffer, sizeof buffer, 0);
      (void)!send(connection, mReply.data(), mReply.size(), MSG_NOSIGNAL);
      // Closing is what cuts the reply short: the client sees the end of the stream while it still
      // expects more.
      close(connection);
    });
  }
  ~RawReplyServer() {
    // Shutting the socket down first wakes an accept that no client ever reached; otherwise the
    // join could wait forever. The join must come before the members go, because the thread uses
    // the reply text and destroying a joinable thread ends the program.
    shutdown(mSocket, SHUT_RDWR);
    close(mSocket);
    mThread.join();
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(mPort); }

 private:
  std::string mReply;
  int mSocket = -1;
  int mPort = 0;
  std::thread mThread;
};

TEST(ServerLinkTest, CutAndLyingRepliesGiveEmptyResults) {
  ZRM_TClient::SetDefaultTimeouts(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
  // A complete answer of 16 bytes that names job "J". Any case below that returned "J" would have
  // accepted a reply whose announced length was not met.
  const std::string body = R"([true, "n", "J"])";
  const std::string cases[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body,
      "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n" + body,
      "HTTP/1.1 200 OK\r\nContent-Len",
      "",
  };
  for (const std::string& reply : cases) {
    SCOPED_TRACE(reply);
    RawReplyServer server(reply);
    KXJobProxy proxy(server.Address().c_str());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(proxy.GetJobID(ZR_TURL("file://h/a.job")), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // The same reply with its true length is read.
  RawReplyServer honest("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
  // The control case: with the length given as 16 the same bytes are accepted, so it is the
  // framing that the cases above are refused for.
  EXPECT_EQ(KXJobProxy(honest.Address().c_str()).GetJobID(ZR_TURL("file://h/a.job")), "J");
  ZRM_TClient::SetDefaultTimeouts(ZRM_TClient::kDefaultConnectTimeout,
                                  ZRM_TClient::kDefaultReplyTimeout);
}

TEST(ServerLinkTest, InkAndBarcodeRepliesAreRead) {
  auto ink = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
    ZR_TDict dict;
    for (const auto& [key, value] : fields) dict.emplace(key, value);
    return ZR_TAny(dict);
  };
  // Entries without a color type are passed over, which leaves White and the spot color. "Opaque"
  // is read as type 3 and "Spot" as 0, and a field that is absent stays unset instead of becoming
  // an empty text.
  const ZR_TArray inkReply{
      ink({{"ColorName", "never listed"}}),
      ink({{"ColorType", "Opaque"}, {"ColorName", "White"}}),
      ink({}),
      ink({{"ColorType", "Spot"}, {"ColorBook", "PANTONE Coated"}, {"ColorBookEntry", "185"}}),
      ZR_TAny(5),  // malformed: reading stops here
      ink({{"ColorName", "after"}}),
  };
  const auto inks = KXReplies::ReadInks(inkReply);
  ASSERT_EQ(inks.size(), 2u);
  EXPECT_EQ(inks[0].colorType, 3);
  EXPECT_EQ(inks[0].colorName, QorSys::UTF8ToUni16String("White"));
  EXPECT_FALSE(inks[0].colorBook.has_value());
  EXPECT_EQ(inks[1].colorType, 0);
  EXPECT_EQ(inks[1].colorBookEntry, QorSys::UTF8ToUni16String("185"));

  // The XML is the fourth element of an entry. Its attributes carry the qjBarc prefix without
  // declaring it, and they are still found.
  auto entry = [](const char* xml) { return ZR_TAny(ZR_TArray{1, "", "", xml}); };
  const ZR_TArray barcodeReply{
      entry(R"(<b qjBarc:Type="EAN-13" qjBarc:Code="400"/>)"),
      entry(R"(<r><b qjBarc:Type="PZN" qjBarc:Code="123"/></r>)"),
      entry("<not xml"),
      entry(R"(<b qjBarc:Type="EAN-13" qjBarc:Code="401"/>)"),
      ZR_TAny(ZR_TArray{1}),  // malformed: reading stops here
      entry(R"(<b qjBarc:Type="QR" qjBarc:Code="q"/>)"),
  };
  // Results are keyed by type, so the later EAN-13 code 401 replaces 400. The PZN is found one
  // level down, text that is not XML is skipped without ending the reading, and the QR entry lies
  // behind the malformed one.
  EXPECT_EQ(KXReplies::ReadBarcodes(barcodeReply),
            (std::map<std::string, std::string>{{"EAN-13", "401"}, {"PZN", "123"}}));
}

}  // namespace
