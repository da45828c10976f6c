// Screening dictionaries of extended screens: the stored indices turned
// into names and numbers through the shipped screening database, filled for
// one separation; the cache of output; the dot-shape mnemonic, ruling and
// angles of extended screens that the used-screen list and the XMP inks take.
#include <kernel/screening/screen_dictionary.h>

#include "tests/kernel/screening/screening_test_util.h"
#include "tests/support/test_paths.h"

#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_visitors.h>
#include <kernel/screening/screening_dialog.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/visitor.h>
#include <screeningdb/screen_dictionary_cache.h>
#include <screeningdb/screens_db.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Indices of the shipped database (platform/screeningdb/data/Screens.db).
constexpr int kConventional = 0;
constexpr int kFM = 1;
constexpr int kRound = 0;
// The index counts in the ruling list of the chosen family and dot shape. Under Conventional and
// Round, index 3 is 150, index 4 is 175 and index 40 lies outside the list; the tests below use
// all three.
constexpr int kRuling150 = 3;
constexpr int kCell4 = 1;

class ScreenDictionaryTest : public ScreeningTest::JobFixture {
 protected:
  void SetUp() override {
    ScreeningTest::JobFixture::SetUp();
    ASSERT_TRUE(ScreeningTest::LoadShippedScreeningDatabase());
  }
  void TearDown() override {
    // The database was loaded without reference to the job, so it is dropped on its own, in the
    // reverse order of SetUp, and does not carry over into later tests.
    ScreeningTest::ForgetShippedScreeningDatabase();
    ScreeningTest::JobFixture::TearDown();
  }
  // "Conventional", "Round", 150 lpi at 2,400 dpi, angles 15, 75, 0, 45.
  static ExtVordoScreening Conventional() {
    ExtVordoScreening settings;
    settings.resolution = 2400.0;
    settings.family = kConventional;
    settings.dotShape = kRound;
    settings.ruling = kRuling150;
    // Slot n takes entry n of the angle list, so slot 1 is 75 and slot 3 is 45. Slots from 4 up
    // keep what ExtVordoScreening starts with.
    for (int slot = 0; slot < 4; ++slot) settings.angles[slot] = slot;
    settings.concentricRing = 4;   // "1.5 mm"
    settings.concentricSpace = 0;  // "Open"
    settings.concentricGrade = 2;
    return settings;
  }
  uint16_t AddExtended(const ExtVordoScreening& settings) {
    scrtyp record;
    record.kind = kScreenExtendedVordo;
    record.extended = settings;
    // An extended screen holds its angles as list indices inside the record, so the 64 per-slot
    // angles that scrnew also takes are passed as "no angle".
    const std::vector<float> none(64, kNoScreenAngle);
    return scrnew(mJob, "Extended", record, none.data(), false);
  }
};

TEST_F(ScreenDictionaryTest, StoredSettingsFillTheDictionary) {
  UIScreensDB database;
  ScreeningDictionary d;
  ASSERT_TRUE(GetScreenDictionaryValues(database, mJob, 1, Conventional(), d));
  EXPECT_EQ(d.kind, 2003);
  EXPECT_DOUBLE_EQ(d.resolution, 2400.0);
  EXPECT_EQ(d.family, "Conventional");
  EXPECT_EQ(d.dotShape, "Round");
  EXPECT_EQ(d.ruling, 150);
  EXPECT_EQ(d.fmSize, 21);
  EXPECT_DOUBLE_EQ(d.angle, 75.0);
  EXPECT_EQ(d.rosettes, "HoleCentered");
  // Features that are not switched on come out as empty names and -1 numbers, not as a failure;
  // the call still answers true.
  EXPECT_EQ(d.plateCellType, "");
  EXPECT_DOUBLE_EQ(d.cellCenteredStartAt, -1.0);
  EXPECT_EQ(d.hybridType, "");
  EXPECT_EQ(d.endAdjust, "RIPDefault");
  EXPECT_EQ(d.measuredOn, "DigitalFile");
  EXPECT_DOUBLE_EQ(d.minDotValue, -1.0);
  EXPECT_DOUBLE_EQ(d.concentricRing, 1.5);
  // The name "Open" contains no number, so 9999 stands for it, while "1.5 mm" simply gives 1.5.
  EXPECT_DOUBLE_EQ(d.concentricSpace, 9999.0) << "Open";
  EXPECT_EQ(d.concentricGrade, 2);
  // The job's screens are not touched, nor are the counters left raised.
  EXPECT_EQ(Table().settingsStoreSuspend, 0);
  EXPECT_EQ(Table().parameterUpdateSuspend, 0);

  // -2 stands for slot 0.
  ASSERT_TRUE(GetScreenDictionaryValues(database, mJob, -2, Conventional(), d));
  EXPECT_DOUBLE_EQ(d.angle, 15.0);
}

