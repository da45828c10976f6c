// Map rebuilding: the edge cases of every rebuild as one table of cases over
// one job with CMYK and a spot separation.
#include <kernel/contone/map_rebuild.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_edit_p.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using RebuildValues = std::array<uint8_t, kMapSlotCount>;

// Each test gets a fresh job holding the four process separations and one spot. The helpers then
// work in steps: Channel adds an element to the job's map store, Build ties elements to separation
// slots and gives a map number, and Colour and Mix read back what a rebuilt map holds for one
// slot.
class MapRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mStore = mapGetStore(mJob);
    ASSERT_NE(mStore, nullptr);
    sepnewcmyk(mJob, -1, true);
    mSpot = TivaneLib::AddSeparation(mJob, "Spot A", 0.0F, 10, 20, 30, 0);
    ASSERT_GE(mSpot, 0);
    // Process separations are asked for by index, 0 for cyan and 3 for black; the answers are the
    // slots that index every value array below.
    mCyan = sepgetcmyk(mJob, 0);
    mBlack = sepgetcmyk(mJob, 3);
  }
  void TearDown() override { jobClose(mJob); }

  // The element is appended first because mapelecle addresses it by its number, which is its index
  // in the store's element vector.
  int Channel(Map::ChannelType kind = Map::Process) {
    Map::Element e;
    e.job = mJob;
    e.setfilindict(*mStore);
    e.channelType = kind;
    mStore->elements.push_back(e);
    const int number = static_cast<int>(mStore->elements.size()) - 1;
    mapelecle(mStore, number, 10, 10, 300, 1, 1);
    return number;
  }
  // All slots unpainted unless set.
  static RebuildValues Unpainted() {
    // 255 marks a slot as unpainted. It differs from 0, which paints the slot without ink and so
    // knocks it out.
    RebuildValues v;
    v.fill(255);
    return v;
  }
  // Channels are pairs of element and slot. They must be added between mapdatbeg and mapdatend,
  // which takes the value arrays and returns the map number. Mixes and alphas default to 0 in
  // every slot.
  int Build(const std::vector<std::pair<int, int>>& channels, RebuildValues colors,
            RebuildValues mixes = {}, int opacity = -1, RebuildValues alphas = {}) {
    int parameters[kMapSlotCount] = {};
    mapdatbeg(mJob);
    for (const auto& [element, slot] : channels) mapdatdo(mJob, element, slot, 0);
    // Slot -1 registers the element as the map's opacity channel instead of tying it to a
    // separation; a negative opacity argument leaves the map without one.
    if (opacity >= 0) mapdatdo(mJob, opacity, -1, 0);
    return mapdatend(mJob, colors.data(), alphas.data(), mixes.data(), parameters);
  }
  // Two lookups: mapcol gives the number of the map's colour, and colsep gives that colour's
  // values per slot.
  int Colour(int map, int slot) const { return colsep(mJob, static_cast<uint16_t>(mapcol(mJob, map)))[slot]; }
  int Mix(int map, int slot) const { return colsep(mJob, static_cast<uint16_t>(mapmix(mJob, map)))[slot]; }

  jobstr* mJob = nullptr;
  mapstr* mStore = nullptr;
  int mSpot = -1;
  int mCyan = -1;
  int mBlack = -1;
};

