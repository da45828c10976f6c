// The sample host's main job end to end: a job with layers, paints and
// twelve separations is saved, opened and saved again through the host's own
// calls, and the two files must be byte-identical but for the times of the saves.
#include "tools/host_jobs.h"

#include "tests/support/cmyk_tiff.h"
#include "tests/support/save_times.h"
#include "tests/tools/host_jobs_fixture.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channel_readers.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_sampling.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_types.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>

#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/datetime.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace TivaneHost {
void PrintTo(SamplePaint paint, std::ostream* out) { *out << SamplePaintName(paint); }
}  // namespace TivaneHost

namespace {

std::vector<char> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SaveOpenSave : public HostJobsTest,
                     public ::testing::WithParamInterface<TivaneHost::SamplePaint> {};

TEST_P(SaveOpenSave, SecondSaveIsByteIdenticalAndKeepsTheJob) {
  TivaneHost::SampleJobOptions options;
  options.separations = 12;
  options.layers = 3;
  options.paths = 120;
  options.paint = GetParam();
  // The job name is the file name and is stored in the file: both saves use
  // the same name, in two folders.
  std::filesystem::create_directories(mFolder / "a");
  std::filesystem::create_directories(mFolder / "b");
  const auto first = mFolder / "a" / "sample.job";
  const auto second = mFolder / "b" / "sample.job";

  jobstr* made = jobnew(false);
  ASSERT_NE(made, nullptr);
  jobnewwin(made);
  TivaneHost::AddSampleJob(made, options);
  ASSERT_EQ(TivaneHost::SaveJobFile(made, first, 0), 0);
  const TivaneHost::JobSummary madeSummary = TivaneHost::SummarizeJob(made, first);
  jobClose(made);

  jobstr* opened = jobnew(false);
  ASSERT_NE(opened, nullptr);
  jobnewwin(opened);
  ASSERT_EQ(TivaneHost::OpenJobFile(opened, first), 0);
  const TivaneHost::JobSummary openedSummary = TivaneHost::SummarizeJob(opened, first);
  EXPECT_EQ(openedSummary.layers, 3);
  EXPECT_EQ(openedSummary.objects, options.paths);
  EXPECT_EQ(openedSummary.separations, 12);
  EXPECT_EQ(openedSummary.fileVersion, 20);
  EXPECT_EQ(openedSummary.layers, madeSummary.layers);
  EXPECT_EQ(openedSummary.objects, madeSummary.objects);
  EXPECT_EQ(openedSummary.separations, madeSummary.separations);
  ASSERT_EQ(TivaneHost::SaveJobFile(opened, second, 0), 0);
  EXPECT_EQ(filnamsys(opened), second.string());
  jobClose(opened);

  // The dates of the XMP packet (block 39) are the times of the saves.
  const std::string a = TestSupport::WithoutSaveTimes(ReadAll(first));
  const std::string b = TestSupport::WithoutSaveTimes(ReadAll(second));
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "the second save differs from the first";
}

INSTANTIATE_TEST_SUITE_P(
    PaintKinds, SaveOpenSave,
    ::testing::Values(TivaneHost::SamplePaint::kFlat, TivaneHost::SamplePaint::kFlat16,
                      TivaneHost::SamplePaint::kTransparent, TivaneHost::SamplePaint::kLinear,
                      TivaneHost::SamplePaint::kCircular, TivaneHost::SamplePaint::kMixed),
    [](const ::testing::TestParamInfo<TivaneHost::SamplePaint>& info) {
      return std::string(TivaneHost::SamplePaintName(info.param));
    });

// The sample page is 254 mm square and its paths lie on a grid that fills
// it: inside the border, reaching to within one cell of each edge.
TEST_F(HostJobsTest, SamplePathsFillTheSamplePage) {
  // 254 mm at the default 25,400 units per inch.
  ASSERT_EQ(QorDB::getppi(), QorDB::kDefaultUnitsPerInch);
  EXPECT_EQ(TivaneHost::SampleJobSize(), 254000);
  for (const int paths : {0, 1, 5, 60, 120, 1000}) {
    SCOPED_TRACE(paths);
    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    jobnewwin(job);
    TivaneHost::SampleJobOptions options;
    options.paths = paths;
    TivaneHost::AddSampleJob(job, options);
    QorSys::tn_rectangle<int> border{};
    borrec(job, border);
    const int size = TivaneHost::SampleJobSize();
    EXPECT_EQ(border.bottom - border.top, size);
    EXPECT_EQ(border.right - border.left, size);
    int count = 0;
    QorSys::tn_rectangle<int> reach{border.bottom, border.right, border.top, border.left};
    TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
      if (object->isLayer()) return;
      ++count;
      const QorSys::tn_rectangle<int> box = QorDB::objrec(object);
      EXPECT_GE(box.top, border.top);
      EXPECT_GE(box.left, border.left);
      EXPECT_LE(box.bottom, border.bottom);
      EXPECT_LE(box.right, border.right);
      reach = {std::min(reach.top, box.top), std::min(reach.left, box.left),
               std::max(reach.bottom, box.bottom), std::max(reach.right, box.right)};
    });
    EXPECT_EQ(count, paths);
    if (paths > 0) {
      // A grid of n columns and as many rows, or one fewer.
      int columns = 1;
      while (columns * columns < paths) ++columns;
      const int rows = (paths + columns - 1) / columns;
      EXPECT_EQ(reach.top, border.top);
      EXPECT_EQ(reach.left, border.left);
      EXPECT_GE(reach.bottom, border.bottom - size / rows / 4 - 1);
      EXPECT_LT(reach.bottom, border.bottom - size / rows / 4 + 1);
      EXPECT_GE(reach.right, border.right - size / columns / 4 - 1);
      EXPECT_LT(reach.right, border.right - size / columns / 4 + 1);
    }
    jobClose(job);
  }
}

