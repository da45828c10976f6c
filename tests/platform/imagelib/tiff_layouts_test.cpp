// The TIFF reader's rows for every stored layout: files written here with
// libtiff (strips and tiles, samples side by side and in planes, each codec,
// 1, 4, 8 and 16 bits, palettes, each orientation) read back row by row and
// compared with the samples written, or for JPEG with libtiff's own decode.
#include <imagelib/byte_source.h>
#include <imagelib/image.h>
#include <imagelib/tiff_io.h>

#include "tests/support/separated_tiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

// Named: the unity batches of the test executable share one translation unit.
namespace tiff_layouts {
namespace {

// In tiles of 16 x 16 the picture takes 3 x 2 tiles. The last column of tiles covers 5 columns of
// picture and the last row 7 rows, so padding occurs in both directions. At 1 bit a row takes 5
// bytes with 3 spare bits.
constexpr uint32_t kWidth = 37;  // no multiple of the tile width
constexpr uint32_t kHeight = 23;
constexpr uint32_t kTile = 16;

// One way to store the test picture. The tests fill it by position, so a new field belongs at the
// end; what is left out keeps the default given here.
struct Layout {
  std::string name;
  uint16_t samples = 1;
  uint16_t bits = 8;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  bool separate = false;
  uint16_t orientation = ORIENTATION_TOPLEFT;
};

// The stored value of sample c at (x, y), at the layout's depth.
uint32_t Stored(const Layout& l, uint32_t x, uint32_t y, uint32_t c) {
  // Steps of 7, 13 and 50 make neighbours in column, row and sample differ: sample 3 at (1, 2) is
  // 7 + 26 + 150 = 183. Larger sums wrap at 256.
  const uint32_t v8 = (x * 7 + y * 13 + c * 50) & 255;
  switch (l.bits) {
    case 16:
      // The low byte is computed apart from the high one: 183 at (1, 2) becomes 0xB703. A reader
      // that takes the wrong byte of the two is noticed.
      return v8 << 8 | ((x ^ y) & 255);
    case 8:
      return v8;
    default:
      // Kept below 2^bits: at 4 bits, sample 0 at (10, 5) gives 20 % 16 = 4.
      return (x + 2 * y + c) % (1u << l.bits);
  }
}

// The palette entry of index i.
uint16_t PaletteRed(uint32_t i) { return static_cast<uint16_t>(i * 4096 + 17); }
// With the 256 indexes of an 8-bit palette the products outgrow 16 bits and the casts wrap them.
// Write and ExpectedRow both use these functions, so they agree on the result.
uint16_t PaletteGreen(uint32_t i) { return static_cast<uint16_t>(65535 - i * 4000); }
uint16_t PaletteBlue(uint32_t i) { return static_cast<uint16_t>((i * 9) << 8); }

// Packs the stored samples of one stored row (of one plane when `plane` >= 0)
// from column x0, `count` pixels.
std::vector<uint8_t> PackRow(const Layout& l, uint32_t y, int plane, uint32_t x0, uint32_t count) {
  const uint32_t perPixel = plane >= 0 ? 1 : l.samples;
  // Rounded up to whole bytes: 37 pixels of 4 bits are 148 bits and take 19 bytes. The zero fill
  // is needed because the small depths are put in with |=.
  std::vector<uint8_t> out((uint64_t{count} * perPixel * l.bits + 7) / 8, 0);
  uint64_t index = 0;
  for (uint32_t x = x0; x < x0 + count; ++x) {
    for (uint32_t s = 0; s < perPixel; ++s, ++index) {
      const uint32_t c = plane >= 0 ? static_cast<uint32_t>(plane) : s;
      // A tile can reach beyond the picture at the right and the bottom; those pixels are stored
      // as 0.
      const uint32_t v = x < kWidth && y < kHeight ? Stored(l, x, y, c) : 0;
      if (l.bits == 16) {
        const auto v16 = static_cast<uint16_t>(v);
        // Stored in host byte order, which libtiff expects from its caller.
        std::memcpy(&out[2 * index], &v16, 2);
      } else if (l.bits == 8) {
        out[index] = static_cast<uint8_t>(v);
      } else {
        // The first pixel goes into the highest bits. At 4 bits pixel 0 is shifted by 4 and pixel
        // 1 by 0 in the same byte; at 1 bit pixel 10 goes to byte 1, shifted by 8 - 1 - 2 = 5.
        const uint64_t bit = index * l.bits;
        out[bit / 8] |= static_cast<uint8_t>(v << (8 - l.bits - bit % 8));
      }
    }
  }
  return out;
}

// Stores the picture of Stored() in the given layout. It returns void because the fatal assertions
// need that; they return from Write alone, not from the calling test.
void Write(const Layout& l, const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  // The tags go in before the first pixels, since libtiff settles the layout when the first data
  // is written.
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, l.compression);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
               l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, l.orientation);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (l.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  if (l.photometric == PHOTOMETRIC_YCBCR) {
    // The rows are packed as RGB; in this mode the codec converts them to YCbCr itself. The tag
    // belongs to the JPEG codec, so it has to follow the compression tag.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    // The map has 2^bits entries, 16 or 256 here, and libtiff reads that many from each array.
    std::vector<uint16_t> r(1u << l.bits), g(r.size()), b(r.size());
    for (uint32_t i = 0; i < r.size(); ++i) {
      r[i] = PaletteRed(i);
      g[i] = PaletteGreen(i);
      b[i] = PaletteBlue(i);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  const int planes = l.separate ? l.samples : 1;
  if (l.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
    for (int p = 0; p < planes; ++p) {
      for (uint32_t ty = 0; ty < kHeight; ty += kTile) {
        for (uint32_t tx = 0; tx < kWidth; tx += kTile) {
          // Rows are joined into a full 16 x 16 tile, the size libtiff expects even where the
          // picture covers less. For the tile at x = 32 PackRow fills columns 37 to 47 with 0.
          std::vector<uint8_t> tile;
          for (uint32_t y = ty; y < ty + kTile; ++y) {
            const auto row = PackRow(l, y, l.separate ? p : -1, tx, kTile);
            tile.insert(tile.end(), row.begin(), row.end());
          }
          // Tile numbers run through one plane after the other: with 6 tiles a plane, the tile at
          // (16, 0) of plane 1 is number 7.
          const uint32_t number =
              TIFFComputeTile(tiff, tx, ty, 0, static_cast<uint16_t>(l.separate ? p : 0));
          ASSERT_GT(
              TIFFWriteEncodedTile(tiff, number, tile.data(), static_cast<tmsize_t>(tile.size())),
              0);
        }
      }
    }
  } else {
    // JPEG codes blocks of pixels and needs a strip height that is a multiple of them, so 16.
    // Elsewhere 5 gives five strips, the last with 3 rows, so that reading crosses several strip
    // ends.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, l.compression == COMPRESSION_JPEG ? 16 : 5);
    // A plane is finished before the next begins, because the codecs take the rows of a strip in
    // order.
    for (int p = 0; p < planes; ++p) {
      for (uint32_t y = 0; y < kHeight; ++y) {
        auto row = PackRow(l, y, l.separate ? p : -1, 0, kWidth);
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(l.separate ? p : 0)),
                  1);
      }
    }
  }
  TIFFClose(tiff);
}

// The rows as shown, from the samples written.
std::vector<uint8_t> ExpectedRow(const Layout& l, uint32_t row) {
  // Orientation 1 flips nothing, 2 the columns, 3 both and 4 the rows. Shown row 0 of a picture
  // stored bottom up is stored row 22.
  const bool flipRows =
      l.orientation == ORIENTATION_BOTRIGHT || l.orientation == ORIENTATION_BOTLEFT;
  const bool flipColumns =
      l.orientation == ORIENTATION_TOPRIGHT || l.orientation == ORIENTATION_BOTRIGHT;
  const uint32_t y = flipRows ? kHeight - 1 - row : row;
  std::vector<uint8_t> out;
  for (uint32_t column = 0; column < kWidth; ++column) {
    const uint32_t x = flipColumns ? kWidth - 1 - column : column;
    if (l.photometric == PHOTOMETRIC_PALETTE) {
      // A palette picture is expected as RGB, taken from the high bytes of the 16-bit entries:
      // index 1 gives 16, 240 and 9.
      const uint32_t i = Stored(l, x, y, 0);
      out.push_back(static_cast<uint8_t>(PaletteRed(i) >> 8));
      out.push_back(static_cast<uint8_t>(PaletteGreen(i) >> 8));
      out.push_back(static_cast<uint8_t>(PaletteBlue(i) >> 8));
      continue;
    }
    for (uint32_t c = 0; c < l.samples; ++c) {
      const uint32_t v = Stored(l, x, y, c);
      if (l.bits == 16) {
        out.push_back(static_cast<uint8_t>(v >> 8));
      } else if (l.bits == 8) {
        out.push_back(static_cast<uint8_t>(v));
      } else {
        // Spreads the depth over 0 to 255: at 4 bits 5 becomes 85, at 1 bit 1 becomes 255. The
        // photometric kind is not looked at, so a 1 in a white-is-zero picture is expected as 255
        // too, not inverted.
        out.push_back(static_cast<uint8_t>(v * 255 / ((1u << l.bits) - 1)));
      }
    }
  }
  return out;
}

// libtiff's own decode of a JPEG picture, as RGB rows top down.
std::vector<std::vector<uint8_t>> LibtiffRgbRows(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  std::vector<uint32_t> raster(size_t{kWidth} * kHeight);
  std::vector<std::vector<uint8_t>> rows;
  // An empty result tells the caller that opening or decoding failed.
  if (tiff == nullptr) return rows;
  // TIFFReadRGBAImage would put the bottom row first, hence the variant with an orientation. The
  // final 0 lets libtiff go on after a decoding error.
  if (TIFFReadRGBAImageOriented(tiff, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 0) ==
      1) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      std::vector<uint8_t> row;
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t p = raster[size_t{y} * kWidth + x];
        row.push_back(static_cast<uint8_t>(TIFFGetR(p)));
        row.push_back(static_cast<uint8_t>(TIFFGetG(p)));
        row.push_back(static_cast<uint8_t>(TIFFGetB(p)));
      }
      rows.push_back(row);
    }
  }
  TIFFClose(tiff);
  return rows;
}

