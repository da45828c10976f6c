// Drawing maps and keeping them current: the pixel environments of a
// separation, the preview of a map, the screen reduction, re-sampling,
// the identity of a repeated image and the colour-management field of a map
// read from a job file.
#include <kernel/contone/map_drawing.h>

#include "contone_file_support.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_records_services.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/original_picture.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_edit_p.h"

#include <appcore/color_profile.h>
#include <appcore/localization.h>
#include <sysio/drapix.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class MapDrawingTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    sepnewcmyk(mJob, -1, true);
    mKeepReduction = mapscrred;
  }
  void TearDown() override {
    mapredupd(nullptr, mKeepReduction);
    ContoneJobTest::TearDown();
  }
  int Slot(int process) const { return sepgetcmyk(mJob, process); }
  // A map with `channel` on cyan (inverted when asked) at `colour`, mix
  // `mix` there and, when `opacity` >= 2, that opacity channel at 40.
  int DrawnMap(int channel, bool inverted, int colour, int mix, int opacity) {
    uint8_t colours[kMapSlotCount];
    std::memset(colours, 255, sizeof colours);
    uint8_t mixes[kMapSlotCount] = {};
    uint8_t alphas[kMapSlotCount] = {};
    const int parameters[kMapSlotCount] = {};
    colours[Slot(0)] = static_cast<uint8_t>(colour);
    mixes[Slot(0)] = static_cast<uint8_t>(mix);
    mapdatbeg(mJob);
    mapdatdo(mJob, channel, Slot(0), inverted ? 1 : 0);
    if (opacity >= 2) {
      mapdatdo(mJob, opacity, -1, 0);
      alphas[Slot(0)] = 40;
    }
    return mapdatend(mJob, colours, alphas, mixes, parameters);
  }

  int mKeepReduction = 1;
};

// One separation at full data: the slot's channel, colour value (negative
// for an inverted channel), mix value and opacity channel; the step of an
// output resolution per centimetre equals that of the same per inch.
TEST_F(MapDrawingTest, SeparationEnvironment) {
  const int channel = AddChannel(mStore, 600, 900, "C");
  const int opacity = AddChannel(mStore, 600, 900, "O");
  const int map = DrawnMap(channel, true, 60, 10, opacity);
  ASSERT_GE(map, 0);
  const MapPlacement placement;
  struct StepCase {
    int resolution;
    double step;
  };
  for (const StepCase& c :
       {StepCase{300, 1.0}, {150, 2.0}, {254, 300.0 / 254}, {-100, 300.0 / 254}}) {
    SCOPED_TRACE(c.resolution);
    pixenv env;
    maptifini(mJob, map, &env, Slot(0), 0, 0, c.resolution, 0, 0, placement);
    EXPECT_DOUBLE_EQ(env.rowSize, c.step);
    EXPECT_DOUBLE_EQ(env.columnSize, c.step);
    EXPECT_EQ(env.base, channel);
    EXPECT_EQ(env.kind, 1);
    EXPECT_EQ(env.percentage, -60);
    EXPECT_EQ(env.minimum, 10);
    EXPECT_EQ(env.maskElement, opacity);
    EXPECT_EQ(env.maskPercentage, 40);
    EXPECT_EQ(env.rowCount, 600);
    EXPECT_EQ(env.columnCount, 900);
    EXPECT_EQ(env.remap, 1);
  }
  // No channel on the slot, an unknown map: nothing to draw.
  pixenv env;
  env.base = 99;
  maptifini(mJob, map, &env, Slot(1), 0, 0, 300, 0, 0, placement);
  EXPECT_EQ(env.base, 0);
  env.base = 99;
  maptifini(mJob, -1, &env, Slot(0), 0, 0, 300, 0, 0, placement);
  EXPECT_EQ(env.base, 0);
  // At screen reduction: the same slot, and the screen image.
  mappixsep(mJob, map, &env, Slot(0), 0, 0, placement, 1.0, 0, 0);
  EXPECT_EQ(env.base, channel);
  EXPECT_EQ(env.number, map);
  EXPECT_EQ(env.percentage, -60);
  mappixini(mJob, map, &env, 0, 0, placement, 1.0, 0, 0);
  EXPECT_EQ(env.kind, 2);
  EXPECT_EQ(env.number, map);
}