TEST_F(HostJobsTest, OpenSaveWritesTheRequestedVersionAndRefusesOthers) {
  const auto sample = mFolder / "sample.job";
  TivaneHost::SampleJobOptions options;
  options.paths = 20;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunMakeSample(sample, options, log), 0) << log.str();

  struct Case {
    int version;
    int exit;
    int written;  // 0: nothing written
  };
  QorSys::SetUserLanguagesOverride({"en"});
  const Case cases[] = {{20, 0, 20}, {18, 0, 18}, {17, 0, 17}, {19, 2, 0}, {16, 2, 0}, {21, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    const auto out = mFolder / ("out" + std::to_string(c.version) + ".job");
    std::ostringstream text;
    EXPECT_EQ(TivaneHost::RunOpenSave(sample, out, c.version, text), c.exit) << text.str();
    if (c.written == 0) {
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    const std::vector<char> bytes = ReadAll(out);
    ASSERT_GE(bytes.size(), 8U);
    EXPECT_EQ((bytes[6] - '0') * 10 + (bytes[7] - '0'), c.written);
    EXPECT_NE(text.str().find("separations 12"), std::string::npos) << text.str();
  }
}

// Version 19 is written for Japanese users only, who get 18 by the second
// choice; the log names the version the written file holds.
TEST_F(HostJobsTest, OpenSaveWritesVersion19ForJapaneseUsers) {
  const auto sample = mFolder / "sample.job";
  TivaneHost::SampleJobOptions options;
  options.paths = 5;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunMakeSample(sample, options, log), 0) << log.str();
  QorSys::SetUserLanguagesOverride({"ja", "en"});
  for (const int version : {19, 18, 17}) {
    SCOPED_TRACE(version);
    const auto out = mFolder / ("out" + std::to_string(version) + ".job");
    std::ostringstream text;
    EXPECT_EQ(TivaneHost::RunOpenSave(sample, out, version, text), 0) << text.str();
    const std::vector<char> bytes = ReadAll(out);
    ASSERT_GE(bytes.size(), 8U);
    EXPECT_EQ((bytes[6] - '0') * 10 + (bytes[7] - '0'), version);
    EXPECT_NE(text.str().find("(older version " + std::to_string(version) + ")"), std::string::npos)
        << text.str();
  }
  QorSys::SetUserLanguagesOverride({});
}

TEST_F(HostJobsTest, OpenSaveNeverWritesOverTheFileItOpens) {
  const auto sample = mFolder / "sample.job";
  TivaneHost::SampleJobOptions options;
  options.paths = 5;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunMakeSample(sample, options, log), 0);
  const std::vector<char> before = ReadAll(sample);
  EXPECT_EQ(TivaneHost::RunOpenSave(sample, sample, 20, log), 2);
  EXPECT_EQ(ReadAll(sample), before);
  EXPECT_EQ(TivaneHost::DefaultSavedName(mFolder / "a.job"), mFolder / "a-saved.job");
}

