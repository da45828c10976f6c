// A map written as a TIFF file (read back with libtiff), the cases that
// write nothing or fail, and internal maps converted into external maps
// over such a file.
#include <kernel/contone/map_tiff_export.h>

#include "contone_file_support.h"
#include "tests/support/file_size_limit.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_sampling.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <syslib/progress.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

namespace {

// The byte of channel c at (y, x) of the test maps: differs between
// channels, rows, columns and tiles.
unsigned char TiffExportSample(int c, int y, int x) {
  return static_cast<unsigned char>(c * 41 + y * 3 + x * 7 + (x / 256) * 13);
}

class MapTiffExportTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    sepnewcmyk(mJob, -1, true);
    mSpot = sepnew(mJob, "Export Spot", 45.0f, 0, 100, 100, 0);
    ASSERT_GE(mSpot, 0);
  }
  void TearDown() override {
    QorSys::cancelset(false);
    // The loaded-image tiles of the derived maps' picture channels go back to
    // the pool, as when the job's store is cleared.
    for (size_t i = 2; i < mStore->elements.size(); ++i) mapchadeascr(mStore, static_cast<int>(i));
    ContoneJobTest::TearDown();
  }

  // The slots of the test maps' channels: C, M, Y, K, then the spot.
  int Slot(int channel) const { return channel < 4 ? sepgetcmyk(mJob, channel) : mSpot; }

  // An internal map of `channels` channels of rows x columns at 300 ppi,
  // every tile holding the test bytes.
  int MakeMap(int channels, int rows, int columns) {
    uint8_t colors[kMapSlotCount] = {};
    uint8_t zeros[kMapSlotCount] = {};
    int parameters[kMapSlotCount] = {};
    std::vector<int> elements;
    for (int c = 0; c < channels; ++c) {
      const int element = AddChannel(mStore, rows, columns, "T" + std::to_string(c));
      elements.push_back(element);
      const int tileRows = (rows + 255) / 256;
      const int tileColumns = (columns + 255) / 256;
      for (int a = 0; a < tileRows; ++a) {
        for (int b = 0; b < tileColumns; ++b) {
          unsigned char* pixels = FillTile(mStore, element, a * tileColumns + b, 0);
          EXPECT_NE(pixels, nullptr);
          if (!pixels) return -1;
          for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
              pixels[y * 256 + x] = TiffExportSample(c, a * 256 + y, b * 256 + x);
            }
          }
        }
      }
    }
    mapdatbeg(mJob);
    for (int c = 0; c < channels; ++c) {
      mapdatdo(mJob, elements[static_cast<size_t>(c)], Slot(c), 0);
      colors[Slot(c)] = 100;
    }
    return mapdatend(mJob, colors, zeros, zeros, parameters);
  }

  // Puts the spot first in the display order, so that the order of the
  // map's channels differs from the order of their slots.
  void SpotFirst() {
    SeparationList& list = *mJob->separations;
    int at = -1;
    for (int p = 0; p < list.count; ++p) {
      if (list.displayOrder[p] == mSpot) at = p;
    }
    ASSERT_GT(at, 0);
    for (int p = at; p > 0; --p) list.displayOrder[p] = list.displayOrder[p - 1];
    list.displayOrder[0] = static_cast<uint8_t>(mSpot);
    MarkSeparationTableChanged(list);
  }

  int Said(const char* key) const {
    const std::string text = TivaneCore::GetLocalizedUTF8String(key);
    int n = 0;
    for (const std::string& t : mMessages.Texts()) n += t == text;
    return n;
  }

  int mSpot = -1;
};

struct TiffExportLayout {
  int channels;
  int rows;
  int columns;
  int photometric;
  int inkSet;
  int extraSamples;
};

