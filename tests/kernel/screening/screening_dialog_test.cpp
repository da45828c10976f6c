// The screening dialog bridge: loading an extended screen into the dialog
// model, the stores into the current screen, the range and plate-cell
// cascades and the automatic cell-centred values.
#include <kernel/screening/screening_dialog.h>

#include "tests/kernel/screening/screening_test_util.h"
#include "tests/support/test_paths.h"

#include <kernel/job/file_state.h>

#include <screeningdb/screens_db.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs the dialog bridge against a job that holds one extended screen, which the fixture makes the
// current screen. A typical test loads the screen's stored settings into a UIScreensDB, sets model
// fields or calls a reaction such as DotShapePopup, then compares the model, the stored settings
// and the job's modified flag. The three can differ on purpose: a suspended store changes the
// model alone, and a lost database changes none of them. Rulings and patterns are list indexes,
// not values: ruling 3 is 150 lpi.
constexpr int kDialogRuling150 = 3;
// Index into the plate-cell pattern list, where 0 is "None" and 2 is "Cell_8".
constexpr int kDialogCell4 = 1;

class ScreeningDialogTest : public ScreeningTest::JobFixture {
 protected:
  // The order matters: the folder is set before the database is read from it, the screen exists
  // before it becomes current, and the modified flag is cleared last so that a test sees only its
  // own changes. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ScreeningTest::JobFixture::SetUp();
    SetScreeningDatabaseFolder(std::string(TestSupport::SourceDir()) +
                               "/platform/screeningdb/data");
    ASSERT_EQ(ScreensDB::screensDBInitialise(true), 0) << ScreensDB::LastLoadError();
    ASSERT_TRUE(screeningIsAvailable());
    AddSeparations(2);
    scrtyp record;
    record.kind = kScreenExtendedVordo;
    record.extended.resolution = 2400.0;
    record.extended.ruling = kDialogRuling150;
    for (int slot = 0; slot < 4; ++slot) record.extended.angles[slot] = slot;
    const std::vector<float> none(64, kNoScreenAngle);
    mScreen = scrnew(mJob, "Extended", record, none.data(), false);
    Table().currentScreen = mScreen;
    Unmodify();
  }
  // The folder is set without naming a job, so taking down the job alone would not reset it for
  // later tests.
  void TearDown() override {
    SetScreeningDatabaseFolder("");
    ScreeningTest::JobFixture::TearDown();
  }
  // Looks the screen up by mScreen, not by currentScreen, so a test can still inspect the settings
  // after it has set currentScreen to kNoScreen.
  ExtVordoScreening& Stored() { return Table().screens[mScreen]->extended; }
  bool Modified() const { return mJob->fileState && mJob->fileState->IsModified(); }
  void Unmodify() {
    if (mJob->fileState) mJob->fileState->SetOpenFlag(kOpenFlagSaved);
  }

  uint16_t mScreen = 0;
};

TEST_F(ScreeningDialogTest, StoresChangeOnlyWhatDiffers) {
  // Modified() is also false when there is no file state, so without this check the EXPECT_FALSE
  // lines below could pass while proving nothing.
  ASSERT_NE(mJob->fileState, nullptr);
  // The same device and resolution: the job stays unmodified.
  SaveDeviceResolutionToTNJob(mJob, 2400.0);
  EXPECT_FALSE(Modified());
  SaveDeviceResolutionToTNJob(mJob, 1200.0);
  EXPECT_TRUE(Modified());
  EXPECT_DOUBLE_EQ(Stored().resolution, 1200.0);

  // A range entry that is off over a stored one that is off changes nothing.
  Unmodify();
  DravelEntry off;
  off.maxDotValue = 12;
  // The result is 0 although the entry is dropped: the 12 differs from the stored 0, but both
  // entries are off.
  EXPECT_EQ(SaveDravelParameterToTNJob(mJob, off, 3), 0);
  EXPECT_FALSE(Modified());
  EXPECT_EQ(Stored().dravel->entries[3].maxDotValue, 0);
  DravelEntry on = off;
  on.on = 1;
  EXPECT_EQ(SaveDravelParameterToTNJob(mJob, on, 3), 0);
  EXPECT_TRUE(Modified());
  EXPECT_EQ(Stored().dravel->entries[3], on);

  // Plate cells: kind 9 the whole entry, kind 4 only the start.
  PlateCellEntry cell{1, 2, 3, 4.0, 5.0, 6.0, 7.0, 8.0};
  // The partial store comes first, while the stored entry is still all zero, so any field written
  // besides the start would show.
  SavePlateCellParametersToTNJob(mJob, cell, 1, PlateCell::kStartAt);
  EXPECT_EQ(Stored().plateCell->entries[1], (PlateCellEntry{0, 0, 0, 4.0, 0.0, 0.0, 0.0, 0.0}));
  SavePlateCellParametersToTNJob(mJob, cell, 1, PlateCell::kAll);
  EXPECT_EQ(Stored().plateCell->entries[1], cell);

  // Without a current screen nothing is stored.
  Table().currentScreen = kNoScreen;
  // Returns 1 when nothing could be stored, the same for a missing current screen and a null job.
  EXPECT_EQ(saveNoiseToTNJob(mJob, 5), 1);
  EXPECT_EQ(saveNoiseToTNJob(nullptr, 5), 1);
  EXPECT_EQ(Stored().noise, 0);
}

