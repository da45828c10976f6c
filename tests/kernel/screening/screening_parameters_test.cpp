// The screening job parameters: one group per used screen with its values
// and the angle of every separation, the link mirror of group 1, the root
// that counts the groups, suspension and the pending mark, and the presence
// of references to them in the artwork.
#include <kernel/screening/screening_parameters.h>

#include "kernel/screening/screening_parameters_p.h"
#include "tests/kernel/screening/screening_test_util.h"
#include "tests/support/test_paths.h"

#include <kernel/creator/creator.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/localization.h>
#include <genlib/units.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <screeningdb/screen_dictionary_cache.h>
#include <screeningdb/screens_db.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kNotPainted = 255;
constexpr int32_t kGroup1 = 0x06010000;
constexpr int32_t kGroup2 = 0x06020000;
constexpr int32_t kLink = 0x010A0000;
constexpr int32_t kAngle0 = 0x0701;  // angle of display position 0

class ScreeningParameters : public ScreeningTest::JobFixture {
 protected:
  void SetUp() override {
    ScreeningTest::JobFixture::SetUp();
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
  }
  void TearDown() override {
    gScreeningParametersUpdateRequired = nullptr;
    ScreeningTest::JobFixture::TearDown();
  }
  // A PostScript screen with angles for the first slots.
  uint16_t MakeScreen(const std::string& name, float ruling, std::vector<float> angles = {}) {
    std::vector<float> all(64, kNoScreenAngle);
    for (size_t i = 0; i < angles.size(); ++i) all[i] = angles[i];
    return scrnew(mJob, name.c_str(), 1, ruling, all.data(), nullptr, nullptr, false);
  }
  // Makes screens until `number` exists; returns its number.
  uint16_t ScreenNumber(int number) {
    while (static_cast<int>(Table().screens.size()) <= number) {
      MakeScreen("S" + std::to_string(Table().screens.size()),
                 100.0F + 5.0F * static_cast<float>(Table().screens.size()), {30.0F});
    }
    return static_cast<uint16_t>(number);
  }
  uint16_t Flat(std::initializer_list<int> slots, uint16_t screen, int parameter = 0) {
    std::array<uint8_t, 64> v{};
    v.fill(kNotPainted);
    for (int slot : slots) v[static_cast<size_t>(slot)] = 50;
    return painewflatpar(mJob, 0, v.data(), parameter, kOpaque, Normal, kNoSoftMask, screen, false);
  }
  QorDB::Path* AddPath(uint16_t paint) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
    path->setPaint(paint);
    QorDB::objins(mLayer, path);
    return path;
  }
  // Counts the separations' usage and runs a forced full update.
  int Update(bool all = true) {
    updateSeparationUsage(mJob);
    return updateScreeningsParameters(mJob, -1, all, false, true);
  }
  std::string Text(int32_t id) { return GetParameterStringValue(mJob, id); }
  bool Exists(int32_t id) { return parexists(mJob, id); }
  static std::string Root(int groups) {
    return "(" + std::to_string(groups) + " " + TivaneCore::GetLocalizedUTF8String("SCREEN/USED") +
           ")";
  }

  QorDB::Layer* mLayer = nullptr;
};

TEST_F(ScreeningParameters, IdsOfTheScreeningParameters) {
  const struct {
    int id;
    int kind;
  } cases[] = {
      {0x06030705, 2}, {0x06030710, 1}, {0x010A0701, 2}, {0x010A0000, 1}, {0x05FFFFFF, 0},
      {0x0601070F, 2}, {0x060F0701, 2}, {0x06100701, 1}, {0x06000701, 1}, {0x06000000, 1},
      {0x06FFFFFF, 1}, {0x010B0701, 0}, {0x07000000, 0}, {0x010AFFFF, 1}, {0x06010700, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parIDIsScreeningParID(c.id), c.kind) << std::hex << c.id;
  }
}

