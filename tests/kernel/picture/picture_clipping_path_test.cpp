// Clipping paths of raster picture files: the saved-path records of image
// resources turned into closed paths, and the path a TIFF file or a
// Photoshop document names, read through the clipping-path mode and placed
// in the job.
#include <kernel/picture/picture_clipping_path.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/pixel_readers.h>

#include <appcore/image_clipping_path.h>
#include <imagelib/image_resources.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstdio>

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

// A coordinate of 1.0 is the full height or width of the image, so kClipOne / 2 lies in the middle
// whatever the pixel count.
constexpr int32_t kClipOne = 1 << 24;  // 1.0 in 8.24

// A knot whose control points lie on its anchor (a corner).
std::vector<uint8_t> ClipCorner(int32_t v, int32_t h, uint16_t selector = 2) {
  // The six numbers are three (v, h) pairs in the order preceding control, anchor, leaving
  // control. With all three equal, the curves on both sides start and end without bending at this
  // knot.
  return RasterFixturePathRecord(selector, {v, h, v, h, v, h});
}

// The paths of a compound as their segment lists.
std::vector<std::vector<QorDB::PathSegment>> ClipPaths(const QorDB::Object* object) {
  std::vector<std::vector<QorDB::PathSegment>> out;
  // The cast is unchecked, so callers rule out null first. Members are walked in list order, which
  // lets tests match a path's index to the order of its subpath records.
  const auto* compound = static_cast<const QorDB::Sequence*>(object);
  for (QorDB::Object* member = compound->getHeader(); member; member = member->getNext()) {
    EXPECT_TRUE(member->isPath());
    // The expectation above only records a failure and carries on, so this skip keeps asPath()
    // from being called on something that is not a path.
    if (!member->isPath()) continue;
    EXPECT_TRUE(member->asPath()->isClosed());
    out.push_back(member->asPath()->getSegments());
  }
  return out;
}

// Takes the end point of each segment. The closing segment ends where the path began, so three
// knots give four points, the last equal to the first.
std::vector<QorDB::PathPoint> ClipAnchors(const std::vector<QorDB::PathSegment>& segments) {
  std::vector<QorDB::PathPoint> out;
  for (const auto& segment : segments) out.push_back(segment.end());
  return out;
}

struct ClipResourceCase {
  const char* name;
  std::vector<std::vector<uint8_t>> records;
  const char* pathName;
  const char* clipName;  // null: no clipping-path resource
  bool truncate;         // the path data ends inside its last record
  int paths;             // -1: no compound at all
  // Counts segments, not knots: the opening move, one segment for each further knot and the
  // closing one. Four corners therefore give 5, two give 3, and a subpath without knots gives 0.
  // It stays empty when no path is expected.
  std::vector<int> anchorsPerPath;
};

