// The map store: the builder's de-duplication, element tables at the five
// reductions, new internal elements and their names, inversion by constants,
// output mappings and channel-name cutting.
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_edit_p.h"

#include <appcore/base_color_list.h>
#include <genlib/message.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Exercises the map store of a job through its free functions, on a store the fixture builds
// itself, so elements, maps, lists and files can be inspected directly. Tests append elements with
// AddElement and turn them into maps through the builder sequence mapdatbeg, mapdatdo per channel,
// mapdatend, which BuildMap wraps for a single slot. The job finds the store through its slot, so
// the free functions take the job while the expectations look at mStore. Messages raised during a
// test land in a recording sink. The name-cutting test at the end needs no job and runs without
// the fixture.
class MapStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mStore = std::make_unique<mapstr>();
    mapstrini(mStore.get(), mJob);
    // This has to run before the slot is set; afterwards it would act on the fixture's own store,
    // which the unique_ptr owns.
    mapjobclo(mJob);
    mJob->slots[jobstr::kSlotMaps] = mStore.get();
    // Installed last, so messages from the set-up itself are not recorded and the first record
    // belongs to the test.
    QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    QorGen::SetMessageSink(nullptr);
    // The slot holds a plain pointer, so it is cleared before the store is freed; the job would
    // otherwise keep a dangling one.
    mJob->slots[jobstr::kSlotMaps] = nullptr;
    mStore.reset();
  }
  // Appends an internal element of the given size (all tiles 1).
  int AddElement(int rows, int columns, const std::string& name = "E") {
    Map::Element e;
    e.job = mJob;
    e.name = name;
    // Set before push_back, because the store receives a copy of e and later changes to the local
    // would be lost.
    e.setfilindict(*mStore);
    mStore->elements.push_back(e);
    const int number = static_cast<int>(mStore->elements.size()) - 1;
    // Addresses the element by its index, so the element must already be in the store.
    mapelecle(mStore.get(), number, rows, columns, 300, 1, 1);
    return number;
  }
  // The slot must lie in 0 to kMapSlotCount - 1, since it indexes colors unchecked. The opacity
  // and mask slots -1 and -2 therefore can't go through here, and those tests call the builder
  // themselves.
  int BuildMap(int element, int slot, uint8_t value) {
    uint8_t colors[kMapSlotCount] = {};
    uint8_t alphas[kMapSlotCount] = {};
    uint8_t mixes[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    colors[slot] = value;
    mapdatbeg(mJob);
    mapdatdo(mJob, element, slot, 0);
    return mapdatend(mJob, colors, alphas, mixes, parameters);
  }

  jobstr* mJob = nullptr;
  std::unique_ptr<mapstr> mStore;
  QorGen::RecordingMessageSink mMessages;
};

TEST_F(MapStoreTest, SetUpHasFixedEntries) {
  EXPECT_EQ(mStore->files.size(), 5U);
  // Two elements exist from the start, so the first one a test appends gets index 2.
  EXPECT_EQ(mStore->elements.size(), 2U);
  EXPECT_EQ(mStore->elements[0].name, " ");
  EXPECT_EQ(mStore->ictFiles.size(), 2U);
  // This one is the builder's scratch list; a finished map adds a real list to it.
  EXPECT_EQ(mStore->lists.size(), 1U);
  EXPECT_EQ(mStore->currentContoneMap, -1);
  EXPECT_TRUE(ConstTilesAllocated());
}

TEST_F(MapStoreTest, BuilderAnswersTheEqualMap) {
  while (mStore->elements.size() < 8) AddElement(300, 600);
  // The store starts with two elements and the loop fills it up to eight, so 7 is the last valid
  // index and names a 300 x 600 element.
  const int first = BuildMap(7, 3, 100);
  const int second = BuildMap(7, 3, 100);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(mStore->maps.size(), 1U);
  EXPECT_EQ(mStore->lists.size(), 2U) << "one list plus the scratch list";
  EXPECT_EQ(mapelenum(mJob, first, 3), 7);
  // The list takes its size from the element placed on it.
  EXPECT_EQ(mStore->lists[0].rows, 300);
  EXPECT_EQ(mStore->lists[0].columns, 600);

  const int other = BuildMap(7, 3, 50);
  EXPECT_EQ(other, 1) << "another colour is another map on the same list";
  EXPECT_EQ(mStore->maps[1].list, mStore->maps[0].list);
  EXPECT_EQ(mStore->lists.size(), 2U);
}

// A colour of 0 still yields a valid map, but its slot answers -1 as if no element had been given.
TEST_F(MapStoreTest, ColourZeroDropsTheElement) {
  const int element = AddElement(10, 10);
  const int map = BuildMap(element, 5, 0);
  ASSERT_GE(map, 0);
  EXPECT_EQ(mapelenum(mJob, map, 5), -1);
}