TEST_F(MapRebuildTest, EdgeCases) {
  // The checks are lambdas that capture the locals below by reference, so they must run before
  // this test function returns.
  struct RebuildCase {
    const char* what;
    std::function<void()> check;
  };
  const int a = Channel();
  const int b = Channel();
  const int spotChannel = Channel(Map::Spot);
  const int opacity = Channel();
  RebuildValues onCyan = Unpainted();
  onCyan[mCyan] = 100;
  // Several cases share this map, channel a on cyan at 100, so they rely on rebuilds giving their
  // result as another map and leaving this one as it is.
  const int cyanMap = Build({{a, mCyan}}, onCyan);

  const std::vector<RebuildCase> cases = {
      {"mapdatcop: mix 100 on the only channel drops it: nothing left",
       [&] {
         RebuildValues mixes{};
         mixes[mCyan] = 100;
         EXPECT_EQ(mapdatcop(mJob, cyanMap, mixes.data(), onCyan.data()), -1);
       }},
      {"mapdatcop: mix 100 drops the channel and knocks the slot out",
       [&] {
         RebuildValues colours = Unpainted();
         colours[mCyan] = 100;
         colours[mBlack] = 100;
         // The second channel on black keeps the map from ending up empty, so a copy is made here
         // instead of -1.
         const int two = Build({{a, mCyan}, {b, mBlack}}, colours);
         RebuildValues mixes{};
         mixes[mCyan] = 100;
         const int copy = mapdatcop(mJob, two, mixes.data(), colours.data());
         ASSERT_GE(copy, 0);
         EXPECT_EQ(mapelenum(mJob, copy, mCyan), -1);
         EXPECT_EQ(Colour(copy, mCyan), 0);
         EXPECT_EQ(mapelenum(mJob, copy, mBlack), b);
       }},
      {"mapmerge: an overlapping flat colour is refused without overlap",
       [&] {
         RebuildValues flat = Unpainted();
         flat[mCyan] = 40;
         EXPECT_EQ(mapmerge(mJob, cyanMap, flat.data(), 0), -1);
       }},
      {"mapmerge: with overlap the flat colour mixes only where the map does not paint",
       [&] {
         RebuildValues flat = Unpainted();
         flat[mCyan] = 40;
         flat[mBlack] = 30;
         const int merged = mapmerge(mJob, cyanMap, flat.data(), 1);
         ASSERT_GE(merged, 0);
         // Cyan already has a channel, so its flat 40 is ignored. Black was unpainted at 255, so
         // it takes mix 30 and its colour becomes 0.
         EXPECT_EQ(Mix(merged, mCyan), 0);
         EXPECT_EQ(Mix(merged, mBlack), 30);
         EXPECT_EQ(Colour(merged, mBlack), 0);
         EXPECT_EQ(mapelenum(mJob, merged, mCyan), a);
       }},
      {"mapmerge: two maps on one slot keep the first map's channel",
       [&] {
         const int other = Build({{b, mCyan}}, onCyan);
         // Here the third argument is a map number, not an array of flat values.
         const int merged = mapmerge(mJob, cyanMap, other);
         ASSERT_GE(merged, 0);
         EXPECT_EQ(mapelenum(mJob, merged, mCyan), a);
       }},
      {"mapzap: a new opacity channel turns opacity colour 0 into colour 1",
       [&] {
         ASSERT_EQ(mapalp(mJob, cyanMap), 0);
         const int zapped = mapzap(mJob, cyanMap, -1, opacity, -1);
         ASSERT_GE(zapped, 0);
         EXPECT_TRUE(maphasopa(mJob, zapped));
         // Colour 1 (100 everywhere) as far as the builder keeps it.
         EXPECT_EQ(colsep(mJob, static_cast<uint16_t>(mapalp(mJob, zapped)))[mCyan], 100);
       }},
      {"mapAdjustColor: the opacity channel is dropped",
       [&] {
         RebuildValues alphas{};
         alphas[mCyan] = 100;
         const int withOpacity = Build({{a, mCyan}}, onCyan, {}, opacity, alphas);
         // Checked first, so that the missing opacity channel afterwards can only come from the
         // adjustment.
         ASSERT_TRUE(maphasopa(mJob, withOpacity));
         const int adjusted = mapAdjustColor(mJob, withOpacity, mapcol(mJob, withOpacity), -1, -1);
         ASSERT_GE(adjusted, 0);
         EXPECT_FALSE(maphasopa(mJob, adjusted));
       }},
      {"mapResetSpotChannels: a map of spot channels only is refused",
       [&] {
         RebuildValues colours = Unpainted();
         colours[mSpot] = 100;
         const int spotOnly = Build({{spotChannel, mSpot}}, colours);
         EXPECT_EQ(mapResetSpotChannels(mJob, spotOnly), -1);
       }},
      {"mapGetFlatPart: no mix and every separation painted gives nothing unless forced",
       [&] {
         RebuildValues colours{};
         // With 0 in place of 255 no slot is left unpainted, and the default mixes are 0, so no
         // flat part remains.
         colours.fill(0);
         colours[mCyan] = 100;
         const int painted = Build({{a, mCyan}}, colours);
         const auto none = mapGetFlatPart(mJob, painted, false);
         EXPECT_EQ(none.first, -1);
         EXPECT_EQ(none.second, -1);
         EXPECT_GE(mapGetFlatPart(mJob, painted, true).first, 0);
       }},
      {"mapdatseptocmyk: a spot at 50 spreads to cyan 50 and black 20",
       [&] {
         RebuildValues colours = Unpainted();
         colours[mSpot] = 50;
         const int spotMap = Build({{spotChannel, mSpot}}, colours);
         RebuildValues targets{};
         targets[mCyan] = 100;
         targets[mBlack] = 40;
         // Each target is a percentage of the spot's own value: 50 * 100 / 100 = 50 for cyan and
         // 50 * 40 / 100 = 20 for black. Both slots share the spot's one channel.
         const int spread = mapdatseptocmyk(mJob, spotMap, mSpot, targets.data());
         ASSERT_GE(spread, 0);
         EXPECT_EQ(mapelenum(mJob, spread, mCyan), spotChannel);
         EXPECT_EQ(mapelenum(mJob, spread, mBlack), spotChannel);
         EXPECT_EQ(Colour(spread, mCyan), 50);
         EXPECT_EQ(Colour(spread, mBlack), 20);
         EXPECT_EQ(mapelenum(mJob, spread, mSpot), -1);
       }},
      {"mapdatseptocmyk: nothing to spread answers the map itself",
       [&] {
         RebuildValues targets{};
         targets[mCyan] = 100;
         // This map has no channel on the spot, and the same number comes back, not -1, so an
         // unchanged map is not a failure.
         EXPECT_EQ(mapdatseptocmyk(mJob, cyanMap, mSpot, targets.data()), cyanMap);
       }},
  };
  for (const RebuildCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A failed ASSERT inside a check returns only from that lambda, so the remaining cases still
    // run; the trace names the case that failed.
    c.check();
  }
}

}  // namespace
