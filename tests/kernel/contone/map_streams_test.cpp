// Line streams over maps: chosen separations of internal and external maps
// with and without the map's colours (scale, floor, inversion), the opacity
// stream, the per-file stream against libtiff's own decode, the wrong kinds
// of map, a picture file replaced on disk, and reads that end on a failed
// tile; the gray analyses that read maps through them.
#include <kernel/contone/map_streams.h>

#include "contone_file_support.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_analysis.h>
#include <kernel/contone/map_channels.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The byte of channel c at (y, x) of the test pictures: differs between
// channels, rows, columns and tiles.
uint8_t StreamSample(int c, int y, int x) {
  return static_cast<uint8_t>(c * 41 + y * 3 + x * 7 + (x / 256) * 13);
}

// A CMYK TIFF (with `extra` unassociated alpha channels) of rows x columns.
void WriteStreamTiff(const std::string& path, int rows, int columns, int extra) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  const int channels = 4 + extra;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (extra > 0) {
    const uint16_t kinds[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
  std::vector<uint8_t> row(static_cast<size_t>(columns) * channels);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      for (int c = 0; c < channels; ++c) {
        row[static_cast<size_t>(x) * channels + c] = StreamSample(c, y, x);
      }
    }
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
  }
  TIFFClose(tiff);
}

class MapStreamsTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    sepnewcmyk(mJob, -1, true);
    mSpot = sepnew(mJob, "Stream Spot", 45.0f, 0, 100, 100, 0);
    ASSERT_GE(mSpot, 0);
    std::vector<int> usage(64, 0);
    for (int s : {C(), M(), Y(), K(), mSpot}) usage[static_cast<size_t>(s)] = 1;
    SetSeparationUsage(mJob, usage);
  }
  void TearDown() override {
    QorSys::cancelset(false);
    for (size_t i = 2; i < mStore->elements.size(); ++i) mapchadeascr(mStore, static_cast<int>(i));
    ContoneJobTest::TearDown();
  }
  int C() const { return sepgetcmyk(mJob, 0); }
  int M() const { return sepgetcmyk(mJob, 1); }
  int Y() const { return sepgetcmyk(mJob, 2); }
  int K() const { return sepgetcmyk(mJob, 3); }

  // An internal channel of rows x columns holding `sample(y, x)`.
  template <typename Sample>
  int Channel(int rows, int columns, Sample sample) {
    const int element = AddChannel(mStore, rows, columns, "S" + std::to_string(rows));
    const int tileColumns = (columns + 255) / 256;
    for (int a = 0; a < (rows + 255) / 256; ++a) {
      for (int b = 0; b < tileColumns; ++b) {
        unsigned char* pixels = FillTile(mStore, element, a * tileColumns + b, 0);
        EXPECT_NE(pixels, nullptr);
        if (!pixels) return -1;
        for (int y = 0; y < 256; ++y) {
          for (int x = 0; x < 256; ++x) pixels[y * 256 + x] = sample(a * 256 + y, b * 256 + x);
        }
      }
    }
    return element;
  }

  struct Binding {
    int element;
    int slot;  // -1: the opacity channel
    int inversion;
  };
  // A map of the bindings; per slot its colour and mix percent (255
  // unpainted) and opacity percent.
  int Map(const std::vector<Binding>& bindings, const std::vector<std::vector<int>>& paints) {
    uint8_t colours[kMapSlotCount];
    uint8_t mixes[kMapSlotCount] = {};
    uint8_t alphas[kMapSlotCount];
    int parameters[kMapSlotCount] = {};
    std::fill(std::begin(colours), std::end(colours), 255);
    std::fill(std::begin(alphas), std::end(alphas), 100);
    for (const std::vector<int>& p : paints) {
      colours[p[0]] = static_cast<uint8_t>(p[1]);
      mixes[p[0]] = static_cast<uint8_t>(p[2]);
      if (p.size() > 3) alphas[p[0]] = static_cast<uint8_t>(p[3]);
    }
    mapdatbeg(mJob);
    for (const Binding& b : bindings) mapdatdo(mJob, b.element, b.slot, b.inversion);
    return mapdatend(mJob, colours, alphas, mixes, parameters);
  }

  static std::vector<uint8_t> Line(QorSys::QorImageStreamBase& stream) {
    const uint8_t* line = stream.GetLine();
    if (!line) return {};
    return std::vector<uint8_t>(line, line + stream.GetPitch());
  }

  int Said(const char* key) const {
    const std::string text = TivaneCore::GetLocalizedUTF8String(key);
    int n = 0;
    for (const std::string& t : mMessages.Texts()) n += t == text;
    return n;
  }

  int mSpot = -1;
};

