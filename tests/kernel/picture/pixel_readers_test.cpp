// The pixel readers of raster picture files: which reader the first bytes
// choose, the messages of refused files, and the rows of every mode checked
// against libtiff, libjpeg-turbo and the planes of an uncompressed Photoshop
// document decoded here.
#include <kernel/picture/pixel_readers.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/startup.h>

#include <genlib/colour_link.h>
#include <genlib/message.h>
#include <imagelib/image_stream_factory.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <sysio/output_set.h>
#include <syslib/file_spec.h>
#include <syslib/progress.h>

#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

// The fixtures are shared with the fileinfo tests and read in place; changed copies go through
// Write into the temporary folder instead.
std::string PixelReadersFixture(const char* name) {
  return std::string(TestSupport::SourceDir()) + "/tests/fileinfo/data/" + name;
}

// A file that cannot be opened gives an empty vector rather than a failure, so a caller that
// indexes the result depends on the file being there.
std::vector<uint8_t> PixelReadersBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own job, a temporary folder named after the process id, so that test
// processes running side by side do not share files, and a sink that records messages for
// comparison.
class PixelReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    mFolder =
        std::filesystem::temp_directory_path() / ("pixel_readers_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    // The sink is a member of this fixture, so the previous one has to be back before the fixture
    // is destroyed. Doing it first also keeps messages of the closing jobs out of the record.
    QorGen::SetMessageSink(mPrevious);
    mFile.Close();
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  // Writing a name again replaces the earlier content. The stream is a temporary that closes at
  // the end of its statement, so the file is complete on disk before the path is returned.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // One file object serves the whole test, so opening a path closes the one before: finish a
  // reader before the next Open. A failed open is recorded as a test failure, but the object is
  // returned all the same.
  QorSys::fil* Open(const std::string& path) {
    mFile.Close();
    QorSys::filref ref;
    ref.SetPath(path);
    EXPECT_EQ(QorSys::filope(&mFile, nullptr, ref), 0) << path;
    return &mFile;
  }
  // Every row of the file in `mode`, `bytesPerPixel` bytes a pixel.
  std::vector<uint8_t> ReadAll(const std::string& path, int mode, int bytesPerPixel,
                               int* rowsOut = nullptr, int* columnsOut = nullptr) {
    int n = 0, d = 0, rows = 0, columns = 0;
    // The reader reports the picture's size through the pointers, and the buffer below is sized
    // from it. When no reader comes back the result is empty; ASSERT cannot be used here because
    // the function returns a value.
    TivaneCore::pixreatyp* reader = pixreabeg(mJob, Open(path), &n, &d, &rows, &columns, mode, 0);
    EXPECT_NE(reader, nullptr) << path << " mode " << mode;
    if (!reader) return {};
    if (rowsOut) *rowsOut = rows;
    if (columnsOut) *columnsOut = columns;
    // Rows are packed without padding. A picture of 12 columns and 8 rows at 4 bytes a pixel has a
    // pitch of 48 and 384 bytes in all.
    const size_t pitch = static_cast<size_t>(columns) * static_cast<size_t>(bytesPerPixel);
    std::vector<uint8_t> all(pitch * static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      // Each call delivers the next row, so the rows arrive from first to last. The cache tests
      // rely on this complete pass to fill the row cache.
      EXPECT_EQ(
          pixrea(all.data() + pitch * static_cast<size_t>(r), static_cast<int>(pitch), reader), 1);
    }
    pixreaend(reader);
    return all;
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  // It stays open until the next Open or TearDown, because pixreabeg is handed only a pointer to
  // it and the rows are asked for later.
  QorSys::fil mFile;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

// A big-endian grey TIFF of 3 x 2 pixels written by libtiff.
void PixelReadersWriteBigEndianTiff(const std::string& path) {
  // The "b" in the mode asks libtiff for big-endian order whatever the machine uses, which makes
  // the file start with "MM" instead of "II".
  TIFF* tiff = TIFFOpen(path.c_str(), "wb");
  // A failed ASSERT leaves only this helper, not the test that called it; the test looks at the
  // first byte of the file itself.
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  uint8_t row[3] = {10, 20, 30};
  TIFFWriteScanline(tiff, row, 0, 0);
  TIFFWriteScanline(tiff, row, 1, 0);
  TIFFClose(tiff);
}

// One file and what pixreabeg must make of it: whether a reader comes back, and the single message
// expected, if there is one.
struct PixelReadersKindCase {
  const char* name;
  std::vector<uint8_t> bytes;  // empty: the fixture file of `name`
  bool reader;
  const char* message;  // null: none; "@" stands for the file's path
};

TEST_F(PixelReadersTest, FirstBytesChooseTheReader) {
  const std::string bigEndian = (mFolder / "mm.tif").string();
  PixelReadersWriteBigEndianTiff(bigEndian);
  ASSERT_EQ(PixelReadersBytes(bigEndian)[0], 'M');
  std::vector<uint8_t> psd3 = PixelReadersBytes(PixelReadersFixture("psdcmyk.psd"));
  // Bytes 4 and 5 of a Photoshop file hold its format version, high byte first. Setting the low
  // byte to 3 leaves the signature intact, so the Photoshop reader is still chosen and it is the
  // version that gets refused.
  psd3[5] = 3;
  // Three outcomes occur: a reader and no message, no reader with a message, and no reader in
  // silence. The last is for first bytes that no pixel reader claims, including a file too short
  // to tell. "IX" and "I1" share their first byte with a little-endian TIFF, yet end in different
  // messages.
  const std::vector<PixelReadersKindCase> cases = {
      {"multi_ink.tif", {}, true, nullptr},
      {"mm.tif", {}, true, nullptr},
      {"ix.tif",
       {'I', 'X', 0, 0, 1, 2, 3, 4},
       false,
       "@: cannot be read: its first image cannot be read"},
      {"i1.ct", {'I', '1', 0, 0, 1, 2, 3, 4}, false, "MAPPING OF THE PICTURE FAILED"},
      {"gray150.jpg", {}, true, nullptr},
      {"psdcmyk.psd", {}, true, nullptr},
      {"psd3.psd", psd3, false, "UNKNOWN PHOTOSHOP FILE FORMAT VERSION"},
      {"plain.eps", {'%', '!', 'P', 'S', '-', 'A', 'd', 'o', 'b', 'e'}, false, nullptr},
      {"one.bin", {'I'}, false, nullptr},
      {"other.bin", {'G', 'I', 'F', '8'}, false, nullptr},
  };
  for (const PixelReadersKindCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    // Empty bytes mean a fixture, except for mm.tif, which was written into the temporary folder
    // above.
    if (!c.bytes.empty()) {
      path = Write(c.name, c.bytes);
    } else if (std::string(c.name) == "mm.tif") {
      path = bigEndian;
    } else {
      path = PixelReadersFixture(c.name);
    }
    mMessages.Clear();
    // Both resets keep the cases apart: the messages and the factory's cached path checked below
    // can then come only from this file.
    PictureStreamFactory().ResetCache();
    // Starting from 7 shows whether the call wrote the values, as neither 0 nor 1 could be left
    // over from here.
    int n = 7, d = 7, rows = 7, columns = 7;
    TivaneCore::pixreatyp* reader = pixreabeg(mJob, Open(path), &n, &d, &rows, &columns, -1, 0);
    EXPECT_EQ(reader != nullptr, c.reader);
    if (c.message) {
      std::string message = c.message;
      // For ix.tif the "@" gives way to the full path, so the expected text is that path followed
      // by ": cannot be read: its first image cannot be read".
      if (message[0] == '@') message = path + message.substr(1);
      EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{message});
      // A refused file must not stay in the factory's cache, where a later request for the same
      // path could find it.
      EXPECT_TRUE(PictureStreamFactory().GetCachedPath().empty());
    } else {
      EXPECT_TRUE(mMessages.Texts().empty());
    }
    if (reader) {
      EXPECT_GT(rows, 0);
      EXPECT_GT(columns, 0);
      EXPECT_GT(d, 0);
    } else if (c.bytes.size() == 1) {
      // Even without a reader the one-byte file has its outputs set, to 1, 1, 0 and 0 in place of
      // the sevens.
      EXPECT_EQ(n, 1);
      EXPECT_EQ(d, 1);
      EXPECT_EQ(rows, 0);
      EXPECT_EQ(columns, 0);
    }
    // For the refused files this passes null, which pixreaend has to accept.
    pixreaend(reader);
  }
}

TEST_F(PixelReadersTest, NullReaderAndCancelAnswerOne) {
  uint8_t row[4] = {9, 9, 9, 9};
  // A null reader answers 1, the same as a delivered row, and leaves the buffer alone. The return
  // value therefore does not tell whether pixels were written; the 9 in the buffer does.
  EXPECT_EQ(pixrea(row, 4, nullptr), 1);
  EXPECT_EQ(row[0], 9);
  pixreaend(nullptr);
  int n = 0, d = 0, rows = 0, columns = 0;
  TivaneCore::pixreatyp* reader =
      pixreabeg(mJob, Open(PixelReadersFixture("multi_ink.tif")), &n, &d, &rows, &columns, -1, 0);
  ASSERT_NE(reader, nullptr);
  {
    QorSys::Progress progress;
    QorSys::cancelset(true);
    // Mode -1 takes four bytes a pixel. The fill value 9 shows that the cancelled call wrote
    // nothing.
    std::vector<uint8_t> buffer(static_cast<size_t>(columns) * 4, 9);
    EXPECT_EQ(pixrea(buffer.data(), static_cast<int>(buffer.size()), reader), 1);
    EXPECT_EQ(buffer[0], 9);
    // The cancel state is not part of the reader, so it is cleared here before it can stop the
    // rows of later tests.
    QorSys::cancelset(false);
  }
  pixreaend(reader);
}

TEST_F(PixelReadersTest, ModesRefusedAndRowCacheStarted) {
  const std::string path = PixelReadersFixture("multi_ink.tif");
  // These are modes without a meaning as well as channel numbers the picture does not have. The
  // size pointers may be null, for a refused mode and for an accepted one below.
  for (int mode : {-2, -5, 5, 99}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(pixreabeg(mJob, Open(path), nullptr, nullptr, nullptr, nullptr, mode, 0), nullptr);
  }
  TivaneCore::pixreatyp* reader =
      pixreabeg(mJob, Open(path), nullptr, nullptr, nullptr, nullptr, 2, 0);
  ASSERT_NE(reader, nullptr);
  // A single-channel reader takes part in the row cache under its channel number, while the ink
  // rows of mode -4 answer -1 because they belong to no one channel.
  EXPECT_EQ(reader->GetCacheChannel(), 2);
  pixreaend(reader);
  reader = pixreabeg(mJob, Open(path), nullptr, nullptr, nullptr, nullptr, -4, 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetCacheChannel(), -1);
  pixreaend(reader);
  // The clipping-path mode delivers no rows.
  reader = pixreabeg(mJob, Open(path), nullptr, nullptr, nullptr, nullptr, -6, 0);
  ASSERT_NE(reader, nullptr);
  uint8_t row[64] = {};
  // The answer is 0 here, unlike the 1 for a row delivered, for a null reader or after a cancel.
  EXPECT_EQ(pixrea(row, sizeof row, reader), 0);
  pixreaend(reader);
}

// The samples of every pixel as libtiff delivers them.
std::vector<uint8_t> PixelReadersLibtiff(const std::string& path, int* planes) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  // The plane count is left as it was on failure. The test stops on the empty result before it
  // uses the count.
  if (!tiff) return {};
  uint32_t w = 0, h = 0;
  uint16_t spp = 1;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  // The samples-per-pixel tag may be absent from a file, and the defaulted getter then supplies 1.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
  *planes = spp;
  // This holds for 8-bit samples stored pixel by pixel: a scanline then has width times samples
  // bytes. Widening to size_t first keeps the product from overflowing 32 bits.
  std::vector<uint8_t> all(size_t{w} * h * spp);
  for (uint32_t r = 0; r < h; ++r) TIFFReadScanline(tiff, all.data() + size_t{r} * w * spp, r, 0);
  TIFFClose(tiff);
  return all;
}

