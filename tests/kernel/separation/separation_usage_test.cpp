// Which separations the artwork uses: usage codes per slot after
// updateSeparationUsage, and the narrower questions built on the same walk.
#include "tests/kernel/separation/separation_test_util.h"

#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include "kernel/separation/separation_usage_p.h"

#include <kernel/edit/marks.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_usage.h>

#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/visitor.h>

#include <array>
#include <cstddef>
#include <map>
#include <type_traits>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kNone = 255;

class SeparationUsage : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    SeparationTest::JobFixture::SetUp();
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
  }
  // A flat paint with the given percentages per slot, the rest not painted.
  uint16_t Flat(std::initializer_list<std::pair<int, int>> values, BlendMode blend = Normal,
                uint16_t mask = kNoSoftMask) {
    std::array<uint8_t, 64> v{};
    v.fill(kNone);
    for (const auto& [slot, percent] : values)
      v[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, v.data(), kOpaque, blend, mask, 0, false);
  }
  // A flat paint of a fixed colour (0 all zero, 1 registration).
  uint16_t FixedColor(uint16_t color) {
    return painewrec(mJob, kPaintFlat, 0, color, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kOpaque, Normal,
                     kNoSoftMask, 0, false);
  }
  QorDB::Path* AddPath(QorDB::List* into, uint16_t paint) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
    path->setPaint(paint);
    QorDB::objins(into, path);
    return path;
  }
  int Usage(int slot) {
    updateSeparationUsage(mJob);
    return Table().records[slot].usage;
  }

  QorDB::Layer* mLayer = nullptr;
};

// A placed picture answers a usage code (0, 1 or 2, as the placed file
// keeps it), which the usage search stores with the picture bit added.
static_assert(std::is_same_v<decltype(picsepuse(nullptr, 0, 0)), int>);

TEST_F(SeparationUsage, RegistrationCountsOnlyWithOneEnabledSeparation) {
  struct Case {
    const char* name;
    int separations;
    bool disableSecond;
    int expected;
  };
  for (const Case& c : {Case{"one separation", 1, false, 1}, Case{"two separations", 2, false, 0},
                        Case{"two, one of them disabled", 2, true, 1}}) {
    SCOPED_TRACE(c.name);
    jobClose(mJob);
    mJob = jobnew(false);
    mLayer = laynew(mJob, "Art", 0, nullptr);
    const int first = Add("First");
    if (c.separations == 2) Add("Second");
    if (c.disableSecond) sepDisable(mJob, 1);
    AddPath(mLayer, FixedColor(1));
    EXPECT_EQ(Usage(first), c.expected);
  }
}

TEST_F(SeparationUsage, NonWhitePreservingBlendMarksTheProcessInks) {
  sepnewcmyk(mJob, -1, false);
  const int spot = Add("Spot");
  struct Case {
    const char* name;
    BlendMode blend;
    bool onParentGroup;
    int processCode;
  };
  for (const Case& c :
       {Case{"normal", Normal, false, 0}, Case{"multiply", Multiply, false, 0},
        Case{"screen", Screen, false, 0}, Case{"difference", Difference, false, 1},
        Case{"exclusion", Exclusion, false, 1}, Case{"luminosity", Luminosity, false, 1},
        Case{"difference on the group", Difference, true, 1}}) {
    SCOPED_TRACE(c.name);
    QorDB::Layer* layer = laynew(mJob, c.name, 0, nullptr);
    if (c.onParentGroup) {
      QorDB::Sequence* group = QorDB::gronew();
      group->setPaint(Flat({}, c.blend));
      QorDB::objins(layer, group);
      AddPath(group, Flat({{spot, 50}}));
    } else {
      AddPath(layer, Flat({{spot, 50}}, c.blend));
    }
    EXPECT_EQ(Usage(spot), 1);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(Usage(sepgetcmyk(mJob, i)), c.processCode) << "process " << i;
    layer->setProperties(QorDB::kPropDeleted, true);
  }
}