// With the map's colours: 255 at 50 % gives 128, a 100 % mix floor is 255,
// a separation without a channel is its floor; the inversion flag applies
// only with the colours. Output follows the requested order, across tiles.
TEST_F(MapStreamsTest, InternalLinesScaleFloorAndInvert) {
  const int full = Channel(3, 300, [](int, int) { return 255; });
  const int ramp = Channel(3, 300, [](int y, int x) { return StreamSample(1, y, x); });
  const int map = Map({{full, C(), 0}, {ramp, M(), 1}},
                      {{C(), 50, 0}, {M(), 100, 0}, {Y(), 100, 100}, {K(), 0, 40}});
  ASSERT_GE(map, 0);
  struct Case {
    bool colours;
    std::vector<uint8_t> first;  // pixel 0 of line 1
    uint8_t magentaAt299;
  };
  const uint8_t ramp0 = StreamSample(1, 1, 0);
  const uint8_t ramp299 = StreamSample(1, 1, 299);
  const std::vector<Case> cases = {
      // C 255 at 50 %, M inverted, Y no channel mix 100 %, K no channel mix 40 %.
      {true,
       {128, static_cast<uint8_t>(255 - ramp0), 255, TivaneLib::MappedFloorOf(10240)},
       static_cast<uint8_t>(255 - ramp299)},
      {false, {255, ramp0, 0, 0}, ramp299},
  };
  EXPECT_EQ(TivaneLib::MappedFloorOf(25600), 255);
  EXPECT_EQ(TivaneLib::MappedScale(255, 12800), 128);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours ? "with colours" : "without colours");
    TivaneLib::MappedPictureStream stream(*mJob, map, {C(), M(), Y(), K()}, c.colours);
    EXPECT_EQ(stream.GetWidth(), 300);
    EXPECT_EQ(stream.GetHeight(), 3);
    EXPECT_EQ(stream.GetPlanes(), 4);
    EXPECT_EQ(stream.GetPitch(), 1200);
    EXPECT_EQ(stream.GetImageFormat(), 1);
    EXPECT_EQ(stream.GetInterleaving(), 0);
    EXPECT_EQ(stream.GetResNumerator(), 300);
    EXPECT_TRUE(stream.Skip(1));
    const std::vector<uint8_t> line = Line(stream);
    ASSERT_EQ(line.size(), 1200u);
    EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + 4), c.first);
    EXPECT_EQ(line[299 * 4 + 1], c.magentaAt299);
    // Past the end: false, then no line.
    EXPECT_FALSE(stream.Skip(5));
    EXPECT_EQ(stream.GetLine(), nullptr);
  }
  // The copying read of the basic stream.
  TivaneLib::MappedPictureStream stream(*mJob, map, {M()}, false);
  std::vector<uint8_t> copy(300);
  ASSERT_TRUE(stream.GetLineInto(copy.data()));
  EXPECT_EQ(copy[0], StreamSample(1, 0, 0));
}

// The opacity stream: scale 0 gives zeros, 25600 with the inversion flag
// 255 - v, other scales v scaled; a map without opacity refuses it, an
// external stream refuses an internal map.
TEST_F(MapStreamsTest, OpacityStreamAndWrongKinds) {
  const int colour = Channel(2, 20, [](int, int) { return 200; });
  const int opacity = Channel(2, 20, [](int y, int x) { return StreamSample(2, y, x); });
  struct Case {
    int inversion;
    uint16_t scale;
    uint8_t expected;
  };
  const uint8_t v = StreamSample(2, 0, 5);
  const std::vector<Case> cases = {
      {1, 0, 0},
      {0, 0, 0},
      {1, 25600, static_cast<uint8_t>(255 - v)},
      {0, 25600, v},
      {0, 12800, TivaneLib::MappedScale(v, 12800)},
      {1, 12800, TivaneLib::MappedScale(static_cast<uint8_t>(255 - v), 12800)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "inversion " << c.inversion << " scale " << c.scale);
    const int map = Map({{colour, K(), 0}, {opacity, -1, c.inversion}}, {{K(), 100, 0}});
    TivaneLib::OpacityPictureStream stream(*mJob, map, c.scale);
    EXPECT_EQ(stream.GetPlanes(), 1);
    const std::vector<uint8_t> line = Line(stream);
    ASSERT_EQ(line.size(), 20u);
    EXPECT_EQ(line[5], c.expected);
  }
  const int plain = Map({{colour, K(), 0}}, {{K(), 100, 0}});
  try {
    TivaneLib::OpacityPictureStream stream(*mJob, plain, 25600);
    ADD_FAILURE() << "an opacity stream over a map without opacity";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Only for Internal images with opacity channels!");
  }
  // An external stream over an internal map.
  try {
    TivaneLib::ExternalMappedPictureStream stream(*mJob, plain, {K()}, true);
    ADD_FAILURE() << "an external stream over an internal map";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Not for internal images.");
  }
}