// The samples of every pixel as libjpeg-turbo delivers them by default.
std::vector<uint8_t> PixelReadersLibjpeg(const std::string& path, int* planes, bool* adobe) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return {};
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before jpeg_create_decompress, which may already report
  // through it. The standard one ends the process on a fatal error, so this helper is meant for
  // fixtures that decode.
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in);
  jpeg_read_header(&info, TRUE);
  // libjpeg turns YCCK into CMYK but does not undo the inverted inks of Adobe files. The caller
  // does that, which is why the marker is handed back.
  if (info.jpeg_color_space == JCS_YCCK) info.out_color_space = JCS_CMYK;
  // The output width, height and component count are settled only by this call, so the buffer
  // cannot be sized before it.
  jpeg_start_decompress(&info);
  *planes = info.output_components;
  *adobe = info.saw_Adobe_marker;
  const size_t pitch = size_t{info.output_width} * static_cast<size_t>(info.output_components);
  std::vector<uint8_t> all(pitch * info.output_height);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew each
    // time round. Reading all the rows is also what allows jpeg_finish_decompress afterwards.
    JSAMPROW row = all.data() + pitch * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(in);
  return all;
}

// The composite planes of an uncompressed Photoshop document (the last
// planes × rows × columns bytes), interleaved, 255 minus the ink.
std::vector<uint8_t> PixelReadersPsdPlanes(const std::string& path, int planes, int rows,
                                           int columns) {
  const std::vector<uint8_t> bytes = PixelReadersBytes(path);
  const size_t plane = static_cast<size_t>(rows) * static_cast<size_t>(columns);
  // The planes are found by counting back from the end, without parsing the sections before them.
  // For 5 planes of 8 x 12 pixels that is the last 480 bytes.
  const uint8_t* data = bytes.data() + bytes.size() - plane * static_cast<size_t>(planes);
  std::vector<uint8_t> all(plane * static_cast<size_t>(planes));
  for (size_t i = 0; i < plane; ++i) {
    // Plane after plane becomes pixel after pixel. With 96 pixels a plane and 5 planes, pixel 3 of
    // plane 2 moves from offset 195 to offset 17.
    for (int c = 0; c < planes; ++c) all[i * planes + c] = data[plane * c + i];
  }
  return all;
}