TEST(ImageClippingPath, PathRecordsBecomeClosedPaths) {
  const std::vector<std::vector<uint8_t>> square = {
      RasterFixturePathRecord(0, {}), ClipCorner(0, 0), ClipCorner(0, kClipOne),
      ClipCorner(kClipOne, kClipOne), ClipCorner(kClipOne, 0)};
  const std::vector<ClipResourceCase> cases = {
      {"one subpath of four corners", square, "Path 1", "Path 1", false, 1, {5}},
      {"a knot before any subpath record begins a path",
       {ClipCorner(0, 0, 1), ClipCorner(0, kClipOne, 1), ClipCorner(kClipOne, 0, 1)},
       "Path 1", "Path 1", false, 1, {4}},
      {"open and closed subpath records each start a path; fill-rule, clipboard and "
       "initial-fill records are skipped",
       {RasterFixturePathRecord(6), RasterFixturePathRecord(8), RasterFixturePathRecord(0),
        ClipCorner(0, 0, 4), ClipCorner(0, kClipOne, 5), RasterFixturePathRecord(3),
        ClipCorner(kClipOne, 0), ClipCorner(kClipOne, kClipOne), RasterFixturePathRecord(7)},
       "Path 1", "Path 1", false, 2, {3, 3}},
      {"an empty subpath record still gives a path", {RasterFixturePathRecord(0)}, "P", "P",
       false, 1, {0}},
      {"a record cut short is not read", square, "Path 1", "Path 1", true, 1, {4}},
      {"the named path is missing: an empty compound", square, "Path 1", "Other", false, 0, {}},
      {"no clipping-path resource: no path", square, "Path 1", nullptr, false, -1, {}},
  };
  for (const ClipResourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = RasterFixturePathResources(c.pathName, c.records, c.clipName);
    // The cut block is built by hand because the fixture writes whole records. Three of the
    // square's four corners survive, which makes 3 + 1 = 4 segments.
    if (c.truncate) {
      // Drop the last corner's final 16 bytes from the path block: its
      // length says 26 x 4 + 10 bytes.
      std::vector<uint8_t> data;
      // Written as i + 1 < size so that the last record is left out without subtracting from an
      // unsigned size.
      for (size_t i = 0; i + 1 < c.records.size(); ++i) {
        data.insert(data.end(), c.records[i].begin(), c.records[i].end());
      }
      // Ten bytes hold the 2-byte selector and one (v, h) pair of 4 bytes each. The anchor and the
      // leaving control are gone, so the record cannot make a knot.
      data.insert(data.end(), c.records.back().begin(), c.records.back().begin() + 10);
      // 0x07D0 is 2000, the first id of the saved paths.
      bytes.assign({'8', 'B', 'I', 'M', 0x07, 0xD0});
      bytes.push_back(static_cast<uint8_t>(std::string(c.pathName).size()));
      // bytes.back() is the length byte just pushed, read before the insert changes the vector. It
      // must stay the last byte until here, or the wrong number of characters is copied.
      bytes.insert(bytes.end(), c.pathName, c.pathName + bytes.back());
      // The name with its length byte is padded to an even size. Signature and id take 6 bytes, so
      // the whole vector's parity is the name's: "Path 1" takes 1 + 6 = 7 bytes and gets one zero.
      if (bytes.size() % 2) bytes.push_back(0);
      // Here the length is 4 x 26 + 10 = 114. It is even, so the next block can follow the data
      // without a pad byte.
      RasterFixtureBytes::Put32be(bytes, static_cast<uint32_t>(data.size()));
      bytes.insert(bytes.end(), data.begin(), data.end());
      // The clipping-path resource follows the path block.
      const auto clip = RasterFixturePathResources("x", {}, c.clipName);
      const size_t emptyPathBlock = 4 + 2 + 2 + 4;  // "8BIM", id, name "x", length 0
      // Skipping the empty path block leaves just the block that names the clipping path, appended
      // as the fixture wrote it.
      bytes.insert(bytes.end(), clip.begin() + emptyPathBlock, clip.end());
    }
    const auto resources = QorSys::ImageResources::Parse(bytes.data(), bytes.size());
    QorDB::Sequence* compound = TivaneCore::ClippingPathFromResources(resources, 100, 200, 100.0);
    // Null and an empty compound are different answers: null when no clipping path is named, an
    // empty compound when the name matches no saved path.
    if (c.paths < 0) {
      EXPECT_EQ(compound, nullptr);
      continue;
    }
    ASSERT_NE(compound, nullptr);
    const auto paths = ClipPaths(compound);
    // Must be an assertion that stops, since the loop below indexes anchorsPerPath by the number
    // of paths found.
    ASSERT_EQ(static_cast<int>(paths.size()), c.paths);
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(static_cast<int>(paths[i].size()), c.anchorsPerPath[i]) << "path " << i;
    }
    // The caller disposes of the compound. The segment lists in paths are copies and do not depend
    // on it.
    QorDB::objrem(compound);
  }
}

