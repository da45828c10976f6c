// Screen records and the job's screen list: adding under derived names,
// merging compatible screens, custom screens, merging two screens, the list
// limit and the accessors.

#include <kernel/screening/screens.h>

#include "tests/kernel/screening/screening_test_util.h"

#include <genlib/message.h>
#include <syslib/localization.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ScreeningTest::JobFixture;

// The table pins how the next name is built: a trailing number is taken off, raised by one and put
// back after a separator, a space or, in file order, "#". So "A12" becomes "A 13", while "Screen "
// does not get a second space. A name that is nothing but digits counts on without a separator in
// both modes. In file order a number after a space belongs to the stem, hence "Screen 1#1".
TEST(ScreenNames, DerivedNamesCountOn) {
  struct Case {
    const char* name;
    bool fileOrder;
    const char* derived;
  };
  const std::vector<Case> cases = {
      {"Screen", false, "Screen 1"},
      {"Screen 1", false, "Screen 2"},
      {"A12", false, "A 13"},
      {"12", false, "13"},
      {"Screen ", false, "Screen 1"},
      {"Screen", true, "Screen#1"},
      {"Screen#1", true, "Screen#2"},
      {"Screen 1", true, "Screen 1#1"},
      {"7", true, "8"},
      {"", false, " 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeriveScreenName(c.name, c.fileOrder), c.derived)
        << c.name << " file order " << c.fileOrder;
  }
}

TEST(ScreenNames, LongNamesStillCountOn) {
  // A name at the length limit keeps a growing number, so the search for a
  // free name cannot go round in circles.
  for (bool fileOrder : {false, true}) {
    // 300 characters is past the limit of 258, so the stem has to be cut to make room for the
    // number. Each result is fed back in, as a search for a free name would do.
    std::string name(300, 'x');
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
      name = DeriveScreenName(name, fileOrder);
      EXPECT_LE(name.size(), 258U);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
      seen.push_back(name);
    }
    // The first pass appends 1 and the fifth must reach 5, which shows that the cut takes
    // characters from the stem and not from the counter.
    EXPECT_EQ(name.substr(name.size() - 1), "5");
  }
}

// Fixture whose job has four separations and a default screen at index 0. The base set-up must run
// first because it creates the job that the two later calls work on.
class Screens : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    AddSeparations(4);
    EnsureDefaultScreen(mJob);
  }
  // Builds the 64-slot angle array that scrnew reads through a bare pointer. Slots not given hold
  // kNoScreenAngle, since 0 is a real angle and cannot mean unset. Callers pass at most 64 values,
  // as the copy does not check.
  std::vector<float> Angles(std::initializer_list<float> set) {
    std::vector<float> angles(64, kNoScreenAngle);
    std::copy(set.begin(), set.end(), angles.begin());
    return angles;
  }
};

TEST_F(Screens, TheDefaultScreenComesFirst) {
  ASSERT_EQ(ScreensController::Instance().GetScreenCount(mJob), 1);
  EXPECT_EQ(Screen(0).name, GetDefaultScreenName());
  EXPECT_EQ(Screen(0).kind, kScreenPostScript);
  ASSERT_NE(Screen(0).ps.dotgain, nullptr);
  // The active dot gain is compared by address: it must be the very object the default screen
  // owns, not an equal copy.
  EXPECT_EQ(DotgainActive(mJob), Screen(0).ps.dotgain.get());
  EXPECT_EQ(Screen(0).angleIndex[5], 1);
  EXPECT_EQ(ScreensController::Instance().GetScreenCount(nullptr), 0);
}

TEST_F(Screens, AnIncompatibleScreenGetsTheNextNameAndIsFoundAgain) {
  const auto angles = Angles({15, 75, 0, 45});
  const uint16_t first = scrnew(mJob, "Screen", 1, 120.0F, angles.data(), nullptr, nullptr, false);
  // Only the dot code differs from the first call, 2 against 1. That is enough to make the screens
  // incompatible, so a new record is added under a derived name.
  const uint16_t second = scrnew(mJob, "Screen", 2, 120.0F, angles.data(), nullptr, nullptr, false);
  EXPECT_NE(first, second);
  EXPECT_EQ(Screen(second).name, "Screen 1");
  // The same request again finds "Screen" incompatible, moves on to "Screen 1" and matches there,
  // so no third record appears.
  EXPECT_EQ(scrnew(mJob, "Screen", 2, 120.0F, angles.data(), nullptr, nullptr, false), second);
  // With the file-order flag the names count on after "#".
  const uint16_t third = scrnew(mJob, "Screen", 3, 120.0F, angles.data(), nullptr, nullptr, true);
  EXPECT_EQ(Screen(third).name, "Screen#1");
}