// The rows of one mode from ink samples (255 full ink) of `inkPlanes` inks
// or light samples of a grey picture.
std::vector<uint8_t> PixelReadersExpected(const std::vector<uint8_t>& samples, int planes,
                                          bool grey, int mode) {
  // Every channel: the samples as decoded.
  if (mode == TivaneCore::kPixelModeAllChannels) return samples;
  const size_t pixels = samples.size() / static_cast<size_t>(planes);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = samples.data() + i * planes;
    if (mode >= 0) {
      // A single channel is delivered as light, so full ink 255 becomes 0. Grey samples are light
      // already and pass unchanged.
      out.push_back(grey ? p[mode] : static_cast<uint8_t>(255 - p[mode]));
      continue;
    }
    uint8_t c = 0, m = 0, y = 0, k = 0;
    if (grey) {
      // Grey light becomes black ink alone: 255 gives no ink and 0 gives full black.
      k = static_cast<uint8_t>(255 - p[0]);
    } else {
      // The composite uses the first four inks only; further planes show up just in their own
      // channel and in the all-channels mode. A picture that is not grey needs at least four
      // planes here.
      c = p[0], m = p[1], y = p[2], k = p[3];
    }
    if (mode == -4) {
      out.insert(out.end(), {c, m, y, k});
    } else {
      // Mode -1 gives a zero byte, then red, green and blue, each the light left by its ink times
      // the light left by black. Cyan 55 with black 155 gives 200 * 100 / 255 = 78; the division
      // drops the fraction, and the reader must match that exactly.
      out.insert(out.end(), {0, static_cast<uint8_t>((255 - c) * (255 - k) / 255),
                             static_cast<uint8_t>((255 - m) * (255 - k) / 255),
                             static_cast<uint8_t>((255 - y) * (255 - k) / 255)});
    }
  }
  return out;
}

