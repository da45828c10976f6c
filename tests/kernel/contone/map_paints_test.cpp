// Mapped-image paints derived for one separation: set values over the
// map's colour, a separation converted into process colour through its
// channel, a channel that cannot be moved reported; and a mapped image
// flipped within its map like a placed picture within its picture.
#include "contone_file_support.h"

#include <kernel/contone/map_channels.h>
#include <kernel/edit/transform_options.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_edit_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

class MapPaintsTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    sepnewcmyk(mJob, -1, true);
    mSpot = TivaneLib::AddSeparation(mJob, "Spot", -360.0F, 0, 0, 0, 100);
    ASSERT_GE(mSpot, 0);
    mChannel = AddChannel(mStore, 300, 600, "Spot channel");
    mCyanChannel = AddChannel(mStore, 300, 600, "Cyan channel");
    paiseterr(0);
  }
  int Slot(int process) const { return sepgetcmyk(mJob, process); }
  // The spot channel on the spot separation at 100, the cyan channel on
  // cyan when asked.
  uint16_t MappedPaint(bool withCyan) {
    uint8_t colours[kMapSlotCount];
    std::memset(colours, 255, sizeof colours);
    uint8_t zeros[kMapSlotCount] = {};
    const int parameters[kMapSlotCount] = {};
    mapdatbeg(mJob);
    mapdatdo(mJob, mChannel, mSpot, 0);
    colours[mSpot] = 100;
    if (withCyan) {
      mapdatdo(mJob, mCyanChannel, Slot(0), 0);
      colours[Slot(0)] = 100;
    }
    const int map = mapdatend(mJob, colours, zeros, zeros, parameters);
    const int geometry[6] = {0, 0, 0, 10000, 10000, 0};
    return painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal, kNoSoftMask,
                     kPaintNoScreen);
  }
  const uint8_t* Colours(uint16_t paint) const {
    return colsep(mJob, static_cast<uint16_t>(mapcol(mJob, paipoi(mJob, paint)->ref)));
  }

  int mSpot = -1;
  int mChannel = -1;
  int mCyanChannel = -1;
};

TEST_F(MapPaintsTest, SingleSeparationDerivations) {
  const uint16_t paint = MappedPaint(true);
  // Only the spot separation stays painted.
  const uint16_t single = paisepone(mJob, paint, mSpot);
  ASSERT_NE(single, 0);
  ASSERT_EQ(paifla(mJob, single), kPaintMapped);
  EXPECT_EQ(Colours(single)[mSpot], 100);
  EXPECT_EQ(Colours(single)[Slot(0)], 255);
  EXPECT_EQ(paiseterr(0), 0);

  // The spot into process colour: its channel spread over the process
  // separations of its ink (a spot defined as 100 % black here), which the
  // map's cyan channel does not paint.
  const uint16_t spotOnly = MappedPaint(false);
  const uint16_t converted = paiseponeval(mJob, spotOnly, mSpot, -1, false);
  ASSERT_EQ(paifla(mJob, converted), kPaintMapped);
  EXPECT_NE(converted, spotOnly);
  EXPECT_EQ(mapelenum(mJob, paipoi(mJob, converted)->ref, Slot(3)), mChannel);
  EXPECT_EQ(paiseterr(0), 0);

  // Moving a separation with a channel is not done: reported.
  EXPECT_EQ(paiseponeval(mJob, paint, mSpot, 256, false), paint);
  EXPECT_EQ(paiseterr(0) & kConversionMapFailed, kConversionMapFailed);
}

TEST_F(MapPaintsTest, FlippedWithinTheMap) {
  const uint16_t paint = MappedPaint(false);
  int rows = 0;
  int columns = 0;
  mapsiz(mJob, paipoi(mJob, paint)->ref, 1.0, &rows, &columns);
  ASSERT_GT(columns, 0);
  TransformOptions options;
  options.flags[7] = 1;
  const uint16_t flipped = pailintra(mJob, paint, 0, 0, 0, 0, 1.0, 0.0, 0.0, 1.0, options);
  ASSERT_NE(flipped, paint);
  const paityp* r = paipoi(mJob, flipped);
  // The first point moves by the map's width times the third point's
  // offset (10000 along the first coordinate), the third one to the first
  // plus that offset less one whole axis.
  EXPECT_EQ(r->mat[0], columns);
  EXPECT_EQ(r->mat[1], 0);
  EXPECT_EQ(r->mat[2], columns);
  EXPECT_EQ(r->mat[3], 10000);
  EXPECT_EQ(r->mat[4], columns - 10000);
  EXPECT_EQ(r->mat[5], 0);
}

}  // namespace
