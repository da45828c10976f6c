// Server parameters of a job, the import of the server job record and the
// ink and barcode checks, against a real local server.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/parameters/parameter_test_util.h"
#include "tests/support/faulty_server.h"
#include "tests/support/kx_test_server.h"

#include "kernel/parameters/parameters_p.h"
#include "kernel/parameters/server_parameters_p.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/parameters/parameters.h>
#include <kernel/parameters/server_checks.h>
#include <kernel/parameters/server_link.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separations_controller.h>

#include <middleware/middleware.h>
#include <sysio/fil.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TivaneLib;

// Builds a dictionary value from key and value pairs, so that a canned server answer can be
// written as one expression and nested inside arrays.
ZR_TAny Dict(std::initializer_list<std::pair<const char*, ZR_TAny>> fields) {
  ZR_TDict dict;
  for (const auto& [key, value] : fields) dict.emplace(key, value);
  return ZR_TAny(dict);
}

// A job whose file "known.job" the server knows as job "J7"; a connected
// link.
class ServerJobTest : public TestParameters::JobTest {
 protected:
  // The base SetUp comes first because the steps below work on mJob. The handlers are registered
  // before the link is connected, so requests made from then on find their answers.
  void SetUp() override {
    JobTest::SetUp();
    mFolder = TestJobFile::TempFolder();
    const auto path = mFolder / "known.job";
    // The unnamed stream is closed at the end of this statement, so the file is complete on disk
    // before openFile looks for it.
    std::ofstream(path) << "job";
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    jobsetfilref(mJob, &file);
    file.Close();

    mServer = std::make_unique<KXTestServer>();
    // Answers whether the file is known, then a text, then the server job id. The length is tested
    // first: for a path under nine characters path.size() - 9 would wrap around and compare would
    // throw.
    mServer->On("Morrack", "ij", [](const ZR_TDict& request) {
      const std::string path = request.at("P1").AsURL().GetPath();
      const bool known = path.size() >= 9 && path.compare(path.size() - 9, 9, "known.job") == 0;
      return ZR_TAny(ZR_TArray{known, known ? "Carton" : "", known ? "J7" : ""});
    });
    mServer->On("DXN", "ServerTreeName", [](const ZR_TDict&) { return ZR_TAny("T"); });
    // The T in the template path is the tree name answered by the handler above. Other paths get
    // the three globals, of which g0 with Visibility 0 is expected to yield no parameter.
    mServer->On("DXN", "[]", [](const ZR_TDict& request) {
      const std::string path = request.at("A").AsArray().at(0).AsString();
      if (path == "/Resources/T/TemplateNames") return ZR_TAny(ZR_TTree{{"1", "S"}});
      return ZR_TAny(
          ZR_TTree{{"g1", ZR_TAny(ZR_TTree{{"Category", "Global"}})},
                   {"g0", ZR_TAny(ZR_TTree{{"Category", "Global"}, {"Visibility", "0"}})},
                   {"g2", ZR_TAny(ZR_TTree{{"Category", "Global"}})}});
    });
    // One variable for each way the tests see them used: joborderid fills the fixed row 1, g2
    // repeats a global, and press, size and part become the three parameters that
    // CreateKXProductParameters adds.
    mServer->On("DXN", "Varitags", [](const ZR_TDict&) {
      return ZR_TAny(ZR_TArray{
          Dict({{"Name", "joborderid"}, {"Category", "job"}, {"Value", "O-55"}}),
          Dict({{"Name", "g2"}, {"Category", "global"}, {"Visibility", "0"}, {"Value", "v"}}),
          Dict({{"Name", "press"}, {"Category", "jp"}, {"Value", "P1"}}),
          Dict({{"Name", "size"}, {"Category", "prodparams"}, {"Value", "A4"}}),
          Dict({{"Name", "part"}, {"Category", "prodpparams"}, {"Visibility", "0"}}),
      });
    });
    mServer->On("Morrack", "GetProductPartFromURL",
                [](const ZR_TDict&) { return ZR_TAny::Null(); });
    KexelProxy::Instance().UpdateConnection(mServer->Address(), "");
    ASSERT_TRUE(KexelProxy::Instance().HasConnection());
  }
  // KexelProxy is shared by the whole process, so the link is cut before the server behind it goes
  // away. The folder is removed last, after the base class has finished with the job whose file
  // lies in it.
  void TearDown() override {
    KexelProxy::Instance().UpdateConnection("", "");
    mServer.reset();
    JobTest::TearDown();
    std::filesystem::remove_all(mFolder);
  }