TEST_F(ScreenDictionaryTest, ANegativeSeparationLoadsNothing) {
  // Slots run from 0 to 63, and -2 is accepted as slot 0. The values tried are therefore the two
  // neighbours of -2 and the first number past the end.
  for (int slot : {-1, -3, 64}) {
    // A fresh database for each slot: its family names can still be empty at the end only if this
    // call gave up before loading.
    UIScreensDB database;
    ScreeningDictionary untouched;
    untouched.family = "kept";
    EXPECT_FALSE(GetScreenDictionaryValues(database, mJob, slot, Conventional(), untouched));
    EXPECT_EQ(untouched.family, "kept");
    EXPECT_TRUE(database.GetFamilyNames().empty()) << "nothing loaded for " << slot;
  }
}

// A failed lookup fills what it can; once anything failed, the concentric
// values take their defaults.
TEST_F(ScreenDictionaryTest, FailuresFillWhatTheyCanAndDefaultTheConcentricValues) {
  struct Case {
    const char* label;
    void (*change)(ExtVordoScreening&);
  };
  const Case cases[] = {
      {"invalid plate-cell pattern",
       [](ExtVordoScreening& s) {
         // The call below asks for slot 0, which has no plate-cell entry of its own, so the bad
         // pattern is reached through the default slot.
         s.plateCell->entries[kScreeningDefaultSlot].on = 1;
         s.plateCell->entries[kScreeningDefaultSlot].pattern = 99;
       }},
      {"ruling outside the list", [](ExtVordoScreening& s) { s.ruling = 40; }},
      {"angle outside the list", [](ExtVordoScreening& s) { s.angles[0] = 77; }},
      {"FM size outside the list", [](ExtVordoScreening& s) { s.fmSize = 9; }},
      {"hybrid measured on 7",
       [](ExtVordoScreening& s) {
         s.hybrid->entries[0].on = 1;
         s.hybrid->measuredOn = 7;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExtVordoScreening settings = Conventional();
    c.change(settings);
    UIScreensDB database;
    ScreeningDictionary d;
    EXPECT_FALSE(GetScreenDictionaryValues(database, mJob, 0, settings, d));
    EXPECT_EQ(d.family, "Conventional");
    // The settings ask for 1.5, "Open" and grade 2. Getting 1.2, 1.0 and 0 shows that a failure in
    // an unrelated field replaced them, while the family name stays filled.
    EXPECT_DOUBLE_EQ(d.concentricRing, 1.2);
    EXPECT_DOUBLE_EQ(d.concentricSpace, 1.0);
    EXPECT_EQ(d.concentricGrade, 0);
  }
}

TEST_F(ScreenDictionaryTest, PlateCellHybridRangeAndCutbackValues) {
  ExtVordoScreening settings = Conventional();
  // Slot 2 gets its own plate cell, range entry and cutback, but the hybrid goes into the default
  // slot. Slot 1 is asked afterwards to see which of these reach a slot without entries.
  PlateCellEntry& cell = settings.plateCell->entries[2];
  cell.on = 1;
  cell.pattern = kCell4;
  cell.size = 1;  // "150"
  cell.startAt = 10.0;
  settings.plateCell->cellCentred = 1;
  settings.hybrid->type = 1;  // "Strevin"
  settings.hybrid->measuredOn = 3;
  settings.hybrid->entries[kScreeningDefaultSlot] = {1, 0.5, 2.0, 3.0, 4.0, 5.0, 6.0};
  settings.dravel->endAdjust = 2;
  settings.dravel->measuredOn = 2;
  // Apart from the leading 1, which switches the entry on, these are indices and codes, not
  // percentages: the 2.0 and 100.0 expected below do not appear among them.
  settings.dravel->entries[2] = {1, 4, 10, 1, 60, 20, 0};
  // The global name list may or may not hold this name yet. If it is appended, the index is the
  // new size minus 1; the iterator must not be used after that, since push_back can invalidate it.
  const auto corrand = std::find(gCutbackNames.begin(), gCutbackNames.end(), "Corrand_");
  int corrandIndex = static_cast<int>(corrand - gCutbackNames.begin());
  if (corrand == gCutbackNames.end()) {
    gCutbackNames.push_back("Corrand_");
    corrandIndex = static_cast<int>(gCutbackNames.size()) - 1;
  }
  settings.cutbacks[2] = corrandIndex;
  settings.cutbackParameters[2] = 42;
  settings.cutbacks[1] = 0;

  UIScreensDB database;
  ScreeningDictionary d;
  ASSERT_TRUE(GetScreenDictionaryValues(database, mJob, 2, settings, d));
  // The name ends in an underscore and the slot's parameter is put behind it: "Corrand_" and 42
  // give "Corrand_42".
  EXPECT_EQ(d.cutback, "Corrand_42");
  EXPECT_EQ(d.plateCellType, "Cell_4");
  EXPECT_DOUBLE_EQ(d.plateCellSize, 150.0);
  EXPECT_DOUBLE_EQ(d.cellCenteredStartAt, 10.0);
  EXPECT_EQ(d.hybridType, "Strevin");
  EXPECT_EQ(d.hybridMeasuredOn, "Press");
  EXPECT_DOUBLE_EQ(d.strevinPoint, 0.5);
  EXPECT_DOUBLE_EQ(d.fmMinDot, 2.0);
  EXPECT_DOUBLE_EQ(d.amStart, -1.0);
  EXPECT_EQ(d.endAdjust, "MinAndMax");
  EXPECT_EQ(d.measuredOn, "Plate");
  EXPECT_DOUBLE_EQ(d.minDotValue, 2.0);
  EXPECT_DOUBLE_EQ(d.minDotAt, 100.0);
  EXPECT_EQ(d.actionBelowMin, "Hold");
  EXPECT_DOUBLE_EQ(d.maxDotValue, 100.0);
  EXPECT_DOUBLE_EQ(d.maxDotAt, 100.0);
  EXPECT_EQ(d.actionAboveMax, "Solid");

  // Slot 1: no plate cell, no range entry; the default hybrid entry; a
  // cutback without the "Corrand_" prefix keeps its name.
  ASSERT_TRUE(GetScreenDictionaryValues(database, mJob, 1, settings, d));
  EXPECT_EQ(d.cutback, gCutbackNames[0]);
  EXPECT_EQ(d.plateCellType, "");
  EXPECT_EQ(d.hybridType, "Strevin");
  EXPECT_EQ(d.endAdjust, "None");
  EXPECT_EQ(d.actionBelowMin, "");
}

TEST_F(ScreenDictionaryTest, AMetricRulingGivesTheSameRulingAndStaysMetric) {
  ExtVordoScreening metric = Conventional();
  metric.rulingMetric = 1;
  UIScreensDB database;
  ScreeningDictionary d;
  ASSERT_TRUE(GetScreenDictionaryValues(database, mJob, 0, metric, d));
  EXPECT_EQ(d.ruling, 150);
  // The metric flag changes the names shown, not the number in the dictionary: 150 lines per inch
  // divided by 2.54 is 59.06, listed as "59.1", while d.ruling stays 150.
  EXPECT_TRUE(database.GetRulingMetric());
  EXPECT_EQ(database.GetRulingNames().at(kRuling150), "59.1");
}

TEST_F(ScreenDictionaryTest, AnglesAreTheNumbersOfTheAngleNames) {
  UIScreensDB database;
  ScreeningDictionary d;
  ExtVordoScreening tolbrin = Conventional();
  tolbrin.family = 5;  // "Tolbrin": angle names "22.5-T" ...
  tolbrin.ruling = 1;
  ASSERT_TRUE(GetScreenDictionaryValues(database, mJob, 0, tolbrin, d));
  std::vector<double> angles;
  GetScreenAngles(database, tolbrin, angles);
  // The numbers keep the order of the list, unsorted, so an angle index still finds its number:
  // index 0, used by slot 0, is 22.5, read from "22.5-T" without the suffix.
  EXPECT_EQ(angles, (std::vector<double>{22.5, 52.5, 7.5, 82.5, 45.0}));
  EXPECT_DOUBLE_EQ(d.angle, 22.5);
}

// Output asks through the cache: a kept cache answers what it holds, an
// emptied one reads the screen again; only complete dictionaries are kept.
TEST_F(ScreenDictionaryTest, OutputDictionariesAreCachedPerScreenAndSlot) {
  const uint16_t screen = AddExtended(Conventional());
  ScreeningDictionary d;
  ASSERT_TRUE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, false));
  EXPECT_EQ(d.ruling, 150);
  // Writing to the stored record directly does not tell the cache. With true the old 150 comes
  // back; false empties the cache first, so index 4 is read and gives 175.
  Table().screens[screen]->extended.ruling = 4;
  ASSERT_TRUE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, true));
  EXPECT_EQ(d.ruling, 150) << "from the cache";
  ASSERT_TRUE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, false));
  EXPECT_EQ(d.ruling, 175);

  Table().screens[screen]->extended.ruling = 40;
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, false));
  Table().screens[screen]->extended.ruling = kRuling150;
  // The failed call had emptied the cache. Had it stored its partial result, this call, which
  // keeps the cache, would meet that result instead of reading the repaired record.
  ASSERT_TRUE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, true))
      << "nothing incomplete kept";
  EXPECT_EQ(d.ruling, 150);

  const uint16_t postscript =
      scrnew(mJob, "PS", 1, 150.0F, std::vector<float>(64, 45.0F).data(), nullptr, nullptr, false);
  // The four refusals: a PostScript screen has no extended settings, -1 is not a slot, 999 is not
  // a screen of this job, and the last call has no job.
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(mJob, 0, postscript, d, false));
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(mJob, -1, screen, d, false));
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(mJob, 0, 999, d, false));
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(nullptr, 0, screen, d, false));
}

