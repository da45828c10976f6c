// External channels: loading a picture file's channels into loaded-image
// tiles at a reduction, running out of pool memory, and copying external
// channels into internal ones.
#include <kernel/contone/element_rows.h>

#include "contone_file_support.h"

#include <kernel/contone/display_queue.h>
#include <kernel/edit/picture_display_resolution.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/startup.h>

#include <appcore/localization.h>
#include <syslib/progress.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The sample of channel c at (y, x) in the test pictures.
unsigned char ExternalSample(int c, int y, int x) {
  return static_cast<unsigned char>(c * 50 + y * 3 + x * 7);
}

// A CMYK-plus-alpha TIFF of rows x columns at 600 ppi, written by libtiff
// (Deflate-compressed in strips of one row when `deflate`).
void WriteCmykAlphaTiff(const std::string& path, int rows, int columns, bool deflate = false) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 5);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 600.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 600.0);
  if (deflate) {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  }
  std::vector<unsigned char> row(static_cast<size_t>(columns) * 5);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      for (int c = 0; c < 5; ++c) row[static_cast<size_t>(x) * 5 + c] = ExternalSample(c, y, x);
    }
    ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0), 1);
  }
  TIFFClose(tiff);
}

// Spoils the Deflate stream of every strip of a one-row-per-strip TIFF from
// row `row` on, so that libtiff fails to decode them.
void DamageStripsFrom(const std::string& path, int row) {
  std::vector<uint64_t> offsets;
  {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint64_t* at = nullptr;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &at), 1);
    offsets.assign(at + row, at + TIFFNumberOfStrips(tiff));
    TIFFClose(tiff);
  }
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  for (const uint64_t offset : offsets) {
    ASSERT_EQ(std::fseek(file, static_cast<long>(offset), SEEK_SET), 0);
    const unsigned char junk[2] = {0xFF, 0xFF};  // not a zlib header
    ASSERT_EQ(std::fwrite(junk, 1, 2, file), 2u);
  }
  std::fclose(file);
}

// Counts the progress sections opened: one per pass over a picture file.
class ExternalPassCounter : public QorSys::ProgressListener {
 public:
  void OnSectionBegin(int /*depth*/, const QorSys::Uni16String& /*text*/) override { ++passes; }
  int passes = 0;
};

class ExternalChannelsTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    mKeepResolution = gPictureDisplayResolution.GetValue();
  }
  void TearDown() override {
    gPictureDisplayResolution.SetValue(mKeepResolution);
    gMapLoadPictureFiles = true;
    for (size_t i = 2; i < mStore->elements.size(); ++i) {
      mapchadeascr(mStore, static_cast<int>(i));
    }
    ContoneJobTest::TearDown();
  }
  // Registers picture file `name` as a CMYK-plus-alpha entry with five
  // external channels; the entry's index.
  int AddCmykAlphaFile(const std::string& name) {
    Map::File f;
    f.SetFilRef(Ref(name));
    f.name = name;
    f.firstElement = static_cast<int>(mStore->elements.size());
    f.channelCount = 5;
    f.colorChannelCount = 4;
    f.interpretation = 5;
    mStore->files.push_back(f);
    const int entry = static_cast<int>(mStore->files.size()) - 1;
    for (int c = 0; c < 5; ++c) {
      Map::Element e;
      e.setfilind(filindtyp(entry, nullptr));
      e.channel = c;
      e.job = mJob;
      mStore->elements.push_back(e);
    }
    return entry;
  }
  const Map::File& File(int entry) const { return mStore->files[static_cast<size_t>(entry)]; }
  Map::Element& E(int element) { return mStore->elements[static_cast<size_t>(element)]; }
  // Loaded pixel (y, x) of an external element.
  int Loaded(int element, int y, int x) {
    const chatilarrtyp& loaded = E(element).current[1];
    const auto* tiles = static_cast<const tilepoi*>(loaded.mWork[1]);
    if (!tiles) return -1;
    const int position = (y / 256) * loaded.gettilcols() + x / 256;
    return tiles[position].getpoi()[(y % 256) * 256 + x % 256];
  }

  int mKeepResolution = 72;
};

