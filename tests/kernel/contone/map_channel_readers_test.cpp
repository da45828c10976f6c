// The channel readers a host prints mapped pictures with, and the picture
// queries of a map: over pictures made by ImageMagick, checked against
// libtiff's own reading of the TIFF.
#include <kernel/contone/map_channel_readers.h>

#include "contone_file_support.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <sysio/file_error.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kReaderSizesMessage = "Sizes do not match: probably file overwritten";

// Runs a public tool; false when it fails.
bool RunReaderTool(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A CMYK TIFF of varied pixels made by ImageMagick, LZW-compressed.
bool MakeReaderCmykTiff(const std::string& path, int columns, int rows, int seed) {
  return RunReaderTool("convert -seed " + std::to_string(seed) + " -size " +
                       std::to_string(columns) + "x" + std::to_string(rows) +
                       " plasma:red-blue -colorspace CMYK -depth 8 -compress LZW " + path);
}

// Every row of an 8-bit contiguous CMYK TIFF as libtiff reads it: rows of
// columns x 4 samples (255 full ink).
std::vector<std::vector<uint8_t>> ReaderTiffSamples(const std::string& path, int* columns) {
  std::vector<std::vector<uint8_t>> rows;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return rows;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 0;
  uint16_t bits = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (samples == 4 && bits == 8 && planar == PLANARCONFIG_CONTIG) {
    *columns = static_cast<int>(width);
    for (uint32_t y = 0; y < height; ++y) {
      std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
      if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) break;
      rows.push_back(row);
    }
  }
  TIFFClose(tiff);
  return rows;
}

// Writes the OPI ImageID tag (32781) into a TIFF with libtiff, which needs
// to be told the tag's form (neither libtiff's tools nor exiftool write it).
bool SetReaderImageId(const std::string& path, const std::string& id) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r+");
  if (!tiff) return false;
  static const TIFFFieldInfo kField[] = {
      {TIFFTAG_OPIIMAGEID, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("ImageID")}};
  const bool set = TIFFMergeFieldInfo(tiff, kField, 1) == 0 &&
                   TIFFSetField(tiff, TIFFTAG_OPIIMAGEID, id.c_str()) == 1 &&
                   TIFFRewriteDirectory(tiff) == 1;
  TIFFClose(tiff);
  return set;
}

int ReaderTiffCompression(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return 0;
  uint16_t compression = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFClose(tiff);
  return compression;
}

class MapChannelReadersTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    sepnewcmyk(mJob, -1, true);
    for (int c = 0; c < 4; ++c) mProcess[c] = sepgetcmyk(mJob, c);
  }
  void TearDown() override {
    while (MapChannelReadersTop()) mappsexi(mJob, false);
    ContoneJobTest::TearDown();
  }
  const Map::List* ListOf(int map) const {
    if (map < 0 || static_cast<size_t>(map) >= mStore->maps.size()) return nullptr;
    return &mStore->lists[static_cast<size_t>(mStore->maps[static_cast<size_t>(map)].list)];
  }
  // A map of the elements `elements[c]` on process separation c (-1: none).
  int MapOfElements(const std::vector<int>& elements) {
    uint8_t colors[kMapSlotCount] = {};
    uint8_t zeros[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    mapdatbeg(mJob);
    for (size_t c = 0; c < elements.size(); ++c) {
      if (elements[c] < 0) continue;
      mapdatdo(mJob, elements[c], mProcess[c], 0);
      colors[mProcess[c]] = 100;
    }
    return mapdatend(mJob, colors, zeros, zeros, parameters);
  }
  // The first element of a picture file's channels, registering it.
  int FirstElement(const std::string& name) {
    return mapAddChannelsIfNeeded(mJob, mStore, Ref(name), {});
  }

  int mProcess[4] = {};
};

