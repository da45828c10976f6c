/*
 * Checks how certified mode behaves in block 28, in the preferences, and in the opening, finishing
 * and export of a PDF. Block tests save from mJob, empty its state and read the bytes back.
 * Opening and export tests script the states the PDFCertify service answers with, broadcast a
 * record, and then look at the messages, events and waits that result. The preferences, the
 * service script, artque and the sleep provider outlive a single test, so the fixture puts them
 * back after each one.
 */
#include <kernel/parameters/certified_prefs.h>

#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/run_mode.h>
#include <kernel/parameters/parameters.h>

#include <appcore/edit_history.h>
#include <appcore/event_dispatcher.h>
#include <certifylib/pdf_certify.h>
#include <syslib/datetime.h>

#include <syslib/progress.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using TestParameters::ByteVector;
using TestParameters::JobTest;

namespace {

class CertifiedPrefsTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    CertifiedPrefs::Instance().AddReceiver(&mEvents);
    // Records each wait instead of sleeping, so the retry tests finish at once. The lambda holds
    // this, so TearDown has to remove it before the fixture is destroyed.
    QorSys::SetSleepProvider([this](int milliseconds) { mWaits.push_back(milliseconds); });
  }
  void TearDown() override {
    CertifiedPrefs& prefs = CertifiedPrefs::Instance();
    // The receiver goes first: the resets below may send events, and the preferences must not keep
    // a pointer into a fixture that is about to die.
    prefs.RemoveReceiver(&mEvents);
    prefs.SetCertifiedPDFEnabled(false);
    prefs.SetUsername("");
    prefs.processOnOpen = 0;
    QorCertify::PDFCertify::getInstance().SetScript({});
    QorSys::SetSleepProvider(nullptr);
    artque = 0;
    JobTest::TearDown();
  }

  ByteVector WriteBlock() {
    return TestParameters::WrittenBytes([&](QorSys::fil* file) {
      TivaneLib::GetTivaneBlockSaver(28)->Save(file, mJob, nullptr, 0);
    });
  }
  void ReadBlock(const ByteVector& block) {
    EXPECT_EQ(TestParameters::ReadBytes(block,
                                        [&](QorSys::fil* file) {
                                          // The limit is a local object, so it holds until Read
                                          // has returned. It is set to the block's own size, which
                                          // is the end that the damaged lengths tested below run
                                          // past.
                                          const QorSys::FileReadLimit limit(
                                              file, static_cast<long>(block.size()));
                                          TivaneLib::GetTivaneBlockReader(28)->Read(file, mJob,
                                                                                    nullptr, 0);
                                        }),
              0);
  }
  // Turns each event code into its four characters, highest byte first, so that a failure prints
  // readable text: 0x63725264 becomes "crRd".
  static std::vector<std::string> Names(const std::vector<uint32_t>& codes) {
    std::vector<std::string> names;
    for (const uint32_t code : codes) {
      names.push_back({static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                       static_cast<char>(code >> 8), static_cast<char>(code)});
    }
    return names;
  }

  TivaneCore::RecordingEventReceiver mEvents;
  std::vector<int> mWaits;
};