// libtiff's plain decode of a tiled picture, tile by tile through
// TIFFReadTile: sample c of (x, y) as a byte (16 bits by their high byte).
std::vector<uint8_t> LibtiffTileSamples(const std::string& path, const Layout& l) {
  std::vector<uint8_t> samples(size_t{kWidth} * kHeight * l.samples, 0);
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return {};
  // For a picture in planes this is the size of one plane's tile.
  std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tiff)));
  const uint32_t planes = l.separate ? l.samples : 1;
  const uint32_t perPixel = l.separate ? 1 : l.samples;
  const uint32_t bytes = l.bits / 8;
  for (uint32_t p = 0; p < planes; ++p) {
    for (uint32_t ty = 0; ty < kHeight; ty += kTile) {
      for (uint32_t tx = 0; tx < kWidth; tx += kTile) {
        if (TIFFReadTile(tiff, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) < 0) {
          TIFFClose(tiff);
          return {};
        }
        // Clipped to the picture, so that the padding of edge tiles is left out.
        for (uint32_t y = ty; y < std::min(ty + kTile, kHeight); ++y) {
          for (uint32_t x = tx; x < std::min(tx + kTile, kWidth); ++x) {
            for (uint32_t s = 0; s < perPixel; ++s) {
              // For sample 3 of the pixel at (2, 1) within a contiguous 16-bit tile of four
              // samples this is ((16 + 2) * 4 + 3) * 2 = 150. In planes perPixel is 1.
              const size_t at = ((size_t{y - ty} * kTile + (x - tx)) * perPixel + s) * bytes;
              uint16_t value = tile[at];
              // libtiff returns 16-bit samples in host order, so the two bytes are copied as a
              // number before the high byte is taken.
              if (bytes == 2) std::memcpy(&value, &tile[at], 2);
              const uint32_t c = l.separate ? p : s;
              // The result has the samples side by side even when the file has planes, so both
              // kinds compare with a preview in the same way.
              samples[(size_t{y} * kWidth + x) * l.samples + c] =
                  static_cast<uint8_t>(bytes == 2 ? value >> 8 : value);
            }
          }
        }
      }
    }
  }
  TIFFClose(tiff);
  return samples;
}