TEST_F(SeparationUsage, SeparationsUsedOnlyInsideAnOpacityMaskGetTwo) {
  const int visible = Add("Visible");
  const int masked = Add("Masked");
  const int disabledInMask = Add("Disabled");
  const int unused = Add("Unused");
  sepDisable(mJob, 2);
  QorDB::Sequence* maskGroup = QorDB::gronew();
  AddPath(maskGroup, Flat({{masked, 40}, {disabledInMask, 100}}));
  const uint16_t mask = masknew(mJob, maskGroup, 0);
  ASSERT_NE(mask, kNoPattern);
  AddPath(mLayer, Flat({{visible, 100}}, Normal, mask));

  updateSeparationUsage(mJob);
  EXPECT_EQ(Table().records[visible].usage, 1);
  EXPECT_EQ(Table().records[masked].usage, 2);
  EXPECT_EQ(Table().records[disabledInMask].usage, 2);
  EXPECT_EQ(Table().records[unused].usage, 0);
  EXPECT_TRUE(sepIsDisabled(mJob, disabledInMask)) << "the mask walk enables only for a moment";

  std::vector<int> usage(64, 0);
  EXPECT_EQ(sepused(mJob, usage), 3) << "masks included, where every separation counts";
  EXPECT_TRUE(TivaneLib::SoftmaskContainsSpotColor(mJob, mask));
  EXPECT_FALSE(TivaneLib::SoftmaskContainsSpotColor(mJob, kNoSoftMask));
}

TEST_F(SeparationUsage, ProcessOnlyMaskHasNoSpotColor) {
  sepnewcmyk(mJob, -1, false);
  Add("Spot");
  QorDB::Sequence* maskGroup = QorDB::gronew();
  AddPath(maskGroup, Flat({{sepgetcmyk(mJob, 3), 100}, {sepgetcmyk(mJob, 0), 20}}));
  const uint16_t mask = masknew(mJob, maskGroup, 0);
  EXPECT_FALSE(TivaneLib::SoftmaskContainsSpotColor(mJob, mask));
}

TEST_F(SeparationUsage, MarksTellNothingAboutTheArtwork) {
  const int art = Add("Art ink");
  const int marked = Add("Mark ink");
  AddPath(mLayer, Flat({{art, 100}}));
  // A group of cut marks painted in the second separation only.
  QorDB::Sequence* marks = cutMark(mJob, 0, 1000, 0, 1000, 500, 500, 0, 0);
  QorDB::objins(mLayer, marks);
  marks->setPaint(Flat({{marked, 100}}), true);
  EXPECT_EQ(Usage(art), 1);
  EXPECT_EQ(Usage(marked), 0);
  // The same group without the mark creator counts.
  QorDB::deleteObjectCreator(marks);
  EXPECT_EQ(Usage(marked), 1);
}

TEST_F(SeparationUsage, HiddenObjectsOpenPathsAndDeletedLayersAreNotInk) {
  const int a = Add("A");
  const int b = Add("B");
  const int c = Add("C");
  const int d = Add("D");
  AddPath(mLayer, Flat({{a, 100}}));
  QorDB::Path* hidden = AddPath(mLayer, Flat({{b, 100}}));
  hidden->setProperties(QorDB::kPropDeleted, true);
  QorDB::Path* open = AddPath(mLayer, Flat({{c, 100}}));
  open->setProperties(QorDB::kPropOpenPath, true);
  QorDB::Layer* gone = laynew(mJob, "Gone", 0, nullptr);
  AddPath(gone, Flat({{d, 100}}));
  gone->setProperties(QorDB::kPropDeleted, true);
  updateSeparationUsage(mJob);
  EXPECT_EQ(Table().records[a].usage, 1);
  EXPECT_EQ(Table().records[b].usage, 0);
  EXPECT_EQ(Table().records[c].usage, 0);
  EXPECT_EQ(Table().records[d].usage, 0);
}