// The file as libtiff reads it: size, samples, colour model, resolution,
// and every pixel against the bytes put into the map's tiles: with three
// channels all complemented, with five the process channels as they are and
// the spot complemented.
TEST_F(MapTiffExportTest, LibtiffReadsTheMapBack) {
  const std::vector<TiffExportLayout> layouts = {
      {3, 300, 520, PHOTOMETRIC_SEPARATED, INKSET_MULTIINK, 0},
      {5, 300, 520, PHOTOMETRIC_SEPARATED, INKSET_CMYK, 1},
      {1, 257, 3, PHOTOMETRIC_MINISBLACK, 0, 0},
  };
  for (const TiffExportLayout& l : layouts) {
    SCOPED_TRACE(l.channels);
    const int map = MakeMap(l.channels, l.rows, l.columns);
    ASSERT_GE(map, 0);
    const std::string name = "map" + std::to_string(l.channels) + ".tif";
    const std::string path = Path(name);
    mMessages.Clear();
    ASSERT_EQ(CTSaveAsTiff(mJob, nullptr, map, l.channels, Ref(name)), 0);
    EXPECT_TRUE(mMessages.Texts().empty());
    EXPECT_TRUE(ctQueueIsEmpty());

    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t samples = 0;
    uint16_t bits = 0;
    uint16_t photometric = 0;
    uint16_t compression = 0;
    uint16_t planar = 0;
    float xResolution = 0;
    float yResolution = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution);
    EXPECT_EQ(width, static_cast<uint32_t>(l.columns));
    EXPECT_EQ(length, static_cast<uint32_t>(l.rows));
    EXPECT_EQ(samples, l.channels);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(photometric, l.photometric);
    EXPECT_EQ(compression, COMPRESSION_NONE);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    EXPECT_FLOAT_EQ(xResolution, 300.0f);
    EXPECT_FLOAT_EQ(yResolution, 300.0f);
    if (l.inkSet != 0) {
      uint16_t inkSet = 0;
      TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
      EXPECT_EQ(inkSet, l.inkSet);
    }
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    EXPECT_EQ(extraCount, l.extraSamples);

    std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tiff)));
    ASSERT_EQ(line.size(), static_cast<size_t>(l.columns * l.channels));
    int wrong = 0;
    for (int y = 0; y < l.rows; ++y) {
      ASSERT_EQ(TIFFReadScanline(tiff, line.data(), static_cast<uint32_t>(y), 0), 1);
      for (int x = 0; x < l.columns; ++x) {
        for (int c = 0; c < l.channels; ++c) {
          const unsigned char map = TiffExportSample(c, y, x);
          const bool kept = l.channels >= 4 && c < 4;
          const int expected = kept ? map : 255 - map;
          if (line[static_cast<size_t>(x * l.channels + c)] != expected && ++wrong <= 5) {
            ADD_FAILURE() << "channel " << c << " at " << y << ", " << x << ": "
                          << int{line[static_cast<size_t>(x * l.channels + c)]} << " instead of "
                          << expected;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    TIFFClose(tiff);
  }
}

// An empty map, no channels or no resolution: the message, 0, and no file.
TEST_F(MapTiffExportTest, NothingToWriteCreatesNoFile) {
  const int map = MakeMap(1, 300, 300);
  ASSERT_GE(map, 0);
  const int wide = MakeMap(1, 10, 0);
  ASSERT_GE(wide, 0);
  struct NothingCase {
    const char* name;
    int map;
    int channels;
    bool noResolution;
  };
  const std::vector<NothingCase> cases = {
      {"zero width", wide, 1, false},
      {"no channels", map, 0, false},
      {"negative channels", map, -2, false},
      {"unknown map", 99, 1, false},
      {"no resolution", map, 1, true},
  };
  for (const NothingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Map::List& list = mStore->lists[static_cast<size_t>(mStore->maps[static_cast<size_t>(map)].list)];
    list.resolutionNumerator = c.noResolution ? 0 : 300;
    mMessages.Clear();
    const size_t files = FileCount();
    EXPECT_EQ(CTSaveAsTiff(mJob, nullptr, c.map, c.channels, Ref("none.tif")), 0);
    EXPECT_EQ(Said("NO TIFF GENERATED"), 1);
    EXPECT_FALSE(std::filesystem::exists(Path("none.tif")));
    EXPECT_EQ(FileCount(), files);
  }
}

enum class TiffExportFault { kWriteFails, kTileFails, kCancel };

// A write that fails, a tile that cannot be read and a cancel end the
// export with a negative answer; the file as it was before stays, no half
// file is left, and nothing of the export stays queued.
TEST_F(MapTiffExportTest, FailuresLeaveTheFileAsItWas) {
  struct FaultCase {
    const char* name;
    TiffExportFault fault;
    int cannotWrite;
  };
  const std::vector<FaultCase> cases = {
      {"write fails", TiffExportFault::kWriteFails, 1},
      {"tile fails", TiffExportFault::kTileFails, 0},
      {"cancel", TiffExportFault::kCancel, 0},
  };
  const int map = MakeMap(5, 300, 520);
  ASSERT_GE(map, 0);
  const std::vector<uint8_t> before = {'o', 'l', 'd'};
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path("target.tif"), before);
    const size_t files = FileCount();
    mMessages.Clear();
    int result = 0;
    switch (c.fault) {
      case TiffExportFault::kWriteFails: {
        // The process may not write files beyond 100,000 bytes: the header
        // and the first rows fit, the rest does not.
        TestSupport::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.IsSet());
        result = CTSaveAsTiff(mJob, nullptr, map, 5, Ref("target.tif"));
        break;
      }
      case TiffExportFault::kTileFails: {
        // The last tile of the spot channel is given back to the job file,
        // whose reads then fail.
        const int element = mStore->lists[static_cast<size_t>(
                                               mStore->maps[static_cast<size_t>(map)].list)]
                                .elements[mSpot];
        const tilindtyp tile = mStore->elements[static_cast<size_t>(element)].current[0].gettilind(5);
        maptilcle(mStore, tile);
        mStore->ictFiles[0]->mapasywai();
        ASSERT_EQ(maptilfre(mStore, tile, false), 1);
        mBackend.failRead = [](long) { return true; };
        result = CTSaveAsTiff(mJob, nullptr, map, 5, Ref("target.tif"));
        mBackend.failRead = nullptr;
        int failedTiles = 0;
        for (const std::string& t : mMessages.Texts()) {
          failedTiles += t == "ctidl: a contone tile could not be read";
        }
        EXPECT_EQ(failedTiles, 1) << "the export stops at the first row it cannot read";
        break;
      }
      case TiffExportFault::kCancel:
        QorSys::cancelset(true);
        result = CTSaveAsTiff(mJob, nullptr, map, 5, Ref("target.tif"));
        QorSys::cancelset(false);
        break;
    }
    EXPECT_LT(result, 0);
    EXPECT_EQ(Said("CANNOT WRITE TIFF FILE"), c.cannotWrite);
    EXPECT_EQ(ReadAll(Path("target.tif")), before);
    EXPECT_EQ(FileCount(), files) << "no half-written file left";
    EXPECT_TRUE(ctQueueIsEmpty());
  }
  // A file that cannot be created: the opening code, nothing written.
  mMessages.Clear();
  EXPECT_LT(CTSaveAsTiff(mJob, nullptr, map, 5, Ref("missing/target.tif")), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

// A large internal map becomes an external map over a TIFF file once; the
// second question answers the same map; each separation of the derived map
// reads the pixels of the internal map's channel of that separation (five
// channels, the spot first in display order, so that the file's channel
// order differs from the slot order; three channels, all stored as their
// complement). Deleting the derived map deletes its file.
TEST_F(MapTiffExportTest, InternalMapConvertsOnceIntoAnEqualExternalMap) {
  SpotFirst();
  for (int channels : {5, 3}) {
    SCOPED_TRACE(channels);
    const int map = MakeMap(channels, 300, 520);
    ASSERT_GE(map, 0);
    const size_t files = mStore->files.size();
    const size_t onDisk = FileCount();
    const int derived = mapIsInternalAndCanBeConverted(mJob, map);
    ASSERT_GT(derived, 0);
    EXPECT_NE(derived, map);
    EXPECT_FALSE(mapisint(mJob, derived));
    EXPECT_EQ(mapderived(mJob, map, -1), derived);
    EXPECT_EQ(mStore->files.size(), files + 1) << "one picture file registered";
    EXPECT_EQ(FileCount(), onDisk + 1);
    EXPECT_EQ(mapIsInternalAndCanBeConverted(mJob, map), derived);
    EXPECT_EQ(mStore->files.size(), files + 1) << "converted once";
    EXPECT_EQ(mapIsInternalAndCanBeConverted(mJob, derived), derived) << "external: itself";

    int rows = 0;
    int columns = 0;
    mapsiz(mJob, derived, &rows, &columns);
    EXPECT_EQ(rows, 300);
    EXPECT_EQ(columns, 520);
    for (int c = 0; c < channels; ++c) {
      SCOPED_TRACE(c);
      const int element = mapelenum(mJob, derived, Slot(c));
      ASSERT_GE(element, 0);
      int wrong = 0;
      for (int y : {0, 1, 150, 299}) {
        for (int x : {0, 1, 255, 256, 300, 511, 512, 519}) {
          int value = kMapPixelNotYet;
          for (int tries = 0; tries < 100 && value == kMapPixelNotYet; ++tries) {
            value = mappixrea(mJob, y, x, element);
            if (value == kMapPixelNotYet) mStore->ictFiles[0]->mapasywai();
          }
          if (value != TiffExportSample(c, y, x) && ++wrong <= 3) {
            ADD_FAILURE() << y << ", " << x << ": " << value << " instead of "
                          << int{TiffExportSample(c, y, x)};
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
    mapderiveddel(mJob, map);
    EXPECT_EQ(mapderived(mJob, map, -1), 0);
    EXPECT_EQ(FileCount(), onDisk) << "the derived map's file is deleted";
  }
}

// When the export fails, the temporary file goes and nothing is derived.
TEST_F(MapTiffExportTest, FailedConversionLeavesNoFile) {
  const int map = MakeMap(3, 256, 10);
  ASSERT_GE(map, 0);
  const size_t files = FileCount();
  const size_t pictures = mStore->files.size();
  QorSys::cancelset(true);
  EXPECT_EQ(mapIsInternalAndCanBeConverted(mJob, map), -1);
  QorSys::cancelset(false);
  EXPECT_EQ(FileCount(), files);
  EXPECT_EQ(mStore->files.size(), pictures);
  EXPECT_EQ(mapderived(mJob, map, -1), 0);
}

}  // namespace