// Gives a test its own folder; process id and test name keep parallel runs apart.
class TiffLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = std::filesystem::temp_directory_path() /
              ("tiff_layouts_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override { std::filesystem::remove_all(mFolder); }
  std::string PathOf(const std::string& name) const { return (mFolder / (name + ".tif")).string(); }
  std::filesystem::path mFolder;
};

TEST_F(TiffLayouts, EveryLayoutReadsTheSamplesWritten) {
  std::vector<Layout> layouts;
  // Four codecs, strips or tiles, contiguous or planes and two depths give 32 CMYK layouts. The
  // kinds added after the loops are outside this grid: other sample counts, small depths,
  // palettes, fax coding and flipped orientations.
  for (uint16_t compression :
       {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
    for (bool tiled : {false, true}) {
      for (bool separate : {false, true}) {
        for (uint16_t bits : {8, 16}) {
          Layout l;
          l.name = "cmyk c" + std::to_string(compression) + (tiled ? " tiles" : " strips") +
                   (separate ? " planes" : " contiguous") + " " + std::to_string(bits) + " bits";
          l.samples = 4;
          l.bits = bits;
          l.photometric = PHOTOMETRIC_SEPARATED;
          l.compression = compression;
          l.tiled = tiled;
          l.separate = separate;
          layouts.push_back(l);
        }
      }
    }
  }
  layouts.push_back({"rgb 16 bits tiles", 3, 16, PHOTOMETRIC_RGB, COMPRESSION_LZW, true, false});
  layouts.push_back(
      {"grey planes lzw", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, true});
  layouts.push_back({"line art", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE});
  layouts.push_back({"line art g4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4});
  layouts.push_back({"line art tiles", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, true});
  layouts.push_back({"grey 4 bits", 1, 4, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW});
  layouts.push_back({"palette 8 bits", 1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW});
  layouts.push_back({"palette 4 bits tiles", 1, 4, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, true});
  // Values 1 to 4, in which stored rows stay rows. Orientation 5 runs along columns and is
  // refused, as UnreadableKindsNameTheirReason checks.
  for (uint16_t orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_BOTLEFT;
       ++orientation) {
    layouts.push_back({"rgb orientation " + std::to_string(orientation), 3, 8, PHOTOMETRIC_RGB,
                       COMPRESSION_DEFLATE, false, false, orientation});
    layouts.push_back({"cmyk tiles orientation " + std::to_string(orientation), 4, 8,
                       PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, true, true, orientation});
  }
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // The position in the vector names the file, as the layout names hold spaces. The loop
    // variable must stay a reference for this subtraction to work.
    const std::string path = PathOf(std::to_string(&l - layouts.data()));
    Write(l, path);
    QorSys::FileByteSource source(path);
    QorSys::TIFFFileIO reader(source);
    int32_t n = 0, d = 0, h = 0, w = 0;
    ASSERT_EQ(reader.InitReading(n, d, h, w), QorSys::TIFFFileIO::kTiffOK);
    // InitReading also succeeds for kinds whose rows cannot be read; an empty refusal says that
    // these can.
    EXPECT_EQ(reader.GetRefusal(), "");
    // A palette index comes out as three colours, other pixels as their stored samples.
    const uint32_t channels = l.photometric == PHOTOMETRIC_PALETTE ? 3 : l.samples;
    ASSERT_EQ(reader.RowChannels(), channels);
    std::vector<uint8_t> row(kWidth * channels);
    // Bottom up, then top down: rows are read in any order.
    for (uint32_t pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 0; i < kHeight; ++i) {
        // Backwards, a row is asked for before the one above it in the same compressed strip, so a
        // reader that could decode just forward would fail. The second pass shows that the first
        // left no state behind that spoils the usual order.
        const uint32_t y = pass == 0 ? kHeight - 1 - i : i;
        ASSERT_TRUE(reader.ReadRow(y, row.data(), row.size())) << "row " << y;
        ASSERT_EQ(row, ExpectedRow(l, y)) << "row " << y;
      }
    }
  }
}

TEST_F(TiffLayouts, JpegRowsEqualLibtiffsDecode) {
  // JPEG is lossy, so the samples written are no measure for the rows read. The three cases cover
  // YCbCr conversion, plain RGB and grey in tiles.
  const std::vector<Layout> layouts = {
      {"jpeg ycbcr", 3, 8, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG},
      {"jpeg rgb", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_JPEG},
      {"jpeg grey tiles", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, true},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const std::string path = PathOf(std::to_string(&l - layouts.data()));
    Write(l, path);
    const auto expected = LibtiffRgbRows(path);
    // Fatal, because after a failed decode `expected` is empty and the loops below index it.
    ASSERT_EQ(expected.size(), kHeight);
    QorSys::FileByteSource source(path);
    QorSys::TIFFFileIO reader(source);
    int32_t n = 0, d = 0, h = 0, w = 0;
    ASSERT_EQ(reader.InitReading(n, d, h, w), QorSys::TIFFFileIO::kTiffOK);
    ASSERT_EQ(reader.GetRefusal(), "");
    std::vector<uint8_t> row(kWidth * reader.RowChannels());
    for (uint32_t y = 0; y < kHeight; ++y) {
      ASSERT_TRUE(reader.ReadRow(y, row.data(), row.size())) << y;
      for (uint32_t x = 0; x < kWidth; ++x) {
        for (uint32_t c = 0; c < 3; ++c) {
          // A grey row has one channel, while libtiff's RGB repeats the grey three times; channel
          // 0 is compared with all three.
          const uint8_t got = row[x * reader.RowChannels() + (l.samples == 1 ? 0 : c)];
          ASSERT_EQ(got, expected[y][x * 3 + c]) << "row " << y << " column " << x;
        }
      }
    }
  }
}

TEST_F(TiffLayouts, UnreadableKindsNameTheirReason) {
  const std::vector<std::pair<Layout, std::string>> rows = {
      {{"lab", 3, 8, PHOTOMETRIC_CIELAB}, "its colours are CIELab"},
      {{"rotated", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, false, ORIENTATION_LEFTTOP},
       "its rows run along columns (orientation 5)"},
  };
  for (const auto& [l, reason] : rows) {
    SCOPED_TRACE(l.name);
    const std::string path = PathOf(l.name);
    Write(l, path);
    QorSys::FileByteSource source(path);
    QorSys::TIFFFileIO reader(source);
    int32_t n = 0, d = 0, h = 0, w = 0;
    // The structure of these pictures can be read, so this succeeds; GetRefusal tells why the rows
    // cannot.
    ASSERT_EQ(reader.InitReading(n, d, h, w), QorSys::TIFFFileIO::kTiffOK);
    EXPECT_EQ(reader.GetRefusal(), reason);
    // Has room for four channels, so that the failure of ReadRow cannot come from a buffer that is
    // too small.
    std::vector<uint8_t> row(kWidth * 4);
    EXPECT_FALSE(reader.ReadRow(0, row.data(), row.size()));
  }
}

// A file cut inside its strips: the rows of the strips lost are not read,
// and neither is a strip cut short.
TEST_F(TiffLayouts, ATruncatedFileFailsAtItsLostStrips) {
  // Strips of 5 rows make five strips, with rows 0 to 9 in the first two.
  Layout l{"cut", 4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_ADOBE_DEFLATE};
  const std::string path = PathOf("whole");
  Write(l, path);
  const auto size = std::filesystem::file_size(path);
  QorSys::FileByteSource whole(path);
  std::vector<uint8_t> bytes(size);
  ASSERT_EQ(whole.ReadAt(0, bytes.data(), bytes.size()), size);
  // libtiff writes the strips first and the directory last: keep the
  // directory, drop the second half of the strip data.
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  uint64_t* offsets = nullptr;
  // The array belongs to libtiff, so the offsets are used before TIFFClose.
  ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets), 1);
  const uint32_t strips = TIFFNumberOfStrips(tiff);
  // Of the five strips, number 2 keeps its first 3 bytes, number 3 is lost and number 4 loses its
  // first 8.
  const uint64_t cutFrom = offsets[strips / 2] + 3;
  const uint64_t cutTo = offsets[strips - 1] + 8;  // the offsets go with the directory
  TIFFClose(tiff);
  // Overwritten with zeros instead of removed: the strip offsets and the position of the directory
  // are absolute and have to stay valid.
  for (uint64_t i = cutFrom; i < cutTo && i < bytes.size(); ++i) bytes[i] = 0;
  QorSys::MemoryByteSource source(bytes.data(), bytes.size());
  QorSys::TIFFFileIO reader(source);
  int32_t n = 0, d = 0, h = 0, w = 0;
  ASSERT_EQ(reader.InitReading(n, d, h, w), QorSys::TIFFFileIO::kTiffOK);
  std::vector<uint8_t> row(kWidth * 4);
  EXPECT_TRUE(reader.ReadRow(0, row.data(), row.size()));
  int failed = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    failed += reader.ReadRow(y, row.data(), row.size()) ? 0 : 1;
  // Rows 10 to 22 lie in the damaged strips; one failure among them is enough here.
  EXPECT_GT(failed, 0);
}