TEST_F(SeparationUsage, ColorTestsCountOnlyPaintedValues) {
  const int a = Add("A");
  const int b = Add("B");
  std::vector<int> usage(64, 0);
  int found = 0;
  SeparationUsageOptions options;
  // A colour of all zero marks nothing, unless zero counts as ink.
  EXPECT_FALSE(checkColorUsage(mJob, 0, options, usage, found));
  EXPECT_EQ(found, 0);
  options.markZero = true;
  EXPECT_TRUE(checkColorUsage(mJob, 0, options, usage, found)) << "every separation found";
  EXPECT_EQ(found, 2);
  EXPECT_EQ(usage[a], 1);
  EXPECT_EQ(usage[b], 1);

  // Not painted (255) and 0 % never count in the two-colour test without
  // mark zero; 1 % does.
  std::vector<int> pair(64, 0);
  found = 0;
  options.markZero = false;
  const uint16_t first = paipoi(mJob, Flat({{a, 0}}))->col;
  const uint16_t second = paipoi(mJob, Flat({{b, 1}}))->col;
  EXPECT_FALSE(checkColorPairUsage(mJob, first, second, options, pair, found));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(pair[a], 0);
  EXPECT_EQ(pair[b], 1);
  // A picture's entry (bit 2) with bit 0 is used already and not counted again.
  pair[a] = 1 | 4;
  found = 1;
  EXPECT_FALSE(checkColorUsage(mJob, paipoi(mJob, Flat({{a, 50}}))->col, options, pair, found));
  EXPECT_EQ(pair[a], 5);
}

// A listener of one job's usage event may ask for another job's usage while
// the first is still being stored: only the job being computed is kept out.
class AskForAnotherJob : public TivaneCore::EventReceiver {
 public:
  AskForAnotherJob(jobstr* from, jobstr* other) : mFrom(from), mOther(other) {}
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter* parameter) override {
    const auto* job = dynamic_cast<const TivaneCore::JobEventParameter*>(parameter);
    if (code != TivaneLib::kSeparationUsageChanged || !job || job->GetJob() != mFrom || mAsked)
      return;
    mAsked = true;
    updateSeparationUsage(mOther);
  }
  bool mAsked = false;

 private:
  jobstr* mFrom;
  jobstr* mOther;
};

TEST_F(SeparationUsage, AnotherJobsUsageIsComputedWhileOneIsBeingStored) {
  const int a = Add("A");
  AddPath(mLayer, Flat({{a, 40}}));
  jobstr* other = jobnew(false);
  ASSERT_NE(other, nullptr);
  const int b = TivaneLib::AddSeparation(other, "B", -360.0F, 0, 0, 0, 100);
  ASSERT_GE(b, 0);
  QorDB::Layer* layer = laynew(other, "Art", 0, nullptr);
  ASSERT_NE(layer, nullptr);
  std::array<uint8_t, 64> values{};
  values.fill(kNone);
  values[static_cast<size_t>(b)] = 60;
  QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
  path->setPaint(painewflat(other, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false));
  QorDB::objins(layer, path);

  AskForAnotherJob listener(mJob, other);
  SeparationsController::Instance().AddReceiver(&listener);
  updateSeparationUsage(mJob);
  SeparationsController::Instance().RemoveReceiver(&listener);

  ASSERT_TRUE(listener.mAsked);
  EXPECT_EQ(Table().records[a].usage, 1);
  EXPECT_EQ(other->separations->records[b].usage, 1);
}

TEST_F(SeparationUsage, NextUsedSeparationFollowsTheDisplayOrder) {
  const int a = Add("A");
  const int b = Add("B");
  const int c = Add("C");
  // Display order: C, A, B.
  Table().displayOrder[0] = static_cast<uint8_t>(c);
  Table().displayOrder[1] = static_cast<uint8_t>(a);
  Table().displayOrder[2] = static_cast<uint8_t>(b);
  std::vector<int> usage(64, 0);
  usage[a] = 1;
  usage[c] = 2;
  EXPECT_EQ(sepnex(mJob, usage, 0), c);
  EXPECT_EQ(sepnex(mJob, usage, 1), a);
  EXPECT_EQ(sepnex(mJob, usage, 2), -1);
}