// Every channel of the file at reductions 1, 2 and 4: the colour names and
// the file name, every t-th row and pixel, the alpha channel complemented,
// the cells past the picture zero.
TEST_F(ExternalChannelsTest, LoadNamesAndSamplesEveryChannel) {
  WriteCmykAlphaTiff(Path("pic.tif"), 300, 520);
  const int entry = AddCmykAlphaFile("pic.tif");
  const int first = File(entry).firstElement;
  const std::vector<std::string> names = {
      TivaneCore::GetLocalizedUTF8String("MAPPIC/CYAN") + ".pic.tif",
      TivaneCore::GetLocalizedUTF8String("MAPPIC/MAGENTA") + ".pic.tif",
      TivaneCore::GetLocalizedUTF8String("MAPPIC/YELLOW") + ".pic.tif",
      TivaneCore::GetLocalizedUTF8String("MAPPIC/BLACK") + ".pic.tif",
      TivaneCore::GetLocalizedUTF8String("MAPPIC/CHANNEL") + "5.pic.tif"};
  for (int t : {1, 2, 4}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(mapeleupdext(mJob, mStore, entry, t, true), 1);
    const int rows = (300 + t - 1) / t;
    const int columns = (520 + t - 1) / t;
    for (int c = 0; c < 5; ++c) {
      Map::Element& e = E(first + c);
      EXPECT_EQ(e.name, names[static_cast<size_t>(c)]);
      EXPECT_EQ(e.rows, 300);
      EXPECT_EQ(e.columns, 520);
      ASSERT_GT(e.resolutionDenominator, 0);
      EXPECT_EQ(e.resolutionNumerator / e.resolutionDenominator, 600);
      EXPECT_EQ(e.current[1].getred(), t);
      for (int y : {0, 1, rows / 2, rows - 1}) {
        for (int x : {0, 1, 255, 256, columns - 1}) {
          if (x >= columns) continue;
          const int raw = ExternalSample(c, y * t, x * t);
          EXPECT_EQ(Loaded(first + c, y, x), c < 4 ? raw : 255 - raw) << c << " " << y << " " << x;
        }
      }
      // Past the last row and column of the picture.
      EXPECT_EQ(Loaded(first + c, rows, 0), 0);
      EXPECT_EQ(Loaded(first + c, 0, columns), 0);
    }
  }

  // The load reduction follows the display resolution: 600 ppi at 300 is 2,
  // at 72 it is 16 (600 / 8 is still above 72).
  struct ReductionCase {
    int display;
    int reduction;
  };
  for (const ReductionCase& r : {ReductionCase{600, 1}, {300, 2}, {299, 4}, {72, 16}}) {
    gPictureDisplayResolution.SetValue(r.display);
    EXPECT_EQ(mapExternalReduction(600, 1), r.reduction) << r.display;
    EXPECT_EQ(mapExternalReduction(-600, 1), r.reduction) << r.display;
  }
  gPictureDisplayResolution.SetValue(300);
  unsigned char* tile = nullptr;
  ASSERT_EQ(mapelereascr(mJob, &tile, 0, 0, first + 4), 0);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(E(first + 4).current[1].getred(), 2);
  EXPECT_EQ(tile[1 * 256 + 1], 255 - ExternalSample(4, 2, 2));
  // The waiting read answers the loaded tile too (no lock to take).
  unsigned char* loaded = nullptr;
  ASSERT_EQ(mapelerealin(mJob, &loaded, 0, first + 4), 0);
  EXPECT_EQ(loaded, tile);

  // Loading switched off, or a file of another channel count: the channels
  // are emptied and the loader gives up.
  gMapLoadPictureFiles = false;
  EXPECT_EQ(mapeleupdext(mJob, mStore, entry, 1, false), 0);
  EXPECT_EQ(E(first).rows, 0);
  EXPECT_EQ(E(first).current[1].mWork[1], nullptr);
  gMapLoadPictureFiles = true;
  mStore->files[static_cast<size_t>(entry)].channelCount = 4;
  EXPECT_EQ(mapeleupdext(mJob, mStore, entry, 1, false), 0);
  mStore->files[static_cast<size_t>(entry)].channelCount = 5;
  // A file that does not open changes nothing.
  ASSERT_EQ(mapeleupdext(mJob, mStore, entry, 1, false), 1);
  mStore->files[static_cast<size_t>(entry)].SetFilRef(Ref("missing.tif"));
  EXPECT_EQ(mapeleupdext(mJob, mStore, entry, 1, false), 1);
  EXPECT_EQ(Loaded(first, 0, 1), ExternalSample(0, 0, 1));
}