// The separated preview of tiled CMYK pictures (samples side by side or in
// planes, 8 and 16 bits) holds the inks libtiff decodes from the tiles.
TEST_F(TiffLayouts, SeparatedPreviewsOfTiledPicturesHoldTheInks) {
  for (bool separate : {false, true}) {
    for (uint16_t bits : {8, 16}) {
      const Layout l{"tiles", 4, bits, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, true, separate};
      SCOPED_TRACE(std::string(separate ? "planes " : "contiguous ") + std::to_string(bits));
      const std::string path = PathOf(std::to_string(separate) + std::to_string(bits));
      Write(l, path);
      const std::vector<uint8_t> expected = LibtiffTileSamples(path, l);
      ASSERT_EQ(expected.size(), size_t{kWidth} * kHeight * 4);
      QorSys::FileByteSource source(path);
      QorSys::TIFFFileIO reader(source);
      int32_t n = 0, d = 0, h = 0, w = 0;
      ASSERT_EQ(reader.InitReading(n, d, h, w), QorSys::TIFFFileIO::kTiffOK);
      // The limit of 256 is above 37 and 23, so the preview is not reduced and can be compared row
      // by row.
      auto image = reader.ReadPreview(QorSys::QorImage::kImageFormatSeparations, 256);
      ASSERT_NE(image, nullptr);
      ASSERT_EQ(image->GetWidth(), kWidth);
      ASSERT_EQ(image->GetHeight(), kHeight);
      ASSERT_EQ(image->GetChannelCount(), 4u);
      for (uint32_t y = 0; y < kHeight; ++y) {
        const std::vector<uint8_t> row(image->GetRow(y), image->GetRow(y) + kWidth * 4);
        ASSERT_EQ(row, std::vector<uint8_t>(expected.begin() + size_t{y} * kWidth * 4,
                                            expected.begin() + size_t{y + 1} * kWidth * 4))
            << "row " << y;
      }
      // A reduced preview picks rows and columns of the same decode.
      auto small = reader.ReadPreview(QorSys::QorImage::kImageFormatSeparations, 8);
      ASSERT_NE(small, nullptr);
      EXPECT_LE(std::max(small->GetWidth(), small->GetHeight()), 8u);
      for (uint32_t y = 0; y < small->GetHeight(); ++y) {
        for (uint32_t x = 0; x < small->GetWidth(); ++x) {
          // Looks for a pixel of the picture with the same four inks. Averaging neighbours could
          // give mixtures that occur nowhere in it. Where the pixel is found is not checked.
          bool found = false;
          for (uint32_t sy = 0; sy < kHeight && !found; ++sy) {
            for (uint32_t sx = 0; sx < kWidth && !found; ++sx) {
              found = std::memcmp(small->GetRow(y) + size_t{x} * 4,
                                  &expected[(size_t{sy} * kWidth + sx) * 4], 4) == 0;
            }
          }
          EXPECT_TRUE(found) << y << ", " << x;
        }
      }
    }
  }
}