// Screens 0 and 3 used: groups 1 and 2, group 1 mirrored under the link
// parameters; when screen 3's objects go, group 2 goes and the root counts
// one; when screen 0's go too, group 1 and its mirror go.
TEST_F(ScreeningParameters, GroupsFollowTheUsedScreens) {
  AddSeparations(2);
  ASSERT_TRUE(Exists(kScreeningRootParameter)) << "the root comes with the job";
  const uint16_t first = ScreenNumber(0);
  const uint16_t fourth = ScreenNumber(3);
  Table().screens[first]->ps.angles[0] = 15.0F;
  Table().screens[fourth]->ps.angles[1] = 60.0F;
  QorDB::Path* a = AddPath(Flat({0}, first));
  QorDB::Path* b = AddPath(Flat({1}, fourth));
  // A parameter of group 2 past its angles is not the screening's own.
  parkey(mJob, kGroup2 + 0x0800, "Other", "Other", 0);
  SetParameterStringValue(mJob, kGroup2 + 0x0800, "kept");

  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kScreeningRootParameter), Root(2));
  EXPECT_EQ(Text(kGroup1), Table().screens[first]->name);
  EXPECT_EQ(Text(kGroup2), Table().screens[fourth]->name);
  EXPECT_FALSE(Exists(0x06030000));
  // Group 1 and its mirror, value for value; group 2 has none.
  for (int32_t low : {0x0000, 0x0100, 0x0200, 0x0300, 0x0400, 0x0700, 0x0701, 0x0702}) {
    EXPECT_TRUE(Exists(kGroup1 + low)) << std::hex << low;
    EXPECT_TRUE(Exists(kLink + low)) << std::hex << low;
    EXPECT_EQ(Text(kLink + low), Text(kGroup1 + low)) << std::hex << low;
  }
  EXPECT_EQ(parpoi(mJob, kGroup1 + 0x0700)->childElementName, "Angle");
  EXPECT_EQ(parpoi(mJob, kLink)->hidden, 1);
  EXPECT_EQ(parpoi(mJob, kGroup1)->hidden, 0);
  EXPECT_EQ(parpoi(mJob, kGroup1 + kAngle0)->GetKey(), "Spot 0");
  EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + kAngle0), 15.0);
  EXPECT_EQ(Text(kGroup1 + kAngle0 + 1), "-") << "screen 0 does not paint slot 1";
  EXPECT_EQ(Text(kGroup2 + kAngle0), "-");
  EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup2 + kAngle0 + 1), 60.0);
  EXPECT_FALSE(Exists(kGroup1 + kAngle0 + 2)) << "no separation at position 2";

  QorDB::objrem(b);
  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kScreeningRootParameter), Root(1));
  for (int32_t low : {0x0000, 0x0100, 0x0600, 0x0700, 0x0701, 0x0702}) {
    EXPECT_FALSE(Exists(kGroup2 + low)) << std::hex << low;
  }
  EXPECT_EQ(Text(kGroup2 + 0x0800), "kept");
  EXPECT_TRUE(Exists(kGroup1));

  QorDB::objrem(a);
  AddPath(Flat({0, 1}, kNoScreen));
  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kScreeningRootParameter), Root(0));
  for (int32_t low : {0x0000, 0x0300, 0x0700, 0x0701}) {
    EXPECT_FALSE(Exists(kGroup1 + low)) << std::hex << low;
    EXPECT_FALSE(Exists(kLink + low)) << std::hex << low;
  }
}

TEST_F(ScreeningParameters, AScreenNumberedFifteenOrMoreGetsNoGroup) {
  AddSeparations(1);
  AddPath(Flat({0}, ScreenNumber(15)));
  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kScreeningRootParameter), Root(0));
  EXPECT_FALSE(Exists(kGroup1));
  AddPath(Flat({0}, ScreenNumber(14)));
  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kGroup1), Table().screens[14]->name);
}