TEST_F(PixelReadersTest, RowsOfEveryModeMatchADirectDecode) {
  struct Source {
    const char* name;
    std::vector<uint8_t> inks;  // interleaved samples, ink amounts (grey: light)
    int planes;
    bool grey;
  };
  std::vector<Source> sources;
  {
    int planes = 0;
    // The values in a braced list are evaluated from left to right, so the decode has set the
    // plane count before the next member reads it.
    sources.push_back({"multi_ink.tif",
                       PixelReadersLibtiff(PixelReadersFixture("multi_ink.tif"), &planes), planes,
                       false});
  }
  for (const char* name : {"jpegcmyk.jpg", "gray150.jpg"}) {
    int planes = 0;
    bool adobe = false;
    std::vector<uint8_t> samples = PixelReadersLibjpeg(PixelReadersFixture(name), &planes, &adobe);
    // Four-ink JPEG files with the Adobe marker store 255 for no ink. Turning the samples round
    // gives the ink amounts that PixelReadersExpected works from.
    if (adobe && planes == 4) {
      for (uint8_t& s : samples) s = static_cast<uint8_t>(255 - s);
    }
    sources.push_back({name, samples, planes, planes == 1});
  }
  {
    std::vector<uint8_t> samples =
        PixelReadersPsdPlanes(PixelReadersFixture("psdcmyk.psd"), 5, 8, 12);
    // The plane helper returns the stored values, so they are inverted to ink amounts like those
    // of the other sources.
    for (uint8_t& s : samples) s = static_cast<uint8_t>(255 - s);
    sources.push_back({"psdcmyk.psd", samples, 5, false});
  }
  for (const Source& source : sources) {
    // A helper that could not open its file gives no samples. Stopping here also keeps
    // PixelReadersExpected from dividing by a plane count still at 0.
    ASSERT_FALSE(source.inks.empty()) << source.name;
    std::vector<int> modes = {-1, -4, TivaneCore::kPixelModeAllChannels};
    for (int c = 0; c < source.planes; ++c) modes.push_back(c);
    for (int mode : modes) {
      SCOPED_TRACE(std::string(source.name) + " mode " + std::to_string(mode));
      // A channel has one byte, the all-channels mode one byte for each plane, and the composites
      // four. The order of the tests relies on kPixelModeAllChannels being negative.
      const int bytesPerPixel = mode >= 0                                   ? 1
                                : mode == TivaneCore::kPixelModeAllChannels ? source.planes
                                                                            : 4;
      const std::vector<uint8_t> rows =
          ReadAll(PixelReadersFixture(source.name), mode, bytesPerPixel);
      EXPECT_EQ(rows, PixelReadersExpected(source.inks, source.planes, source.grey, mode));
    }
  }
}