TEST_F(Screens, ACompatibleScreenFillsOnlyUnsetAngles) {
  const auto some = Angles({15, kNoScreenAngle, 0});
  const uint16_t n = scrnew(mJob, "Screen", 1, 0.0F, some.data(), nullptr, nullptr, false);
  const auto more = Angles({kNoScreenAngle, 75, 0, 45});
  // Dot 0 and ruling 0.0 count as unset on either side. The stored dot 1 therefore survives the
  // incoming 0, and the stored ruling 0.0 is filled with 133. Slot 2 holds 0 in both and agrees.
  EXPECT_EQ(scrnew(mJob, "Screen", 0, 133.0F, more.data(), nullptr, nullptr, false), n);
  EXPECT_EQ(scrang(mJob, n, 0), 15.0F);
  EXPECT_EQ(scrang(mJob, n, 1), 75.0F);
  EXPECT_EQ(scrang(mJob, n, 3), 45.0F);
  EXPECT_EQ(scrfre(mJob, n), 133.0F);
  EXPECT_EQ(scrdot(mJob, n), 1);
  // A set angle that differs makes the screens incompatible.
  const auto other = Angles({30});
  EXPECT_NE(scrnew(mJob, "Screen", 1, 0.0F, other.data(), nullptr, nullptr, false), n);
  EXPECT_EQ(scrang(mJob, n, 0), 15.0F);
}

TEST_F(Screens, NamesCompareByCaseOnlyWhenFinding) {
  const auto angles = Angles({15});
  const uint16_t n = scrnew(mJob, "Fine", 1, 150.0F, angles.data(), nullptr, nullptr, false);
  EXPECT_EQ(findScreenWithName(mJob, "FINE"), n);
  EXPECT_EQ(findScreenWithName(mJob, "coarse"), -1);
  // Everything but the case of the name equals the first screen, yet a new record results: adding
  // compares names exactly, while findScreenWithName ignores case.
  const uint16_t m = scrnew(mJob, "FINE", 1, 150.0F, angles.data(), nullptr, nullptr, false);
  EXPECT_NE(m, n);
  EXPECT_EQ(std::string(getScreenName(mJob, m)), "FINE");
  EXPECT_EQ(std::string(getScreenName(mJob, kNoScreen)), "None");
}

TEST_F(Screens, CustomScreensAreFoundOrNamedAfterTheHighestNumber) {
  const auto angles = Angles({15, 75, 0, 45});
  const uint16_t first = scrnewcustom(mJob, 120.0F, angles.data(), "{dup mul}");
  EXPECT_EQ(Screen(first).name, "Custom 1");
  EXPECT_EQ(Screen(first).ps.dotCode, 99);
  EXPECT_EQ(scrnewcustom(mJob, 120.0F, angles.data(), "{dup mul}"), first);
  // The record is put into the list directly to leave a gap between the numbers 1 and 5.
  Table().screens.push_back(std::make_unique<scrtyp>());
  Table().screens.back()->name = "Custom 5";
  // Ruling 133 matches no existing custom screen, so a new one is made. Its number is one above
  // the highest in use, 6, and the gap at 2 stays open.
  const uint16_t next = scrnewcustom(mJob, 133.0F, angles.data(), "{dup mul}");
  EXPECT_EQ(Screen(next).name, "Custom 6");
}

TEST_F(Screens, MergingTwoScreens) {
  const auto a = Angles({15, 75, 0, 45});
  const auto b = Angles({30, 60, 90, 45});
  const uint16_t s1 = scrnew(mJob, "One", 1, 120.0F, a.data(), nullptr, nullptr, false);
  const uint16_t s2 = scrnew(mJob, "Two", 1, 120.0F, b.data(), nullptr, nullptr, false);
  const uint16_t s3 = scrnew(mJob, "Three", 2, 120.0F, b.data(), nullptr, nullptr, false);
  uint8_t choice[64] = {};
  // The choice is made per slot. With 255 in slot 0 the merged screen takes 15 from the first
  // screen, and with 0 in slot 1 it takes 60 from the second.
  choice[0] = 255;
  struct Case {
    uint16_t a, b, expected;
  };
  // A screen merged with itself gives itself, and kNoScreen on one side gives the other side. The
  // pair s1 and s3 differs in its dot, 1 against 2, and gives kScreenRecord instead of a list
  // index.
  for (const Case& c : std::vector<Case>{{0, 0, 0},
                                         {s1, 0, kScreenRecord},
                                         {kNoScreen, s2, s2},
                                         {s2, kNoScreen, s2},
                                         {s1, s3, kScreenRecord}}) {
    EXPECT_EQ(MergePSScreen(mJob, c.a, c.b, nullptr, choice), c.expected) << c.a << "," << c.b;
  }
  const uint16_t merged = MergePSScreen(mJob, s1, s2, nullptr, choice);
  ASSERT_LT(merged, kNoScreen);
  EXPECT_EQ(Screen(merged).name, "merged");
  EXPECT_EQ(scrang(mJob, merged, 0), 15.0F);
  EXPECT_EQ(scrang(mJob, merged, 1), 60.0F);
  // Screen 0 first merges like any other pair.
  const auto none = Angles({});
  const uint16_t plain = scrnew(mJob, "Plain", 0, 0.0F, none.data(), nullptr, nullptr, false);
  // The order of the arguments matters here: the same two screens give kScreenRecord with screen 0
  // second, but a usable index with screen 0 first.
  EXPECT_EQ(MergePSScreen(mJob, plain, 0, nullptr, choice), kScreenRecord);
  EXPECT_LT(MergePSScreen(mJob, 0, plain, nullptr, choice), kNoScreen);
}