// The masks hold all 64 slots: a screen used only on slot 40 has its angle
// there and "-" at slot 8.
TEST_F(ScreeningParameters, SlotsAboveThirtyOneHaveTheirOwnMaskBits) {
  AddSeparations(41);
  const uint16_t screen = MakeScreen("High", 150.0F);
  Table().screens[screen]->ps.angles[8] = 30.0F;
  Table().screens[screen]->ps.angles[40] = 60.0F;
  AddPath(Flat({40}, screen));
  AddPath(Flat({8}, kNoScreen));
  ASSERT_EQ(Update(), 0);
  const int32_t group = kScreeningRootParameter + 0x10000 * 1;
  ASSERT_EQ(sepsoruse(mJob, 40, true), 40);
  EXPECT_DOUBLE_EQ(parvaldou(mJob, group + kAngle0 + 40), 60.0);
  EXPECT_EQ(Text(group + kAngle0 + 8), "-");
}

// An update while a suspender lives does nothing; the end of the outermost
// runs one forced full update; while a write of an update is announced the
// nested update only clears the mark.
TEST_F(ScreeningParameters, SuspensionAndThePendingMarkHoldUpdatesBack) {
  AddSeparations(1);
  const uint16_t held = MakeScreen("Held", 150.0F, {15.0F});
  AddPath(Flat({0}, held));
  updateSeparationUsage(mJob);
  const ScreeningParameterStatistics& stats = GetScreeningParameterStatistics();
  {
    ScopedScreeningParameterUpdateSuspender outer(mJob);
    {
      ScopedScreeningParameterUpdateSuspender inner(mJob);
      const int64_t before = stats.updates;
      EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, true), 0);
      EXPECT_EQ(stats.updates, before);
    }
    EXPECT_FALSE(Exists(kGroup1));
    Table().parameterUpdatePending = true;
  }
  EXPECT_FALSE(Table().parameterUpdatePending) << "the end clears the mark";
  EXPECT_EQ(Text(kGroup1), "Held") << "and runs a forced update";

  const int64_t before = stats.updates;
  const int64_t writes = stats.writes;
  Table().screens[held]->name = "Renamed";
  EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, true), 0);
  EXPECT_EQ(stats.updates, before + 1) << "its own writes started no second update";
  EXPECT_EQ(stats.writes, writes + 2) << "the name and its mirror";
  EXPECT_FALSE(Table().parameterUpdatePending);
  EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, true), 0);
  EXPECT_EQ(stats.writes, writes + 2) << "nothing changed, nothing written";

  Table().parameterUpdatePending = true;
  EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, true), 0);
  EXPECT_EQ(stats.updates, before + 2);
  EXPECT_FALSE(Table().parameterUpdatePending);

  // A screen of an unknown kind fails its group and leaves no mark behind.
  Table().screens[held]->kind = 9;
  EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, true), -1);
  EXPECT_FALSE(Table().parameterUpdatePending);
  Table().screens[held]->kind = kScreenPostScript;
  EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, true), 0);
  EXPECT_EQ(stats.updates, before + 4);

  EXPECT_EQ(updateScreeningsParameters(nullptr, -1, true, false, true), -1);
}

// A creator that names one parameter.
class ReferringCreator : public Creator {
 public:
  ReferringCreator(jobstr* job, int parameter) : Creator(job, 0x1990300), mParameter(parameter) {}
  Creator* Clone() const override { return new ReferringCreator(*this); }
  int GetParameters(QorDB::Object*, std::set<int>& parameters) override {
    parameters.insert(mParameter);
    return 0;
  }

 private:
  int mParameter;
};