TEST_F(ScreeningDialogTest, WithStoringSuspendedOnlyTheDialogChanges) {
  UIScreensDB db;
  loadScreen(db, mJob, Stored(), false, true);
  EXPECT_EQ(Table().settingsStoreSuspend, 0);
  EXPECT_EQ(Table().parameterUpdateSuspend, 0);
  Unmodify();
  {
    // Works through its lifetime: the end of the block lifts the suspension, so the same
    // DotShapePopup call stores again further down.
    const ScreeningDialogSuspension suspension(mJob, true, false);
    DotShapePopup(&db, mJob, 2);
    hybridUpdate(&db, mJob, 2);
  }
  EXPECT_EQ(db.GetDotShape(), 2);
  EXPECT_EQ(db.GetHybridType(), 2);
  EXPECT_EQ(Stored().dotShape, 0);
  EXPECT_FALSE(Modified());
  // The value 1 differs from both the dialog's 2 and the stored 0, so the store cannot be skipped
  // as unchanged.
  DotShapePopup(&db, mJob, 1);
  EXPECT_EQ(Stored().dotShape, 1);
  EXPECT_TRUE(Modified());
}

TEST_F(ScreeningDialogTest, LoadingAScreenFillsTheDialog) {
  Stored().family = 0;
  Stored().dotShape = 1;
  Stored().ruling = 4;
  Stored().fmSize = 2;
  Stored().concentricRing = 3;
  UIScreensDB db;
  loadScreen(db, mJob, Stored(), true, false);
  EXPECT_EQ(db.GetFamilyNames().front(), "Conventional");
  EXPECT_EQ(db.GetDotShape(), 1);
  EXPECT_EQ(db.GetRuling(), 4);
  EXPECT_DOUBLE_EQ(db.GetCurrentLpi(), 175.0);
  EXPECT_EQ(db.GetFMSize(), 2);
  EXPECT_EQ(db.GetConcentricRing(), 3);
  EXPECT_EQ(db.GetAngleNames().at(3), "45.0");
  EXPECT_EQ(Table().loadScreenNesting, 0);
  EXPECT_EQ(Table().settingsStoreSuspend, 0);
}

// End adjust 3 with cell-centred screening: checking one slot turns its
// range entry off (rule A), a hybrid change synchronises every slot and the
// plate-cell flag wins (rule B).
TEST_F(ScreeningDialogTest, RangeRulesAtEndAdjust3WithCellCentredScreening) {
  UIScreensDB db;
  loadScreen(db, mJob, Stored(), false, false);
  db.SetEndAdjust(3);
  db.cellCentred = 1;
  db.cellEnabled[1] = 1;
  db.GetDravelOverrides(1).on = 1;
  EXPECT_TRUE(checkDravel(&db, mJob, 1));
  EXPECT_EQ(db.GetDravelOverrides(1).on, 0);
  db.SetHybridType(1);
  HybridChange(&db, mJob, 1);
  // Only slot 1 was given the plate-cell flag, so its entry, turned off above, comes back on while
  // slot 0 stays off; the result also reaches the stored screen.
  dravelchange(&db, mJob, -2);
  EXPECT_EQ(db.GetDravelOverrides(1).on, 1);
  EXPECT_EQ(db.GetDravelOverrides(0).on, 0);
  EXPECT_EQ(Stored().dravel->entries[1].on, 1);
}

TEST_F(ScreeningDialogTest, ForcedMaximumDotFollowsTheMaximumCell) {
  UIScreensDB db;
  loadScreen(db, mJob, Stored(), false, false);
  struct Case {
    double maxCell;
    int maxDotValue;
  };
  // Cell-centred screening: the range entry follows the plate-cell flag.
  db.cellCentred = 1;
  // All passes reuse slot 0, so the 0 expected for 30.0 must overwrite the 20 left by the first
  // pass. The entry stays on even when the value is 0.
  for (const Case c : {Case{20.0, 20}, Case{30.0, 0}, Case{45.0, 0}}) {
    db.cellCenteredMaxCell[0] = c.maxCell;
    db.cellEnabled[0] = 1;
    forceHimekForCellCentredScreening(&db, mJob, 0);
    EXPECT_EQ(db.GetDravelOverrides(0).maxDotValue, c.maxDotValue) << c.maxCell;
    EXPECT_EQ(db.GetDravelOverrides(0).actionAboveMax, 1);
    EXPECT_EQ(db.GetDravelOverrides(0).on, 1);
  }
}

