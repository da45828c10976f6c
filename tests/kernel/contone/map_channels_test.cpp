// Mapped-picture channels: registering picture files (names, kinds, first
// bytes, matching sizes), maps made from TIFF files and the conversion of
// external channels into internal ones.
#include <kernel/contone/map_channels.h>

#include "contone_file_support.h"

#include <kernel/contone/map_access.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_edit_p.h"

#include <appcore/localization.h>
#include <appcore/pixel_readers.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

namespace {

// An 8-bit TIFF of `samples` channels (`extra` of them extra samples) at
// `ppi`; "wb" writes it big-endian ("MM").
void WriteChannelsTiff(const std::string& path, int photometric, int samples, int extra, int rows,
                       int columns, double ppi, bool bigEndian = false) {
  TIFF* tiff = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (extra > 0) {
    std::vector<uint16_t> kinds(static_cast<size_t>(extra), EXTRASAMPLE_UNASSALPHA);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, extra, kinds.data());
  }
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, ppi);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ppi);
  std::vector<unsigned char> row(static_cast<size_t>(columns) * samples);
  for (int y = 0; y < rows; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * 3 + y);
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
  }
  TIFFClose(tiff);
}

class MapChannelsTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    sepnewcmyk(mJob, -1, true);
  }
  std::string Localised(const char* key) { return TivaneCore::GetLocalizedUTF8String(key); }
  const Map::Element& E(int element) const { return mStore->elements[static_cast<size_t>(element)]; }
  std::vector<std::string> NoNames() const { return {}; }
  // A map with `element` on the black separation.
  int BuildInternal(int element) {
    uint8_t colors[kMapSlotCount] = {};
    uint8_t zeros[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    colors[sepgetcmyk(mJob, 3)] = 100;
    mapdatbeg(mJob);
    mapdatdo(mJob, element, sepgetcmyk(mJob, 3), 0);
    return mapdatend(mJob, colors, zeros, zeros, parameters);
  }
};

TEST_F(MapChannelsTest, DisplayKindsGiveChannelKinds) {
  const std::vector<std::pair<int, Map::ChannelType>> cases = {
      {0, Map::Alpha},   {1, Map::Alpha},   {5, Map::Alpha},
      {2, Map::Spot},    {4, Map::TransparentBackground}, {6, Map::TransparentBackground2},
      {3, Map::Process}, {7, Map::Process},
  };
  for (const auto& [kind, expected] : cases) {
    TivaneCore::PixelChannelDisplay display;
    display.kind = kind;
    EXPECT_EQ(mapChannelTypeOfDisplay(&display), expected) << "display kind " << kind;
  }
  EXPECT_EQ(mapChannelTypeOfDisplay(nullptr), Map::Spot);
}

TEST_F(MapChannelsTest, RegisteringAGreyFileOnceNamesItsChannel) {
  WriteChannelsTiff(Path("grey.tif"), PHOTOMETRIC_MINISBLACK, 1, 0, 20, 30, 300.0);
  const size_t files = mStore->files.size();
  const int first = mapAddChannelsIfNeeded(mJob, mStore, Ref("grey.tif"), NoNames());
  ASSERT_GE(first, 2);
  ASSERT_EQ(mStore->files.size(), files + 1);
  const Map::File& record = mStore->files.back();
  EXPECT_EQ(record.channelCount, 1);
  EXPECT_EQ(record.channelCountRead, 1);
  EXPECT_EQ(record.colorChannelCount, 0);
  EXPECT_EQ(record.firstElement, first);
  EXPECT_EQ(E(first).name, Localised("MAPPIC/GRAY") + ".grey.tif");
  EXPECT_EQ(E(first).rows, 20);
  EXPECT_EQ(E(first).columns, 30);
  EXPECT_EQ(E(first).channelType, Map::Process);
  EXPECT_EQ(mapFindFile(mStore, Ref("grey.tif")), static_cast<int>(files));

  // Twice: the first element again and no new record.
  EXPECT_EQ(mapAddChannelsIfNeeded(mJob, mStore, Ref("grey.tif"), NoNames()), first);
  EXPECT_EQ(mStore->files.size(), files + 1);

  // A file that cannot be opened says so.
  EXPECT_EQ(mapAddChannelsIfNeeded(mJob, mStore, Ref("missing.tif"), NoNames()), -1);
  EXPECT_TRUE(Said(Localised("MAPPIC/CANNOT READ TIFF")));
}