// Every byte of every loaded tile, over pool tiles that held other bytes
// before: the picture's kept pixels where the file was read, zero past the
// picture's last row and column and in the rows a damaged file did not give.
TEST_F(ExternalChannelsTest, LoadedTilesHoldThePictureAndZerosElsewhere) {
  struct LoadCase {
    int rows;
    int columns;
    int reduction;
    int damagedFrom;  // first row whose strip does not decode; rows when none
  };
  const LoadCase cases[] = {
      {256, 256, 1, 256},  // every tile filled
      {260, 300, 1, 260},  // edge tiles part filled
      {260, 300, 2, 260},  // reduced: 130 x 150
      {260, 300, 1, 100},  // rows 100.. not read: tile row 1 never written
      {260, 20, 1, 0},     // nothing read
      {260, 300, 4, 250},  // reduced, short by some kept rows
  };
  TilePool& pool = TilePool::instance();
  for (const LoadCase& k : cases) {
    SCOPED_TRACE(testing::Message()
                 << k.rows << "x" << k.columns << " /" << k.reduction << " from " << k.damagedFrom);
    // Pool tiles full of other bytes, given back for the load to take.
    std::vector<void*> dirty;
    for (int i = 0; i < 64; ++i) {
      pool.reserveTile();
      void* b = pool.getTile();
      if (!b) {
        pool.cancelReservation();
        break;
      }
      std::memset(b, 0xA5, kTileBytes);
      dirty.push_back(b);
    }
    for (void* b : dirty) pool.putTile(b);

    const std::string name = "load" + std::to_string(&k - cases) + ".tif";
    WriteCmykAlphaTiff(Path(name), k.rows, k.columns, true);
    if (k.damagedFrom < k.rows) DamageStripsFrom(Path(name), k.damagedFrom);
    const int entry = AddCmykAlphaFile(name);
    ASSERT_EQ(mapeleupdext(mJob, mStore, entry, k.reduction, false), 1);
    const int t = k.reduction;
    const int keptRows = (k.rows + t - 1) / t;
    const int keptColumns = (k.columns + t - 1) / t;
    const int readRows = (k.damagedFrom + t - 1) / t;  // kept rows before the damage
    for (int c = 0; c < 5; ++c) {
      const chatilarrtyp& loaded = E(File(entry).firstElement + c).current[1];
      ASSERT_EQ(loaded.gettilrows(), (keptRows + 255) / 256);
      ASSERT_EQ(loaded.gettilcols(), (keptColumns + 255) / 256);
      const auto* tiles = static_cast<const tilepoi*>(loaded.mWork[1]);
      ASSERT_NE(tiles, nullptr);
      int wrong = 0;
      unsigned char expected[256];
      for (int y = 0; y < loaded.gettilrows() * 256; ++y) {
        for (int tileColumn = 0; tileColumn < loaded.gettilcols(); ++tileColumn) {
          for (int i = 0; i < 256; ++i) {
            const int x = tileColumn * 256 + i;
            const int raw = ExternalSample(c, y * t, x * t);
            const bool read = y < readRows && x < keptColumns;
            expected[i] = !read ? 0 : static_cast<unsigned char>(c < 4 ? raw : 255 - raw);
          }
          const unsigned char* got =
              tiles[(y / 256) * loaded.gettilcols() + tileColumn].getpoi() + (y % 256) * 256;
          if (std::memcmp(got, expected, 256) != 0 && ++wrong <= 3) {
            ADD_FAILURE() << "channel " << c << " row " << y << " tile column " << tileColumn;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "channel " << c;
    }
    for (int c = 0; c < 5; ++c) mapchadeascr(mStore, File(entry).firstElement + c);
  }
}

// Without pool memory the display resolution is halved down to 3 (each time
// with the warning), then the loader gives up; no pool tile stays taken.
TEST_F(ExternalChannelsTest, NoPoolMemoryHalvesTheDisplayResolution) {
  WriteCmykAlphaTiff(Path("pic.tif"), 16, 16);
  const int entry = AddCmykAlphaFile("pic.tif");
  TilePool& pool = TilePool::instance();
  const int keepLimit = pool.getMaxTiles() / kTilesPerMegabyte;
  pool.setMaxSize(128);
  artque = 1;  // the limit stays where it is
  std::vector<void*> taken;
  for (;;) {
    pool.reserveTile();
    void* b = pool.getTile();
    if (!b) {
      pool.cancelReservation();
      break;
    }
    taken.push_back(b);
  }
  const int used = pool.getTilesUsed();
  const std::string warning = TivaneCore::GetLocalizedUTF8String(
      "OUT OF CONTONE MEMORY: CHANGING PICTURE DISPLAY RESOLUTION");
  gPictureDisplayResolution.SetValue(12);
  EXPECT_EQ(mapeleupdext(mJob, mStore, entry, 1, true), 1);
  EXPECT_EQ(gPictureDisplayResolution.GetValue(), 6);
  EXPECT_TRUE(Said(warning));
  EXPECT_EQ(mapeleupdext(mJob, mStore, entry, 1, true), 1);
  EXPECT_EQ(gPictureDisplayResolution.GetValue(), 3);
  const size_t shown = mMessages.Texts().size();
  EXPECT_EQ(mapeleupdext(mJob, mStore, entry, 1, true), 0);
  EXPECT_EQ(gPictureDisplayResolution.GetValue(), 3);
  EXPECT_EQ(mMessages.Texts().size(), shown);
  EXPECT_EQ(pool.getTilesUsed(), used);
  EXPECT_EQ(pool.getReserved(), 0);
  EXPECT_EQ(E(File(entry).firstElement).current[1].mWork[1], nullptr);
  for (void* b : taken) pool.putTile(b);
  artque = 0;
  pool.setMaxSize(keepLimit);
}

// Copies of external channels into internal ones: the one-channel form per
// row, complemented unless kept; the several-channel form reads the file
// once, consumes the sources, complements by flag (the alpha channel the
// other way round), zeroes what lies past the picture and remembers the
// file and channel.
TEST_F(ExternalChannelsTest, CopiesOfExternalChannels) {
  constexpr int kRows = 260;
  constexpr int kColumns = 300;
  WriteCmykAlphaTiff(Path("pic.tif"), kRows, kColumns);
  const int entry = AddCmykAlphaFile("pic.tif");
  ASSERT_EQ(mapeleupdext(mJob, mStore, entry, 1, true), 1);
  const int first = File(entry).firstElement;
  ExternalPassCounter counter;
  QorSys::ProgressListener* previous = QorSys::SetProgressListener(&counter);

  // Every copy's full-resolution pixel (y, x), with tile row 1 holding rows
  // 256 to 259 and zeros below.
  auto pixel = [&](int element, int y, int x) {
    const unsigned char* p = Pixels(mStore, element, (y / 256) * 2 + x / 256);
    return p ? p[(y % 256) * 256 + x % 256] : -1;
  };
  struct CopyCase {
    int channel;
    int keep;
    bool complemented;
  };
  for (const CopyCase& k : {CopyCase{0, 0, false}, {0, 1, true}, {2, 0, false}}) {
    counter.passes = 0;
    const int copy = mapelecop(mJob, first + k.channel, k.keep);
    ASSERT_GE(copy, 0);
    EXPECT_EQ(counter.passes, 1);
    EXPECT_TRUE(E(copy).isict());
    EXPECT_EQ(E(copy).externalIndex, k.channel);
    EXPECT_EQ(E(copy).file.getFullPathAsUtf8(), Path("pic.tif"));
    for (int y : {0, 255, 259}) {
      for (int x : {0, 299}) {
        const int raw = ExternalSample(k.channel, y, x);
        EXPECT_EQ(pixel(copy, y, x), k.complemented ? 255 - raw : raw)
            << k.channel << " " << k.keep;
      }
    }
    EXPECT_EQ(pixel(copy, 260, 0), 0);
    EXPECT_EQ(pixel(copy, 0, 300), 0);
  }

  int sources[4] = {first + 0, first + 1, first + 3, first + 4};
  const int channels[4] = {0, 1, 3, 4};
  int destinations[4];
  for (int i = 0; i < 4; ++i) destinations[i] = mapelenew(mJob, sources[i]);
  const int inversions[4] = {0, 1, 0, 0};
  counter.passes = 0;
  ASSERT_EQ(mapelecop(mJob, 4, sources, destinations, inversions), 0);
  EXPECT_EQ(counter.passes, 1);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sources[i], -1);
    EXPECT_EQ(E(destinations[i]).externalIndex, channels[i]);
    const bool complemented = (inversions[i] != 0) != (channels[i] >= 4);
    for (int y : {0, 100, 256, 259}) {
      for (int x : {0, 255, 256, 299}) {
        const int raw = ExternalSample(channels[i], y, x);
        EXPECT_EQ(pixel(destinations[i], y, x), complemented ? 255 - raw : raw) << y << " " << x;
      }
    }
    EXPECT_EQ(pixel(destinations[i], 260, 5), 0);
    EXPECT_EQ(pixel(destinations[i], 5, 300), 0);
    EXPECT_EQ(pixel(destinations[i], 300, 300), 0);
  }
  // The consumed array copies nothing more.
  counter.passes = 0;
  EXPECT_EQ(mapelecop(mJob, 4, sources, destinations, inversions), 0);
  EXPECT_EQ(counter.passes, 0);
  QorSys::SetProgressListener(previous);
}

}  // namespace