// A separated file's inks are its samples before its extra samples, whatever
// its ink set: a file of several inks (InkSet 2) counts them in NumberOfInks,
// which libtiff does not read for a separated file's colour channels (it
// takes four and makes the rest extra samples); without ExtraSamples every
// sample of it is an ink. A CMYK file (InkSet 1) keeps
// its fifth sample as an extra sample, named or not. A DotRange from 255 down
// to 0 says the inks are stored as 255 minus the ink.
TEST_F(TiffLayouts, SeparatedFilesCountTheirInks) {
  struct Case {
    const char* name;
    int samples;
    TestSupport::SeparatedTiffLayout layout;
    QorSys::PixelInterpretationCode kind;
    uint32_t inks;
    bool alpha;
    bool complemented = false;
  };
  const std::vector<std::string> cmyk = {"Cyan", "Magenta", "Yellow", "Black"};
  std::vector<std::string> five = cmyk;
  five.push_back("Gold");
  const auto layout = [](uint16_t inkSet, std::vector<std::string> names, uint16_t extras,
                         uint16_t kind) {
    TestSupport::SeparatedTiffLayout l;
    l.inkSet = inkSet;
    l.inkNames = std::move(names);
    l.extraSamples = extras;
    l.extraKind = kind;
    return l;
  };
  TestSupport::SeparatedTiffLayout plain;
  // Without an InkSet tag a separated file counts as CMYK.
  plain.writeInkSet = false;
  // `inks` leaves out the extra samples. An unspecified extra sample is not alpha, so
  // inkset1-extra has 4 inks and no alpha, while associated and unassociated alpha both count as
  // alpha.
  const Case cases[] = {
      {"plain", 4, plain, QorSys::kPixelCMYK, 4, false},
      {"inkset1-named", 4, layout(INKSET_CMYK, cmyk, 0, 0), QorSys::kPixelCMYK, 4, false},
      {"inkset1-extra", 5, layout(INKSET_CMYK, five, 1, EXTRASAMPLE_UNSPECIFIED),
       QorSys::kPixelCMYK, 4, false},
      {"inkset2-four", 4, layout(INKSET_MULTIINK, cmyk, 0, 0), QorSys::kPixelMultiInk, 4, false},
      {"inkset2-five", 5, layout(INKSET_MULTIINK, five, 0, 0), QorSys::kPixelMultiInk, 5, false},
      {"inkset2-three", 3, layout(INKSET_MULTIINK, {"Gold", "Silver", "Black"}, 0, 0),
       QorSys::kPixelMultiInk, 3, false},
      {"inkset2-five-alpha", 6, layout(INKSET_MULTIINK, five, 1, EXTRASAMPLE_UNASSALPHA),
       QorSys::kPixelMultiInk, 5, true},
      {"inkset2-four-alpha", 5, layout(INKSET_MULTIINK, cmyk, 1, EXTRASAMPLE_ASSOCALPHA),
       QorSys::kPixelMultiInk, 4, true},
      {"inkset2-dotrange", 5,
       [&] {
         auto l = layout(INKSET_MULTIINK, five, 0, 0);
         l.dotRangeReversed = true;
         return l;
       }(),
       QorSys::kPixelMultiInk, 5, false, true},
      // Without an ExtraSamples tag every sample is an ink, whether the
      // file names all its inks, some or none.
      {"inkset2-unnamed", 6, layout(INKSET_MULTIINK, {}, 0, 0), QorSys::kPixelMultiInk, 6, false},
      {"inkset2-one-named", 6, layout(INKSET_MULTIINK, {"Gold"}, 0, 0), QorSys::kPixelMultiInk, 6,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TestSupport::SamplePlane> planes;
    for (int s = 0; s < c.samples; ++s) {
      // Plane s is filled with one value, s * 40 + 10: 10, 50, 90 and so on up to 210 for six
      // samples, which still fits a byte. The value tells which sample a channel came from.
      planes.push_back(TestSupport::SamplePlane(size_t{kWidth} * kHeight,
                                                static_cast<uint8_t>(s * 40 + 10)));
    }
    const std::string path = PathOf(c.name);
    ASSERT_TRUE(TestSupport::WriteSeparatedTiff(path, kWidth, kHeight, 72, planes, c.layout));
    QorSys::FileByteSource source(path);
    QorSys::TIFFFileIO reader(source);
    int32_t n = 0, d = 0, h = 0, w = 0;
    ASSERT_EQ(reader.InitReading(n, d, h, w), QorSys::TIFFFileIO::kTiffOK);
    EXPECT_EQ(reader.PixelInterpretation(), c.kind);
    EXPECT_EQ(reader.InkCount(), c.inks);
    EXPECT_EQ(reader.IsAlphaChannelPresent(), c.alpha);
    // Rows carry the extra samples and alpha too, unlike InkCount.
    EXPECT_EQ(reader.RowChannels(), static_cast<uint32_t>(c.samples));
    EXPECT_EQ(reader.InksComplemented(), c.complemented);
    // The separated preview: every ink as its amount, a named extra sample,
    // never alpha.
    auto image = reader.ReadPreview(QorSys::QorImage::kImageFormatSeparations, 256);
    ASSERT_NE(image, nullptr);
    // Alpha is dropped: inkset2-five-alpha goes from 6 samples to 5. inkset1-extra keeps all 5,
    // its named fifth sample included.
    EXPECT_EQ(image->GetChannelCount(), static_cast<uint32_t>(c.samples - (c.alpha ? 1 : 0)));
    // The first sample is stored as 10. With complemented inks the amount is 255 - 10 = 245.
    EXPECT_EQ(image->GetRow(0)[0], c.complemented ? 245 : 10);
  }
}

}  // namespace
}  // namespace tiff_layouts