// A tile that cannot be read ends the line stream (no line, no lock kept);
// so does a cancel.
TEST_F(MapStreamsTest, FailedTileEndsTheStream) {
  const int element = Channel(300, 300, [](int y, int x) { return StreamSample(0, y, x); });
  const int map = Map({{element, K(), 0}}, {{K(), 100, 0}});
  const tilindtyp tile = mStore->elements[static_cast<size_t>(element)].current[0].gettilind(3);
  maptilcle(mStore, tile);
  mStore->ictFiles[0]->mapasywai();
  ASSERT_EQ(maptilfre(mStore, tile, false), 1);
  mBackend.failRead = [](long) { return true; };
  {
    TivaneLib::MappedPictureStream stream(*mJob, map, {K()}, true);
    ASSERT_TRUE(stream.Skip(256));
    EXPECT_EQ(stream.GetLine(), nullptr);
    EXPECT_EQ(stream.GetLine(), nullptr);
  }
  mBackend.failRead = nullptr;
  QorSys::cancelset(true);
  {
    TivaneLib::MappedPictureStream stream(*mJob, map, {K()}, true);
    ASSERT_TRUE(stream.Skip(256));
    EXPECT_EQ(stream.GetLine(), nullptr);
  }
  QorSys::cancelset(false);
  // The tiles in memory stay readable afterwards: nothing was left locked.
  TivaneLib::MappedPictureStream stream(*mJob, map, {K()}, true);
  EXPECT_NE(stream.GetLine(), nullptr);
}

// External maps: the per-file stream gives the file's bytes as libtiff
// decodes them (the channel after the colour channels complemented, as the
// tiles loaded from the file hold it); the map stream applies the
// inversion flag with the colours, over colour and extra channels alike; an
// external stream refuses an internal map.
TEST_F(MapStreamsTest, ExternalStreamsAndInversionRule) {
  const std::string path = Path("cmyka.tif");
  WriteStreamTiff(path, 5, 270, 1);
  ASSERT_GE(mapdattif(mJob, Ref("cmyka.tif")), 0);
  const int file = mapFindFile(mStore, Ref("cmyka.tif"));
  ASSERT_GE(file, 0);
  const int first = mStore->files[static_cast<size_t>(file)].firstElement;

  TivaneLib::ExternalMappedPictureStream whole(*mJob, file);
  ASSERT_TRUE(whole.IsOpen());
  EXPECT_EQ(whole.GetWidth(), 270);
  EXPECT_EQ(whole.GetHeight(), 5);
  EXPECT_EQ(whole.GetPlanes(), 5);
  EXPECT_FALSE(whole.IsOneBit());
  // libtiff's own decode of the file is the oracle.
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  std::vector<uint8_t> decoded(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < 5; ++y) {
    ASSERT_EQ(TIFFReadScanline(tiff, decoded.data(), y, 0), 1);
    for (size_t i = 4; i < decoded.size(); i += 5)
      decoded[i] = static_cast<uint8_t>(255 - decoded[i]);
    EXPECT_EQ(Line(whole), decoded) << "line " << y;
  }
  TIFFClose(tiff);
  EXPECT_EQ(whole.GetLine(), nullptr);
  whole.Close();

  struct Case {
    bool colours;
    int inversion;
    int channel;  // 0 cyan (a colour channel), 4 the alpha channel
    bool inverted;
  };
  const std::vector<Case> cases = {
      {false, 0, 0, false}, {false, 1, 0, false}, {true, 0, 0, false}, {true, 1, 0, true},
      {false, 0, 4, true},  {false, 1, 4, true},  {true, 0, 4, true},  {true, 1, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "colours " << c.colours << " flag " << c.inversion << " channel " << c.channel);
    const int map = Map({{first + c.channel, mSpot, c.inversion}, {first + 3, K(), 0}},
                        {{mSpot, 100, 0}, {K(), 100, 0}});
    ASSERT_FALSE(mapisint(mJob, map));
    TivaneLib::MappedPictureStream stream(*mJob, map, {mSpot, K(), C()}, c.colours);
    ASSERT_TRUE(stream.Skip(2));
    const std::vector<uint8_t> line = Line(stream);
    ASSERT_EQ(line.size(), 270u * 3);
    const uint8_t stored = StreamSample(c.channel, 2, 261);
    EXPECT_EQ(line[261 * 3], c.inverted ? 255 - stored : stored);
    EXPECT_EQ(line[261 * 3 + 1], StreamSample(3, 2, 261));
    EXPECT_EQ(line[261 * 3 + 2], 0) << "a separation without a channel";
  }
  EXPECT_EQ(Said("MAPPED PICTURE FILE CANNOT BE READ"), 0);
  // The contone file's record is no picture file.
  EXPECT_FALSE(TivaneLib::ExternalMappedPictureStream(*mJob, 1).IsOpen());
}