TEST_F(Screens, AFullListDoesNotGrow) {
  // Leaves room for exactly one more screen, which "Last" then takes.
  Table().screenLimit = Table().screens.size() + 1;
  const auto angles = Angles({15});
  ASSERT_LT(scrnew(mJob, "Last", 1, 120.0F, angles.data(), nullptr, nullptr, false), kNoScreen);
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  const size_t before = Table().screens.size();
  EXPECT_EQ(scrnew(mJob, "Another", 1, 120.0F, angles.data(), nullptr, nullptr, false), kNoScreen);
  EXPECT_EQ(scrnewcustom(mJob, 120.0F, angles.data(), "{}"), kNoScreen);
  // The earlier sink goes back before the checks, because the recording one is a local that ends
  // with this test.
  QorGen::SetMessageSink(previous);
  EXPECT_EQ(Table().screens.size(), before);
  // One message for each of the two refused calls.
  EXPECT_EQ(sink.Records().size(), 2U);
}

TEST_F(Screens, DefaultAnglesGoToUnsetSlotsOfPostScriptScreens) {
  scrdefsetang(mJob, 2, 0.0F);
  EXPECT_EQ(scrang(mJob, 0, 2), 0.0F);
  // Slot 2 already holds 0.0, which counts as set, so the default of 30 must not replace it.
  scrdefsetang(mJob, 2, 30.0F);
  EXPECT_EQ(scrang(mJob, 0, 2), 0.0F);
  float all[64];
  std::fill(std::begin(all), std::end(all), 22.5F);
  scrdefset(mJob, all);
  EXPECT_EQ(scrang(mJob, 0, 63), 22.5F);
  // The log listens from before the default screen is made, so this single event covers the set-up
  // and all three calls.
  EXPECT_EQ(mEvents.Count(kScreenSettingsChanged), 1);
}

TEST_F(Screens, NormalizedRulingsAndAngles) {
  const auto angles = Angles({kNoScreenAngle, 33});
  const uint16_t n = scrnew(mJob, "Plain", 1, 0.0F, angles.data(), nullptr, nullptr, false);
  // A ruling of 0.0 is unset and falls back to 120, as does a missing screen. Angles fall back to
  // 45 in the same way, even for slot -1.
  EXPECT_EQ(TivaneLib::screenGetRulingForNormalized(mJob, n), 120.0F);
  EXPECT_EQ(TivaneLib::screenGetRulingForNormalized(mJob, kNoScreen), 120.0F);
  EXPECT_EQ(TivaneLib::screenGetAngleForNormalized(mJob, n, 1), 33.0);
  EXPECT_EQ(TivaneLib::screenGetAngleForNormalized(mJob, n, 0), 45.0);
  EXPECT_EQ(TivaneLib::screenGetAngleForNormalized(mJob, kNoScreen, -1), 45.0);
}

TEST_F(Screens, VordoScreensAnswerFromTheDatabase) {
  ScreeningDBContent content;
  content.families.push_back(
      {"Round", {{"Dot", {100.0, 150.0}, {15.0, 75.0, 0.0, 45.0, 7.5}, 4}}, {}});
  SetScreeningDatabaseContent("Screens.db", content);
  ASSERT_EQ(ScreensDB::screensDBInitialise(true), 0);
  scrtyp record;
  record.kind = kScreenVordo;
  // The record stores zero-based positions in the database lists, not values: ruling entry 1 is
  // 150, and angle entry 4 is 7.5.
  record.rulingIndex = 1;
  record.angleIndex[0] = 4;
  record.fullAngleList = true;
  const auto angles = Angles({});
  const uint16_t n = scrnew(mJob, "Vordo", record, angles.data(), false);
  EXPECT_EQ(TivaneLib::ScreenGetRuling(mJob, n), 150.0F);
  EXPECT_EQ(TivaneLib::ScreenGetAngle(mJob, n, 0), 7.5);
  EXPECT_EQ(TivaneLib::ScreenGetAngle(mJob, n, 1), 75.0);
  EXPECT_EQ(TivaneLib::ScreenGetFamily(mJob, n), "Round");
  EXPECT_EQ(TivaneLib::ScreenGetDotshape(mJob, n), "Dot");
  // The database content is shared by the whole process, so it is reset for the tests that follow.
  ResetScreeningDatabase();
}