// The readers of a mapped CMYK TIFF deliver, for each process separation,
// exactly the TIFF's samples of that ink (as 255 - ink); once the TIFF is
// replaced by one of another size they refuse it with the size message.
TEST_F(MapChannelReadersTest, ReadersDeliverTheTiffsInksAndRefuseAReplacedFile) {
  const std::string path = Path("picture.tif");
  ASSERT_TRUE(MakeReaderCmykTiff(path, 37, 23, 5));
  ASSERT_TRUE(SetReaderImageId(path, "Job 12 / Bild 3"));
  int columns = 0;
  const std::vector<std::vector<uint8_t>> samples = ReaderTiffSamples(path, &columns);
  ASSERT_EQ(samples.size(), 23u) << "ImageMagick wrote no 8-bit contiguous CMYK TIFF";
  ASSERT_EQ(columns, 37);
  const int map = mapdattif(mJob, Ref("picture.tif"));
  ASSERT_GE(map, 0);

  mappsini();
  bool oneFile = false;
  std::string firstPath;
  int count = 0;
  int last = -2;
  QorSys::filerrrec error;
  std::string imageId = "stale";
  ASSERT_EQ(mapdatarrini(mJob, ListOf(map), 0, kMapSlotCount, &oneFile, &firstPath, &count, &last,
                         &error, &imageId),
            0);
  EXPECT_TRUE(oneFile);
  EXPECT_EQ(firstPath, Ref("picture.tif").getFullPathAsUtf8());
  EXPECT_EQ(count, 4);
  EXPECT_EQ(last, mProcess[3]);
  EXPECT_EQ(imageId, "Job 12 / Bild 3") << "the TIFF's ImageID tag, all channels of one file";
  MapChannelReaders* readers = MapChannelReadersTop();
  ASSERT_NE(readers, nullptr);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    const bool process =
        slot == mProcess[0] || slot == mProcess[1] || slot == mProcess[2] || slot == mProcess[3];
    EXPECT_EQ((*readers)[static_cast<size_t>(slot)].reader != nullptr, process) << "slot " << slot;
  }
  for (size_t y = 0; y < samples.size(); ++y) {
    for (int c = 0; c < 4; ++c) {
      const uint8_t* row = MapChannelReaderRow(mProcess[c]);
      ASSERT_NE(row, nullptr) << "row " << y << " ink " << c;
      int differ = 0;
      for (int x = 0; x < columns; ++x) {
        differ += row[x] != 255 - samples[y][static_cast<size_t>(x) * 4 + static_cast<size_t>(c)];
      }
      EXPECT_EQ(differ, 0) << "row " << y << " ink " << c;
    }
  }
  EXPECT_EQ(MapChannelReaderRow(mProcess[0]), nullptr) << "a row past the last";
  mappsexi(mJob, false);
  EXPECT_EQ(MapChannelReadersTop(), nullptr);
  EXPECT_FALSE(Said(kReaderSizesMessage));

  // The same file name, now a picture of another size.
  ASSERT_TRUE(MakeReaderCmykTiff(path, 20, 23, 6));
  mappsini();
  EXPECT_EQ(mapdatarrini(mJob, ListOf(map), 0, kMapSlotCount, &oneFile, &firstPath, &count, &last,
                         &error, &imageId),
            1);
  ASSERT_TRUE(Said(kReaderSizesMessage));
  EXPECT_EQ(mMessages.Records().back().severity, QorGen::kSeverityError);
  EXPECT_EQ(MapChannelReaderRow(mProcess[0]), nullptr) << "the refused reader is ended";
  mappsexi(mJob, false);

  // Of the same size but grey: the channels past the first are gone.
  ASSERT_TRUE(
      RunReaderTool("convert -size 37x23 gradient:white-black -colorspace Gray -depth 8 " + path));
  mMessages.Clear();
  mappsini();
  EXPECT_EQ(mapdatarrini(mJob, ListOf(map), 0, kMapSlotCount, &oneFile, &firstPath, &count, &last,
                         &error, &imageId),
            1);
  EXPECT_FALSE(Said(kReaderSizesMessage));
}