// Without force the update needs a job whose artwork refers to the
// parameters (or the host asking for it); angles need a reference to them.
TEST_F(ScreeningParameters, PresenceDecidesWhetherAnUpdateWrites) {
  AddSeparations(2);
  const uint16_t screen = MakeScreen("Used", 150.0F, {15.0F});
  AddPath(Flat({0}, screen));
  updateSeparationUsage(mJob);
  EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoCompute), 0);
  EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, false), 0);
  EXPECT_FALSE(Exists(kGroup1));

  const struct {
    int32_t referred;
    int presence;
  } cases[] = {{0x06020703, 2}, {0x010A0705, 2}, {0x06000000, 1}, {0x010A0100, 1}};
  // An object whose creator, not its paint, refers to a parameter (no paint
  // of the job does yet).
  for (const auto& c : cases) {
    QorDB::Path* path = AddPath(Flat({1}, kNoScreen));
    path->setObjectCreator(new ReferringCreator(mJob, c.referred));
    EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoCompute), c.presence)
        << "creator " << std::hex << c.referred;
    QorDB::objrem(path);
  }
  EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoCompute), 0);
  for (const auto& c : cases) {
    QorDB::Path* path = AddPath(Flat({1}, kNoScreen, c.referred));
    EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoCompute), c.presence)
        << std::hex << c.referred;
    EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoStored), c.presence);
    QorDB::objrem(path);
  }
  EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoCompute), 0);
  EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoStored), 0);
  EXPECT_EQ(jobContainsScreeningParameters(mJob, static_cast<RetrieveScreeningInfo>(0)), -1);
  EXPECT_EQ(jobContainsScreeningParameters(nullptr, kScreeningInfoCompute), -1);

  // Presence 1: values but no angles.
  jobMarkScreeningParametersPresence(mJob, 1);
  EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, false), 0);
  EXPECT_EQ(Text(kGroup1), "Used");
  EXPECT_FALSE(Exists(kGroup1 + kAngle0));
  jobMarkScreeningParametersPresence(mJob, 7);
  EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoStored), 1);
  jobMarkScreeningParametersPresence(mJob, 0);
  EXPECT_EQ(jobContainsScreeningParameters(mJob, kScreeningInfoStored), 0);

  // The host's answer counts as a reference to angles.
  gScreeningParametersUpdateRequired = [](jobstr*) { return true; };
  EXPECT_EQ(updateScreeningsParameters(mJob, -1, true, false, false), 0);
  EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + kAngle0), 15.0);
}

TEST_F(ScreeningParameters, PostScriptAndQXValues) {
  AddSeparations(1);
  const uint16_t plain = MakeScreen("Plain", 0.0F, {90.0F});
  AddPath(Flat({0}, plain));
  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kGroup1 + 0x0100), "-");
  EXPECT_EQ(Text(kGroup1 + 0x0200), ScreenGetDotName(1));
  EXPECT_EQ(Text(kGroup1 + 0x0300), "-") << "no ruling";
  EXPECT_EQ(Text(kGroup1 + 0x0600), "-");
  EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + kAngle0), 90.0) << "PostScript angles stay";

  Table().screens[plain]->ps.ruling = 150.0F;
  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kGroup1 + 0x0300), QorGen::doutostr(150.0, 0, 3, false));

  scrtyp& qx = *Table().screens[plain];
  qx.kind = kScreenQX;
  qx.qx.dotShapeName = "Round";
  qx.qx.dotShapeQualifier = "fine";
  qx.qx.ruling = 175.0;
  qx.qx.angles = {22.46};
  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kGroup1 + 0x0200), "Round (fine)");
  EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + 0x0300), 175.0);
  EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + kAngle0), 22.5);
  qx.qx.angles.clear();
  ASSERT_EQ(Update(), 0);
  EXPECT_EQ(Text(kGroup1 + kAngle0), "-");
}