// The used-screen list names an extended screen by its dot shape, with its
// ruling and each separation's angle; an FM screen, or one the database does
// not know, has the default ruling.
TEST_F(ScreenDictionaryTest, ExtendedScreensGiveMnemonicRulingFamilyAndAngles) {
  AddSeparations(2);
  const uint16_t screen = AddExtended(Conventional());
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, screen), "Round");
  EXPECT_FLOAT_EQ(TivaneLib::screenGetRulingForNormalized(mJob, screen), 150.0F);
  EXPECT_DOUBLE_EQ(TivaneLib::screenGetAngleForNormalized(mJob, screen, 1), 75.0);
  EXPECT_EQ(TivaneLib::ScreenGetFamily(mJob, screen), "Conventional");
  EXPECT_EQ(TivaneLib::ScreenGetDotshape(mJob, screen), "Round");

  ExtVordoScreening fmSettings = Conventional();
  fmSettings.family = kFM;
  fmSettings.ruling = 0;
  fmSettings.angles[1] = 0;
  const uint16_t fm = AddExtended(fmSettings);
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, fm), "FMRound");
  // 120 is the default ruling. It is used here although the family and shape were found; the
  // unknown family 40 below ends at the same 120 because its lookup fails.
  EXPECT_FLOAT_EQ(TivaneLib::screenGetRulingForNormalized(mJob, fm), 120.0F);

  ExtVordoScreening unknownSettings = Conventional();
  unknownSettings.family = 40;
  const uint16_t unknown = AddExtended(unknownSettings);
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, unknown), "");
  EXPECT_EQ(TivaneLib::ScreenGetFamily(mJob, unknown), "");
  EXPECT_FLOAT_EQ(TivaneLib::screenGetRulingForNormalized(mJob, unknown), 120.0F);
  EXPECT_DOUBLE_EQ(TivaneLib::screenGetAngleForNormalized(mJob, unknown, 1), 45.0)
      << "the default of a spot";
}