TEST_F(PixelReadersTest, RowCacheServesLaterChannelsOfTheSameFile) {
  struct CacheCase {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<CacheCase> cases = {
      {"cmyk.tif", RasterFixtureTiff(6, 4, 4, 0, 72)},
      {"cmyk.psd", RasterFixturePsd(6, 4, {}, 0)},
  };
  for (const CacheCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    const auto written = std::filesystem::last_write_time(path);
    // Channel 1 is decoded before any full pass over channel 0, which makes it the reference for
    // the cached answer later.
    const std::vector<uint8_t> channel1 = ReadAll(path, 1, 1);
    // A channel read from the first row to the last fills the cache.
    ReadAll(path, 0, 1);
    // The samples change but the file keeps its size and time: later
    // channel readers are served from the cache, other modes decode.
    std::vector<uint8_t> changed = c.bytes;
    // The last 6 * 4 * 4 = 96 bytes are the samples, so the header stays as it is and the file
    // keeps its length.
    std::fill(changed.end() - 6 * 4 * 4, changed.end(), uint8_t{0x80});
    Write(c.name, changed);
    std::filesystem::last_write_time(path, written);
    EXPECT_EQ(ReadAll(path, 1, 1), channel1);
    const std::vector<uint8_t> inks = ReadAll(path, -4, 4);
    // Which of the two values appears depends on the format: 0x80 where the file stores ink, and
    // 255 - 0x80 = 0x7F where it stores the inverse. Either one proves that the changed file was
    // decoded.
    EXPECT_TRUE(
        std::all_of(inks.begin(), inks.end(), [](uint8_t v) { return v == 0x80 || v == 0x7F; }));
    // A new modification time makes the file another one.
    std::filesystem::last_write_time(path, written + std::chrono::seconds(5));
    const std::vector<uint8_t> fresh = ReadAll(path, 1, 1);
    ASSERT_EQ(fresh.size(), channel1.size());
    EXPECT_NE(fresh, channel1);
    // All the samples are now equal, so a decoded channel is flat. Comparing with the first byte
    // avoids fixing which of the two values it has.
    EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [&](uint8_t v) { return v == fresh[0]; }));
  }
  // The cache outlives the readers, and other tests write files of the same names in the same
  // folder, so it is emptied here.
  TivaneCore::pixcachefree();
}

