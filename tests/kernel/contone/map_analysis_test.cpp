// Map analysis: the separations a map prints on (display and CMYK order,
// painted at 0 without a channel, the usage filter), overprint, opacity
// groups, CMYK and one-separation output, and the gray analysis of streams.
#include <kernel/contone/map_analysis.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <imagelib/image_stream.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines of a fixed picture.
class LinesStream : public QorSys::QorImageStreamBase {
 public:
  // The caller must pass at least one plane, since GetWidth divides by it, and lines of equal
  // length, since the pitch is taken from the first line alone. Samples lie side by side per
  // pixel: a line of 6 bytes in 3 planes is 2 pixels wide.
  LinesStream(std::vector<std::vector<uint8_t>> lines, int planes)
      : mLines(std::move(lines)), mPlanes(planes) {}
  int GetLines() const override { return static_cast<int>(mLines.size()); }
  int GetHeight() const override { return GetLines(); }
  int GetPlanes() const override { return mPlanes; }
  int GetPitch() const override { return mLines.empty() ? 0 : static_cast<int>(mLines[0].size()); }
  int GetWidth() const override { return GetPitch() / mPlanes; }
  // Hands out the lines in order and then null, which ends the reading. Nothing rewinds mNext, so
  // a stream can be read through only once and each case needs its own.
  const uint8_t* GetLine() override {
    return mNext < mLines.size() ? mLines[mNext++].data() : nullptr;
  }

 private:
  std::vector<std::vector<uint8_t>> mLines;
  int mPlanes;
  size_t mNext = 0;
};

// SetUp makes a job with five separations in use and one shared channel. A test then builds a map
// with BuildMap and puts a MappedPicture over it, whose answers depend on the map's colours and
// channels and also on the job's usage table, which Use replaces.
class MapAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mStore = mapGetStore(mJob);
    ASSERT_NE(mStore, nullptr);
    // Black first in display order, then cyan, magenta, yellow, a spot.
    mBlack = TivaneLib::AddSeparation(mJob, "Black", -360.0F, 0, 0, 0, 100);
    mCyan = TivaneLib::AddSeparation(mJob, "Cyan", -360.0F, 100, 0, 0, 0);
    mMagenta = TivaneLib::AddSeparation(mJob, "Magenta", -360.0F, 0, 100, 0, 0);
    mYellow = TivaneLib::AddSeparation(mJob, "Yellow", -360.0F, 0, 0, 100, 0);
    mSpot = TivaneLib::AddSeparation(mJob, "Orange", -360.0F, 0, 60, 100, 0);
    // The CMYK order is given here by slot, apart from the order of creation. Black was added
    // first but comes last here, so the two orders give different lists and a test can tell them
    // apart.
    const int process[4] = {mCyan, mMagenta, mYellow, mBlack};
    setCMYKFlags(mJob, process);
    Use({mBlack, mCyan, mMagenta, mYellow, mSpot});
    mElement = AddChannel();
  }
  void TearDown() override { jobClose(mJob); }

  // Replaces the whole usage table, so a slot that is not listed falls back to 0, not in use,
  // whatever an earlier call set.
  void Use(std::initializer_list<int> slots, int code = 1) {
    std::vector<int> usage(64, 0);
    for (int slot : slots) usage[static_cast<size_t>(slot)] = code;
    SetSeparationUsage(mJob, usage);
  }
  // Appends an element straight to the store and returns its index, which is how maps refer to it.
  // The element must be in the store before mapelecle, which is given only that number.
  int AddChannel() {
    Map::Element e;
    e.job = mJob;
    e.name = "E";
    e.setfilindict(*mStore);
    mStore->elements.push_back(e);
    const int number = static_cast<int>(mStore->elements.size()) - 1;
    mapelecle(mStore, number, 10, 10, 300, 1, 1);
    return number;
  }
  // A map: per slot its colour percent (255 unpainted), its mix and its
  // opacity percent; channels on `channels`; an opacity channel with it.
  struct SlotPaint {
    int slot, colour, mix = 0, opacity = 100;
  };
  // Paints and channels are independent: a slot can be painted without a channel, or have a
  // channel and stay unpainted, and the tests rely on both. The ink slots share mElement, because
  // the analysis tests look at which slots have a channel and not at its pixels.
  int BuildMap(const std::vector<SlotPaint>& paints, const std::vector<int>& channels,
               bool withOpacity = false) {
    uint8_t colours[kMapSlotCount];
    uint8_t mixes[kMapSlotCount] = {};
    uint8_t alphas[kMapSlotCount];
    int parameters[kMapSlotCount] = {};
    // Unpainted has to be filled in, because 0 is a real colour value: a zeroed array would paint
    // each slot at 0 and no map would overprint.
    std::fill(std::begin(colours), std::end(colours), 255);
    std::fill(std::begin(alphas), std::end(alphas), 100);
    for (const SlotPaint& p : paints) {
      colours[p.slot] = static_cast<uint8_t>(p.colour);
      mixes[p.slot] = static_cast<uint8_t>(p.mix);
      alphas[p.slot] = static_cast<uint8_t>(p.opacity);
    }
    mapdatbeg(mJob);
    for (int slot : channels) mapdatdo(mJob, mElement, slot, 0);
    // Slot -1 stands for the opacity. It gets an element of its own, so it is not the channel the
    // inks use.
    if (withOpacity) mapdatdo(mJob, AddChannel(), -1, 0);
    return mapdatend(mJob, colours, alphas, mixes, parameters);
  }

  // The fixture owns the job and closes it in TearDown. The store is obtained from the job and is
  // not released here.
  jobstr* mJob = nullptr;
  mapstr* mStore = nullptr;
  int mBlack = -1, mCyan = -1, mMagenta = -1, mYellow = -1, mSpot = -1;
  int mElement = -1;
};