// "Cell_4", value 100 (2 spots), 2,400 dpi, 150 lpi: the formula written out.
TEST_F(ScreeningDialogTest, AutomaticCellCentredValuesFollowTheFormula) {
  UIScreensDB db;
  loadScreen(db, mJob, Stored(), false, false);
  db.BuildPlateCellPatternPopup();
  db.cellCentredAuto = 1;
  db.cellPattern[0] = kDialogCell4;
  // The size list has to be filled before cellSize can pick from it; this works without a job.
  plateCellSizePopup(&db, nullptr, 0);
  db.cellSize[0] = 0;
  ASSERT_EQ(db.cellSizeNames[0].at(0), "100");
  ASSERT_EQ(FindNumberOfSpots(kDialogCell4, "100"), 2);
  ASSERT_TRUE(UpdateCellCentredAuto(db, 0, 2400.0));
  // Seven decimals on purpose of the comparison: a fuller pi would shift maxCell by about 1.4e-8,
  // more than the 1e-9 allowed below.
  const double pi = 3.1415926;
  const double pixel = 25400.0 / 2400.0;
  const double area = 2 * pixel * pixel;
  // The mean of the radius of a circle with this area and half the side of a square with it: about
  // (8.44 + 7.48) / 2 = 7.96 micrometres.
  const double r = (2 * std::sqrt(area / pi) + std::sqrt(area)) / 4;
  const double k = 2400.0 / 4;
  const double g = std::cbrt(r * r * r * k * k / (150.0 * 150.0 * 4));
  // The share in percent of a 150 lpi cell covered by a circle of radius g: g is about 12.64,
  // giving 502 of 28,674 square micrometres, or 1.751.
  const double maxCell = g * g * pi * 150.0 * 150.0 / 6451600.0;
  EXPECT_NEAR(db.cellCenteredMaxCell[0], maxCell, 1e-9);
  EXPECT_NEAR(db.cellCenteredMaxCell[0], 1.751, 0.0005);
  EXPECT_NEAR(db.cellCenteredStartAt[0], 91.245, 0.003);

  // Refused without change: resolutions, a pattern without a number, an
  // index outside its list, automatic centring off.
  const double before = db.cellCenteredMaxCell[0];
  // NaN compares false with everything, so a plain "not above zero" test written as resolution <=
  // 0 would let it through.
  for (double resolution : std::vector<double>{0.0, -2400.0, NAN, INFINITY}) {
    EXPECT_FALSE(UpdateCellCentredAuto(db, 0, resolution)) << resolution;
  }
  db.cellPattern[0] = 0;  // "None"
  EXPECT_FALSE(UpdateCellCentredAuto(db, 0, 2400.0));
  db.cellPattern[0] = 77;
  EXPECT_FALSE(UpdateCellCentredAuto(db, 0, 2400.0));
  // Each valid value is put back before the next one is spoiled, so every refusal has a single
  // cause.
  db.cellPattern[0] = kDialogCell4;
  db.cellSize[0] = 9;
  EXPECT_FALSE(UpdateCellCentredAuto(db, 0, 2400.0));
  db.cellSize[0] = 0;
  EXPECT_FALSE(UpdateCellCentredAuto(db, 65, 2400.0));
  db.cellCentredAuto = 0;
  EXPECT_FALSE(UpdateCellCentredAuto(db, 0, 2400.0));
  EXPECT_DOUBLE_EQ(db.cellCenteredMaxCell[0], before);
}

TEST_F(ScreeningDialogTest, ASizeListShorterThanTheIndexLowersIt) {
  UIScreensDB db;
  db.cellPattern[64] = kDialogCell4;
  db.cellSize[64] = 7;
  plateCellSizePopup(&db, mJob, 64);
  EXPECT_EQ(db.cellSizeCount[64], 3);
  // Index 7 in a list of 3 is lowered to the last entry, 3 - 1 = 2.
  EXPECT_EQ(db.cellSize[64], 2);
  EXPECT_EQ(db.cellSizeNames[64].back(), "") << "ended by an empty text";
  // The tables: preserve land leaves out the values that are not in it.
  db.cellPattern[64] = 2;  // "Cell_8"
  db.preserveLand = 1;
  plateCellSizePopup(&db, mJob, 64);
  EXPECT_EQ(db.cellSizeCount[64], 3);
  db.preserveLand = 0;
  plateCellSizePopup(&db, mJob, 64);
  EXPECT_EQ(db.cellSizeCount[64], 4);
}

TEST_F(ScreeningDialogTest, WithoutTheDatabaseTheReactionsAreInert) {
  UIScreensDB db;
  // The load comes before the database is lost, so the model holds the stored dot shape 0 that is
  // checked below.
  loadScreen(db, mJob, Stored(), false, false);
  ASSERT_NE(TNScreensDB::screensDBReinitialise("Missing.db"), 0);
  EXPECT_FALSE(screeningIsAvailable());
  Unmodify();
  DotShapePopup(&db, mJob, 2);
  familyPopup(&db, mJob, 1, 0);
  // Unlike under suspension, the model keeps its value too: the requested 2 is not taken over.
  EXPECT_EQ(db.GetDotShape(), 0);
  EXPECT_EQ(Stored().dotShape, 0);
  EXPECT_FALSE(Modified());
}

}  // namespace