TEST_F(CertifiedPrefsTest, TheBlockKeepsHistoryAndSessionsAboutTheBorderCorner) {
  // The ruler origin differs from the border's corner: boxes still come back.
  rulset(mJob, bortop(mJob) + 500, borlef(mJob) + 700);
  TivaneCore::BoundingBoxList boxes;
  boxes.AddRectangle({bortop(mJob) + 10, borlef(mJob) + 20, bortop(mJob) + 30, borlef(mJob) + 40});
  mJob->editHistory->AddEntry(5, "moved", &boxes);
  mJob->certifiedInfo->Sessions().push_back({u"ann", u"first"});
  const ByteVector block = WriteBlock();

  mJob->editHistory->Clear();
  mJob->certifiedInfo->Sessions().clear();
  // Drops the events recorded so far, so that the single "crRd" expected below can only come from
  // reading the block.
  mEvents.Clear();
  ReadBlock(block);
  ASSERT_EQ(mJob->editHistory->NumEntries(), 1);
  EXPECT_EQ(mJob->editHistory->GetEntry(0)->GetDescription(), "moved");
  EXPECT_EQ(mJob->editHistory->GetEntry(0)->GetBBoxes(), boxes.GetBoxes());
  ASSERT_EQ(mJob->certifiedInfo->Sessions().size(), 1u);
  EXPECT_EQ(mJob->certifiedInfo->Sessions()[0].comment, u"first");
  EXPECT_EQ(Names(mEvents.Codes()), std::vector<std::string>{"crRd"});

  // The service's data alone (an older block): read by the service entirely.
  const ByteVector sessions(block.begin() + 4 + 4 + 4 + 0, block.end());
  // The block starts with the length of the history, four bytes with the most significant first;
  // the service's data follows the history. With 0, 0, 1, 2 the length is 258 and the service's
  // data starts at byte 262. The casts come before the shifts because a byte of 0x80 or more,
  // shifted by 24 as an int, would not fit.
  const size_t historyLength = (size_t{block[0]} << 24) | (size_t{block[1]} << 16) |
                               (size_t{block[2]} << 8) | block[3];
  const ByteVector serviceOnly(block.begin() + 4 + static_cast<long>(historyLength), block.end());
  // Both lists are emptied again, so the one session found afterwards must come from the service's
  // data and not from the first read.
  mJob->certifiedInfo->Sessions().clear();
  mJob->editHistory->Clear();
  ReadBlock(serviceOnly);
  EXPECT_EQ(mJob->certifiedInfo->Sessions().size(), 1u);
  EXPECT_EQ(mJob->editHistory->NumEntries(), 0);
  static_cast<void>(sessions);
}

TEST_F(CertifiedPrefsTest, DamagedLengthsLeaveTheHistoryAndGiveNoSession) {
  // Two lengths are too small to hold even a four-byte count, and one reaches far past the 12
  // bytes of the block. In each pass the history is set back to one entry and a session is added.
  // The entry must survive the read while the session must go, so a reader that simply returned
  // early would fail here.
  for (const uint32_t length : {1u, 3u, 0x7FFFFFF0u}) {
    ByteVector block = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    mJob->certifiedInfo->Sessions().push_back({u"x", u"y"});
    mJob->editHistory->Clear();
    mJob->editHistory->AddEntry(1);
    ReadBlock(block);
    EXPECT_EQ(mJob->editHistory->NumEntries(), 1) << length;
    EXPECT_TRUE(mJob->certifiedInfo->Sessions().empty()) << length;
  }
  // A history whose counts run past its end stops there.
  ReadBlock({0, 0, 0, 12, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 9, 0, 0, 0, 1});
  EXPECT_EQ(mJob->editHistory->NumEntries(), 0);
}

TEST_F(CertifiedPrefsTest, SavingOutsideCertifiedModeStoresTheNonCertifiedComment) {
  mJob->certifiedInfo->Sessions().push_back({u"ann", u""});
  // The returned bytes are ignored on purpose: saving also changes the job itself, filling in the
  // empty comment of its last session.
  WriteBlock();
  EXPECT_EQ(mJob->certifiedInfo->GetLastSessionComment(),
            u"SESSION RECORDED IN NON CERTIFIED MODE");
  // Without certified information the history is still written and read.
  delete mJob->certifiedInfo;
  // The save and the read below use the same job, so the pointer must be null and not left
  // pointing at the deleted object.
  mJob->certifiedInfo = nullptr;
  mJob->editHistory->AddEntry(7, "kept");
  const ByteVector block = WriteBlock();
  mJob->editHistory->Clear();
  ReadBlock(block);
  EXPECT_EQ(mJob->editHistory->NumEntries(), 1);
}