// A separation printed from an extra channel of a TIFF gets the channel's
// name as the file gives it; a channel off its position is no longer the
// file in order.
TEST_F(MapChannelReadersTest, AnExtraChannelTakesItsNameFromTheFile) {
  const std::string path = Path("inks.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  const char names[] = "Cyan\0Magenta\0Yellow\0Black\0Gold Foil\0";
  const uint16_t extra[] = {EXTRASAMPLE_UNSPECIFIED};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 9);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 5);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_INKNAMES, static_cast<int>(sizeof names - 1), names);
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<uint8_t> row(9 * 5, 0);
  for (uint32_t y = 0; y < 4; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 5 + y);
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
  }
  TIFFClose(tiff);
  const int first = FirstElement("inks.tif");
  ASSERT_GE(first, 0);
  const int map = MapOfElements({first, first + 1, first + 2, first + 4});
  ASSERT_GE(map, 0);

  mappsini();
  bool oneFile = true;
  std::string imageId = "stale";
  ASSERT_EQ(mapdatarrini(mJob, ListOf(map), 0, kMapSlotCount, &oneFile, nullptr, nullptr, nullptr,
                         nullptr, &imageId),
            0);
  EXPECT_FALSE(oneFile);
  const MapChannelReaders& readers = *MapChannelReadersTop();
  EXPECT_EQ(readers[static_cast<size_t>(mProcess[3])].channelName, "Gold Foil");
  EXPECT_EQ(readers[static_cast<size_t>(mProcess[0])].channelName, "") << "a process channel";
  EXPECT_NE(MapChannelReaderRow(mProcess[3]), nullptr);
  EXPECT_EQ(readers[static_cast<size_t>(mProcess[3])].row.size(), 9u);
}