TEST(ImageClippingPath, PointsScaleWithTheImageAndCurvesUseBothControls) {
  // One knot with distinct control points and one corner: the curve to the
  // second knot leaves along the first knot's leaving control and arrives
  // along the second's preceding one; the closing curve does the reverse.
  const int32_t half = kClipOne / 2;
  const auto bytes = RasterFixturePathResources(
      "Clip",
      {RasterFixturePathRecord(0),
       RasterFixturePathRecord(1, {0, half, half, half, kClipOne, half}),
       RasterFixturePathRecord(2, {half, 0, kClipOne, kClipOne, half, kClipOne})},
      "Clip");
  const auto resources = QorSys::ImageResources::Parse(bytes.data(), bytes.size());
  ASSERT_EQ(resources.paths.size(), 1u);
  EXPECT_EQ(resources.paths[0].name, "Clip");
  QorDB::Sequence* compound = TivaneCore::ClippingPathFromResources(resources, 100, 200, 50.0);
  ASSERT_NE(compound, nullptr);
  const auto paths = ClipPaths(compound);
  ASSERT_EQ(paths.size(), 1u);
  // 100 rows at 50 ppi are two inches; 200 columns four.
  const int p = QorDB::getppi();
  // Turns inches into the expected job coordinate. 5000000 is added before the cast, so truncation
  // acts on the shifted value. A compound taken straight from the resources still carries this
  // shift; a placed one, tested further down, does not.
  const auto at = [p](double inchesV, double inchesH) {
    return QorDB::PathPoint{static_cast<int>(inchesV * p + 5000000.0),
                            static_cast<int>(inchesH * p + 5000000.0)};
  };
  const auto& s = paths[0];
  // Two knots make three segments: the move to the first anchor, the curve to the second and the
  // curve back. The check stops the test before s[2] could be read out of bounds.
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].kind, QorDB::SegmentKind::kMove);
  // The anchor is (half, half): half of two inches down is 1.0 and half of four inches across is
  // 2.0.
  EXPECT_EQ(s[0].points[0], at(1.0, 2.0));
  EXPECT_EQ(s[1].kind, QorDB::SegmentKind::kCurve);
  EXPECT_EQ(s[1].points[0], at(2.0, 2.0));  // first knot's leaving control
  EXPECT_EQ(s[1].points[1], at(1.0, 0.0));  // second knot's preceding control
  EXPECT_EQ(s[1].points[2], at(2.0, 4.0));
  EXPECT_EQ(s[2].points[0], at(1.0, 4.0));  // second knot's leaving control
  EXPECT_EQ(s[2].points[1], at(0.0, 2.0));  // first knot's preceding control
  EXPECT_EQ(s[2].points[2], at(1.0, 2.0));
  QorDB::objrem(compound);
}

TEST(ImageClippingPath, PointsFarOutsideStayInRange) {
  // The largest 8.24 value is just under 128.0. With 300000 rows at 0.001 ppi the image is 300
  // million inches high, so the product is far beyond an int and has to be clamped.
  const int32_t far = 0x7FFFFFFF;
  const auto bytes = RasterFixturePathResources(
      "Clip", {RasterFixturePathRecord(0), ClipCorner(far, -far - 1), ClipCorner(0, 0)}, "Clip");
  const auto resources = QorSys::ImageResources::Parse(bytes.data(), bytes.size());
  QorDB::Sequence* compound =
      TivaneCore::ClippingPathFromResources(resources, 300000, 300000, 0.001);
  ASSERT_NE(compound, nullptr);
  const auto anchors = ClipAnchors(ClipPaths(compound).at(0));
  // v is clamped to the largest int and h to the smallest. The smallest is written as a
  // subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(anchors[0], (QorDB::PathPoint{2147483647, -2147483647 - 1}));
  QorDB::objrem(compound);
  // The same resources gave a path above, so null here comes from the resolution alone. Zero and
  // negative values are refused, as is an image without rows below.
  for (double resolution : {0.0, -1.0}) {
    EXPECT_EQ(TivaneCore::ClippingPathFromResources(resources, 10, 10, resolution), nullptr);
  }
  EXPECT_EQ(TivaneCore::ClippingPathFromResources(resources, 0, 10, 72.0), nullptr);
}