  // Reading a value can itself send a request: a server parameter is resolved when it is first
  // asked for, which the request counts below rely on. The row has to exist in the job already.
  std::string Value(int rowId) {
    return parpoi(mJob, FindKXParameter(mJob, rowId))->GetStringValue();
  }

  std::filesystem::path mFolder;
  // Held by pointer so that TearDown can end the server at a chosen moment, after the link is cut
  // and before the base class tears down.
  std::unique_ptr<KXTestServer> mServer;
};

TEST_F(ServerJobTest, FixedAndGlobalParametersAreMadeOnceAndResolvedFromTheServer) {
  const int before = mJob->parameters->GetUserGroup()->GetChildCount();
  ASSERT_EQ(before, 65) << "the placeholder and the 64 printing methods";
  CreateKXParameters(mJob);
  const partyp* group = mJob->parameters->GetUserGroup();
  // 76 fixed rows and two globals follow the 65 methods. The fixed rows take indexes 65 to 140 in
  // the order of the label table, so g1 lands at 141 and g2 at 142.
  ASSERT_EQ(group->GetChildCount(), 65 + 76 + 2);
  const auto& rows = GetKXKeyLabels();
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(group->GetChild(65 + static_cast<int>(i))->GetKXParameter(), rows[i].id);
  }
  EXPECT_EQ(group->GetChild(141)->GetKey(), "_KXG_g1");
  EXPECT_EQ(group->GetChild(141)->hidden, 0);
  EXPECT_EQ(group->GetChild(142)->GetKey(), "_KXG_g2");
  CreateKXParameters(mJob);
  EXPECT_EQ(group->GetChildCount(), 65 + 76 + 2) << "a second call adds nothing";

  // Due date, day and time never ask the text-variable service.
  EXPECT_EQ(Value(5), "");
  EXPECT_EQ(Value(7), "");
  // This count has to be taken before row 1 is read, since that read sends the first Varitags
  // request.
  EXPECT_EQ(mServer->Count("Varitags"), 0);
  // J7 is the third element of the ij answer, given because the path of the job's file ends in
  // known.job.
  EXPECT_EQ(Value(44), "J7") << "jobid is the server job id";
  EXPECT_EQ(Value(1), "O-55");
  EXPECT_EQ(mServer->Count("Varitags"), 1);
  EXPECT_EQ(Value(1), "O-55");
  EXPECT_EQ(mServer->Count("Varitags"), 1) << "resolved once";

  // Job, product and product-part parameters, hidden as the service says.
  CreateKXProductParameters(mJob);
  // joborderid and g2 have parameters already, so three of the five variables are new, at 143 to
  // 145 in the order served.
  ASSERT_EQ(group->GetChildCount(), 65 + 76 + 2 + 3);
  EXPECT_EQ(group->GetChild(143)->GetKey(), "_KXJP_press");
  EXPECT_EQ(group->GetChild(143)->GetStringValue(), "P1");
  EXPECT_EQ(group->GetChild(144)->GetKXParameter(), 12000);
  EXPECT_EQ(group->GetChild(145)->GetKey(), "_KXPPP_part");
  // Visibility 0 works differently here than for globals: part is made and hidden, while g0 was
  // not made at all.
  EXPECT_EQ(group->GetChild(145)->hidden, 1);
}

TEST(ServerParameterKeysTest, CategoriesAndRelocalisedKeys) {
  const auto& categories = GetKXParameterToCategoryMap();
  for (const auto& [id, category] : std::vector<std::pair<int, int>>{
           {44, 2}, {21, 3}, {455, 0}, {516, 7}, {10000, 1}, {13000, 9}}) {
    EXPECT_EQ(categories.at(id), category) << id;
  }
  EXPECT_EQ(categories.count(999), 0u);
  EXPECT_EQ(categories.size(), 80u);
  // The expected key is read from the map instead of being spelled out, because its label part
  // depends on the language in use.
  const std::string key12 = GetKXParameterToKeyMap().at(12);
  // Only the first key is rewritten. The others must come back unchanged: an id not in the map,
  // another prefix, no label after the number, a number padded with zeros to ten digits, and one
  // of twenty digits that would overflow even 64 bits.
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {"_KX_12_CATEGORIE DE TRAVAIL", key12},
      {"_KX_999_X", "_KX_999_X"},
      {"_KXJP_12_X", "_KXJP_12_X"},
      {"_KX_12", "_KX_12"},
      {"_KX_0000000012_X", "_KX_0000000012_X"},
      {"_KX_99999999999999999999_X", "_KX_99999999999999999999_X"},
  };
  for (Case& c : cases) {
    RelocaliseKXParameterKey(c.stored);
    EXPECT_EQ(c.stored, c.expected);
  }
}

