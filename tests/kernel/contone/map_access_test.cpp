// Map access: the job's store and parameter sets through the job events,
// grey-scale and internal maps, a slot's source, used marks and emptying.
#include <kernel/contone/map_access.h>

#include <kernel/contone/map_picture_files.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_edit_p.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test runs on a fresh job with process separations in place. Channels go straight into the
// store's element list, maps are built through the mapdat calls, and tests then query the result
// by map number.
class MapAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mStore = mapGetStore(mJob);
    ASSERT_NE(mStore, nullptr) << "the creation event makes the store";
    // Slot() looks up process colours in this job, so the separations must exist before a test
    // builds a map.
    sepnewcmyk(mJob, -1, true);
  }
  void TearDown() override { jobClose(mJob); }

  // An internal channel, or one of picture file entry 5 (external).
  int AddChannel(bool internal, const std::string& name = "E") {
    // The returned index is what the mapdat calls take as the element. The size is kept at 10 by
    // 10, or 100 pixels, which the conversion test relies on to stay below its limit of 256.
    Map::Element e;
    e.job = mJob;
    e.name = name;
    if (internal) {
      e.setfilindict(*mStore);
    } else {
      e.setfilind(filindtyp(5, nullptr));
    }
    // The element has to be in the list first, because mapelecle addresses it by its index there.
    mStore->elements.push_back(e);
    const int number = static_cast<int>(mStore->elements.size()) - 1;
    mapelecle(mStore, number, 10, 10, 300, 1, 1);
    return number;
  }
  // A map with `element` on each slot of `slots` at 100 and the given mix
  // values.
  int BuildMap(const std::vector<std::pair<int, int>>& channels, const std::vector<int>& mixSlots = {}) {
    // A map is built in a fixed order: mapdatbeg opens it, mapdatdo records one channel per slot,
    // and mapdatend takes the per-slot values and returns the map number. An element may appear on
    // several slots.
    uint8_t colors[kMapSlotCount] = {};
    uint8_t mixes[kMapSlotCount] = {};
    uint8_t zeros[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    mapdatbeg(mJob);
    for (const auto& [element, slot] : channels) {
      colors[slot] = 100;
      mapdatdo(mJob, element, slot, 0);
    }
    // A mix slot gets the value 20 but no channel, so a map can paint a slot without any picture
    // data there.
    for (int slot : mixSlots) mixes[slot] = 20;
    return mapdatend(mJob, colors, zeros, mixes, parameters);
  }
  int Slot(int process) const { return sepgetcmyk(mJob, process); }

  jobstr* mJob = nullptr;
  mapstr* mStore = nullptr;
};

TEST_F(MapAccessTest, ParameterSetsLiveWithTheJobAndAreBounded) {
  std::vector<MapParameterSet>* sets = mapGetParameterSets(mJob);
  ASSERT_NE(sets, nullptr);
  ASSERT_EQ(sets->size(), 1U);
  int ids[kMapSlotCount] = {};
  EXPECT_EQ(mapparnew(mJob, ids), 0) << "64 zero ids are set 0";
  ids[3] = 7;
  const int set = mapparnew(mJob, ids);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(mapparnew(mJob, ids), set) << "an equal set is found, not added";
  EXPECT_EQ(sets->size(), 2U);
  ASSERT_NE(mapparsep(mJob, set), nullptr);
  EXPECT_EQ(mapparsep(mJob, set)[3], 7);
  EXPECT_EQ(mapparsep(mJob, 99), nullptr);

  sets->resize(kMaxMapParameterSets);
  // The changed id makes a set that is not in the list yet. A set already stored would be found
  // without needing room, and the limit would go untested.
  ids[4] = 8;
  EXPECT_EQ(mapparnew(mJob, ids), 0) << "a full list answers set 0";
  EXPECT_EQ(sets->size(), static_cast<size_t>(kMaxMapParameterSets));

  // Closing frees the list, reverting makes both again.
  mapJobEvent(kJobEventClosing, mJob);
  // From here the old sets pointer must not be used, so the checks below ask for the list again.
  EXPECT_EQ(mapGetParameterSets(mJob), nullptr);
  // The store outlives the closing event, so a channel and a map can still be added. They give the
  // revert something to discard.
  const int channel = AddChannel(true);
  BuildMap({{channel, Slot(3)}});
  mapJobEvent(kJobEventReverted, mJob);
  ASSERT_NE(mapGetParameterSets(mJob), nullptr);
  EXPECT_EQ(mapGetParameterSets(mJob)->size(), 1U);
  // The store is reset in place, which keeps the fixture's mStore pointer valid.
  EXPECT_EQ(mapGetStore(mJob), mStore);
  EXPECT_TRUE(mStore->maps.empty());
  EXPECT_EQ(mStore->elements.size(), 2U);
  EXPECT_EQ(mStore->files.size(), 5U);
  EXPECT_EQ(mStore->currentContoneMap, -1);
}