// A picture file replaced on disk by one of another size: the per-file
// stream does not open; the map stream gives the channels' floors, said
// once, and never reads past the new file's lines.
TEST_F(MapStreamsTest, ReplacedFileGivesTheFloorSaidOnce) {
  WriteStreamTiff(Path("swap.tif"), 6, 40, 0);
  ASSERT_GE(mapdattif(mJob, Ref("swap.tif")), 0);
  const int file = mapFindFile(mStore, Ref("swap.tif"));
  ASSERT_GE(file, 0);
  const int first = mStore->files[static_cast<size_t>(file)].firstElement;
  const int map = Map({{first, C(), 0}, {first + 1, M(), 0}}, {{C(), 100, 100}, {M(), 100, 0}});
  struct Case {
    const char* name;
    int rows, columns, extra;
  };
  const std::vector<Case> cases = {
      {"narrower", 6, 10, 0}, {"fewer rows", 2, 40, 0}, {"more channels", 6, 40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMessages.Clear();
    WriteStreamTiff(Path("swap.tif"), c.rows, c.columns, c.extra);
    TivaneLib::ExternalMappedPictureStream whole(*mJob, file);
    EXPECT_FALSE(whole.IsOpen());
    EXPECT_EQ(whole.GetLine(), nullptr);
    TivaneLib::MappedPictureStream stream(*mJob, map, {C(), M()}, true);
    int lines = 0;
    while (const uint8_t* line = stream.GetLine()) {
      EXPECT_EQ(line[0], 255) << "cyan's 100 % floor";
      EXPECT_EQ(line[79], 0) << "magenta's 0 % floor";
      ++lines;
    }
    EXPECT_EQ(lines, 6);
    EXPECT_EQ(Said("MAPPED PICTURE FILE HAS CHANGED"), 1);
  }
  std::remove(Path("swap.tif").c_str());
  mMessages.Clear();
  TivaneLib::MappedPictureStream stream(*mJob, map, {C(), M()}, true);
  EXPECT_NE(stream.GetLine(), nullptr);
  EXPECT_EQ(Said("MAPPED PICTURE FILE CANNOT BE READ"), 1);
}

// The gray analyses read the map through its streams: black as the gray
// plane, a separation defined as black, opacity only 0 and 255 or not.
TEST_F(MapStreamsTest, GrayAnalysesOfMaps) {
  const int bilevel = Channel(4, 30, [](int y, int x) { return (x + y) % 2 ? 255 : 0; });
  const int gray = Channel(4, 30, [](int y, int x) { return x == 3 && y == 2 ? 128 : 0; });
  const int zero = Channel(4, 30, [](int, int) { return 0; });
  const int inked = Channel(4, 30, [](int, int) { return 10; });
  struct Case {
    const char* name;
    std::vector<Binding> bindings;
    std::vector<std::vector<int>> paints;
    TivaneLib::MappedPicture::GrayType colours;
    TivaneLib::MappedPicture::GrayType opacity;
  };
  const std::vector<Case> cases = {
      {"black 0/255",
       {{bilevel, K(), 0}},
       {{K(), 100, 0}},
       TivaneLib::MappedPicture::Bilevel,
       TivaneLib::MappedPicture::Color},
      {"black with one 128",
       {{gray, K(), 0}},
       {{K(), 100, 0}},
       TivaneLib::MappedPicture::Gray,
       TivaneLib::MappedPicture::Color},
      {"cyan inked beside black",
       {{gray, K(), 0}, {inked, C(), 0}},
       {{K(), 100, 0}, {C(), 100, 0}},
       TivaneLib::MappedPicture::Color,
       TivaneLib::MappedPicture::Color},
      {"cyan empty beside black",
       {{gray, K(), 0}, {zero, C(), 0}},
       {{K(), 100, 0}, {C(), 100, 0}},
       TivaneLib::MappedPicture::Gray,
       TivaneLib::MappedPicture::Color},
      {"0/255 opacity",
       {{gray, K(), 0}, {bilevel, -1, 0}},
       {{K(), 100, 0, 100}},
       TivaneLib::MappedPicture::Gray,
       TivaneLib::MappedPicture::Bilevel},
      {"gray opacity",
       {{bilevel, K(), 0}, {gray, -1, 0}},
       {{K(), 100, 0, 60}},
       TivaneLib::MappedPicture::Bilevel,
       TivaneLib::MappedPicture::Gray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int map = Map(c.bindings, c.paints);
    const TivaneLib::MappedPicture picture(*mJob, map);
    int black = -7;
    EXPECT_EQ(picture.AnalizeGrayColors(&black, nullptr), c.colours);
    EXPECT_EQ(black, -7) << "the black process separation is no out value";
    EXPECT_EQ(picture.AnalizeUniformOpacityChannel(), c.opacity);
  }
}

}  // namespace

namespace {

// A CMYK TIFF of 2 rows of 256 columns: channel c of column x holds
// (x + 67 c) % 256, so that every byte value passes each channel.
void WriteEveryByteTiff(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 256);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
  std::vector<uint8_t> row(256 * 4);
  for (size_t i = 0; i < row.size(); ++i)
    row[i] = static_cast<uint8_t>((i / 4 + 67 * (i % 4)) % 256);
  for (uint32_t y = 0; y < 2; ++y) ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
  TIFFClose(tiff);
}

}  // namespace