// While an output set holds a new file for a path, the readers read that
// file where it waits, not the earlier file the path still names; once the
// set drops it, the earlier file again. The row cache that a read of the
// earlier file filled does not serve the new one: the TIFFs differ in their
// samples alone, so that a later channel would be served from it.
TEST_F(PixelReadersTest, AFileAnOutputSetHoldsIsReadWhereItWaits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> earlier;
    std::vector<uint8_t> fresh;
    int channel;  // the channel read while the set holds the new file
  };
  // For the TIFF pair channel 1 is read while the set holds the file, since the full pass over
  // channel 0 is what would let the cache answer for it.
  const std::vector<uint8_t> tiff = RasterFixtureTiff(6, 4, 4, 0, 72);
  std::vector<uint8_t> otherSamples = tiff;
  std::fill(otherSamples.end() - 6 * 4 * 4, otherSamples.end(), uint8_t{0x80});
  const Case cases[] = {
      {"picture.tif", tiff, otherSamples, 1},
      {"picture.jpg", PixelReadersBytes(PixelReadersFixture("gray150.jpg")),
       PixelReadersBytes(PixelReadersFixture("jpegcmyk.jpg")), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What each file gives on its own.
    const std::vector<uint8_t> fresh =
        ReadAll(Write(std::string("fresh-") + c.name, c.fresh), c.channel, 1);
    const std::vector<uint8_t> earlier =
        ReadAll(Write(std::string("earlier-") + c.name, c.earlier), c.channel, 1);
    // If both files gave the same rows, the comparisons below could not tell which of them was
    // read.
    ASSERT_NE(earlier, fresh);
    const std::string path = Write(c.name, c.earlier);
    // The first channel from the first row to the last fills the cache.
    ReadAll(path, 0, 1);
    {
      // The block bounds the life of the set. Leaving it without completing the set drops the held
      // file, and the last read of the loop then finds the earlier one.
      QorSys::OutputSet set(mFolder.string());
      QorSys::fil out;
      ASSERT_EQ(QorSys::saveFile(&out, nullptr, QorSys::FileSpec(path), 0), 0);
      ASSERT_EQ(QorSys::filwri(&out, c.fresh.data(), static_cast<long>(c.fresh.size())), 0);
      // The file is closed before it is read back, so that all its bytes are written out.
      ASSERT_EQ(out.Close(), 0);
      ASSERT_TRUE(QorSys::OutputSet::Holds(path));
      EXPECT_EQ(ReadAll(path, c.channel, 1), fresh);
    }
    EXPECT_EQ(ReadAll(path, c.channel, 1), earlier);
  }
  TivaneCore::pixcachefree();
}

// A link from RGB to RGB that turns every sample s into 255 - s.
QorGen::colsynlnk PixelReadersInvertingLink() {
  std::vector<cmsUInt16Number> table(256);
  // The factor 257 spreads 0..255 over the full 16-bit range: sample 0 maps to 65535, sample 55 to
  // 200 * 257 = 51400 and sample 255 to 0.
  for (int i = 0; i < 256; ++i)
    table[static_cast<size_t>(i)] = static_cast<cmsUInt16Number>((255 - i) * 257);
  cmsToneCurve* inverse = cmsBuildTabulatedToneCurve16(nullptr, 256, table.data());
  // All three channels point to one curve, which is therefore freed once, after the profile has
  // been made from it.
  cmsToneCurve* curves[3] = {inverse, inverse, inverse};
  cmsHPROFILE device = cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves);
  cmsUInt32Number size = 0;
  // Called without a buffer, the function only reports the size; the second call writes the bytes.
  cmsSaveProfileToMem(device, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(device, bytes.data(), &size);
  cmsCloseProfile(device);
  cmsFreeToneCurve(inverse);
  QorGen::colsynlnk link;
  EXPECT_TRUE(link.addlink(QorGen::ColourProfile::FromICC(bytes.data(), bytes.size()),
                           QorGen::kSpaceRGB, QorGen::kSpaceRGB));
  return link;
}