TEST_F(ServerJobTest, ImportWritesTheJobRecordAndBarcodes) {
  // EST5 is five hours behind UTC with no daylight saving, so the due date 12:30 UTC must be
  // stored as 07:30 local time on any machine. tzset makes the C library take up the change.
  setenv("TZ", "EST5", 1);
  tzset();
  ZR_TDict record;
  record.emplace("OrderId", "O-1");
  record.emplace("DueDate", ZR_TTime::FromString("2026-03-01T12:30:00Z"));
  // Served percent-encoded; row 41 must show it decoded, with plain spaces.
  record.emplace("Url", ZR_TURL("smb://srv/My%20Jobs/a%20b"));
  record.emplace("Customer", "C9");
  // The handler refers to record itself and copies it at each request, so the edits further down
  // change the answer without registering it again.
  mServer->On("Morrack", "jinfo_cpp", [&record](const ZR_TDict&) { return ZR_TAny(record); });
  mServer->On("Morrack", "cinfo_cpp", [](const ZR_TDict&) {
    return Dict({{"Name", "Acme"}, {"Description", "Cartons"}});
  });
  // The type and code stand in the XML of an entry's fourth element. EAN-13 puts 4006 into row 25;
  // NEW belongs to no row, so its code 1 must not turn up in the others.
  mServer->On("Morrack", "jpgetcpp", [](const ZR_TDict&) {
    return ZR_TAny(
        ZR_TArray{ZR_TArray{1, "", "", R"(<b qjBarc:Type="EAN-13" qjBarc:Code="4006"/>)"},
                  ZR_TArray{1, "", "", R"(<b qjBarc:Type="NEW" qjBarc:Code="1"/>)"}});
  });
  UpdateKXJobParameters(mJob);
  EXPECT_EQ(Value(1), "O-1");
  EXPECT_EQ(Value(5), "2026-03-01 07:30:00");
  EXPECT_EQ(Value(6), "2026-03-01");
  EXPECT_EQ(Value(7), "07:30:00");
  EXPECT_EQ(Value(8), "C9");
  EXPECT_EQ(Value(10), "Acme");
  EXPECT_EQ(Value(11), "Cartons");
  EXPECT_EQ(Value(41), "smb://srv/My Jobs/a b");
  EXPECT_EQ(Value(25), "4006");
  // The import also writes the barcode rows that got no code: they hold three spaces, not an empty
  // text.
  for (int id : {21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 47, 32, 33, 34, 48, 35, 36, 37, 38, 39}) {
    EXPECT_EQ(Value(id), "   ") << id;
  }

  // Without DueDate and Customer (and with an invalid time) those keep
  // their values.
  record.erase("Customer");
  record["DueDate"] = ZR_TTime::FromString("2026-02-30T25:00:00Z");
  record["OrderId"] = "O-2";
  UpdateKXJobParameters(mJob);
  // The new order id proves that the second import ran, so the old values checked next were kept
  // by it and not merely left by a skipped import.
  EXPECT_EQ(Value(1), "O-2");
  EXPECT_EQ(Value(5), "2026-03-01 07:30:00");
  EXPECT_EQ(Value(8), "C9");
  // The customer's name stays as well, although the cinfo_cpp handler would still answer.
  EXPECT_EQ(Value(10), "Acme");

  // With artque 2 activating a job imports nothing.
  record["OrderId"] = "O-3";
  artque = 2;
  parJobEvent(kJobEventActivated, mJob);
  // artque is a global, so it is put back at once, before the check and before other tests can see
  // it.
  artque = 0;
  EXPECT_EQ(Value(1), "O-2");
  unsetenv("TZ");
  tzset();
}