TEST_F(MapAccessTest, GreyScaleMapsPaintOnlyBlack) {
  const int channel = AddChannel(true);
  struct GreyCase {
    std::vector<std::pair<int, int>> channels;
    std::vector<int> mixSlots;
    bool grey;
  };
  // Both channels and mix values count. Black alone is grey even when it comes only from a mix
  // value, while one other painted slot, by either route, makes the map coloured.
  const std::vector<GreyCase> cases = {
      {{{channel, Slot(3)}}, {}, true},
      {{}, {Slot(3)}, true},
      {{{channel, Slot(3)}, {channel, Slot(0)}}, {}, false},
      {{{channel, Slot(3)}}, {Slot(1)}, false},
      {{{channel, Slot(0)}}, {}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const int map = BuildMap(cases[i].channels, cases[i].mixSlots);
    EXPECT_EQ(mapIsGrayScale(mJob, map), cases[i].grey) << "case " << i;
  }
  EXPECT_FALSE(mapIsGrayScale(mJob, -1));
  EXPECT_FALSE(mapIsGrayScale(nullptr, 0));
}

TEST_F(MapAccessTest, InternalMapsAndTheFirstChannel) {
  const int internal = AddChannel(true);
  const int external = AddChannel(false);
  const int inside = BuildMap({{internal, Slot(0)}});
  const int outside = BuildMap({{external, Slot(0)}});
  EXPECT_TRUE(mapisint(mJob, inside));
  EXPECT_FALSE(mapisint(mJob, outside));
  EXPECT_FALSE(mapisint(mJob, -1));
  EXPECT_FALSE(mapisint(mJob, 1000));
  EXPECT_EQ(maphascha(mJob, inside), internal);
  EXPECT_EQ(maphascha(mJob, -1), -1);
}

TEST_F(MapAccessTest, LinkInfoAndConversionOfInternalMaps) {
  const int internal = AddChannel(true);
  const int external = AddChannel(false);
  const int opacity = AddChannel(true);
  const int outside = BuildMap({{external, Slot(0)}});
  EXPECT_EQ(mapIsInternalAndCanBeConverted(mJob, outside), outside) << "not internal: itself";
  // One element sits on two slots, so the link info below counts it once.
  const int small = BuildMap({{internal, Slot(0)}, {internal, Slot(3)}});
  EXPECT_EQ(mapIsInternalAndCanBeConverted(mJob, small), -1) << "below 256 pixels";
  int slots[kMapSlotCount + 1];
  EXPECT_EQ(ctlinkgetinfo(mJob, small, slots), 1) << "one element, one slot";
  mapdatbeg(mJob);
  mapdatdo(mJob, internal, Slot(0), 0);
  // Slot -1 attaches the channel as opacity rather than to a colour, so it has no entry in the
  // colour values. It is still counted, which raises the answer to 2.
  mapdatdo(mJob, opacity, -1, 0);
  uint8_t colors[kMapSlotCount] = {};
  uint8_t zeros[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  colors[Slot(0)] = 100;
  const int withOpacity = mapdatend(mJob, colors, zeros, zeros, parameters);
  ASSERT_EQ(ctlinkgetinfo(mJob, withOpacity, slots), 2);
  EXPECT_EQ(slots[1], -1) << "the opacity channel";
}

TEST_F(MapAccessTest, SlotSourceStandsInWithTheFirstChannel) {
  const int external = AddChannel(false);
  mStore->elements[static_cast<size_t>(external)].channel = 2;
  const int map = BuildMap({{external, Slot(1)}}, {Slot(0)});
  // The starting values differ from the expected answers, so a passing check proves that mapref
  // wrote the output.
  int channel = -1, tint = -1, minimum = -1, element = -1, parameter = -1;
  bool inverted = true;
  // The file entry 5 does not exist: the answer is null but the outputs are
  // the slot's.
  mapref(mJob, map, Slot(1), &channel, &tint, &inverted, &minimum, &element, &parameter);
  EXPECT_EQ(tint, 100);
  EXPECT_EQ(element, external);
  EXPECT_EQ(channel, 2);
  EXPECT_FALSE(inverted);
  // The outputs still hold the first call's values. Tint must therefore drop from 100 to 0, while
  // the minimum comes from the slot's mix value of 20.
  mapref(mJob, map, Slot(0), &channel, &tint, &inverted, &minimum, &element, &parameter);
  EXPECT_EQ(tint, 0) << "a slot without a channel reports the first one at 0";
  EXPECT_EQ(minimum, 20);
  EXPECT_EQ(element, external);
  EXPECT_EQ(mapref(mJob, -1, 0, &channel, &tint, &inverted, &minimum, &element, nullptr), nullptr);
}

TEST_F(MapAccessTest, EmptyingRenamesUnusedChannelsAndBack) {
  const int used = AddChannel(true, "1.Cyan");
  const int unused = AddChannel(true, "2.Magenta");
  // Tile index 2 differs from the blank index 1, which makes the blanking visible.
  mStore->elements[static_cast<size_t>(unused)].current[0].settilind(0, 2);
  const int map = BuildMap({{used, Slot(0)}});
  // Clearing all marks comes first, then the maps in use mark their channels, and only then can
  // mapempty tell which channels are unused.
  mapmarkunused(mJob);
  mapmarkused(mJob, map);
  EXPECT_EQ(mapempty(mJob), 1);
  EXPECT_EQ(mStore->elements[static_cast<size_t>(used)].name, "1.Cyan");
  EXPECT_EQ(mStore->elements[static_cast<size_t>(unused)].name, "-" + std::to_string(unused - 1));
  EXPECT_EQ(mStore->elements[static_cast<size_t>(unused)].current[0].gettilind(0).gettilind(), 1)
      << "an unused channel is blanked";
  // Used again, the leading "-" goes.
  const int both = BuildMap({{used, Slot(0)}, {unused, Slot(1)}});
  mapmarkunused(mJob);
  mapmarkused(mJob, both);
  EXPECT_EQ(mapempty(mJob), 1);
  // Only the number survives the round trip: "2.Magenta" was replaced when the channel was
  // emptied, and its text is not brought back.
  EXPECT_EQ(mStore->elements[static_cast<size_t>(unused)].name, std::to_string(unused - 1));
}

}  // namespace

namespace {

TEST(MapAccessServices, MulDivRoundsHalfAwayFromZeroIn64Bits) {
  struct MulDivCase {
    int a;
    int b;
    int c;
    int expected;
  };
  // 3*5/2 is 7.5 and gives 8, and -7.5 gives -8. A zero divisor answers 0. The last two products,
  // 10000000000 and 6000000000, do not fit in 32 bits although their quotients do.
  const std::vector<MulDivCase> cases = {
      {3, 5, 2, 8},    {-3, 5, 2, -8}, {3, -5, -2, 8}, {0, 7, 3, 0},
      {7, 0, 3, 0},    {5, 5, 0, 0},   {100000, 100000, 100000, 100000},
      {2000000000, 3, 4, 1500000000},
  };
  for (const MulDivCase& c : cases) {
    EXPECT_EQ(ctmuldiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
  }
}

}  // namespace