// The transform command: a move, a quarter turn and the verso mirror of
// the sample's artwork, each saved and opened again with the box it printed.
TEST_F(HostJobsTest, TransformSavesTheTransformedArtwork) {
  const auto sample = mFolder / "sample.job";
  TivaneHost::SampleJobOptions options;
  options.paths = 12;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunMakeSample(sample, options, log), 0) << log.str();
  // The artwork box from a log line "artwork box WHEN: top T left L bottom B right R".
  const auto box = [](const std::string& text, const std::string& when) {
    const std::size_t at = text.find("artwork box " + when + ": ");
    std::istringstream line(text.substr(at + when.size() + 14));
    std::string word;
    long top = 0, left = 0, bottom = 0, right = 0;
    line >> word >> top >> word >> left >> word >> bottom >> word >> right;
    return std::vector<long>{top, left, bottom, right};
  };
  using Kind = TivaneHost::TransformRequest::Kind;
  TivaneHost::TransformRequest move;
  move.moveV = 1000;
  move.moveH = -500;
  TivaneHost::TransformRequest turn;
  turn.kind = Kind::kRotate;
  TivaneHost::TransformRequest verso;
  verso.kind = Kind::kVerso;
  int n = 0;
  for (const TivaneHost::TransformRequest& request : {move, turn, verso}) {
    const auto out = mFolder / ("out" + std::to_string(n++) + ".job");
    std::ostringstream text;
    ASSERT_EQ(TivaneHost::RunTransform(sample, out, request, text), 0) << text.str();
    const std::vector<long> before = box(text.str(), "before");
    const std::vector<long> after = box(text.str(), "after");
    EXPECT_EQ(box(text.str(), "as saved"), after) << text.str();
    EXPECT_NE(text.str().find("separations 12"), std::string::npos) << text.str();
    const long height = before[2] - before[0];
    const long width = before[3] - before[1];
    if (request.kind == Kind::kMove) {
      EXPECT_EQ(after, (std::vector<long>{before[0] + 1000, before[1] - 500, before[2] + 1000,
                                          before[3] - 500}));
    } else if (request.kind == Kind::kRotate) {
      EXPECT_NEAR(after[2] - after[0], width, 1);
      EXPECT_NEAR(after[3] - after[1], height, 1);
    } else {
      EXPECT_EQ(after[2] - after[0], height);
      EXPECT_EQ(after[3] - after[1], width);
    }
  }
  EXPECT_EQ(TivaneHost::RunTransform(sample, sample, move, log), 2);
}

// The mapped pictures of make-sample: the counts of objects and of maps (the
// external ones share one map, the internal ones another, as the kernel
// gives equal maps one number) when made and when the saved job is opened;
// the objects at distinct places inside the border, also on a grid whose
// cells are smaller than the picture (100 objects: ten 25.4 mm columns).
TEST_F(HostJobsTest, MakeSampleCountsItsMappedPicturesMadeAndOpened) {
  struct Case {
    int mapped;
    int external;
    int internal;
  };
  const Case cases[] = {{1, 1, 0}, {4, 1, 1}, {5, 1, 1}, {100, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapped);
    const auto out = mFolder / ("mapped" + std::to_string(c.mapped) + ".job");
    TivaneHost::SampleJobOptions options;
    options.paths = 4;
    options.mapped = c.mapped;
    std::ostringstream log;
    ASSERT_EQ(TivaneHost::RunMakeSample(out, options, log), 0) << log.str();
    EXPECT_NE(log.str().find("mapped objects " + std::to_string(c.mapped) + ", maps " +
                             std::to_string(c.external) + " external, " +
                             std::to_string(c.internal) + " internal, picture files 1\n"),
              std::string::npos)
        << log.str();

    jobstr* job = jobnew(false);
    ASSERT_NE(job, nullptr);
    jobnewwin(job);
    ASSERT_EQ(TivaneHost::OpenJobFile(job, out), 0);
    const TivaneHost::MapUsage usage = TivaneHost::SummarizeJob(job, out).maps;
    EXPECT_EQ(usage.mappedObjects, c.mapped);
    EXPECT_EQ(usage.externalMaps, c.external);
    EXPECT_EQ(usage.internalMaps, c.internal);
    EXPECT_EQ(usage.pictureFiles,
              std::vector<std::filesystem::path>{TivaneHost::MappedSamplePicturePath(out)});
    QorSys::tn_rectangle<int> border{};
    borrec(job, border);
    std::vector<QorSys::tn_rectangle<int>> boxes;
    TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
      if (!object->isLayer() && paifla(job, object) == kPaintMapped) {
        boxes.push_back(QorDB::objrec(object));
      }
    });
    ASSERT_EQ(boxes.size(), static_cast<size_t>(c.mapped));
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_GE(boxes[i].top, border.top);
      EXPECT_GE(boxes[i].left, border.left);
      EXPECT_LE(boxes[i].bottom, border.bottom);
      EXPECT_LE(boxes[i].right, border.right);
      for (size_t j = 0; j < i; ++j) {
        const bool apart = boxes[i].bottom <= boxes[j].top || boxes[j].bottom <= boxes[i].top ||
                           boxes[i].right <= boxes[j].left || boxes[j].right <= boxes[i].left;
        EXPECT_TRUE(apart) << "objects " << j << " and " << i << " overlap";
      }
    }
    jobClose(job);
  }
}