TEST_F(MapChannelsTest, ExtraChannelsTakeGivenNamesOrTheirNumber) {
  WriteChannelsTiff(Path("cmyka.tif"), PHOTOMETRIC_SEPARATED, 6, 2, 8, 8, 300.0);
  const int first = mapAddChannelsIfNeeded(mJob, mStore, Ref("cmyka.tif"), {"Varnish", ""});
  ASSERT_GE(first, 2);
  EXPECT_EQ(mStore->files.back().colorChannelCount, 4);
  EXPECT_EQ(E(first).name, Localised("MAPPIC/CYAN") + ".cmyka.tif");
  EXPECT_EQ(E(first + 3).name, Localised("MAPPIC/BLACK") + ".cmyka.tif");
  EXPECT_EQ(E(first + 4).name, "Varnish.cmyka.tif");
  EXPECT_EQ(E(first + 5).name, Localised("MAPPIC/CHANNEL") + "6.cmyka.tif");
  EXPECT_TRUE(mapElenumIsExtraChannel(mJob, first + 4));
  EXPECT_FALSE(mapElenumIsExtraChannel(mJob, first + 3));
  EXPECT_EQ(mapElenumGetCMYKIndex(mJob, first + 2), 2);
  EXPECT_EQ(mapElenumGetCMYKIndex(mJob, first + 4), -1);
  EXPECT_EQ(mapGetFirstFileChannel(mJob, first + 5), first);
}

TEST_F(MapChannelsTest, AddingAFileChecksItsFirstBytes) {
  WriteChannelsTiff(Path("little.tif"), PHOTOMETRIC_MINISBLACK, 1, 0, 4, 4, 300.0, false);
  WriteChannelsTiff(Path("big.tif"), PHOTOMETRIC_MINISBLACK, 1, 0, 4, 4, 300.0, true);
  WriteAll(Path("ps.eps"), {'%', '!', 'P', 'S', '-', 'A', 'd', 'o', 'b', 'e', '\n'});
  WriteAll(Path("jpeg.jpg"), {0xFF, 0xD8, 0xFF, 0x00, 0x01});
  WriteAll(Path("layers.psd"), {'8', 'B', 'P', 'S', 0});
  WriteAll(Path("other.bin"), {'A', 'B', 'C'});
  struct FirstBytesCase {
    const char* name;
    bool registered;
    bool typeRefused;
  };
  const std::vector<FirstBytesCase> cases = {
      {"little.tif", true, false}, {"big.tif", true, false},
      // Accepted by their first bytes, but no reader takes these few bytes.
      {"jpeg.jpg", false, false}, {"layers.psd", false, false},
      {"ps.eps", false, true},     {"other.bin", false, true},
  };
  const std::string refused = Localised("THIS PICTURE TYPE IS NOT SUPPORTED");
  for (const FirstBytesCase& c : cases) {
    mMessages.Clear();
    const int first = mapAddFile(mJob, 0, Ref(c.name));
    EXPECT_EQ(first > 0, c.registered) << c.name;
    EXPECT_EQ(Said(refused), c.typeRefused) << c.name;
  }
}

TEST_F(MapChannelsTest, AddingAFileMatchesSizeResolutionAndChannels) {
  WriteChannelsTiff(Path("a.tif"), PHOTOMETRIC_MINISBLACK, 1, 0, 16, 16, 300.0);
  WriteChannelsTiff(Path("b.tif"), PHOTOMETRIC_MINISBLACK, 1, 0, 16, 16, 300.0);
  WriteChannelsTiff(Path("c.tif"), PHOTOMETRIC_MINISBLACK, 1, 0, 16, 17, 300.0);
  WriteChannelsTiff(Path("d.tif"), PHOTOMETRIC_MINISBLACK, 2, 1, 16, 16, 300.0);
  const int a = mapAddFile(mJob, 0, Ref("a.tif"));
  ASSERT_GT(a, 0);
  // 600/2 is 300/1.
  Map::Element& match = mStore->elements[static_cast<size_t>(a)];
  const int numerator = match.resolutionNumerator;
  match.resolutionNumerator = numerator * 2;
  match.resolutionDenominator *= 2;
  EXPECT_GT(mapAddFile(mJob, a, Ref("b.tif")), 0);

  mMessages.Clear();
  EXPECT_EQ(mapAddFile(mJob, a, Ref("c.tif")), 0);
  EXPECT_TRUE(Said(Localised("MAPPIC/RESOLUTION-SIZE DO NOT MATCH OTHER CHANNELS")));
  mMessages.Clear();
  EXPECT_EQ(mapAddFile(mJob, a, Ref("d.tif")), 0);
  EXPECT_TRUE(Said(Localised("MAPPIC/QORLINK: NUMBER OF CHANNELS DO NOT MATCH")));
}