TEST_F(Screens, RevertingGivesAFreshList) {
  const auto angles = Angles({15});
  scrnew(mJob, "Gone", 1, 120.0F, angles.data(), nullptr, nullptr, false);
  // Drops the events of the set-up and of scrnew, so that the counts below belong to Revert alone.
  mEvents.mCodes.clear();
  mJob->Revert();
  // Reverting does not bring back the default screen: the list is empty, and with it go the
  // current screen and the active dot gain.
  EXPECT_TRUE(Table().screens.empty());
  EXPECT_EQ(getCurrentScreen(mJob), kNoScreen);
  EXPECT_EQ(mEvents.Count(kScreensChanged), 1);
  EXPECT_EQ(mEvents.Count(kScreenSettingsChanged), 1);
  EXPECT_EQ(DotgainActive(mJob), nullptr);
}

TEST_F(Screens, CopiesBetweenJobsFollowTheSlotMap) {
  const auto angles = Angles({15, 75, 0, 45});
  const uint16_t n = scrnew(mJob, "Copied", 1, 120.0F, angles.data(), nullptr, nullptr, false);
  jobstr* target = jobnew(false);
  ASSERT_NE(target, nullptr);
  // The target needs its own separations for its slots 0 to 3 to count. The fixture's tear-down
  // closes this job too, as it closes jobs until none is left.
  for (int i = 0; i < 4; ++i)
    TivaneLib::AddSeparation(target, "T" + std::to_string(i), -360.0F, 0, 0, 0, 100);
  // Reverses the first four slots, so the 15 of slot 0 arrives in slot 3 and the 45 of slot 3 in
  // slot 0. The remaining entries are zero, but the unset angles behind them must not disturb slot
  // 0.
  const int slotMap[64] = {3, 2, 1, 0};
  const uint16_t copied = ScreenToScreen(target, mJob, n, slotMap);
  ASSERT_LT(copied, kNoScreen);
  EXPECT_EQ(scrang(target, copied, 3), 15.0F);
  EXPECT_EQ(scrang(target, copied, 0), 45.0F);
  EXPECT_EQ(ScreenToScreen(target, mJob, kNoScreen, slotMap), kNoScreen);
}

}  // namespace

namespace {

// The kernel starts the screening database once per process, at its first
// new job: the check runs in a fresh process of its own (re-executed, not
// forked), so that the jobs of the tests before it do not decide it.
TEST(ScreeningDatabaseStart, AFailingDatabaseIsReportedOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The content is set before the library starts, since the first new job loads it. Checks made in
  // the child process do not reach the parent, so the outcome is gathered in one flag and handed
  // over as the exit code.
  EXPECT_EXIT(
      {
        SetScreeningDatabaseContent("Screens.db", ScreeningDBContent{});
        QorGen::RecordingMessageSink sink;
        QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
        TivaneLibInitialize();
        jobstr* first = jobnew(false);
        jobstr* second = jobnew(false);
        QorGen::SetMessageSink(previous);
        const auto texts = sink.Texts();
        const auto reported = std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
          // Searching backwards from position 0 can match only at the start, which makes this a
          // prefix test.
          return t.rfind("Screening DLL returns 2 (", 0) == 0;
        });
        const bool ok = first && second && reported == 1 && !ScreensDB::IsAvailable();
        while (jobstr* job = jobGetFirstJob()) jobClose(job);
        ResetScreeningDatabase();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST_F(Screens, ANewDeviceResolutionNamesEachChangedScreen) {
  QorSys::Localization::AddString("Tivane", "SCREEN/CHANGING RESOLUTION ONLY",
                                  "__SCREENNAME__ goes to __RESOLUTIONVALUE__ dpi");
  // PostScript screens keep no resolution of their own: only the others are named.
  Table().screens.push_back(std::make_unique<scrtyp>());
  // The list holds its records by pointer, so this reference stays valid even if the list grows.
  scrtyp& fine = *Table().screens.back();
  fine.name = "Fine";
  fine.kind = kScreenQX;
  // Differs from the new device value of 2540, so this screen counts as changed and is named once.
  fine.SetResolution(1270.0);
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  scrupdnewresolution(mJob, 2540.0, false);
  QorGen::SetMessageSink(previous);
  QorSys::Localization::Clear();
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"Fine goes to 2540.00 dpi"}));
  EXPECT_EQ(fine.GetResolution(), 2540.0);
  // The PostScript screen reports the new resolution as well, though no message named it.
  EXPECT_EQ(Screen(0).GetResolution(), 2540.0);
}