TEST(ImageClippingPath, SavedPathsAreBoundedByTheirIds) {
  // 1,200 blocks of saved paths: no more are kept than ids 2000 to 2998.
  std::vector<uint8_t> bytes;
  // One block is repeated unchanged, so its id and name repeat too. Duplicates are kept as
  // separate entries until the limit: 2998 - 2000 + 1 = 999.
  const auto one = RasterFixturePathResources("P", {ClipCorner(0, 0)}, nullptr);
  for (int i = 0; i < 1200; ++i) bytes.insert(bytes.end(), one.begin(), one.end());
  const auto resources = QorSys::ImageResources::Parse(bytes.data(), bytes.size());
  EXPECT_EQ(resources.paths.size(), 999u);
  EXPECT_FALSE(resources.hasClippingPathName);
}

// Gives each test a job, a scratch folder and one file object. Files are written into the folder
// with the Write methods and opened one at a time through Open.
class PictureClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    // The process id keeps test programs running side by side out of each other's folder.
    mFolder = std::filesystem::temp_directory_path() /
              ("picture_clip_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    // The file is closed before the folder that holds it is deleted.
    mFile.Close();
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  QorSys::fil* Open(const std::string& path) {
    // The same member serves every call, so a pointer from an earlier Open now refers to the newly
    // opened file. A reader has to be ended before the next Open.
    mFile.Close();
    QorSys::filref ref;
    ref.SetPath(path);
    EXPECT_EQ(QorSys::filope(&mFile, nullptr, ref), 0) << path;
    return &mFile;
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mFolder / name).string();
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before its path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A 4 x 6 grey TIFF at 50 ppi carrying `resources` in its Photoshop tag.
  std::string WriteTiff(const std::string& name, const std::vector<uint8_t>& resources) {
    const std::string path = (mFolder / name).string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (!tiff) return path;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 6);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 50.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 50.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // An empty vector leaves the tag out altogether, which gives a TIFF without any image
    // resources.
    if (!resources.empty()) {
      TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(resources.size()),
                   resources.data());
    }
    uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    for (uint32_t r = 0; r < 4; ++r) TIFFWriteScanline(tiff, row, r, 0);
    // Closing writes the directory with the tags, so the file can be read only after this.
    TIFFClose(tiff);
    return path;
  }

  // A 4 x 6 grey JPEG at 50 ppi carrying `resources` in Photoshop
  // segments, split after `split` bytes.
  std::string WriteJpeg(const std::string& name, const std::vector<uint8_t>& resources,
                        size_t split) {
    const std::string path = (mFolder / name).string();
    FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (!out) return path;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = 6;
    info.image_height = 4;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set before. They also reset the
    // density, so the density is set after.
    jpeg_set_defaults(&info);
    // Unit 1 means dots per inch.
    info.density_unit = 1;
    info.X_density = 50;
    info.Y_density = 50;
    jpeg_start_compress(&info, TRUE);
    static const char kHeader[] = "Photoshop 3.0";  // with its zero byte
    // Makes at most two segments: bytes 0 to split, then split to the end. With split 20 the
    // second begins at byte 20. split must not exceed the size, or the first range runs past the
    // vector. Empty resources write no segment.
    for (size_t from = 0; from < resources.size(); from = split) {
      const size_t to = from < split ? split : resources.size();
      // Each segment repeats the 14-byte header, 13 characters and the zero, since a reader
      // recognises every segment by it.
      std::vector<uint8_t> segment(kHeader, kHeader + sizeof kHeader);
      segment.insert(segment.end(), resources.begin() + static_cast<long>(from),
                     resources.begin() + static_cast<long>(to));
      // Markers have to be written after jpeg_start_compress and before the first scanline.
      jpeg_write_marker(&info, JPEG_APP0 + 13, segment.data(),
                        static_cast<unsigned>(segment.size()));
      // Without this the loop would set from to split again and write the second segment forever.
      if (to == resources.size()) break;
    }
    uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    for (int r = 0; r < 4; ++r) {
      JSAMPROW pointer = row;
      jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_finish_compress has already flushed its buffer into the stream, so the stream may be
    // closed only now.
    std::fclose(out);
    return path;
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  QorSys::fil mFile;
};

TEST_F(PictureClipTest, FilesCarryTheirClippingPathPlacedInTheJob) {
  const auto resources = RasterFixturePathResources(
      "Outline",
      {RasterFixturePathRecord(0), ClipCorner(0, 0), ClipCorner(0, kClipOne),
       ClipCorner(kClipOne, kClipOne)},
      "Outline");
  const int p = QorDB::getppi();
  struct FileCase {
    const char* name;
    std::string path;
    double resolution;  // 0: the file names no path
  };
  // The document has no resolution resource: it is read at 72 ppi.
  const std::vector<FileCase> cases = {
      {"TIFF with a path", WriteTiff("clip.tif", resources), 50.0},
      {"Photoshop document with a path", Write("clip.psd", RasterFixturePsd(6, 4, {}, 0, 1, resources)),
       72.0},
      {"JPEG with a path in two segments", WriteJpeg("clip.jpg", resources, 20), 50.0},
      {"TIFF without one", WriteTiff("plain.tif", {}), 0.0},
      {"JPEG without one", WriteJpeg("plain.jpg", {}, 0), 0.0},
      {"Photoshop document naming a path it lacks",
       Write("lacking.psd",
             RasterFixturePsd(6, 4, {}, 0, 1, RasterFixturePathResources("A", {}, nullptr))),
       0.0},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last two arguments are the position, 1000 down and 2000 across, that the expected points
    // below include.
    QorDB::Object* placed = picgetclipat(mJob, Open(c.path), 1000, 2000);
    if (c.resolution == 0.0) {
      EXPECT_EQ(placed, nullptr);
      continue;
    }
    ASSERT_NE(placed, nullptr);
    const auto paths = ClipPaths(placed);
    ASSERT_EQ(paths.size(), 1u);
    // Works from the image size of 4 rows by 6 columns. At 50 ppi the far corner is 0.08 inch down
    // and 0.12 across. The shift is added before the cast and then exchanged for the position, so
    // rounding matches the unplaced path.
    const auto at = [&](double rowsFraction, double columnsFraction) {
      const int v = static_cast<int>(rowsFraction * 4 * p / c.resolution + 5000000.0);
      const int h = static_cast<int>(columnsFraction * 6 * p / c.resolution + 5000000.0);
      return QorDB::PathPoint{v - 5000000 + 1000, h - 5000000 + 2000};
    };
    // The record holds three corners; the fourth point is the closing segment returning to the
    // first.
    EXPECT_EQ(ClipAnchors(paths[0]), (std::vector<QorDB::PathPoint>{at(0, 0), at(0, 1), at(1, 1),
                                                                    at(0, 0)}));
    QorDB::objrem(placed);
  }
}

TEST_F(PictureClipTest, ClippingPathModeOpensNoRowsAndUnreadableFilesGiveNone) {
  const std::string path = WriteTiff("clip.tif", RasterFixturePathResources(
                                                     "P", {ClipCorner(0, 0)}, "P"));
  TivaneCore::pixreatyp* reader =
      pixreabeg(mJob, Open(path), nullptr, nullptr, nullptr, nullptr, -6, 0);
  ASSERT_NE(reader, nullptr);
  uint8_t row[32] = {};
  EXPECT_EQ(pixrea(row, sizeof row, reader), 0);
  QorDB::Object* clip = reader->GetClippingPath();
  ASSERT_NE(clip, nullptr);
  // The path is disposed of separately from the reader, which is ended afterwards.
  QorDB::objrem(clip);
  pixreaend(reader);
  // A single byte is too short for any format's signature. This and the null file below both
  // answer null.
  EXPECT_EQ(picgetclipat(mJob, Open(Write("short", {'M'})), 0, 0), nullptr);
  EXPECT_EQ(picgetclipat(mJob, nullptr, 0, 0), nullptr);
}

}  // namespace