TEST_F(MapChannelsTest, CmykTiffMapsOntoTheProcessSeparations) {
  const int spot = TivaneLib::AddSeparation(mJob, "Spot A", 0.0F, 10, 20, 30, 0);
  ASSERT_GE(spot, 0);
  WriteChannelsTiff(Path("cmyk.tif"), PHOTOMETRIC_SEPARATED, 5, 1, 8, 8, 300.0);
  const int map = mapdattif(mJob, Ref("cmyk.tif"));
  ASSERT_GE(map, 0);
  const int first = mStore->files.back().firstElement;
  const uint8_t* colours = colsep(mJob, static_cast<uint16_t>(mapcol(mJob, map)));
  ASSERT_NE(colours, nullptr);
  for (int process = 0; process < 4; ++process) {
    const int slot = sepgetcmyk(mJob, process);
    EXPECT_EQ(colours[slot], 100) << process;
    EXPECT_EQ(mapelenum(mJob, map, slot), first + process);
  }
  EXPECT_EQ(colours[spot], 0) << "the rest is knocked out";
  EXPECT_EQ(mapelenum(mJob, map, spot), -1);
  EXPECT_FALSE(maphasopa(mJob, map));
  EXPECT_FALSE(mapisint(mJob, map));
  EXPECT_EQ(mapinterpret(mJob, map), 5);
  EXPECT_EQ(mapGetChannelCount(mJob, map), 5);

  // With the opacity from the fifth channel the map is made internal.
  const int withOpacity = mapdattifopa(mJob, Ref("cmyk.tif"), 1, -1, 0, 100);
  ASSERT_GE(withOpacity, 0);
  EXPECT_TRUE(maphasopa(mJob, withOpacity));
  EXPECT_TRUE(mapisint(mJob, withOpacity));
}

TEST_F(MapChannelsTest, InternalCopyIsMadeOncePerMap) {
  WriteChannelsTiff(Path("grey.tif"), PHOTOMETRIC_MINISBLACK, 1, 0, 8, 8, 300.0);
  const int map = mapdattif(mJob, Ref("grey.tif"));
  ASSERT_GE(map, 0);
  const size_t elements = mStore->elements.size();
  const int internal = mapintern(mJob, map, -1);
  ASSERT_GE(internal, 0);
  EXPECT_NE(internal, map);
  EXPECT_TRUE(mapisint(mJob, internal));
  EXPECT_EQ(mStore->elements.size(), elements + 1);
  EXPECT_EQ(mapintern(mJob, map, -1), internal);
  EXPECT_EQ(mStore->elements.size(), elements + 1) << "one copy";
  EXPECT_EQ(mapcol(mJob, internal), mapcol(mJob, map));
}

TEST_F(MapChannelsTest, InternalChannelsAreNumberedAndNamed) {
  const int full = mapcreele(mJob, 10, 10, 300, 1, "Varnish", true);
  ASSERT_GE(full, 2);
  EXPECT_TRUE(E(full).isict());
  EXPECT_EQ(E(full).name, std::to_string(E(full).channel + 1) + ".Varnish");
  EXPECT_EQ(E(full).current[0].gettilind(0).gettilind(), 2);
  const int map = BuildInternal(full);
  EXPECT_EQ(mapaddele(mJob, map, 0), 1);
  EXPECT_EQ(E(static_cast<int>(mStore->elements.size()) - 1).name,
            std::to_string(E(full).channel + 2));
  EXPECT_EQ(mapaddele(mJob, -1, 0), 0);
}

}  // namespace
