// Mapped-picture channels: registering picture files (names, kinds, first
// bytes, matching sizes), maps made from TIFF files and the conversion of
// external channels into internal ones.
#include <kernel/contone/map_channels.h>

#include "contone_file_support.h"

#include <kernel/contone/map_access.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_values.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_edit_p.h"
#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/support/separated_tiff.h"

#include <appcore/localization.h>
#include <appcore/pixel_readers.h>
#include <kernel/contone/map_psd_queries.h>
#include <kernel/separation/separation_edit.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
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
  // The separation "Spot A" beside the process ones, and the map of a
  // CMYK-plus-one TIFF (cmyk.tif, 8 x 8 at 300 ppi): the spot's slot and the
  // map, each -1 when it could not be made.
  std::pair<int, int> SpotAndCmykMap() {
    const int spot = TivaneLib::AddSeparation(mJob, "Spot A", 0.0F, 10, 20, 30, 0);
    WriteChannelsTiff(Path("cmyk.tif"), PHOTOMETRIC_SEPARATED, 5, 1, 8, 8, 300.0);
    return {spot, mapdattif(mJob, Ref("cmyk.tif"))};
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

// The colour channels of a separated file are its inks, ink amounts the map
// takes as they come: the four of CMYK and every ink of a file of several
// inks (InkSet 2). Extra samples after them (a CMYK file's spot channel as
// image editors store it, alpha) are stored complemented.
TEST_F(MapChannelsTest, EveryInkOfASeparatedFileIsAColourChannel) {
  struct Case {
    const char* name;
    int samples;
    uint16_t inkSet;
    std::vector<std::string> inkNames;
    uint16_t extraSamples;
    uint16_t extraKind;
    int colourChannels;
    Map::ChannelType last;  // the last channel's kind
    uint16_t numberOfInks = 0;  // NumberOfInks of a file that names no ink
  };
  const std::vector<std::string> cmyk = {"Cyan", "Magenta", "Yellow", "Black"};
  std::vector<std::string> five = cmyk;
  five.push_back("Gold");
  const Case cases[] = {
      {"inkset1.tif", 4, INKSET_CMYK, cmyk, 0, 0, 4, Map::Process},
      {"inkset1-spot.tif", 5, INKSET_CMYK, five, 1, EXTRASAMPLE_UNSPECIFIED, 4, Map::Spot},
      {"inkset2-four.tif", 4, INKSET_MULTIINK, cmyk, 0, 0, 4, Map::Spot},
      {"inkset2-five.tif", 5, INKSET_MULTIINK, five, 0, 0, 5, Map::Spot},
      {"inkset2-alpha.tif", 6, INKSET_MULTIINK, five, 1, EXTRASAMPLE_UNASSALPHA, 5, Map::Alpha},
      // Unnamed, its inks are still inks, their samples ink amounts; only
      // an extra sample the file calls alpha is an alpha channel.
      {"inkset2-unnamed.tif", 4, INKSET_MULTIINK, {}, 0, 0, 4, Map::Spot},
      {"inkset2-unnamed6.tif", 6, INKSET_MULTIINK, {}, 0, 0, 6, Map::Spot},
      {"inkset2-one-named.tif", 6, INKSET_MULTIINK, {"Gold"}, 0, 0, 6, Map::Spot},
      {"inkset2-unnamed-alpha.tif", 6, INKSET_MULTIINK, {}, 1, EXTRASAMPLE_UNASSALPHA, 5,
       Map::Alpha, 5},
      {"inkset2-unnamed-extra.tif", 6, INKSET_MULTIINK, {}, 1, EXTRASAMPLE_UNSPECIFIED, 5,
       Map::Spot, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::SeparatedTiffLayout layout;
    layout.inkSet = c.inkSet;
    layout.inkNames = c.inkNames;
    layout.extraSamples = c.extraSamples;
    layout.extraKind = c.extraKind;
    layout.numberOfInks = c.numberOfInks;
    const std::vector<TestSupport::SamplePlane> planes(static_cast<size_t>(c.samples),
                                                       TestSupport::SamplePlane(64, 40));
    ASSERT_TRUE(TestSupport::WriteSeparatedTiff(Path(c.name), 8, 8, 300.0, planes, layout));
    const int first = mapAddChannelsIfNeeded(mJob, mStore, Ref(c.name), NoNames());
    ASSERT_GE(first, 2);
    const Map::File& record = mStore->files.back();
    EXPECT_EQ(record.channelCount, c.samples);
    EXPECT_EQ(record.colorChannelCount, c.colourChannels);
    EXPECT_EQ(E(first + c.samples - 1).channelType, c.last);
  }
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
  const auto [spot, map] = SpotAndCmykMap();
  ASSERT_GE(spot, 0);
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

// A Photoshop document of `extras` (names and display kinds) beside the
// four ink channels.
void WriteChannelsPsd(const std::string& path, const std::vector<RasterFixtureChannel>& extras) {
  const std::vector<uint8_t> bytes =
      RasterFixturePsd(6, 4, extras, static_cast<int>(extras.size()));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// The map's file channel mapping lists, per channel, the slots it paints in
// display order; a channel on two separations is listed twice, channels past
// the lists given are left out; the first picture file is that of the first
// slot with an external channel.
TEST_F(MapChannelsTest, FileChannelMappingAndFirstImageRef) {
  const auto [spot, map] = SpotAndCmykMap();
  ASSERT_GE(spot, 0);
  ASSERT_GE(map, 0);
  std::vector<int> mapping[kMapChannelMappingEntries];
  mapGetFileChannelMapping(mJob, map, mapping, kMapChannelMappingEntries);
  for (int process = 0; process < 4; ++process) {
    EXPECT_EQ(mapping[process], std::vector<int>{sepgetcmyk(mJob, process)}) << process;
  }
  EXPECT_TRUE(mapping[4].empty());
  const QorSys::filref* first = mapGetFirstImageRef(mJob, map);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, Ref("cmyk.tif"));

  // Cyan's channel also on the spot separation, the extra channel on black.
  const int cyan = mapelenum(mJob, map, sepgetcmyk(mJob, 0));
  const int extra = mStore->files.back().firstElement + 4;
  uint8_t colours[kMapSlotCount] = {};
  uint8_t zeros[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  mapdatbeg(mJob);
  mapdatdo(mJob, cyan, sepgetcmyk(mJob, 0), 0);
  mapdatdo(mJob, cyan, spot, 0);
  mapdatdo(mJob, extra, sepgetcmyk(mJob, 3), 0);
  for (int slot : {sepgetcmyk(mJob, 0), spot, sepgetcmyk(mJob, 3)}) colours[slot] = 100;
  const int twice = mapdatend(mJob, colours, zeros, zeros, parameters);
  ASSERT_GE(twice, 0);
  for (auto& list : mapping) list.clear();
  mapGetFileChannelMapping(mJob, twice, mapping, kMapChannelMappingEntries);
  EXPECT_EQ(mapping[0], (std::vector<int>{sepgetcmyk(mJob, 0), spot}));
  EXPECT_EQ(mapping[4], std::vector<int>{sepgetcmyk(mJob, 3)});
  std::vector<int> one[1];
  mapGetFileChannelMapping(mJob, twice, one, 1);
  EXPECT_EQ(one[0], mapping[0]) << "channel 4 left out";

  // Internal channels and unknown maps have no picture file.
  const int internal = mapintern(mJob, map, -1);
  ASSERT_GE(internal, 0);
  EXPECT_EQ(mapGetFirstImageRef(mJob, internal), nullptr);
  EXPECT_EQ(mapGetFirstImageRef(mJob, -1), nullptr);
  EXPECT_EQ(mapGetFirstImageRef(mJob, 9999), nullptr);
  for (auto& list : mapping) list.clear();
  mapGetFileChannelMapping(mJob, -1, mapping, kMapChannelMappingEntries);
  for (const auto& list : mapping) EXPECT_TRUE(list.empty());
}

// The default mapping: every channel on the separation of its own name, and
// no separation without a channel named like one; an internal map has no
// names to compare.
TEST_F(MapChannelsTest, DefaultMappingComparesChannelAndSeparationNames) {
  const int varnish = TivaneLib::AddSeparation(mJob, "Varnish", 0.0F, 10, 20, 30, 0);
  ASSERT_GE(varnish, 0);
  WriteChannelsPsd(Path("layers.psd"), {{"Varnish", 2}});
  std::vector<std::string> names;
  int format = -1;
  const int first = mapAddChannelsIfNeeded(mJob, mStore, Ref("layers.psd"), NoNames());
  ASSERT_GE(first, 2);
  ASSERT_TRUE(mapGetChannelNames(mJob, static_cast<int>(mStore->files.size()) - 1, &format, names));
  EXPECT_EQ(format, 4);
  EXPECT_EQ(names, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Varnish"}));

  struct MappingCase {
    const char* name;
    std::vector<std::pair<int, int>> channelOnSlot;  // file channel, slot
    bool expected;
  };
  const int c = sepgetcmyk(mJob, 0);
  const int m = sepgetcmyk(mJob, 1);
  const int y = sepgetcmyk(mJob, 2);
  const int k = sepgetcmyk(mJob, 3);
  const MappingCase cases[] = {
      {"each on its own", {{0, c}, {1, m}, {2, y}, {3, k}, {4, varnish}}, true},
      {"process only, varnish without its channel", {{0, c}, {1, m}, {2, y}, {3, k}}, false},
      {"cyan and magenta swapped", {{1, c}, {0, m}, {2, y}, {3, k}, {4, varnish}}, false},
      {"varnish channel on black", {{0, c}, {1, m}, {2, y}, {4, k}}, false},
  };
  for (const MappingCase& t : cases) {
    SCOPED_TRACE(t.name);
    uint8_t colours[kMapSlotCount] = {};
    uint8_t zeros[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    mapdatbeg(mJob);
    for (const auto& [channel, slot] : t.channelOnSlot) {
      mapdatdo(mJob, first + channel, slot, 0);
      colours[slot] = 100;
    }
    const int map = mapdatend(mJob, colours, zeros, zeros, parameters);
    ASSERT_GE(map, 0);
    EXPECT_EQ(mapHasDefaultMapping(mJob, map), t.expected);
    if (t.expected) {
      EXPECT_FALSE(mapHasDefaultMapping(mJob, mapintern(mJob, map, -1)));
    }
  }
  EXPECT_FALSE(mapHasDefaultMapping(mJob, -1));
}

// A transparent background counts only in a layered image: the background
// channel of a Photoshop document is found and its kind reported, the same
// kind of channel in a TIFF file is not.
TEST_F(MapChannelsTest, TransparentBackgroundOnlyOfLayeredImages) {
  WriteChannelsPsd(Path("background.psd"), {{"Backdrop", 4}});
  const int psd = mapdattif(mJob, Ref("background.psd"));
  ASSERT_GE(psd, 0);
  int type = -1;
  EXPECT_TRUE(mapHasSinglePSDWithTB(mJob, psd, &type));
  EXPECT_EQ(type, Map::TransparentBackground);
  EXPECT_TRUE(mapHasSinglePSDWithTB(mJob, psd, nullptr));

  WriteChannelsTiff(Path("background.tif"), PHOTOMETRIC_SEPARATED, 5, 1, 8, 8, 300.0);
  const int tiff = mapdattif(mJob, Ref("background.tif"));
  ASSERT_GE(tiff, 0);
  mStore->elements[static_cast<size_t>(mStore->files.back().firstElement + 4)].channelType =
      Map::TransparentBackground;
  type = -1;
  EXPECT_FALSE(mapHasSinglePSDWithTB(mJob, tiff, &type));
  EXPECT_EQ(type, -1);

  // The picture types of the channels' files; none for an internal channel.
  const int tiffChannel = mapelenum(mJob, tiff, sepgetcmyk(mJob, 0));
  EXPECT_EQ(TivaneLib::MapGetPictureType(mJob, mapelenum(mJob, psd, sepgetcmyk(mJob, 0))), 8);
  EXPECT_EQ(TivaneLib::MapGetPictureType(mJob, tiffChannel), 2);
  const int internal = mapintern(mJob, tiff, -1);
  EXPECT_EQ(TivaneLib::MapGetPictureType(mJob, mapelenum(mJob, internal, sepgetcmyk(mJob, 0))), 0);
  EXPECT_EQ(TivaneLib::MapGetPictureType(mJob, -1), 0);
}

// The image of a mapped paint: the size of its channel list, per display
// position the channel and its inversion, and the opacity channel. An
// internal map's channels are gathered across its tiles (checked against the
// tiles themselves); an external map's channel is read from its file; the
// opacity channel of an external map is not given.
TEST_F(MapChannelsTest, MappedImageGathersChannelsIntoNewBuffers) {
  constexpr int kRows = 20;
  constexpr int kColumns = 300;  // two tiles across
  WriteChannelsTiff(Path("wide.tif"), PHOTOMETRIC_SEPARATED, 5, 1, kRows, kColumns, 300.0);
  const int external = mapdattif(mJob, Ref("wide.tif"));
  ASSERT_GE(external, 0);
  ASSERT_FALSE(mapisint(mJob, external));
  // With the extra channel as inverted opacity the map is made internal.
  const int internal = mapdattifopa(mJob, Ref("wide.tif"), -1, -1, 0, 100);
  ASSERT_GE(internal, 0);
  ASSERT_TRUE(mapisint(mJob, internal));
  const int cyanPosition = [&] {
    for (int position = 0; position < kMapSlotCount; ++position) {
      if (sepsoruse(mJob, position, false) == sepgetcmyk(mJob, 0)) return position;
    }
    return -1;
  }();
  ASSERT_GE(cyanPosition, 0);

  const QorMappedImage image(mJob, static_cast<uint16_t>(internal));
  EXPECT_EQ(image.GetWidth(), kColumns);
  EXPECT_EQ(image.GetHeight(), kRows);
  EXPECT_TRUE(image.HasOpacityChannel());
  EXPECT_TRUE(image.IsOpacityChannelInverted()) << "inverted opacity asked for";
  EXPECT_TRUE(image.HasChannel(cyanPosition));
  EXPECT_FALSE(image.IsChannelInverted(cyanPosition));
  for (const bool opacity : {false, true}) {
    SCOPED_TRACE(opacity ? "opacity" : "cyan");
    uint8_t* pixels = opacity ? image.GetOpacityChannel() : image.GetChannel(cyanPosition);
    ASSERT_NE(pixels, nullptr);
    const int element = mapelenum(mJob, internal, opacity ? -1 : sepgetcmyk(mJob, 0));
    for (int tile = 0; tile < 2; ++tile) {
      const unsigned char* stored = Pixels(mStore, element, tile);
      ASSERT_NE(stored, nullptr);
      for (const int y : {0, 7, kRows - 1}) {
        for (const int x : {0, 1, 43, 255}) {
          const int column = tile * 256 + x;
          if (column >= kColumns) continue;
          EXPECT_EQ(pixels[y * kColumns + column], stored[y * 256 + x]) << column << "," << y;
        }
      }
    }
    // The file's samples: ink for cyan, the extra channel complemented.
    for (const int column : {0, 1, 255, 256, kColumns - 1}) {
      const int sample = ((column * 5 + (opacity ? 4 : 0)) * 3 + 7) % 256;
      EXPECT_EQ(pixels[7 * kColumns + column], opacity ? 255 - sample : sample) << column;
    }
    std::free(pixels);
  }

  // Over the picture file: the same pixels as the internal copy, no opacity
  // buffer.
  const QorMappedImage file(mJob, static_cast<uint16_t>(external));
  EXPECT_EQ(file.GetWidth(), kColumns);
  uint8_t* cyan = file.GetChannel(cyanPosition);
  uint8_t* copied = image.GetChannel(cyanPosition);
  ASSERT_NE(cyan, nullptr);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(std::memcmp(cyan, copied, size_t{kRows} * kColumns), 0);
  std::free(cyan);
  std::free(copied);
  EXPECT_EQ(file.GetOpacityChannel(), nullptr);
  EXPECT_EQ(file.GetChannel(kMapSlotCount), nullptr);
  EXPECT_EQ(QorMappedImage(mJob, 9999).GetWidth(), 0);
}

}  // namespace