TEST_F(PixelReadersTest, DisplayLinkTurnsCompositeRowsOfItsSpace) {
  const std::string rgb = Write("rgb.tif", RasterFixtureTiff(6, 4, 3, 0, 72));
  const std::string cmyk = Write("cmyk.tif", RasterFixtureTiff(6, 4, 4, 0, 72));
  // The plain rows are read before the link is set, as the reference for the rows with it and
  // after it.
  const std::vector<uint8_t> plainRgb = ReadAll(rgb, -1, 4);
  const std::vector<uint8_t> plainCmyk = ReadAll(cmyk, -1, 4);
  const std::vector<uint8_t> inksRgb = ReadAll(rgb, -4, 4);
  ASSERT_EQ(plainRgb.size(), 6u * 4u * 4u);
  QorGen::colsynlnk link = PixelReadersInvertingLink();
  TivaneCore::tifcolsynset(&link);
  const std::vector<uint8_t> linked = ReadAll(rgb, -1, 4);
  // Pictures of another colour space and rows of other modes pass as they
  // are.
  EXPECT_EQ(ReadAll(cmyk, -1, 4), plainCmyk);
  EXPECT_EQ(ReadAll(rgb, -4, 4), inksRgb);
  // The link is a local object known to the readers by address. It is taken out before the
  // assertions below, which may leave the test early.
  TivaneCore::tifcolsynset(nullptr);
  ASSERT_EQ(linked.size(), plainRgb.size());
  for (size_t i = 0; i < linked.size(); ++i) {
    // The first byte of each pixel is the unused zero and stays zero; the three colours are
    // inverted. A difference of 1 is allowed for rounding in the colour conversion.
    const int expected = i % 4 == 0 ? 0 : 255 - plainRgb[i];
    ASSERT_NEAR(linked[i], expected, 1) << "byte " << i;
  }
  EXPECT_EQ(ReadAll(rgb, -1, 4), plainRgb);
}

// Every row of a stream of the factory through `ImageStreamPixelReader`.
std::vector<uint8_t> PixelReadersStreamRows(const std::string& path, int kind, int mode,
                                            int* colourKind, std::vector<std::string>* names) {
  std::unique_ptr<QorSys::QorImageInfo> info;
  // The factory takes the kind by reference and may change it, so the reader is built from the
  // value after the call.
  int changed = kind;
  auto stream = PictureStreamFactory().CreateImageStream(path, changed, info, true);
  QorSys::fil file;
  TivaneCore::ImageStreamPixelReader reader(changed, &file, std::move(stream), std::move(info));
  int n = 0, d = 0, rows = 0, columns = 0;
  // The two calls count in opposite ways: here 1 means failure, while pixrealin below answers 1
  // for a delivered row. Both failures end in an empty result.
  if (reader.pixreaini(&n, &d, &rows, &columns, mode, 0) == 1) return {};
  *colourKind = reader.colourKind;
  // The names end at the first null. Without a list to fill, no name is asked for.
  for (int i = 0; names && reader.pixchannelname(i); ++i)
    names->push_back(reader.pixchannelname(i));
  const size_t pitch = static_cast<size_t>(columns) * (mode >= 0 ? 1 : 4);
  std::vector<uint8_t> all(pitch * static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    if (reader.pixrealin(all.data() + pitch * static_cast<size_t>(r), static_cast<int>(pitch)) !=
        1) {
      return {};
    }
  }
  reader.pixreaend();
  return all;
}