// What an open asks of the server (the import of the job record, both
// consistency checks, the text variables) against a server that answers in
// a faulty way: every step ends in time, with no server parameters made.
TEST_F(ServerJobTest, AFaultyServerLeavesTheJobWithoutServerParametersInTime) {
  constexpr std::chrono::milliseconds kDeadline(500);
  ZRM_TClient::SetDefaultTimeouts(std::chrono::milliseconds(1000), std::chrono::seconds(5));
  // The 500 ms deadline is shorter than the connect and reply timeouts above, so it is what ends a
  // stalled request. The 30 second pause after a timeout outlasts the remaining steps, which
  // therefore fail without waiting.
  ZRM_TClient::SetDefaultRequestLimits(kDeadline, std::chrono::seconds(30));
  const int before = mJob->parameters->GetUserGroup()->GetChildCount();
  using Fault = FaultyServer::Fault;
  const Fault faults[] = {Fault::kNoAnswer, Fault::kDribbledBody, Fault::kDribbledHead,
                          Fault::kHuge,     Fault::kDeep,         Fault::kWrongTypes,
                          Fault::kStatus500, Fault::kReset};
  for (const Fault fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault));
    FaultyServer server(fault);
    KexelProxy::Instance().UpdateConnection(server.Address(), "");
    ASSERT_TRUE(KexelProxy::Instance().HasConnection());
    const auto start = std::chrono::steady_clock::now();
    UpdateKXJobParameters(mJob);
    InksKXConsistencyChecker::Execute(mJob);
    BarcodeKXCodeConsistencyChecker::Execute(mJob);
    EXPECT_TRUE(KexelProxy::Instance().GetGlobalVaritags().empty());
    EXPECT_EQ(KexelProxy::Instance().GetJobID(ServerURLOfFile(GetJobFileSpec(mJob))), "");
    // A stalled or dribbling server holds one request to its deadline, the
    // others fail at once; the rest answer at once (16 MB at most each).
    const bool slow =
        fault == Fault::kNoAnswer || fault == Fault::kDribbledBody || fault == Fault::kDribbledHead;
    // Five steps that each waited out the deadline would take 2500 ms. The slow limit of 1500 ms
    // thus fails if the pause after the first timeout does not work.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              slow ? kDeadline * 3 : std::chrono::milliseconds(10000));
    EXPECT_EQ(mJob->parameters->GetUserGroup()->GetChildCount(), before)
        << "no server parameters";
    // The server of this round is destroyed at the closing brace, so the link must let go of its
    // address first.
    KexelProxy::Instance().UpdateConnection("", "");
  }
  // These defaults are static and shared by later tests, hence the return to the standard values.
  ZRM_TClient::SetDefaultTimeouts(ZRM_TClient::kDefaultConnectTimeout,
                                  ZRM_TClient::kDefaultReplyTimeout);
  ZRM_TClient::SetDefaultRequestLimits(ZRM_TClient::kDefaultRequestDeadline,
                                       ZRM_TClient::kDefaultTimedOutPause);
}

class ServerCheckTest : public ServerJobTest {
 protected:
  int AddSpot(const char* name, Separation::Type type) {
    const int slot = TivaneLib::AddSeparation(mJob, name, -360.0F, 0, 0, 0, 100);
    // A non-fatal check, since GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_GE(slot, 0) << name;
    SeparationsController::Instance()
        .GetSeparationWithID(mJob, static_cast<uint32_t>(slot))
        ->SetType(type);
    return slot;
  }
  // An empty dictionary goes in front of the inks; it does not count as an ink, as GetInks finds
  // three when three are passed. A second call replaces the inks served before.
  void ServeInks(ZR_TArray inks) {
    inks.insert(inks.begin(), ZR_TAny(ZR_TDict{}));
    mServer->On("Morrack", "jigetcpp", [inks](const ZR_TDict&) { return ZR_TAny(inks); });
  }
  std::vector<std::string> Messages() const { return mMessages.Texts(); }
};