// The negative slots are not subject to the colour-zero rule: all colours are zero here, yet both
// elements stay in the map.
TEST_F(MapStoreTest, OpacityAndMaskSlots) {
  const int a = AddElement(10, 10);
  const int b = AddElement(10, 10);
  uint8_t colors[kMapSlotCount] = {};
  uint8_t zeros[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  mapdatbeg(mJob);
  mapdatdo(mJob, a, -1, 0);
  mapdatdo(mJob, b, -2, 1);
  mapdatdo(mJob, a, 64, 0);  // no such slot: ignored
  const int map = mapdatend(mJob, colors, zeros, zeros, parameters);
  EXPECT_EQ(mapelenum(mJob, map, -1), a);
  EXPECT_EQ(mapelenum(mJob, map, -2), b);
  EXPECT_EQ(mapelenum(mJob, map, -3), -1);
  // The map just built is the newest, so map + 1 is the first number not in use.
  EXPECT_EQ(mapelenum(mJob, map + 1, 0), -1) << "an unknown map names no element";
}

TEST_F(MapStoreTest, ColourQueriesOfAMap) {
  const int a = AddElement(10, 10);
  const int plain = BuildMap(a, 2, 100);
  ASSERT_GE(plain, 0);
  EXPECT_FALSE(maphasopa(mJob, plain));
  mapdatbeg(mJob);
  mapdatdo(mJob, a, -1, 0);
  uint8_t zeros[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  const int withOpacity = mapdatend(mJob, zeros, zeros, zeros, parameters);
  ASSERT_GE(withOpacity, 0);
  EXPECT_TRUE(maphasopa(mJob, withOpacity));

  const short mix = mapmix(mJob, plain);
  // With a third argument mapmix stores the value; with two it reads it. Adding 7 to the old mix
  // makes sure the stored value differs from what was there.
  mapmix(mJob, plain, mix + 7);
  EXPECT_EQ(mapmix(mJob, plain), mix + 7);
  EXPECT_EQ(mapcol(mJob, plain), static_cast<short>(mStore->maps[static_cast<size_t>(plain)].color));
  EXPECT_EQ(mapalp(mJob, plain),
            static_cast<short>(mStore->maps[static_cast<size_t>(plain)].alphaColor));

  // Unknown maps and a job without a store answer the neutral values.
  for (const int map : {-1, 1000}) {
    EXPECT_EQ(mapcol(mJob, map), 0);
    EXPECT_EQ(mapmix(mJob, map), 0);
    EXPECT_EQ(mapalp(mJob, map), 0);
    EXPECT_FALSE(maphasopa(mJob, map));
    mapmix(mJob, map, 3);  // nothing to set
  }
  EXPECT_FALSE(maphasopa(nullptr, plain));
  EXPECT_EQ(mapcol(nullptr, plain), 0);
}

// An element of 300 x 600 needs 2 x 3 tiles at index 0, and the grid shrinks with each index until
// a single tile covers it.
TEST_F(MapStoreTest, TileGridAtEachReduction) {
  const int element = AddElement(300, 600);
  const Map::Element& e = mStore->elements[static_cast<size_t>(element)];
  const int expected[kReductionCount][2] = {{2, 3}, {1, 2}, {1, 1}, {1, 1}, {1, 1}};
  for (int i = 0; i < kReductionCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e.current[i].gettilrows(), expected[i][0]);
    EXPECT_EQ(e.current[i].gettilcols(), expected[i][1]);
    ASSERT_TRUE(e.current[i].isok());
    EXPECT_EQ(e.current[i].gettilind(0).gettilind(), 1);
    // Undo tables start with 0, meaning no tile, while the current tables start with the constant
    // tile 1.
    EXPECT_EQ(e.undo[i].gettilind(0).gettilind(), 0);
    // Reductions 1 and 4 live in the job's contone file, the others in the
    // scratch tile file.
    const int r = ReductionOfIndex(i);
    EXPECT_EQ(e.current[i].getfilnum(), (r == 1 || r == 4) ? 1 : 4);
  }
  // The 2 x 3 grid numbers its tiles 0 to 5, so 6 is the first index past the end.
  EXPECT_EQ(e.current[0].gettilind(6).gettilind(), 0) << "outside the table: no tile";
  EXPECT_EQ(e.current[0].gettilind(-1).gettilind(), 0);
}

// A size whose tile table can't be allocated leaves the element in the store with an empty table.
// The failure shows as message 101, isok() false, and settilind refusing to write.
TEST_F(MapStoreTest, OversizedElementAllocatesNoTable) {
  const int element = AddElement(INT_MAX, INT_MAX);
  const Map::Element& e = mStore->elements[static_cast<size_t>(element)];
  EXPECT_FALSE(e.current[0].isok());
  EXPECT_EQ(e.current[0].numtil(), 0);
  // Fatal on purpose: front() on an empty record list would be undefined.
  ASSERT_FALSE(mMessages.Records().empty());
  EXPECT_EQ(mMessages.Records().front().number, 101);
  EXPECT_FALSE(mStore->elements[static_cast<size_t>(element)].current[0].settilind(0, 5));
}

// The new name is the channel count plus one, a dot, and the source name without its leading
// number and dot. "3.Cyan" with 7 channels gives "8.Cyan"; "12" has no dot, so it is kept whole
// and gives "5.12".
TEST_F(MapStoreTest, NewElementNames) {
  struct Case {
    const char* source;
    int channelsBefore;
    const char* expected;
  };
  const Case kCases[] = {{"3.Cyan", 7, "8.Cyan"},
                         {"Cyan", 7, "8.Cyan"},
                         {"12", 4, "5.12"},
                         {"", 0, "1."},
                         {"7.", 2, "3."}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    const int source = AddElement(300, 600, c.source);
    // Both files get the same count because an element's reductions are spread over them: 1 and 4
    // in file 1, the others in file 4.
    mStore->files[1].channelCount = c.channelsBefore;
    mStore->files[4].channelCount = c.channelsBefore;
    const int made = mapelenew(mJob, source);
    ASSERT_EQ(made, static_cast<int>(mStore->elements.size()) - 1);
    const Map::Element& e = mStore->elements[static_cast<size_t>(made)];
    EXPECT_EQ(e.name, c.expected);
    // The channel number counts from zero while the number in the name counts from one, so 7 goes
    // with "8.".
    EXPECT_EQ(e.channel, c.channelsBefore);
    EXPECT_EQ(mStore->files[1].channelCount, c.channelsBefore + 1);
    EXPECT_EQ(e.rows, 300);
    EXPECT_TRUE(e.isict());
    // Index 5 is the last of the six tiles; the new element starts on constant tiles instead of
    // sharing the source's.
    EXPECT_EQ(e.current[0].gettilind(5).gettilind(), 1);
  }
  EXPECT_EQ(mapelenew(mJob, 999), -1);
  EXPECT_EQ(mapelenew(mJob, -1), -1);
}

// Constant tiles are inverted by swapping the tile number, 1 becoming 2, with no pixels touched.
// The result is 0 when that was enough.
TEST_F(MapStoreTest, InvertByConstants) {
  const int element = AddElement(300, 600);
  EXPECT_EQ(mapeleinv(mJob, element), 0);
  const Map::Element& e = mStore->elements[static_cast<size_t>(element)];
  for (int p = 0; p < 6; ++p) EXPECT_EQ(e.current[0].gettilind(p).gettilind(), 2);
  EXPECT_EQ(e.undo[0].gettilind(0).gettilind(), 1) << "the old tiles become the undo tiles";

  // Tile 9 is not one of the constants, so swapping numbers can't finish the job and the answer
  // changes to 1.
  mStore->elements[static_cast<size_t>(element)].current[0].settilind(4, 9);
  EXPECT_EQ(mapeleinv(mJob, element), 1);

  // An element without tiles has nothing left to invert, which also counts as done.
  const int empty = AddElement(0, 0);
  EXPECT_EQ(mapeleinv(mJob, empty), 0);
}

TEST_F(MapStoreTest, OutputMappingListsProcessFirst) {
  sepnewcmyk(mJob, -1, true);
  const int spot = TivaneLib::AddSeparation(mJob, "Spot A", 0.0F, 10, 20, 30, 0);
  ASSERT_GE(spot, 0);
  const int black = sepgetcmyk(mJob, 3);
  const int element = AddElement(10, 10);
  uint8_t colors[kMapSlotCount] = {};
  uint8_t zeros[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  colors[spot] = 100;
  colors[black] = 100;
  // The spot is added before black, so the expected order below can't come from the order of the
  // calls.
  mapdatbeg(mJob);
  mapdatdo(mJob, element, spot, 0);
  mapdatdo(mJob, element, black, 0);
  const int map = mapdatend(mJob, colors, zeros, zeros, parameters);
  int slots[kMapSlotCount];
  ASSERT_EQ(mapGetOutputMapping(mJob, map, slots), 2);
  EXPECT_EQ(slots[0], black);
  EXPECT_EQ(slots[1], spot);
  EXPECT_EQ(mapGetOutputMapping(mJob, -1, slots), 0);
  // mapcha counts distinct elements, whereas mapGetOutputMapping counts slots: black and the spot
  // share one element, giving 1 here and 2 above.
  EXPECT_EQ(mapcha(mJob, map, slots), 1) << "the same element counts once";
}

TEST_F(MapStoreTest, ColorspaceInfoOfAMap) {
  sepnewcmyk(mJob, -1, true);
  const int spot = TivaneLib::AddSeparation(mJob, "Spot A", 0.0F, 10, 20, 30, 0);
  ASSERT_GE(spot, 0);
  const int element = AddElement(10, 10);
  uint8_t colors[kMapSlotCount] = {};
  uint8_t zeros[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  mapdatbeg(mJob);
  for (int process = 0; process < 4; ++process) {
    const int slot = sepgetcmyk(mJob, process);
    ASSERT_GE(slot, 0);
    colors[slot] = 100;
    mapdatdo(mJob, element, slot, 0);
  }
  colors[spot] = 100;
  mapdatdo(mJob, element, spot, 0);
  // Opacity gets an element of its own and appears in the result as the last entry,
  // "Transparency".
  mapdatdo(mJob, AddElement(10, 10), -1, 0);
  const int four = mapdatend(mJob, colors, zeros, zeros, parameters);

  // Constructed with kind 2, a value neither result below uses, so a changed kind proves the call
  // filled it in.
  TivaneCore::ColorspaceInfo info(2);
  mapGetColorspaceInfo(mJob, four, info);
  EXPECT_EQ(info.getKind(), 5);
  // Four process channels, the spot and the opacity make six, at indices 0 to 5.
  ASSERT_EQ(info.getSeparationCount(), 6);
  TivaneCore::SeparationInfo cyan;
  getSeparationInfo(mJob, sepgetcmyk(mJob, 0), cyan);
  EXPECT_EQ(info.getSeparation(0)->getName(), cyan.getName());
  EXPECT_EQ(info.getSeparation(4)->getName(), "Spot A");
  EXPECT_EQ(info.getSeparation(5)->getName(), "Transparency");
  EXPECT_EQ(info.getSeparation(6), nullptr);

  // Without all four process channels the kind is 1; unknown maps change
  // nothing.
  colors[sepgetcmyk(mJob, 2)] = 0;
  mapdatbeg(mJob);
  for (int slot : {sepgetcmyk(mJob, 0), sepgetcmyk(mJob, 1), sepgetcmyk(mJob, 3), spot}) {
    mapdatdo(mJob, element, slot, 0);
  }
  const int three = mapdatend(mJob, colors, zeros, zeros, parameters);
  TivaneCore::ColorspaceInfo partial(2);
  mapGetColorspaceInfo(mJob, three, partial);
  EXPECT_EQ(partial.getKind(), 1);
  // Three process channels and the spot; this map has no opacity element, so no "Transparency" is
  // added.
  EXPECT_EQ(partial.getSeparationCount(), 4);
  TivaneCore::ColorspaceInfo untouched(2);
  mapGetColorspaceInfo(mJob, -1, untouched);
  mapGetColorspaceInfo(mJob, 1000, untouched);
  mapGetColorspaceInfo(nullptr, four, untouched);
  EXPECT_EQ(untouched.getKind(), 2);
  EXPECT_EQ(untouched.getSeparationCount(), 0);
}

// The limit counts bytes including one for a terminator, so at most limit - 1 bytes remain: 40
// letters at limit 32 become 31. If that cut falls inside a UTF-8 character, its leading bytes go
// too, which can leave the text empty.
TEST(MapChannelNameCut, NeverSplitsACharacter) {
  struct Case {
    std::string text;
    int limit;
    std::string expected;
  };
  const std::string ascii40(40, 'a');
  // The euro strings are written in two pieces because a hex escape takes every hex digit that
  // follows, and "b" is one.
  const Case kCases[] = {
      {ascii40, 32, std::string(31, 'a')},
      {"short", 32, "short"},
      {"abcd", 5, "abcd"},
      {"abcde", 5, "abcd"},
      {"ab\xC3\xA9x", 4, "ab"},          // é cut after its first byte
      {"ab\xC3\xA9x", 5, "ab\xC3\xA9"},  // é whole
      {"a\xE2\x82\xAC"
       "b",
       4, "a"},  // € cut after two bytes
      {"a\xE2\x82\xAC"
       "b",
       5, "a\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80z", 4, ""},  // a four-byte character
      {"\xF0\x9F\x98\x80z", 5, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : kCases) {
    // The function shortens its argument in place, so each const case is copied first.
    std::string text = c.text;
    mapChannelNameCut(text, c.limit);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.limit;
  }
}

}  // namespace