// A 1000 x 4000 map's preview is 32 x 128 pixels, kept with the map, and
// goes through a thumbnail record into another map; a preview given keeps
// its size and is white past the map.
TEST_F(MapDrawingTest, PreviewOfAboutFourThousandPixels) {
  const int channel = AddChannel(mStore, 1000, 4000, "C");
  const int map = DrawnMap(channel, false, 100, 0, -1);
  mapredupd(mJob, 4);
  QorSys::drapix* preview = mappre(mJob, map);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetHeight(), 32);
  EXPECT_EQ(preview->GetWidth(), 128);
  EXPECT_EQ(mappre(mJob, map), preview) << "rendered once";
  // The lines past the map's proportions stay white: a 1000 x 1000 map
  // in a preview of 32 x 128 fills 32 x 32 of it.
  QorSys::drapix* square = QorSys::drapixall(32, 128);
  ASSERT_NE(square, nullptr);
  const int squareChannel = AddChannel(mStore, 1000, 1000, "S");
  const int squareMap = DrawnMap(squareChannel, false, 100, 0, -1);
  EXPECT_EQ(mappreren(mJob, squareMap, square), square);
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(square, &base, &stride);
  const uint8_t* outside = base + (10 * static_cast<size_t>(stride) + 100) * 4;
  EXPECT_EQ(outside[0] & outside[1] & outside[2] & outside[3], 255);
  QorSys::drapixdea(square);

  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(Path("preview.bin")), 0), 0);
  mapPreviewWrite(mJob, &file, map);
  ASSERT_EQ(file.Close(), 0);
  const int other = DrawnMap(channel, true, 100, 0, -1);
  ASSERT_NE(other, map);
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("preview.bin"))), 0);
  EXPECT_TRUE(mapPreviewRead(mJob, &file, other, false));
  file.Close();
  QorSys::drapix* read = mStore->maps[static_cast<size_t>(other)].preview;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetHeight(), 32);
  EXPECT_EQ(read->GetWidth(), 128);
  EXPECT_EQ(mappre(mJob, other), read);
}

// A preview shows the map's ink: a channel at full ink on cyan previews
// opaque and cyan (red low, green and blue high), whatever the byte order of
// the map's screen image.
TEST_F(MapDrawingTest, PreviewShowsTheInkOfTheMap) {
  const int channel = AddChannel(mStore, 1000, 1000, "C");
  mapelecle(mStore, channel, 1000, 1000, 300, 1, 2);  // every pixel 255: full ink
  const int map = DrawnMap(channel, false, 100, 0, -1);
  mapredupd(mJob, 4);
  QorSys::drapix* square = QorSys::drapixall(32, 32);
  ASSERT_NE(square, nullptr);
  maprgbupd(mJob, map);
  maprgbupd(mJob, map);
  ASSERT_EQ(mappreren(mJob, map, square), square);
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(square, &base, &stride);
  uint8_t cyan[3] = {};
  sepgetrgb(mJob, Slot(0), cyan);
  const uint8_t* inside = base + (16 * static_cast<size_t>(stride) + 16) * 4;
  EXPECT_EQ(inside[0], 0) << "opaque";
  EXPECT_NEAR(inside[1], cyan[0], 2);
  EXPECT_NEAR(inside[2], cyan[1], 2);
  EXPECT_NEAR(inside[3], cyan[2], 2);
  EXPECT_LT(inside[1], inside[3]) << "cyan shows less red than blue";
  QorSys::drapixdea(square);
}