// The pattern of the fixtures in mode -4 (inks) or a channel (255 - ink).
std::vector<uint8_t> PixelReadersPattern(int width, int height, int channels, int mode) {
  // This works out the fixture samples by formula instead of decoding a file. In mode -4, inks
  // beyond the picture's channels are 0; for a single channel the channel count plays no part.
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (mode >= 0) {
        out.push_back(static_cast<uint8_t>(255 - RasterFixtureSample(x, y, mode)));
      } else {
        for (int c = 0; c < 4; ++c) {
          out.push_back(c < channels ? RasterFixtureSample(x, y, c) : static_cast<uint8_t>(0));
        }
      }
    }
  }
  return out;
}

TEST_F(PixelReadersTest, PhotoshopEpsImageData) {
  struct Case {
    const char* name;
    int encoding;
    bool lineInterleaved;
    bool decode;
  };
  const Case cases[] = {{"binary", 1, false, false},
                        {"hex", 2, false, false},
                        {"lines", 1, true, false},
                        {"decode", 2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        Write(std::string(c.name) + ".eps",
              RasterFixtureEps(7, 5, 4, c.encoding, c.lineInterleaved, c.decode));
    int colourKind = 0;
    // The same pattern must come out however the data is encoded or ordered, and whether or not a
    // decode is involved. Width 7 and height 5 differ, so swapped dimensions would show.
    EXPECT_EQ(PixelReadersStreamRows(path, 6, -4, &colourKind, nullptr),
              PixelReadersPattern(7, 5, 4, -4));
    EXPECT_EQ(colourKind, 5);
    EXPECT_EQ(PixelReadersStreamRows(path, 6, 2, &colourKind, nullptr),
              PixelReadersPattern(7, 5, 4, 2));
  }
  // Grey: the channel holds the light.
  const std::string grey = Write("grey.eps", RasterFixtureEps(6, 4, 1, 2, false, false));
  int colourKind = 0;
  EXPECT_EQ(PixelReadersStreamRows(grey, 6, 0, &colourKind, nullptr),
            PixelReadersPattern(6, 4, 1, 0));
  EXPECT_EQ(colourKind, 1);
  // Data that ends before its rows fail instead of reading on.
  std::vector<uint8_t> cut = RasterFixtureEps(7, 5, 4, 1, false, false);
  cut.resize(cut.size() - 40);
  // An empty result covers a refused start as well as a row that fails midway; the test does not
  // tell them apart.
  EXPECT_TRUE(PixelReadersStreamRows(Write("cut.eps", cut), 6, -4, &colourKind, nullptr).empty());
  // No image data: the factory refuses it.
  int kind = 6;
  std::unique_ptr<QorSys::QorImageInfo> info;
  // The factory reports the refusal by throwing, not by returning a null stream.
  EXPECT_THROW(PictureStreamFactory().CreateImageStream(
                   Write("plain.eps", {'%', '!', 'P', 'S', '\n'}), kind, info, true),
               QorSys::QorImageFileStreamFactory::Error);
}

TEST_F(PixelReadersTest, DcsPlatesInRangesAndBeside) {
  // The fifth plate, channel 4, lies in a file of its own, which the main file refers to by name.
  Write("spot.eps", RasterFixturePlate(5, 3, 4));
  const std::string path = Write("dcs.eps", RasterFixtureDcs(5, 3, "spot.eps"));
  int colourKind = 0;
  std::vector<std::string> names;
  EXPECT_EQ(PixelReadersStreamRows(path, 5, -4, &colourKind, &names),
            PixelReadersPattern(5, 3, 4, -4));
  EXPECT_EQ(colourKind, 5);
  // Only the spot plate has a name to give; the four process inks are not listed.
  EXPECT_EQ(names, std::vector<std::string>{"PANTONE 185 C"});
  // The channels are the first and last process inks and the spot plate, which is the one read
  // from the second file.
  for (int channel : {0, 3, 4}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(PixelReadersStreamRows(path, 5, channel, &colourKind, nullptr),
              PixelReadersPattern(5, 3, 5, channel));
  }
  // A plate beside the file that is missing: no stream.
  std::filesystem::remove(mFolder / "spot.eps");
  int kind = 5;
  std::unique_ptr<QorSys::QorImageInfo> info;
  // One absent plate refuses the whole document, even though the main file has not changed.
  EXPECT_THROW(PictureStreamFactory().CreateImageStream(path, kind, info, true),
               QorSys::QorImageFileStreamFactory::Error);
}

}  // namespace