TEST_F(CertifiedPrefsTest, AnEmptyUserNameSwitchesCertifiedModeOffOrWarns) {
  CertifiedPrefs& prefs = CertifiedPrefs::Instance();
  // With artque at 0 and no user name, switching on is taken back within the same call: 'uinf' and
  // 'ucon' are sent both before and after 'nare', and the mode ends up off. With artque at 1, as
  // below, the mode stays on and the user gets a message instead.
  artque = 0;
  prefs.SetCertifiedPDFEnabled(true);
  EXPECT_EQ(Names(mEvents.Codes()), (std::vector<std::string>{"uinf", "ucon", "nare", "uinf", "ucon"}));
  EXPECT_FALSE(prefs.IsCertifiedPDFEnabled());

  mEvents.Clear();
  artque = 1;
  prefs.SetCertifiedPDFEnabled(true);
  EXPECT_TRUE(prefs.IsCertifiedPDFEnabled());
  EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{"NEED USER NAME"});

  // A user name reaches every open job's parameter.
  prefs.SetUsername("Ann");
  EXPECT_EQ(GetParameterStringValue(mJob, kUserNameParameter), "Ann");
  EXPECT_TRUE(parexists(mJob, kCertifiedParameter) || parpoi(mJob, kCertifiedParameter));
  mEvents.Clear();
  // The second call sets the value already held, so it must send nothing: two calls, one 'uinf'.
  prefs.SetDepartment("Prepress");
  prefs.SetDepartment("Prepress");
  EXPECT_EQ(Names(mEvents.Codes()), std::vector<std::string>{"uinf"});
}

TEST_F(CertifiedPrefsTest, ABusyServiceIsAskedAgainWithDoublingWaits) {
  CertifiedPrefs& prefs = CertifiedPrefs::Instance();
  prefs.SetUsername("Ann");
  prefs.SetCertifiedPDFEnabled(true);
  prefs.processOnOpen = 1;
  // Eight waits in milliseconds, each twice the one before, starting at one second. Together they
  // make 255,000 ms, more than four minutes, which is why the fixture replaces the sleep.
  const std::vector<int> expected = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000};
  struct Case {
    int state;
    const char* error;
  };
  // Both states count as busy and lead to the same waits; only the message shown after the last
  // attempt tells them apart.
  for (const Case& c : {Case{9, "PROCESSING ERROR"}, Case{3, "OPENING ERROR"}}) {
    QorCertify::PDFCertify::Script script;
    // A single scripted state answers every attempt, so the service stays busy until the retries
    // run out. A list such as {9, 0} would give 9 once and then 0, and so only one wait.
    script.openStates = {c.state};
    QorCertify::PDFCertify::getInstance().SetScript(script);
    mWaits.clear();
    mMessages.Clear();
    CertifiedOpenRecord record;
    record.job = mJob;
    record.info = mJob->certifiedInfo;
    record.file = "/tmp/a.pdf";
    QorCertify::PDFCertify::getCertifyBroadcaster()->Broadcast(CertifiedPrefs::kOpening, &record);
    EXPECT_EQ(mWaits, expected) << c.state;
    ASSERT_FALSE(mMessages.Texts().empty());
    EXPECT_EQ(mMessages.Texts().back(), c.error);
  }
  // The export retries the same way.
  QorCertify::PDFCertify::Script script;
  script.exportStates = {9};
  QorCertify::PDFCertify::getInstance().SetScript(script);
  // The waits of the last opening are still recorded and would otherwise stand in front of those
  // of the export.
  mWaits.clear();
  mMessages.Clear();
  CertifiedExportRecord exported;
  exported.job = mJob;
  exported.info = mJob->certifiedInfo;
  QorCertify::PDFCertify::getCertifyBroadcaster()->Broadcast(CertifiedPrefs::kExported, &exported);
  EXPECT_EQ(mWaits, expected);
  EXPECT_EQ(mMessages.Texts().back(), "PROCESSING ERROR");
}