// Two extended screens of equal ruling, dot shape and angles on a separation
// are listed once, under the first; a differing angle keeps both.
TEST_F(ScreenDictionaryTest, EqualExtendedScreensAreListedOnceUnderTheFirst) {
  AddSeparations(2);
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  const std::vector<float> none(64, kNoScreenAngle);
  scrtyp record;
  record.kind = kScreenExtendedVordo;
  record.extended = Conventional();
  const uint16_t a = scrnew(mJob, "First", record, none.data(), false);
  const uint16_t b = scrnew(mJob, "Second", record, none.data(), false);
  // Only slot 1 changes, so this screen still equals the first one on slot 0 and must not be
  // listed there.
  record.extended.angles[1] = 3;  // 45 in place of 75
  const uint16_t c = scrnew(mJob, "Third", record, none.data(), false);
  ASSERT_LT(a, b);
  ASSERT_LT(b, c);
  std::array<uint8_t, 64> values{};
  values.fill(255);
  values[0] = 50;
  values[1] = 50;
  // The paths are inserted in the reverse order of the screens' creation, so the expected list
  // cannot come from simply naming the screen inserted first.
  for (const uint16_t screen : {c, b, a}) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
    path->setPaint(painewflat(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, screen, false));
    QorDB::objins(layer, path);
  }
  TivaneLib::GetUsedScreeningsVisitor visitor(mJob);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
  std::vector<std::pair<int, uint16_t>> listed;
  for (const auto& [slot, used] : visitor.GetUsedScreenings()) {
    listed.emplace_back(slot, std::get<3>(used));
    EXPECT_DOUBLE_EQ(std::get<1>(used), 150.0);
    EXPECT_EQ(std::get<2>(used), "Round");
    EXPECT_DOUBLE_EQ(std::get<0>(used), std::get<3>(used) == c && slot == 1 ? 45.0
                                        : slot == 0                         ? 15.0
                                                                            : 75.0);
  }
  // Of the six pairs of slot and screen three remain: a covers b on both slots and c on slot 0,
  // while c keeps its own entry on slot 1 for its angle of 45.
  EXPECT_EQ(listed, (std::vector<std::pair<int, uint16_t>>{{0, a}, {1, a}, {1, c}}));
}

}  // namespace