// The saved job and its picture move to another folder: the job opens there
// with the picture found beside it, and both maps read the picture's pixels,
// the internal one from the job's contone file with the alpha as its
// opacity.
TEST_F(HostJobsTest, MappedSampleOpensWithItsPixelsAfterMoving) {
  std::filesystem::create_directories(mFolder / "first");
  TivaneHost::SampleJobOptions options;
  options.paths = 0;
  options.mapped = 2;
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunMakeSample(mFolder / "first" / "m.job", options, log), 0) << log.str();
  std::filesystem::rename(mFolder / "first", mFolder / "moved");
  const auto moved = mFolder / "moved" / "m.job";

  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  jobnewwin(job);
  ASSERT_EQ(TivaneHost::OpenJobFile(job, moved), 0);
  const TivaneHost::MapUsage usage = TivaneHost::SummarizeJob(job, moved).maps;
  EXPECT_EQ(usage.pictureFiles,
            std::vector<std::filesystem::path>{TivaneHost::MappedSamplePicturePath(moved)});
  std::vector<int> maps;
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    if (!object->isLayer() && paifla(job, object) == kPaintMapped) {
      maps.push_back(paipoi(job, object->getPaint())->ref);
    }
  });
  ASSERT_EQ(maps.size(), 2U);
  const int external = maps[0];
  const int internal = maps[1];
  EXPECT_FALSE(mapisint(job, external));
  EXPECT_TRUE(mapisint(job, internal));
  EXPECT_FALSE(maphasopa(job, external));
  EXPECT_TRUE(maphasopa(job, internal));
  // The picture as written: CMYK, five 8-bit channels, the fifth an alpha.
  EXPECT_EQ(mapinterpret(job, external), 5);
  EXPECT_EQ(mapbitspersample(job, external), 8);
  EXPECT_EQ(mapGetChannelCount(job, external), 5);
  int numerator = 0;
  int denominator = 0;
  mapres(job, external, &numerator, &denominator);
  EXPECT_EQ(numerator, TivaneHost::kMappedSamplePpi * denominator);

  const double unitsPerPixel = static_cast<double>(QorDB::getppi()) / TivaneHost::kMappedSamplePpi;
  const int last = TivaneHost::kMappedSampleRows - 1;
  const int right = TivaneHost::kMappedSampleColumns - 1;
  const int pixels[][2] = {{0, 0}, {0, right}, {last, 0}, {last, right}, {last / 2, right / 2},
                           {50, 20}, {70, 150}};
  for (const auto& [row, column] : pixels) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    const TivaneHost::MappedSamplePixel p = TivaneHost::MappedSamplePixelAt(row, column);
    const int expected[4] = {p.cyan, p.magenta, p.yellow, p.black};
    const double v = (row + 0.5) * unitsPerPixel;
    const double h = (column + 0.5) * unitsPerPixel;
    for (int process = 0; process < 4; ++process) {
      const int slot = sepgetcmyk(job, process);
      EXPECT_EQ(mapsvh(job, external, slot, v, h), expected[process]) << "process " << process;
      EXPECT_EQ(mapsvh(job, internal, slot, v, h), expected[process]) << "process " << process;
      // The opacity applies at full strength to every process separation.
      EXPECT_EQ(mapsvhopa(job, internal, slot, v, h), p.alpha) << "process " << process;
    }
    EXPECT_EQ(mapsvhopa(job, external, sepgetcmyk(job, 0), v, h), 255);
  }
  // The picture itself: ramps from none to full ink, an opaque centre and
  // transparent corners.
  EXPECT_EQ(TivaneHost::MappedSamplePixelAt(0, 0).cyan, 0);
  EXPECT_EQ(TivaneHost::MappedSamplePixelAt(0, right).cyan, 255);
  EXPECT_EQ(TivaneHost::MappedSamplePixelAt(last, 0).magenta, 255);
  EXPECT_EQ(TivaneHost::MappedSamplePixelAt(0, 0).alpha, 0);
  EXPECT_EQ(TivaneHost::MappedSamplePixelAt(last / 2, right / 2).alpha, 255);
  jobClose(job);
}