// The preview is drawn by the render engine through a throw-away box and
// paint: the job's paint table and the temporary table are as they were
// after it, for an external map and for an internal one (whose tiles the
// job's close gives back; the sanitizer build checks that).
TEST_F(MapDrawingTest, PreviewLeavesTheJobsPaintsAsTheyWere) {
  const int channel = AddChannel(mStore, 300, 200, "C");
  mapelecle(mStore, channel, 300, 200, 300, 1, 2);
  const int map = DrawnMap(channel, false, 100, 0, -1);
  ASSERT_GE(map, 0);
  PaintStore* paints = GetPaintStore(mJob);
  ASSERT_NE(paints, nullptr);
  const size_t before = paints->table.entries.size();
  const size_t temporary = TemporaryPaints().Size();
  QorSys::drapix* preview = mappre(mJob, map);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(paints->table.entries.size(), before);
  EXPECT_EQ(TemporaryPaints().Size(), temporary);
  EXPECT_FALSE(TemporaryPaints().IsActive());
  // Every pixel of the preview shows the map: opaque and cyan.
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(preview, &base, &stride);
  uint8_t cyan[3] = {};
  sepgetrgb(mJob, Slot(0), cyan);
  const uint8_t* middle =
      base + (static_cast<size_t>(preview->GetHeight() / 2) * stride + preview->GetWidth() / 2) * 4;
  EXPECT_EQ(middle[0], 0);
  EXPECT_NEAR(middle[1], cyan[0], 2);
  EXPECT_NEAR(middle[3], cyan[2], 2);
  const int internal = mapintern(mJob, map, -1);
  ASSERT_GE(internal, 0);
  ASSERT_TRUE(mapisint(mJob, internal));
  ASSERT_NE(mappre(mJob, internal), nullptr);
  EXPECT_EQ(paints->table.entries.size(), before);
  EXPECT_EQ(TemporaryPaints().Size(), temporary);
}

// A new screen reduction switches the internal channels and the maps'
// screen images to it; re-sampling marks the stored reduced tiles.
TEST_F(MapDrawingTest, ScreenReductionAndResampling) {
  const int channel = AddChannel(mStore, 600, 600, "C");
  const int map = DrawnMap(channel, false, 100, 0, -1);
  EXPECT_EQ(mapredupd(mJob, 4), static_cast<int>(mStore->maps.size()));
  EXPECT_EQ(mapscrred, 4);
  EXPECT_EQ(mStore->elements[static_cast<size_t>(channel)].reduction, 4);
  EXPECT_EQ(mStore->elements[static_cast<size_t>(channel)].reductionIndex, 2);
  EXPECT_EQ(mStore->maps[static_cast<size_t>(map)].screenReduction, 4);
  mapredupd(mJob, 1);
  EXPECT_EQ(mStore->elements[static_cast<size_t>(channel)].reduction, 1);
  EXPECT_EQ(mStore->maps[static_cast<size_t>(map)].screenReduction, 1);

  // A stored tile at reduction 2 goes to be sampled again; constant tiles
  // stay as they are.
  Map::Element& e = mStore->elements[static_cast<size_t>(channel)];
  const tilindtyp tile = maptilall(mStore, 2);
  ASSERT_GE(tile.gettilind(), 3);
  ASSERT_TRUE(e.current[1].settilind(0, tile));
  ASSERT_NE(maptilwri(mStore, tile), nullptr);
  ASSERT_TRUE(e.current[1].settilind(1, 2));
  mapsam(mJob, map);
  EXPECT_TRUE(tile.getmaptile(false)->ismustsample());
  EXPECT_EQ(e.current[1].gettilind(1).gettilind(), 2);
}

// The identity of a repeated image goes into the last picture-file record
// when it is the record of the file named (a short name is copied up to its
// end), and finds that record again for a file of the same bytes.
TEST_F(MapDrawingTest, LastImageIdentity) {
  Map::File f;
  f.SetFilRef(Ref("a.tif"));
  mStore->files.push_back(f);
  const int keys[3] = {7, 8, 9};
  mapUpdateLastImage(mJob, Ref("a.tif"), keys, "short", 3);
  const Map::File& last = mStore->files.back();
  EXPECT_EQ(last.identity[0], 7);
  EXPECT_EQ(last.identity[2], 9);
  EXPECT_EQ(last.identityKind, 3);
  EXPECT_EQ(std::string(last.identityText, 5), "short");
  EXPECT_EQ(last.identityText[5], '\0');
  // The same image found again: identity keys, a matching kind (or kind
  // 1) and a file of the same bytes.
  WriteAll(Path("a.tif"), {1, 2, 3});
  WriteAll(Path("copy.tif"), {1, 2, 3});
  WriteAll(Path("other.tif"), {1, 2, 4});
  const int otherKeys[3] = {7, 8, 0};
  EXPECT_EQ(mapFindDouble(mJob, Ref("copy.tif"), keys, "any", 3), &last.GetFilRef());
  EXPECT_EQ(mapFindDouble(mJob, Ref("copy.tif"), keys, "any", 1), &last.GetFilRef());
  EXPECT_EQ(mapFindDouble(mJob, Ref("copy.tif"), keys, "any", 2), nullptr);
  EXPECT_EQ(mapFindDouble(mJob, Ref("other.tif"), keys, "any", 3), nullptr);
  EXPECT_EQ(mapFindDouble(mJob, Ref("copy.tif"), otherKeys, "any", 3), nullptr);
  mapUpdateLastImage(mJob, Ref("a.tif"), keys, "0123456789abcdefXYZ", 1);
  EXPECT_EQ(std::string(last.identityText, 16), "0123456789abcdef");
  testing::internal::CaptureStderr();
  const int other[3] = {1, 1, 1};
  mapUpdateLastImage(mJob, Ref("b.tif"), other, "other", 2);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Image 1 b.tif"), std::string::npos);
  EXPECT_NE(said.find("Image last a.tif"), std::string::npos);
  EXPECT_EQ(last.identity[0], 7);
}