// The used separations per screen: a vector per screen of the job and one
// for paints without screen.
class UsedSeparationsPerScreening : public SeparationUsage {
 protected:
  uint16_t OnScreen(std::initializer_list<std::pair<int, int>> values, uint16_t screen,
                    uint16_t mask = kNoSoftMask) {
    std::array<uint8_t, 64> v{};
    v.fill(kNone);
    for (const auto& [slot, percent] : values)
      v[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, v.data(), kOpaque, Normal, mask, screen, false);
  }
  uint16_t Screen(const char* name, float ruling) {
    std::vector<float> angles(64, kNoScreenAngle);
    return scrnew(mJob, name, 1, ruling, angles.data(), nullptr, nullptr, false);
  }
  std::map<int, std::vector<int>> Collect(bool markZero = false) {
    CalculateUsedSeparationsPerScreening visitor(mJob, static_cast<int>(QorDB::kPropDeleted), 0);
    visitor.SetMarkZeroAsUsed(markZero);
    QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
    return visitor.GetUsedSeparationsPerScreening();
  }
  // Both maps from one walk: {without 0 % as ink, with 0 % as ink}.
  std::pair<std::map<int, std::vector<int>>, std::map<int, std::vector<int>>> CollectBoth() {
    CalculateUsedSeparationsPerScreening visitor(mJob, static_cast<int>(QorDB::kPropDeleted), 0);
    visitor.SetAlsoMarkZeroAsUsed(true);
    QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
    auto withZeros = visitor.GetUsedSeparationsPerScreeningWithZeros();
    return {visitor.GetUsedSeparationsPerScreening(), std::move(withZeros)};
  }
  static std::vector<int> Head(const std::vector<int>& usage, size_t n) {
    return {usage.begin(), usage.begin() + static_cast<std::ptrdiff_t>(n)};
  }
};

TEST_F(UsedSeparationsPerScreening, EveryScreenHasAVectorAndTheMapIsHandedOver) {
  Add("First");
  const uint16_t screen = Screen("Coarse", 85.0F);
  CalculateUsedSeparationsPerScreening visitor(mJob, static_cast<int>(QorDB::kPropDeleted), 0);
  const auto map = visitor.GetUsedSeparationsPerScreening();
  ASSERT_EQ(map.count(0), 1U);
  ASSERT_EQ(map.count(screen), 1U);
  ASSERT_EQ(map.count(kNoScreen), 1U);
  EXPECT_EQ(map.at(screen), std::vector<int>(64, 0));
  EXPECT_TRUE(visitor.GetUsedSeparationsPerScreening().empty());
}

// Each screen's vector holds what its paints mark; a screen whose vector is
// complete does not stop another screen's marking (one shared count would
// leave out the second separation of the second screen).
TEST_F(UsedSeparationsPerScreening, EachScreenMarksItsOwnSeparations) {
  const int a = Add("A");
  const int b = Add("B");
  const uint16_t coarse = Screen("Coarse", 85.0F);
  const uint16_t fine = Screen("Fine", 175.0F);
  AddPath(mLayer, OnScreen({{a, 50}}, coarse));
  AddPath(mLayer, OnScreen({{a, 50}, {b, 20}}, fine));
  AddPath(mLayer, OnScreen({{b, 0}}, kNoScreen));
  auto map = Collect();
  EXPECT_EQ(Head(map[coarse], 2), (std::vector<int>{1, 0}));
  EXPECT_EQ(Head(map[fine], 2), (std::vector<int>{1, 1}));
  EXPECT_EQ(Head(map[kNoScreen], 2), (std::vector<int>{0, 0}));
  map = Collect(true);
  EXPECT_EQ(Head(map[kNoScreen], 2), (std::vector<int>{0, 1})) << "0 % counts with mark zero";
}