// A host printing the opened sample job reads each process separation of
// the mapped picture through the channel readers, row for row what libtiff
// reads from the picture; the internal map has no picture file to read; the
// picture replaced by one of another size is refused with the size message.
TEST_F(HostJobsTest, MappedSamplePrintsThroughTheChannelReaders) {
  TivaneHost::SampleJobOptions options;
  options.paths = 0;
  options.mapped = 2;
  const auto out = mFolder / "m.job";
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunMakeSample(out, options, log), 0) << log.str();
  const auto picture = TivaneHost::MappedSamplePicturePath(out);

  // libtiff's reading of the picture: rows of five samples per pixel.
  std::vector<std::vector<uint8_t>> samples;
  uint16_t compression = 0;
  {
    TIFF* tiff = TIFFOpen(picture.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t perPixel = 0;
    uint16_t planar = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    ASSERT_EQ(perPixel, 5);
    ASSERT_EQ(planar, PLANARCONFIG_CONTIG);
    for (uint32_t y = 0; y < static_cast<uint32_t>(TivaneHost::kMappedSampleRows); ++y) {
      samples.emplace_back(static_cast<size_t>(TIFFScanlineSize(tiff)));
      ASSERT_EQ(TIFFReadScanline(tiff, samples.back().data(), y, 0), 1);
    }
    TIFFClose(tiff);
  }

  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  jobnewwin(job);
  ASSERT_EQ(TivaneHost::OpenJobFile(job, out), 0);
  std::vector<int> maps;
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    if (!object->isLayer() && paifla(job, object) == kPaintMapped) {
      maps.push_back(paipoi(job, object->getPaint())->ref);
    }
  });
  ASSERT_EQ(maps.size(), 2U);
  const int external = maps[0];
  const int internal = maps[1];
  const mapstr* store = mapGetStore(job);
  ASSERT_NE(store, nullptr);
  auto listOf = [&](int map) {
    return &store->lists[static_cast<size_t>(store->maps[static_cast<size_t>(map)].list)];
  };
  int process[4];
  for (int c = 0; c < 4; ++c) process[c] = sepgetcmyk(job, c);
  int lastProcess = -1;  // the process separation shown last
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot >= 0 && std::find(std::begin(process), std::end(process), slot) != std::end(process)) {
      lastProcess = slot;
    }
  }

  // The queries of a host that links the picture instead of its pixels.
  EXPECT_EQ(mapPictureType(job, external), kPictureTypeTiff);
  EXPECT_EQ(mapPictureType(job, internal), 0);
  QorSys::filref ref;
  EXPECT_FALSE(mapFirstFileIsJpeg(job, external, &ref));
  EXPECT_EQ(ref.getFullPathAsUtf8(), picture.string());
  const int black = mapelenum(job, external, process[3]);
  EXPECT_EQ(TivaneLib::MapGetPictureType(job, black), kPictureTypeTiff);
  EXPECT_EQ(TivaneLib::MapGetImageCompression(job, black), compression);
  EXPECT_EQ(TivaneLib::MapGetPictureCreator(job, black), 0);
  EXPECT_EQ(TivaneLib::MapGetLastChannelIndex(job), static_cast<int>(store->elements.size()));
  EXPECT_EQ(GetMapImageID(job, external), "");

  mappsini();
  bool oneFile = false;
  std::string firstPath;
  int count = 0;
  int last = -1;
  QorSys::filerrrec error;
  std::string imageId;
  ASSERT_EQ(mapdatarrini(job, listOf(external), 0, kMapSlotCount, &oneFile, &firstPath, &count,
                         &last, &error, &imageId),
            0);
  EXPECT_TRUE(oneFile);
  EXPECT_EQ(firstPath, picture.string());
  EXPECT_EQ(count, 4);
  EXPECT_EQ(last, lastProcess);
  for (size_t y = 0; y < samples.size(); ++y) {
    for (int c = 0; c < 4; ++c) {
      const uint8_t* row = MapChannelReaderRow(process[c]);
      ASSERT_NE(row, nullptr) << "row " << y << " process " << c;
      int differ = 0;
      for (size_t x = 0; x < static_cast<size_t>(TivaneHost::kMappedSampleColumns); ++x) {
        differ += row[x] != 255 - samples[y][x * 5 + static_cast<size_t>(c)];
      }
      ASSERT_EQ(differ, 0) << "row " << y << " process " << c;
    }
  }
  mappsexi(job, false);

  // The internal map's channels live in the job's contone file.
  mappsini();
  EXPECT_EQ(mapdatarrini(job, listOf(internal), 0, kMapSlotCount, &oneFile, &firstPath, &count,
                         &last, &error, &imageId),
            0);
  EXPECT_EQ(count, 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(MapChannelReaderRow(process[c]), nullptr);
  mappsexi(job, true);

  ASSERT_TRUE(TestSupport::WriteCmykTiff(picture.string(), 40, 30, 150,
                                         [](int, int, int) { return uint8_t{128}; }));
  mappsini();
  EXPECT_EQ(mapdatarrini(job, listOf(external), 0, kMapSlotCount, &oneFile, &firstPath, &count,
                         &last, &error, &imageId),
            1);
  const std::vector<std::string> texts = mMessages.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Sizes do not match: probably file overwritten"),
            texts.end());
  mappsexi(job, false);
  jobClose(job);
}