TEST_F(MapAnalysisTest, SeparationsInDisplayAndCmykOrder) {
  const int map = BuildMap({{mBlack, 100}, {mCyan, 100}, {mMagenta, 100}, {mYellow, 100}},
                           {mBlack, mCyan, mMagenta, mYellow});
  const TivaneLib::MappedPicture picture(*mJob, map);
  EXPECT_EQ(picture.GetSeparations(false, false, nullptr),
            (std::vector<int>{mBlack, mCyan, mMagenta, mYellow}));
  EXPECT_EQ(picture.GetSeparations(false, true, nullptr),
            (std::vector<int>{mCyan, mMagenta, mYellow, mBlack}));
  EXPECT_TRUE(picture.HasOverprint()) << "the spot is left unpainted";
  EXPECT_FALSE(picture.CanOutputAsSeparation(nullptr));
}

TEST_F(MapAnalysisTest, PaintedAtZeroWithoutChannel) {
  struct Case {
    const char* name;
    bool allPainted;
    int mix;
    bool listed;
  };
  // The spot is painted at 0 and has no channel in each case. It is listed only if the caller asks
  // for all painted separations or if it has a mix, here 20; cyan, with its channel, is listed
  // regardless.
  for (const Case& c : {Case{"plain", false, 0, false}, Case{"all painted", true, 0, true},
                        Case{"mixed", false, 20, true}}) {
    SCOPED_TRACE(c.name);
    const int map = BuildMap({{mCyan, 100}, {mSpot, 0, c.mix}}, {mCyan});
    const TivaneLib::MappedPicture picture(*mJob, map);
    const std::vector<int> slots = picture.GetSeparations(c.allPainted, false, nullptr);
    EXPECT_EQ(std::find(slots.begin(), slots.end(), mSpot) != slots.end(), c.listed);
    EXPECT_NE(std::find(slots.begin(), slots.end(), mCyan), slots.end());
  }
}

TEST_F(MapAnalysisTest, FilterAndOverprint) {
  const int map = BuildMap({{mCyan, 100}, {mSpot, 100}}, {mCyan, mSpot});
  const TivaneLib::MappedPicture picture(*mJob, map);
  EXPECT_TRUE(picture.HasOverprint()) << "black, magenta and yellow are left unpainted";
  std::vector<int> filter(64, 0);
  filter[static_cast<size_t>(mSpot)] = 1;
  EXPECT_EQ(picture.GetSeparations(false, false, &filter), std::vector<int>{mSpot});
  // The filter leaves one separation, the spot. Without it cyan and the spot both print, which is
  // one too many.
  EXPECT_TRUE(picture.CanOutputAsSeparation(&filter));
  EXPECT_FALSE(picture.CanOutputAsSeparation(nullptr));
  // An empty filter counts as no filter, not as one that shuts everything out.
  const std::vector<int> empty;
  EXPECT_EQ(picture.GetSeparations(false, false, &empty).size(), 2U);
  // A separation used only in opacity masks takes part only when asked.
  Use({mCyan}, 1);
  std::vector<int> usage(64, 0);
  usage[static_cast<size_t>(mCyan)] = 1;
  usage[static_cast<size_t>(mSpot)] = 2;
  SetSeparationUsage(mJob, usage);
  // The picture was made before the usage changed, yet the new table applies, so usage is looked
  // up at the time of the query.
  EXPECT_EQ(picture.GetSeparations(false, false, nullptr), std::vector<int>{mCyan});
  // Naming the spot in the filter admits it despite its usage code 2.
  EXPECT_EQ(picture.GetSeparations(false, false, &filter), std::vector<int>{mSpot});
}

TEST_F(MapAnalysisTest, NothingPaintedIsNoSeparation) {
  const int map = BuildMap({}, {});
  const TivaneLib::MappedPicture picture(*mJob, map);
  // With each slot at 255 the list is empty. One-separation output needs exactly one entry, so
  // none fails just as two do.
  EXPECT_TRUE(picture.GetSeparations(false, false, nullptr).empty());
  EXPECT_FALSE(picture.CanOutputAsSeparation(nullptr));
  EXPECT_TRUE(picture.HasOverprint());
}