// Kind-1 screens take their angles from the database's list: a list of six
// whose last two are equal counts four, 90 degrees and more lose 90 unless
// the dot shape keeps them, an index outside the list writes "-".
TEST_F(ScreeningParameters, DatabaseScreenAngles) {
  ScreeningDBContent content;
  std::vector<ScreeningDBShape> shapes;
  const std::vector<double> angles{15.0, 75.0, 0.0, 90.0, 45.0, 45.0};
  for (const char* name : {"Dot", "Ellipse", "fmDot", "Chain", "diamond", "llipse"}) {
    shapes.emplace_back(name, std::vector<double>{100.0, 150.0}, angles, 6);
  }
  content.families.emplace_back("Plain", shapes);
  SetScreeningDatabaseContent("Screens.db", content);
  ASSERT_EQ(ScreensDB::screensDBInitialise(true), 0);
  AddSeparations(3);
  const struct {
    int shape;
    const char* right;
  } cases[] = {{0, "0.0"}, {1, "90.0"}, {2, "90.0"}, {3, "90.0"}, {4, "90.0"}, {5, "0.0"}};
  for (const auto& c : cases) {
    scrtyp record;
    record.kind = kScreenVordo;
    record.dotShapeIndex = c.shape;
    record.rulingIndex = 1;
    record.angleIndex[0] = 3;
    record.angleIndex[1] = 4;  // past the four counted
    record.angleIndex[2] = 0;
    const std::vector<float> none(64, kNoScreenAngle);
    const uint16_t screen =
        scrnew(mJob, ("Vordo " + std::to_string(c.shape)).c_str(), record, none.data(), false);
    QorDB::Path* path = AddPath(Flat({0, 1, 2}, screen));
    ASSERT_EQ(Update(), 0);
    EXPECT_EQ(Text(kGroup1), Table().screens[screen]->name);
    EXPECT_EQ(Text(kGroup1 + 0x0100), "Plain");
    EXPECT_EQ(Text(kGroup1 + 0x0200), shapes[static_cast<size_t>(c.shape)].name);
    EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + 0x0300), 150.0);
    EXPECT_EQ(Text(kGroup1 + kAngle0), c.right) << c.shape;
    EXPECT_EQ(Text(kGroup1 + kAngle0 + 1), "-");
    EXPECT_EQ(Text(kGroup1 + kAngle0 + 2), "15.0");
    QorDB::objrem(path);
  }
  ResetScreeningDatabase();
}

class ExtendedScreeningParameters : public ScreeningParameters {
 protected:
  void SetUp() override {
    ScreeningParameters::SetUp();
    ASSERT_TRUE(ScreeningTest::LoadShippedScreeningDatabase());
  }
  void TearDown() override {
    ScreeningTest::ForgetShippedScreeningDatabase();
    ScreeningParameters::TearDown();
  }
};

// Extended screens through their dictionary: database names, the ruling
// (none for FM), angles by the names' numbers; an unused separation loses
// its angle parameter.
TEST_F(ExtendedScreeningParameters, ValuesAndAngles) {
  AddSeparations(3);
  const struct {
    int family;
    int shape;
    const char* familyName;
    const char* shapeName;
    bool ruled;
  } cases[] = {{0, 0, "Conventional", "Round", true}, {1, 0, "FM", "FM Round", false}};
  for (const auto& c : cases) {
    ExtVordoScreening settings;
    settings.resolution = 2400.0;
    settings.family = c.family;
    settings.dotShape = c.shape;
    settings.ruling = 3;  // 150
    for (int slot = 0; slot < 4; ++slot) settings.angles[slot] = c.ruled ? slot : 0;
    scrtyp record;
    record.kind = kScreenExtendedVordo;
    record.extended = settings;
    const std::vector<float> none(64, kNoScreenAngle);
    const uint16_t screen = scrnew(mJob, c.familyName, record, none.data(), false);
    QorDB::Path* path = AddPath(Flat({0, 1}, screen));
    ASSERT_EQ(Update(), 0);
    EXPECT_EQ(Text(kGroup1 + 0x0100), c.familyName);
    EXPECT_EQ(Text(kGroup1 + 0x0200), c.shapeName);
    if (c.ruled) {
      EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + 0x0300), 150.0);
      EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + kAngle0 + 1), 75.0);
    } else {
      EXPECT_EQ(Text(kGroup1 + 0x0300), "-");
      EXPECT_DOUBLE_EQ(parvaldou(mJob, kGroup1 + kAngle0 + 1), 0.0);
    }
    EXPECT_EQ(Text(kGroup1 + 0x0400), "-");
    EXPECT_EQ(Text(kGroup1 + 0x0600), "-");
    EXPECT_FALSE(Exists(kGroup1 + kAngle0 + 2)) << "slot 2 is not used";
    QorDB::objrem(path);
  }
}

}  // namespace