// The picture is written over an earlier TIFF of its name, never over
// another file: then nothing is written, the job neither.
TEST_F(HostJobsTest, MakeSampleLeavesAFileInThePicturesPlaceAlone) {
  const auto out = mFolder / "m.job";
  const auto picture = TivaneHost::MappedSamplePicturePath(out);
  EXPECT_EQ(picture, mFolder / "m-mapped.tif");
  {
    std::ofstream other(picture);
    other << "not a picture";
  }
  TivaneHost::SampleJobOptions options;
  options.mapped = 2;
  std::ostringstream log;
  EXPECT_EQ(TivaneHost::RunMakeSample(out, options, log), 1);
  EXPECT_NE(log.str().find("is not a TIFF file"), std::string::npos) << log.str();
  const std::vector<char> bytes = ReadAll(picture);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "not a picture");
  EXPECT_FALSE(std::filesystem::exists(out));

  std::filesystem::remove(picture);
  ASSERT_EQ(TivaneHost::RunMakeSample(out, options, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunMakeSample(out, options, log), 0) << log.str();
  // No temporary file is left beside them.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part") != std::string::npos) ADD_FAILURE() << name;
    ++files;
  }
  EXPECT_GE(files, 2);
}

// The process channels of a job rendered at `ppi` over its border: per
// process ink, the rows of bytes.
std::vector<std::vector<std::vector<int>>> RenderProcessInks(jobstr* job, int ppi) {
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  const int width = static_cast<int>(int64_t{border.right - border.left} * ppi / QorDB::getppi());
  const int height = static_cast<int>(int64_t{border.bottom - border.top} * ppi / QorDB::getppi());
  auto table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  auto stream = SC::ScanConverterFactory(
      SC::EnvironmentFactory(job, border, width, height), table, {0, 0, height, width},
      jobGetSpahan(job), SC::OptionsRipFactory(), SC::CacheObjectFactory(*job), {}, 1.0);
  std::vector<std::vector<std::vector<int>>> inks(4);
  const int n = stream->GetPlanes();
  while (const uint8_t* line = stream->GetLine()) {
    for (const auto& node : table->Channels()) {
      const int process = node.separation < 0 ? -1 : sepiscmyk(job, node.separation);
      if (process < 0 || process > 3) continue;
      std::vector<int> row(static_cast<size_t>(width));
      for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = line[x * n + node.index];
      inks[static_cast<size_t>(process)].push_back(std::move(row));
    }
  }
  return inks;
}