// A finish that cannot use the certified input profile drops the profile,
// finishes once more without it and tells the user why, with the first
// finish's state; a finish that succeeds tells nothing, and one that
// succeeds after a failed opening leaves that failure standing.
TEST_F(CertifiedPrefsTest, AFailedFinishIsShownAndDropsTheInputProfile) {
  CertifiedPrefs& prefs = CertifiedPrefs::Instance();
  prefs.SetUsername("Ann");
  prefs.SetCertifiedPDFEnabled(true);
  prefs.processOnOpen = 1;
  struct Case {
    std::vector<int> openStates;
    std::vector<int> finishStates;
    std::vector<std::string> messages;
    bool profileKept;
  };
  // The first number of finishStates answers the finish with the profile, the second the one
  // without it. In {12, 5} the second finish fails too, yet the message is still that of 12 and
  // not that of 5. In the last row both the opening and the finish fail, and only the profile's
  // message is shown.
  const Case cases[] = {
      {{0}, {5, 0}, {"ERROR OPENING CERTIFIED INPUT PROFILE"}, false},
      {{0}, {12, 0}, {"PROFILE FORMAT INVALID"}, false},
      {{0}, {12, 5}, {"PROFILE FORMAT INVALID"}, false},
      {{0}, {0}, {}, true},
      {{1}, {0}, {"UNKNOWN ERROR"}, true},
      {{1}, {5, 0}, {"ERROR OPENING CERTIFIED INPUT PROFILE"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "open " << c.openStates[0] << ", finish "
                                    << c.finishStates[0]);
    QorCertify::PDFCertify::Script script;
    script.openStates = c.openStates;
    script.finishStates = c.finishStates;
    QorCertify::PDFCertify::getInstance().SetScript(script);
    // Set anew for each case, because a case that drops the profile leaves the path empty for the
    // next one.
    prefs.inputProfile.SetPath("/tmp/certified-input.icc");
    mMessages.Clear();
    mEvents.Clear();
    CertifiedOpenRecord record;
    record.job = mJob;
    record.info = mJob->certifiedInfo;
    record.file = "/tmp/a.pdf";
    QorCertify::PDFCertify::getCertifyBroadcaster()->Broadcast(CertifiedPrefs::kOpening, &record);
    EXPECT_EQ(mMessages.Texts(), c.messages);
    for (const QorGen::MessageRecord& shown : mMessages.Records()) {
      EXPECT_EQ(shown.severity, QorGen::kSeverityError);
      EXPECT_EQ(shown.volatility, QorGen::kVolatilityVolatile);
    }
    EXPECT_EQ(prefs.inputProfile.isEmpty(), !c.profileKept);
    // 'uinf' when the opening starts, and again when the profile is dropped.
    const auto codes = Names(mEvents.Codes());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "uinf"), c.profileKept ? 1 : 2);
  }
  // TearDown does not reset the input profile, so a path kept by the last case would otherwise
  // reach later tests.
  prefs.inputProfile.clear();
}

// Opening a certified PDF shows its progress in a section of its own, step
// by step to the end; a busy service is asked again within it.
TEST_F(CertifiedPrefsTest, OpeningShowsItsProgressStepByStep) {
  // Keeps the depth of each section begun and the fraction of each step, in the order they are
  // reported.
  class Steps : public QorSys::ProgressListener {
   public:
    void OnSectionBegin(int depth, const QorSys::Uni16String&) override { begun.push_back(depth); }
    void OnSectionStep(int, double fraction) override { steps.push_back(fraction); }
    std::vector<int> begun;
    std::vector<double> steps;
  } steps;
  QorSys::ProgressListener* previous = QorSys::SetProgressListener(&steps);
  CertifiedPrefs& prefs = CertifiedPrefs::Instance();
  prefs.SetUsername("Ann");
  prefs.SetCertifiedPDFEnabled(true);
  prefs.processOnOpen = 1;
  QorCertify::PDFCertify::Script script;
  // Busy on the first attempt and ready on the second, which gives exactly one wait of 1000 ms.
  script.openStates = {9, 0};
  QorCertify::PDFCertify::getInstance().SetScript(script);
  CertifiedOpenRecord record;
  record.job = mJob;
  record.info = mJob->certifiedInfo;
  record.file = "/tmp/a.pdf";
  QorCertify::PDFCertify::getCertifyBroadcaster()->Broadcast(CertifiedPrefs::kOpening, &record);
  // The listener is a local object, so the previous one must be back in place before this test
  // returns.
  QorSys::SetProgressListener(previous);
  EXPECT_EQ(steps.begun, std::vector<int>{1});
  // The retry neither opens a second section nor repeats a fraction: progress only moves forward,
  // from 0.0 to 1.0.
  EXPECT_EQ(steps.steps, (std::vector<double>{0.0, 0.1, 0.2, 0.8, 1.0}));
  EXPECT_EQ(mWaits, std::vector<int>{1000});
}

}  // namespace