// Every stored byte through every kind of channel (inverted or not, scaled,
// with a floor), external and made internal: the stream gives
// max(round(v x scale / 25600), floor) of v, the byte or its complement.
TEST_F(MapStreamsTest, EveryByteScaledInvertedAndFloored) {
  WriteEveryByteTiff(Path("bytes.tif"));
  ASSERT_GE(mapdattif(mJob, Ref("bytes.tif")), 0);
  const int file = mapFindFile(mStore, Ref("bytes.tif"));
  ASSERT_GE(file, 0);
  const int first = mStore->files[static_cast<size_t>(file)].firstElement;
  struct Channel {
    int slot;
    int inversion;
    int percent;  // colour, x 256 the scale
    int mix;      // mix percent, x 256 the floor's value
  };
  const std::vector<Channel> channels = {
      {C(), 1, 50, 0}, {M(), 0, 100, 40}, {Y(), 1, 30, 20}, {K(), 0, 100, 0}};
  const int external =
      Map({{first, C(), 1}, {first + 1, M(), 0}, {first + 2, Y(), 1}, {first + 3, K(), 0}},
          {{C(), 50, 0}, {M(), 100, 40}, {Y(), 30, 20}, {K(), 100, 0}});
  ASSERT_GE(external, 0);
  ASSERT_FALSE(mapisint(mJob, external));
  const int internal = mapintern(mJob, external, -1);
  ASSERT_GE(internal, 0);
  ASSERT_TRUE(mapisint(mJob, internal));
  for (const int map : {external, internal}) {
    SCOPED_TRACE(map == external ? "external" : "internal");
    TivaneLib::MappedPictureStream stream(*mJob, map, {C(), M(), Y(), K()}, true);
    ASSERT_TRUE(stream.Skip(1));
    const std::vector<uint8_t> line = Line(stream);
    ASSERT_EQ(line.size(), 256u * 4);
    for (size_t c = 0; c < channels.size(); ++c) {
      const Channel& ch = channels[c];
      for (unsigned x = 0; x < 256; ++x) {
        const unsigned stored = (x + 67 * c) % 256;
        const unsigned v = ch.inversion ? 255 - stored : stored;
        const unsigned scaled = std::min(255u, (v * ch.percent * 256 + 12800) / 25600);
        const unsigned floor = (ch.mix * 256 * 51 + 2560) / 5120;
        ASSERT_EQ(line[x * 4 + c], std::max(scaled, floor))
            << "channel " << c << ", byte " << stored;
      }
    }
  }
}