// Both sample maps rendered at the picture's resolution show it one to one:
// the external map every pixel, the internal one inside its alpha disc.
TEST_F(HostJobsTest, RendersTheSampleMapsPixelForPixel) {
  TivaneHost::SampleJobOptions options;
  options.paths = 0;
  options.separations = 4;
  options.mapped = 2;
  std::ostringstream log;
  const auto file = mFolder / "m.job";
  ASSERT_EQ(TivaneHost::RunMakeSample(file, options, log), 0) << log.str();
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  jobnewwin(job);
  ASSERT_EQ(TivaneHost::OpenJobFile(job, file), 0);
  const int ppi = TivaneHost::kMappedSamplePpi;
  const auto inks = RenderProcessInks(job, ppi);
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  std::vector<std::pair<int, int>> origins;  // device (row, column) of each map's corner
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    if (!object->isLayer() && paifla(job, object) == kPaintMapped) {
      const paityp* paint = paipoi(job, object->getPaint());
      origins.emplace_back(
          static_cast<int>(std::lround(double(paint->mat[0] - border.top) * ppi / QorDB::getppi())),
          static_cast<int>(
              std::lround(double(paint->mat[1] - border.left) * ppi / QorDB::getppi())));
    }
  });
  ASSERT_EQ(origins.size(), 2U);
  for (size_t m = 0; m < 2; ++m) {
    const bool internal = m == 1;
    int wrong = 0;
    for (int row = 0; row < TivaneHost::kMappedSampleRows; ++row) {
      for (int column = 0; column < TivaneHost::kMappedSampleColumns; ++column) {
        const TivaneHost::MappedSamplePixel p = TivaneHost::MappedSamplePixelAt(row, column);
        const int values[4] = {p.cyan, p.magenta, p.yellow, p.black};
        for (int process = 0; process < 4; ++process) {
          const int expected = internal && p.alpha == 0 ? 0 : values[process];
          const auto& rows = inks[static_cast<size_t>(process)];
          const size_t y = static_cast<size_t>(origins[m].first + row);
          const size_t x = static_cast<size_t>(origins[m].second + column);
          ASSERT_LT(y, rows.size());
          ASSERT_LT(x, rows[y].size());
          if (std::abs(rows[y][x] - expected) > 2 && ++wrong <= 5) {
            ADD_FAILURE() << (internal ? "internal" : "external") << " map, process " << process
                          << " at " << row << "," << column << ": " << rows[y][x] << " for "
                          << expected;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Each path of a soft-masked sample fades from its full ink at the left to
// none at the right.
TEST_F(HostJobsTest, RendersSoftMaskedPathsFadingOut) {
  TivaneHost::SampleJobOptions options;
  options.paths = 4;
  options.separations = 4;
  options.layers = 1;
  options.paint = TivaneHost::SamplePaint::kSoftMask;
  std::ostringstream log;
  const auto file = mFolder / "s.job";
  ASSERT_EQ(TivaneHost::RunMakeSample(file, options, log), 0) << log.str();
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  jobnewwin(job);
  ASSERT_EQ(TivaneHost::OpenJobFile(job, file), 0);
  const auto inks = RenderProcessInks(job, 20);
  // Path 0 lies in the top-left cell of a 2 x 2 grid, over three quarters
  // of it, in the first separation.
  const int process = sepiscmyk(job, sepsoruse(job, 0, true));
  ASSERT_GE(process, 0);
  const auto& cyan = inks[static_cast<size_t>(process)];
  ASSERT_FALSE(cyan.empty());
  const size_t y = cyan.size() / 4;
  const std::vector<int>& row = cyan[y];
  const size_t cell = row.size() / 2;
  const size_t end = cell * 3 / 4;
  // The rip's gradation noise moves each pixel a little: the mean of each
  // fifth of the path falls.
  const auto mean = [&](size_t fifth) {
    int sum = 0;
    for (size_t x = fifth * end / 5; x < (fifth + 1) * end / 5; ++x) sum += row[x];
    return sum / static_cast<int>(end / 5);
  };
  EXPECT_GE(mean(0), 200);
  for (size_t fifth = 1; fifth < 5; ++fifth) EXPECT_LT(mean(fifth), mean(fifth - 1) - 20) << fifth;
  EXPECT_LE(mean(4), 55);
  EXPECT_EQ(row[end + 5], 0);
}

}  // namespace