TEST_F(ServerCheckTest, InkPresenceOrderAndType) {
  // Adding a separation counts the usage again: the usage is set last.
  const int used[] = {AddSpot("PANTONE 185 C", Separation::kSpot),
                      AddSpot("Orange", Separation::kOpaque),
                      AddSpot("Gloss", Separation::kVarnish)};
  const int unused = TivaneLib::AddSeparation(mJob, "Unused", -360.0F, 0, 0, 0, 100);
  for (int slot : used) mJob->separations->records[slot].usage = 1;
  // With usage 0 this separation takes no part in the check, so its absence from the server's list
  // gives no message.
  mJob->separations->records[unused].usage = 0;
  // The entry 185 must be found as PANTONE 185 C and orange as Orange in spite of its case. Gloss
  // and Orange come in the reverse of the job's order.
  ServeInks({Dict({{"ColorBook", ""}, {"ColorBookEntry", "185"}}),
             Dict({{"ColorName", "Gloss"}, {"ColorType", "Varnish"}}),
             Dict({{"ColorName", "orange"}, {"ColorType", "Varnish"}})});
  mMessages.Clear();
  ASSERT_EQ(KexelProxy::Instance().GetInks(mJob).size(), 3u);
  // True does not mean that there was nothing to report: this run gives two messages.
  EXPECT_TRUE(InksKXConsistencyChecker::Execute(mJob));
  // Positions 0, 2, 1: one order message naming the third and the second;
  // the opaque ink served as varnish: one type message.
  const auto texts = Messages();
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_NE(texts[0].find("TYPE"), std::string::npos);
  EXPECT_NE(texts[1].find("Gloss <-> Orange"), std::string::npos);
}

TEST_F(ServerCheckTest, ProcessInksMatchOnlyInTheProcessBook) {
  SeparationsController::Instance().AddCMYKSeparations(mJob);
  for (int slot = 0; slot < 4; ++slot) mJob->separations->records[slot].usage = slot == 0 ? 1 : 0;
  // The ink name matches without regard to case, but the book name must be exactly Process, so
  // this first answer does not count as the job's Cyan.
  ServeInks({Dict({{"ColorName", "cyan"}, {"ColorBook", "process"}})});
  mMessages.Clear();
  EXPECT_FALSE(InksKXConsistencyChecker::Execute(mJob));
  ServeInks({Dict({{"ColorName", "cyan"}, {"ColorBook", "Process"}})});
  EXPECT_TRUE(InksKXConsistencyChecker::Execute(mJob));
  // The messages are not cleared between the two runs, so this is their total for both.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("Cyan"), std::string::npos);
}

// The checker takes a plain function, which cannot capture test variables, so Record leaves what
// it was handed in these globals.
std::map<int, std::string> gHanded;
int gCalls = 0;
bool Record(const jobstr*, const std::map<int, std::string>& codes) {
  gHanded = codes;
  ++gCalls;
  return true;
}

TEST_F(ServerCheckTest, BarcodeCodesAreHandedByJobBarcodeType) {
  BarcodeKXCodeConsistencyChecker::Initialize(&Record);
  auto serve = [&](const char* type) {
    const std::string xml = std::string("<b qjBarc:Type=\"") + type + "\" qjBarc:Code=\"77\"/>";
    // The XML is captured by value because the handler outlives this call of serve.
    mServer->On("Morrack", "jpgetcpp", [xml](const ZR_TDict&) {
      // One entry: built by push_back, since `ZR_TArray{ZR_TArray{...}}` is
      // a copy for clang and a one-element array for g++.
      ZR_TArray entries;
      entries.push_back(ZR_TAny(ZR_TArray{1, "", "", xml}));
      return ZR_TAny(entries);
    });
  };
  serve("QR");
  EXPECT_FALSE(BarcodeKXCodeConsistencyChecker::Execute(mJob));
  EXPECT_EQ(gCalls, 0);
  serve("PZN");
  EXPECT_TRUE(BarcodeKXCodeConsistencyChecker::Execute(mJob));
  // One served code can go to several barcode types of the job: PZN is handed over under 8, 21 and
  // 22, while QR above did not even lead to a call.
  EXPECT_EQ(gHanded, (std::map<int, std::string>{{8, "77"}, {21, "77"}, {22, "77"}}));
  // The registered function is kept between calls, so it is taken out here. Without one the check
  // answers false, although the PZN code is still being served.
  BarcodeKXCodeConsistencyChecker::Initialize(nullptr);
  EXPECT_FALSE(BarcodeKXCodeConsistencyChecker::Execute(mJob));
}

}  // namespace