// Which positions are read, and when the channels count as one file in
// order: the range of display positions, channels out of their positions
// and channels of two files.
TEST_F(MapChannelReadersTest, RangesAndFilesSetTheOneFileFlag) {
  ASSERT_TRUE(MakeReaderCmykTiff(Path("a.tif"), 16, 12, 1));
  ASSERT_TRUE(MakeReaderCmykTiff(Path("b.tif"), 16, 12, 2));
  const int a = FirstElement("a.tif");
  const int b = FirstElement("b.tif");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const int inOrder = MapOfElements({a, a + 1, a + 2, a + 3});
  const int swapped = MapOfElements({a + 1, a, a + 2, a + 3});
  // Cyan and magenta from a.tif, yellow and black from b.tif.
  const int mixed = MapOfElements({a, a + 1, b + 2, b + 3});
  ASSERT_GE(inOrder, 0);
  ASSERT_GE(swapped, 0);
  ASSERT_GE(mixed, 0);
  ASSERT_EQ(sepsoruse(mJob, 0, false), mProcess[0]) << "the process inks lead the display order";

  struct Case {
    const char* what;
    int map;
    int first;
    int end;
    bool oneFile;
    int count;
    int last;
    std::vector<int> read;  // process inks given a reader
  };
  const std::vector<Case> cases = {
      {"all in order", inOrder, 0, 4, true, 4, mProcess[3], {0, 1, 2, 3}},
      {"magenta and yellow", inOrder, 1, 3, true, 2, mProcess[2], {1, 2}},
      {"one position out of order", swapped, 0, 1, true, 1, mProcess[0], {0}},
      {"channels swapped", swapped, 0, 4, false, 4, mProcess[3], {0, 1, 2, 3}},
      {"two files", mixed, 0, 4, false, 4, mProcess[3], {0, 1, 2, 3}},
      {"beyond the separations", inOrder, 10, 64, true, 0, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mappsini();
    bool oneFile = !c.oneFile;
    int count = -1;
    int last = -2;
    std::string path;
    EXPECT_EQ(mapdatarrini(mJob, ListOf(c.map), c.first, c.end, &oneFile, &path, &count, &last,
                           nullptr, nullptr),
              0);
    EXPECT_EQ(oneFile, c.oneFile);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(path, c.count > 0 ? Ref("a.tif").getFullPathAsUtf8() : "");
    for (int ink = 0; ink < 4; ++ink) {
      const bool wanted = std::find(c.read.begin(), c.read.end(), ink) != c.read.end();
      EXPECT_EQ(MapChannelReaderRow(mProcess[ink]) != nullptr, wanted) << "ink " << ink;
    }
    mappsexi(mJob, false);
  }
  EXPECT_FALSE(Said(kReaderSizesMessage));
}

// The reader arrays nest: the inner print's readers go with it and the
// outer one's stay; without an array, or without a list, nothing opens.
// A file gone since it was mapped leaves its separations without a reader
// and says why in the error record.
TEST_F(MapChannelReadersTest, ArraysNestAndAMissingFileLeavesItsSeparationsUnread) {
  ASSERT_TRUE(MakeReaderCmykTiff(Path("a.tif"), 16, 12, 1));
  ASSERT_TRUE(MakeReaderCmykTiff(Path("gone.tif"), 16, 12, 2));
  const int a = mapdattif(mJob, Ref("a.tif"));
  const int gone = mapdattif(mJob, Ref("gone.tif"));
  ASSERT_GE(a, 0);
  ASSERT_GE(gone, 0);

  EXPECT_EQ(mapdatarrini(mJob, ListOf(a), 0, kMapSlotCount, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
            1)
      << "no array";
  mappsini();
  EXPECT_EQ(mapdatarrini(mJob, nullptr, 0, kMapSlotCount, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
            1)
      << "no list";
  ASSERT_EQ(mapdatarrini(mJob, ListOf(a), 0, kMapSlotCount, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
            0);
  MapChannelReaders* outer = MapChannelReadersTop();
  ASSERT_NE(MapChannelReaderRow(mProcess[1]), nullptr);

  std::filesystem::remove(Path("gone.tif"));
  mappsini();
  ASSERT_NE(MapChannelReadersTop(), outer);
  QorSys::filerrrec error;
  int count = 0;
  EXPECT_EQ(mapdatarrini(mJob, ListOf(gone), 0, kMapSlotCount, nullptr, nullptr, &count, nullptr,
                         &error, nullptr),
            0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(error.code, QorSys::kFilErrNotFound);
  for (int ink = 0; ink < 4; ++ink) EXPECT_EQ(MapChannelReaderRow(mProcess[ink]), nullptr);
  mappsexi(mJob, true);

  // The outer array reads on from its second row.
  ASSERT_EQ(MapChannelReadersTop(), outer);
  int columns = 0;
  const std::vector<std::vector<uint8_t>> samples = ReaderTiffSamples(Path("a.tif"), &columns);
  ASSERT_EQ(samples.size(), 12u);
  const uint8_t* row = MapChannelReaderRow(mProcess[1]);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[3], 255 - samples[1][3 * 4 + 1]);
  mappsexi(mJob, false);
  EXPECT_EQ(MapChannelReadersTop(), nullptr);
  mappsexi(mJob, false);  // an empty stack stays empty
}

// The picture queries of a TIFF map, a JPEG map and an internal map.
TEST_F(MapChannelReadersTest, PictureQueriesTellTheMapsFile) {
  ASSERT_TRUE(MakeReaderCmykTiff(Path("picture.tif"), 16, 12, 3));
  // The identifier an OPI server gives its low-resolution picture; the map's
  // image id is read from it.
  ASSERT_TRUE(SetReaderImageId(Path("picture.tif"), "Läufer 4711"));
  ASSERT_TRUE(
      RunReaderTool("convert -size 16x12 gradient:white-black -colorspace Gray -quality 90 " +
                    Path("picture.jpg")));
  const int before = TivaneLib::MapGetLastChannelIndex(mJob);
  const int tiff = mapdattif(mJob, Ref("picture.tif"));
  ASSERT_GE(tiff, 0);
  EXPECT_EQ(TivaneLib::MapGetLastChannelIndex(mJob), before + 4);
  const int jpeg = mapdattif(mJob, Ref("picture.jpg"));
  ASSERT_GE(jpeg, 0);
  EXPECT_EQ(TivaneLib::MapGetLastChannelIndex(mJob), before + 5);
  EXPECT_EQ(TivaneLib::MapGetLastChannelIndex(mJob), static_cast<int>(mStore->elements.size()));
  const int element = mapcreele(mJob, 12, 16, 300, 1, "inside", true);
  ASSERT_GE(element, 0);
  uint8_t colors[kMapSlotCount] = {};
  uint8_t zeros[kMapSlotCount] = {};
  int parameters[kMapSlotCount] = {};
  colors[mProcess[3]] = 100;
  mapdatbeg(mJob);
  mapdatdo(mJob, element, mProcess[3], 0);
  const int internal = mapdatend(mJob, colors, zeros, zeros, parameters);
  ASSERT_GE(internal, 0);
  // The opacity is looked at before the separations: the TIFF's inks under
  // the JPEG as opacity, and the internal channel under the TIFF's cyan.
  const int tiffFirst = FirstElement("picture.tif");
  const int jpegFirst = FirstElement("picture.jpg");
  mapdatbeg(mJob);
  for (int c = 0; c < 4; ++c) mapdatdo(mJob, tiffFirst + c, mProcess[c], 0);
  mapalpdo(mJob, jpegFirst, 0);
  const int underJpeg = mapdatend(mJob, colors, zeros, zeros, parameters);
  mapdatbeg(mJob);
  mapdatdo(mJob, element, mProcess[3], 0);
  mapalpdo(mJob, tiffFirst, 0);
  const int internalUnderTiff = mapdatend(mJob, colors, zeros, zeros, parameters);
  ASSERT_GE(underJpeg, 0);
  ASSERT_GE(internalUnderTiff, 0);

  struct Case {
    const char* what;
    int map;
    int type;
    bool jpeg;
    const char* file;  // the reference mapFirstFileIsJpeg gives; null none
    int compression;
    const char* imageId;
  };
  const std::vector<Case> cases = {
      {"TIFF", tiff, kPictureTypeTiff, false, "picture.tif",
       ReaderTiffCompression(Path("picture.tif")), "Läufer 4711"},
      {"JPEG", jpeg, kPictureTypeJpeg, true, "picture.jpg", -1, ""},
      {"internal", internal, 0, false, nullptr, -1, ""},
      {"TIFF under a JPEG opacity", underJpeg, kPictureTypeTiff, true, "picture.jpg",
       ReaderTiffCompression(Path("picture.tif")), "Läufer 4711"},
      {"internal under a TIFF opacity", internalUnderTiff, 0, false, "picture.tif", -1, ""},
      {"no map", -1, 0, false, nullptr, -1, ""},
  };
  ASSERT_EQ(cases[0].compression, COMPRESSION_LZW);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mapPictureType(mJob, c.map), c.type);
    QorSys::filref ref;
    EXPECT_EQ(mapFirstFileIsJpeg(mJob, c.map, &ref), c.jpeg);
    EXPECT_EQ(ref, c.file ? Ref(c.file) : QorSys::filref());
    const int black = mapelenum(mJob, c.map, mProcess[3]);
    EXPECT_EQ(TivaneLib::MapGetPictureType(mJob, black), c.type);
    EXPECT_EQ(TivaneLib::MapGetPictureCreator(mJob, black), 0) << "the readers name no creator";
    EXPECT_EQ(TivaneLib::MapGetImageCompression(mJob, black), c.compression);
    EXPECT_EQ(GetMapImageID(mJob, c.map), c.imageId);
  }
  EXPECT_EQ(TivaneLib::MapGetLastChannelIndex(nullptr), 0);
  EXPECT_EQ(TivaneLib::MapGetImageCompression(nullptr, 2), -1);
  EXPECT_TRUE(mapFirstFileIsJpeg(mJob, jpeg, nullptr)) << "the reference is optional";

  // The image id is worked out once and kept in the map record.
  mStore->maps[static_cast<size_t>(tiff)].imageId = "kept";
  EXPECT_EQ(GetMapImageID(mJob, tiff), "kept");
}

}  // namespace
