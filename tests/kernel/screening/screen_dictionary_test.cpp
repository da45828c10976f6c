// Screening dictionaries of extended screens: the stored settings checked
// against the screening database, filled for one separation; the cache of
// output; the dot-shape mnemonic, ruling and angles of extended screens
// that the used-screen list and the XMP inks take.
#include <kernel/screening/screen_dictionary.h>

#include "tests/kernel/screening/screening_test_util.h"

#include <kernel/screening/screen_visitors.h>

#include <screeningdb/screen_dictionary_cache.h>
#include <screeningdb/screens_db.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

class ScreenDictionaryTest : public ScreeningTest::JobFixture {
 protected:
  void SetUp() override {
    ScreeningTest::JobFixture::SetUp();
    ScreeningDBContent content;
    content.families = {{"Round", {{"Euclid", {150.0, 175.0}, {15.0, 45.0, 75.0}, 3}}, {}},
                        {"FM", {{"Stochastic", {}, {}, 0}}, {20, 30}}};
    SetScreeningDatabaseContent("Screens.db", content);
    ScreensDB::screensDBInitialise(true);
  }
  void TearDown() override {
    ExtendedVordoScreenDictonaryCache::Instance().InitializeCache();
    ResetScreeningDatabase();
    ScreeningTest::JobFixture::TearDown();
  }
  static ExtVordoScreening Settings(const char* family, const char* shape, double ruling) {
    ExtVordoScreening settings;
    settings.resolution = 2400.0;
    settings.family = family;
    settings.shape = shape;
    settings.ruling = ruling;
    settings.angles[0] = 15.0;
    settings.angles[1] = 75.0;
    return settings;
  }
  uint16_t AddExtended(const ExtVordoScreening& settings) {
    scrtyp record;
    record.kind = kScreenExtendedVordo;
    record.extended = settings;
    const std::vector<float> none(64, kNoScreenAngle);
    return scrnew(mJob, "Extended", record, none.data(), false);
  }
};

// Each separation's angle with the screen's names and ruling; a separation
// or setting the database does not know fails, filling what it can.
TEST_F(ScreenDictionaryTest, StoredSettingsFillTheDictionary) {
  UIScreensDB database;
  ScreeningDictionary d;
  d.minDotValue = 12.0;
  ASSERT_TRUE(GetScreenDictionaryValues(database, mJob, 1, Settings("Round", "Euclid", 175.0), d));
  EXPECT_EQ(d.family, "Round");
  EXPECT_EQ(d.dotShape, "Euclid");
  EXPECT_EQ(d.ruling, 175);
  EXPECT_DOUBLE_EQ(d.angle, 75.0);
  EXPECT_EQ(d.rosettes, "HoleCentered");
  EXPECT_FALSE(d.plateCellUsed);
  EXPECT_DOUBLE_EQ(d.cellCenteredStartAt, -1.0);
  EXPECT_EQ(d.hybridType, "");
  EXPECT_EQ(d.endAdjust, "None");
  EXPECT_EQ(d.dravelMeasuredOn, "DigitalFile");
  EXPECT_DOUBLE_EQ(d.minDotValue, -1.0);
  EXPECT_EQ(d.actionAboveMax, "");

  // -2 stands for the first slot; another negative slot changes nothing.
  ASSERT_TRUE(GetScreenDictionaryValues(database, mJob, -2, Settings("Round", "Euclid", 150.0), d));
  EXPECT_DOUBLE_EQ(d.angle, 15.0);
  EXPECT_EQ(d.ruling, 150);
  for (int slot : {-1, 64}) {
    ScreeningDictionary untouched;
    untouched.family = "kept";
    EXPECT_FALSE(GetScreenDictionaryValues(database, mJob, slot, Settings("Round", "Euclid", 150.0), untouched));
    EXPECT_EQ(untouched.family, "kept");
  }

  struct Case {
    const char* label;
    const char* family;
    const char* shape;
    double ruling;
    bool complete;
    int ruled;
  };
  const Case cases[] = {
      {"ruling not listed", "Round", "Euclid", 160.0, false, 160},
      {"unknown shape", "Round", "Square", 150.0, false, 150},
      {"unknown family", "Line", "Euclid", 150.0, false, 150},
      {"lower-case FM is no family", "fm", "Stochastic", 0.0, false, 0},
      {"FM", "FM", "Stochastic", 85.0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScreeningDictionary filled;
    EXPECT_EQ(GetScreenDictionaryValues(database, mJob, 0, Settings(c.family, c.shape, c.ruling), filled),
              c.complete);
    EXPECT_EQ(filled.family, c.family);
    EXPECT_EQ(filled.dotShape, c.shape);
    EXPECT_EQ(filled.ruling, c.ruled);
    EXPECT_DOUBLE_EQ(filled.angle, 15.0);
  }
}

// Output asks through the cache: a kept cache answers what it holds, an
// emptied one reads the screen again; only complete dictionaries are kept.
TEST_F(ScreenDictionaryTest, OutputDictionariesAreCachedPerScreenAndSlot) {
  const uint16_t screen = AddExtended(Settings("Round", "Euclid", 175.0));
  ScreeningDictionary d;
  ASSERT_TRUE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, false));
  EXPECT_EQ(d.ruling, 175);
  Table().screens[screen]->extended.ruling = 150.0;
  ASSERT_TRUE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, true));
  EXPECT_EQ(d.ruling, 175) << "from the cache";
  ASSERT_TRUE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, false));
  EXPECT_EQ(d.ruling, 150);

  Table().screens[screen]->extended.ruling = 160.0;
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, false));
  Table().screens[screen]->extended.ruling = 150.0;
  ASSERT_TRUE(getScreenDictionaryValuesForPDF(mJob, 1, screen, d, true)) << "nothing incomplete kept";
  EXPECT_EQ(d.ruling, 150);

  const uint16_t postscript = scrnew(mJob, "PS", 1, 150.0F, std::vector<float>(64, 45.0F).data(),
                                     nullptr, nullptr, false);
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(mJob, 0, postscript, d, false));
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(mJob, -1, screen, d, false));
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(mJob, 0, 999, d, false));
  EXPECT_FALSE(getScreenDictionaryValuesForPDF(nullptr, 0, screen, d, false));
}

// The used-screen list names an extended screen by its dot shape, with its
// ruling and each separation's angle; an FM screen, or one the database does
// not know, has the default ruling and no dot shape.
TEST_F(ScreenDictionaryTest, ExtendedScreensGiveMnemonicRulingAndAngles) {
  AddSeparations(2);
  const uint16_t screen = AddExtended(Settings("Round", "Euclid", 175.0));
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, screen), "Euclid");
  EXPECT_FLOAT_EQ(TivaneLib::screenGetRulingForNormalized(mJob, screen), 175.0F);
  EXPECT_DOUBLE_EQ(TivaneLib::screenGetAngleForNormalized(mJob, screen, 1), 75.0);

  const uint16_t fm = AddExtended(Settings("FM", "Stochastic", 0.0));
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, fm), "Stochastic");
  EXPECT_FLOAT_EQ(TivaneLib::screenGetRulingForNormalized(mJob, fm), 120.0F);

  const uint16_t unknown = AddExtended(Settings("Line", "Euclid", 175.0));
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, unknown), "");
  EXPECT_FLOAT_EQ(TivaneLib::screenGetRulingForNormalized(mJob, unknown), 120.0F);
  EXPECT_DOUBLE_EQ(TivaneLib::screenGetAngleForNormalized(mJob, unknown, 1), 45.0) << "the default of a spot";
}

}  // namespace