// The colour-management field of a map: none, a profile the job does not
// have, and one it has (reported; the conversion fails without a conversion
// folder and leaves the picture file as it was). The original picture of a
// map's file is kept, copied with the record and replaced.
TEST_F(MapDrawingTest, ColourManagementFieldAndOriginalPicture) {
  Map::File f;
  f.SetFilRef(Ref("pic.tif"));
  f.name = "pic.tif";
  f.firstElement = static_cast<int>(mStore->elements.size());
  f.channelCount = 1;
  mStore->files.push_back(f);
  Map::Element e;
  e.job = mJob;
  e.setfilind(filindtyp(static_cast<int>(mStore->files.size()) - 1, nullptr));
  mStore->elements.push_back(e);
  const int channel = static_cast<int>(mStore->elements.size()) - 1;
  mapelecle(mStore, channel, 10, 10, 300, 1, 1);
  uint8_t colours[kMapSlotCount] = {};
  const int parameters[kMapSlotCount] = {};
  mapdatbeg(mJob);
  mapdatdo(mJob, channel, 0, 0);
  colours[0] = 100;
  const int map = mapdatend(mJob, colours, colours, colours, parameters);

  ASSERT_NE(mJob->colorProfiles, nullptr);
  const int index = mJob->colorProfiles->AddProfile(Ref("cmyk.icc"), 0x434D594B);
  mJob->colorProfiles->GetProfileByIndex(index)->SetFileIndex(3);
  const std::string reported =
      TivaneCore::GetLocalizedUTF8String("CM/NOT ALL PICTURES IN WORKING SPACE PROFILE");
  struct FieldCase {
    std::vector<uint8_t> bytes;
    bool said;
  };
  for (const FieldCase& c :
       {FieldCase{{0xFF, 0xFF}, false}, {{0x00, 0x05}, false}, {{0x00, 0x03}, true}}) {
    mMessages.Clear();
    WriteAll(Path("field.bin"), c.bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("field.bin"))), 0);
    mapColSynRead(mJob, &file, map);
    EXPECT_EQ(QorSys::filpos(&file), 2);
    file.Close();
    EXPECT_EQ(Said(reported), c.said);
  }
  const Map::File& record = mStore->files.back();
  EXPECT_EQ(record.GetFilRef(), Ref("pic.tif"));
  EXPECT_EQ(mapGetOriginalPicture(mJob, map), nullptr);

  mapSetOriginalPicture(mJob, map, new OriginalPicture(Ref("source.tif"), nullptr));
  ASSERT_NE(mapGetOriginalPicture(mJob, map), nullptr);
  EXPECT_EQ(mapGetOriginalPicture(mJob, map)->getFile(), Ref("source.tif"));
  const Map::File copy = record;
  ASSERT_NE(copy.originalPicture.get(), nullptr);
  EXPECT_NE(copy.originalPicture.get(), record.originalPicture.get()) << "the copy owns its own";
  mapSetOriginalPicture(mJob, map, new OriginalPicture(Ref("other.tif"), nullptr));
  EXPECT_EQ(mapGetOriginalPicture(mJob, map)->getFile(), Ref("other.tif"));
  mapSetOriginalPicture(mJob, -1, new OriginalPicture(Ref("dropped.tif"), nullptr));
}

}  // namespace