TEST_F(MapAnalysisTest, CmykOutput) {
  const std::vector<int> process = {mCyan, mMagenta, mYellow, mBlack};
  const int cmyk =
      BuildMap({{mBlack, 100}, {mCyan, 100}, {mMagenta, 100}, {mYellow, 100}}, process);
  // The spot is in use but unpainted, and that does not stand in the way of CMYK output.
  EXPECT_TRUE(TivaneLib::MappedPicture(*mJob, cmyk).CanOutputAsCmyk(nullptr));
  // Black unpainted.
  const int noBlack = BuildMap({{mCyan, 100}, {mMagenta, 100}, {mYellow, 100}}, process);
  // Black still has its channel here; the colour of 255 alone rules the output out.
  EXPECT_FALSE(TivaneLib::MappedPicture(*mJob, noBlack).CanOutputAsCmyk(nullptr));
  // A spot printed with it.
  const int spot =
      BuildMap({{mBlack, 100}, {mCyan, 100}, {mMagenta, 100}, {mYellow, 100}, {mSpot, 100}},
               {mCyan, mMagenta, mYellow, mBlack, mSpot});
  EXPECT_FALSE(TivaneLib::MappedPicture(*mJob, spot).CanOutputAsCmyk(nullptr));
  // Unequal opacities.
  const int unequal = BuildMap(
      {{mBlack, 100, 0, 100}, {mCyan, 100, 0, 50}, {mMagenta, 100}, {mYellow, 100}}, process, true);
  const TivaneLib::MappedPicture opacity(*mJob, unequal);
  // Cyan at 50 forms one group, and black, magenta and yellow at 100 form the other.
  EXPECT_EQ(opacity.GetSeparationListByEqualOpacity(false, nullptr).size(), 2U);
  EXPECT_FALSE(opacity.CanOutputAsCmyk(nullptr));
  // Black not in use.
  Use({mCyan, mMagenta, mYellow, mSpot});
  // The map is the one that passed above; only the usage table differs.
  EXPECT_FALSE(TivaneLib::MappedPicture(*mJob, cmyk).CanOutputAsCmyk(nullptr));
}

TEST_F(MapAnalysisTest, GrayStreamTable) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> lines;
    int planes;
    int grayPlane;
    TivaneLib::MappedPicture::GrayType expected;
  };
  using T = TivaneLib::MappedPicture;
  // Ink outside the gray plane makes Color: in the third case the second pixel is 7, 0, 0.
  // Otherwise a gray value other than 0 and 255, such as 128 or 40, makes Gray, and the rest is
  // Bilevel. With gray plane -1 each plane counts as ink, so a single 3 gives Color.
  const std::vector<Case> cases = {
      {"one plane of 0 and 255", {{0, 255, 0}, {255, 255, 0}}, 1, 0, T::Bilevel},
      {"one plane with 128", {{0, 255, 0}, {255, 128, 0}}, 1, 0, T::Gray},
      {"plane 0 inked, gray plane 2", {{0, 0, 255, 7, 0, 0}}, 3, 2, T::Color},
      {"gray plane only", {{0, 0, 255, 0, 0, 40}}, 3, 2, T::Gray},
      {"gray plane bilevel", {{0, 0, 255, 0, 0, 0}}, 3, 2, T::Bilevel},
      {"no gray plane, all zero", {{0, 0, 0}}, 1, -1, T::Bilevel},
      {"no gray plane, ink", {{0, 3, 0}}, 1, -1, T::Color},
      {"no lines", {}, 1, 0, T::Bilevel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinesStream stream(c.lines, c.planes);
    EXPECT_EQ(TivaneLib::AnalizeGrayStream(*mJob, stream, c.grayPlane), c.expected);
  }
}

TEST_F(MapAnalysisTest, InternalMapQueriesOfPlainJobs) {
  uint8_t values[64];
  std::fill(std::begin(values), std::end(values), 255);
  values[mCyan] = 100;
  const uint16_t flat = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
  EXPECT_FALSE(paimapisint(mJob, flat));
  EXPECT_FALSE(mapjobhasint(mJob));
  // A null job is accepted and has no internal map.
  EXPECT_FALSE(mapjobhasint(nullptr));
}

TEST_F(MapAnalysisTest, AnInternalMapOnlyInsideASoftMaskIsFound) {
  const int map = BuildMap({{mCyan, 100}}, {mCyan});
  ASSERT_TRUE(mapisint(mJob, map));
  const int frame[6] = {0, 0, 100, 0, 0, 100};
  const uint16_t mapped = painewmap(mJob, 0, static_cast<uint16_t>(map), frame, kOpaque, Normal,
                                    kNoSoftMask, kPaintNoScreen);
  EXPECT_TRUE(paimapisint(mJob, mapped));
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* inside = QorDB::rec2pat(0, 0, 100, 100);
  // The mapped paint goes only on the path inside the group, not on an object of the layer.
  inside->setPaint(mapped);
  QorDB::objins(group, inside);
  const uint16_t mask = masknew(mJob, group, 0);
  QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
  // The layer's path reaches the map only through its paint's soft mask, so the search has to go
  // from paint to mask, to the mask's group and to the paint of the path in it.
  path->setPaint(paintAdjustSoftMask(mJob, 1, mask));
  QorDB::objins(laynew(mJob, "Art", 0, nullptr), path);
  EXPECT_TRUE(mapjobhasint(mJob));
}

}  // namespace