// A separation that only the objects of an opacity mask mark gets 2 under
// the screen of the masked paint; what the screen marks outside stays.
TEST_F(UsedSeparationsPerScreening, SeparationsOfOpacityMasksGetTwo) {
  const int a = Add("A");
  const int b = Add("B");
  const int c = Add("C");
  const uint16_t screen = Screen("Coarse", 85.0F);
  QorDB::Sequence* maskGroup = QorDB::gronew();
  AddPath(maskGroup, OnScreen({{a, 30}, {b, 40}}, screen));
  const uint16_t mask = masknew(mJob, maskGroup, 0);
  ASSERT_NE(mask, kNoPattern);
  AddPath(mLayer, OnScreen({{a, 100}}, screen));
  AddPath(mLayer, OnScreen({{c, 100}}, kNoScreen, mask));
  // A group with the mask enters the mask once more: nothing changes.
  QorDB::Sequence* group = QorDB::gronew();
  group->setPaint(OnScreen({}, kNoScreen, mask));
  QorDB::objins(mLayer, group);
  AddPath(group, OnScreen({{c, 10}}, kNoScreen));
  auto map = Collect();
  EXPECT_EQ(Head(map[screen], 3), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(Head(map[kNoScreen], 3), (std::vector<int>{0, 0, 1}));
}

// One walk filling both maps gives what two walks give, each map with its
// own counts: with 0 % as ink the mask-only separation and the zero values
// are found sooner than without, and the masks' 2 must still land in each
// map as its own walk would put it.
TEST_F(UsedSeparationsPerScreening, OneWalkGivesBothMapsOfTwoWalks) {
  const int a = Add("A");
  const int b = Add("B");
  const int c = Add("C");
  const uint16_t coarse = Screen("Coarse", 85.0F);
  const uint16_t fine = Screen("Fine", 175.0F);
  QorDB::Sequence* maskGroup = QorDB::gronew();
  AddPath(maskGroup, OnScreen({{a, 0}, {b, 40}}, coarse));
  AddPath(maskGroup, OnScreen({{c, 30}}, fine));
  const uint16_t mask = masknew(mJob, maskGroup, 0);
  ASSERT_NE(mask, kNoPattern);
  AddPath(mLayer, OnScreen({{a, 0}, {c, 100}}, coarse));
  AddPath(mLayer, OnScreen({{b, 0}}, fine, mask));
  AddPath(mLayer, OnScreen({{a, 20}, {b, 0}}, kNoScreen));
  QorDB::Sequence* group = QorDB::gronew();
  group->setPaint(OnScreen({}, kNoScreen, mask));
  QorDB::objins(mLayer, group);
  AddPath(group, OnScreen({{c, 0}}, fine));
  const auto without = Collect(false);
  const auto with = Collect(true);
  ASSERT_NE(without, with) << "the scene must tell the two maps apart";
  const auto [oneWithout, oneWith] = CollectBoth();
  EXPECT_EQ(oneWithout, without);
  EXPECT_EQ(oneWith, with);
}

// A paint met again outside masks is skipped only while it can mark nothing
// new. When its first search stopped because every separation was found,
// a slot that only a mask marked (2) was left behind: the second object of
// that paint makes it 3, as a search of every object one by one does.
TEST_F(UsedSeparationsPerScreening, APaintMetAgainMarksWhatItsFirstSearchLeft) {
  const int a = Add("A");
  const int b = Add("B");
  const int c = Add("C");
  ASSERT_EQ(sepfrejob(mJob), 3) << "the search stops once all three are found";
  const uint16_t screen = Screen("Coarse", 85.0F);
  QorDB::Sequence* maskGroup = QorDB::gronew();
  AddPath(maskGroup, OnScreen({{c, 40}}, screen));
  const uint16_t mask = masknew(mJob, maskGroup, 0);
  ASSERT_NE(mask, kNoPattern);
  AddPath(mLayer, OnScreen({}, screen, mask));
  const uint16_t all = OnScreen({{a, 50}, {b, 50}, {c, 50}}, screen);
  const uint16_t first = OnScreen({{a, 10}}, screen);
  struct Case {
    const char* scene;
    std::vector<uint16_t> paints;  // the objects after the masked one
    std::vector<int> expected;     // A, B, C under the screen
  };
  const std::vector<Case> cases = {
      {"one object stops at B", {all}, {1, 1, 2}},
      {"the second object marks C", {all, all}, {1, 1, 3}},
      {"a paint between changes nothing of it", {all, first, all}, {1, 1, 3}},
      {"A found before: the first object stops at B too", {first, all, all}, {1, 1, 3}},
  };
  for (const Case& test : cases) {
    std::vector<QorDB::Path*> added;
    for (const uint16_t paint : test.paints) added.push_back(AddPath(mLayer, paint));
    auto map = Collect();
    EXPECT_EQ(Head(map[screen], 3), test.expected) << test.scene;
    for (QorDB::Path* path : added) delete path;
  }
}

}  // namespace
