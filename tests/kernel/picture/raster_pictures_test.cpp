// Raster picture records: the header read, the mapping of channels onto
// separations, sizes, preview factors and bytes, separation use and file
// comparison.
#include <kernel/picture/raster_pictures.h>

#include <kernel/edit/picture_display_resolution.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/startup.h>
#include <kernel/picture/paimap_group_creator.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/list.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/numbers.h>

#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/support/separated_tiff.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A grey JPEG of `width` x `height` pixels of noise (so that every row of
// blocks takes bytes of its own), written by libjpeg.
std::vector<uint8_t> RasterNoiseJpeg(int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  uint32_t seed = 12345;
  for (int r = 0; r < height; ++r) {
    for (uint8_t& v : row) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<uint8_t>(seed >> 24);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// libjpeg's decode of grey JPEG bytes, rows top down.
std::vector<uint8_t> RasterLibjpegGrey(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  std::vector<uint8_t> rows(size_t{info.output_width} * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW pointer = rows.data() + size_t{info.output_scanline} * info.output_width;
    jpeg_read_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rows;
}

class RasterPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mFolder =
        std::filesystem::temp_directory_path() / ("raster_pictures_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mPrevious = QorGen::SetMessageSink(&mMessages);
    mDisplay = gPictureDisplayResolution.GetValue();
  }
  void TearDown() override {
    gPictureDisplayResolution.SetValue(mDisplay);
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static QorSys::filref Ref(const std::string& path) {
    QorSys::filref ref;
    ref.SetPath(path);
    return ref;
  }
  // tffget of the file: the record, null when refused.
  tfftyp* Get(const std::string& path, bool forceNew = false, int* index = nullptr) {
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, Ref(path)) != 0) return nullptr;
    const int i = tffget(mJob, &file, forceNew, -1);
    if (index) *index = i;
    return i < 0 ? nullptr : getTiffInstance(mJob, i);
  }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
  int mDisplay = 300;
};

TEST_F(RasterPicturesTest, CmykTiffCreatesTheProcessSeparations) {
  ASSERT_EQ(sepfrejob(mJob), 0);
  int first = -1;
  tfftyp* record = Get(Write("cmyk.tif", RasterFixtureTiff(5, 3, 4, 0, 300)), false, &first);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->colourKind, 5);
  EXPECT_EQ(record->channelCount, 4);
  EXPECT_EQ(sepfrejob(mJob), 4);
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(record->channelMap[static_cast<size_t>(p)], sepgetcmyk(mJob, p));
  EXPECT_EQ(record->alphaList[0], -1);
  EXPECT_TRUE(record->resolutionValid);
  EXPECT_EQ(record->resolutionNumerator / record->resolutionDenominator, 300);
  EXPECT_NE(record->preview, nullptr);
  // The same file again is the same record, unless a new one is forced.
  int again = -1;
  Get((mFolder / "cmyk.tif").string(), false, &again);
  EXPECT_EQ(again, first);
  Get((mFolder / "cmyk.tif").string(), true, &again);
  EXPECT_EQ(again, first + 1);
  // Every process separation is used, a spot one is not.
  for (int p = 0; p < 4; ++p) EXPECT_TRUE(tffsepuse(mJob, first, sepgetcmyk(mJob, p)));
}

TEST_F(RasterPicturesTest, GreyTiffCreatesBlackAndUnnamedExtrasAreAlphas) {
  tfftyp* grey = Get(Write("grey.tif", RasterFixtureTiff(4, 2, 1, 0, 150)));
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->colourKind, 1);
  EXPECT_EQ(grey->channelCount, 1);
  EXPECT_GE(sepgetcmyk(mJob, 3), 0);
  EXPECT_EQ(grey->channelMap[0], sepgetcmyk(mJob, 3));

  tfftyp* extras = Get(Write("extras.tif", RasterFixtureTiff(4, 2, 4, 2, 150)));
  ASSERT_NE(extras, nullptr);
  EXPECT_EQ(extras->channelNames, (std::vector<std::string>{"Alpha1", "Alpha2"}));
  EXPECT_EQ(extras->alphaList[0], 4);
  EXPECT_EQ(extras->alphaList[1], 5);
  EXPECT_EQ(extras->alphaList[2], -1);
  EXPECT_EQ(extras->channelMap[4], 63);
  EXPECT_EQ(extras->channelMap[5], 62);
  EXPECT_EQ(extras->channelCount, 4);
  const int number = PictureBaseOf(PictureKind::kRaster) + 1;
  EXPECT_TRUE(tifChannelIsAlpha(mJob, number, 5));
  EXPECT_FALSE(tifChannelIsAlpha(mJob, number, 3));
  EXPECT_FALSE(tifChannelIsAlpha(mJob, 1, 5));  // an index, not a number
}

TEST_F(RasterPicturesTest, PsdAlphasAndSpotAreMapped) {
  const std::vector<RasterFixtureChannel> channels = {
      {"Mask A", 0}, {"PANTONE 185 C", 2}, {"Mask B", 1}};
  tfftyp* record = Get(Write("alphas.psd", RasterFixturePsd(4, 3, channels, 3)));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->alphaList[0], 4);
  EXPECT_EQ(record->alphaList[1], 6);
  EXPECT_EQ(record->alphaList[2], -1);
  EXPECT_EQ(record->channelMap[4], 63);
  EXPECT_EQ(record->channelMap[6], 62);
  const int spot = record->channelMap[5];
  ASSERT_GE(spot, 0);
  EXPECT_LT(spot, 63);
  EXPECT_EQ(sepiscmyk(mJob, spot), -1);
  EXPECT_EQ(record->channelCount, 5);
  EXPECT_TRUE(record->hasExtraSeparations);
  EXPECT_EQ(record->channelNames, (std::vector<std::string>{"Mask A", "PANTONE 185 C", "Mask B"}));

  // Two named alpha channels and a third without a name: "Alpha3".
  const std::vector<RasterFixtureChannel> named = {{"Mask A", 0}, {"Mask B", 0}, {"", 0}};
  tfftyp* generated = Get(Write("unnamed.psd", RasterFixturePsd(4, 3, named, 2)));
  ASSERT_NE(generated, nullptr);
  EXPECT_EQ(generated->channelNames, (std::vector<std::string>{"Mask A", "Mask B", "Alpha3"}));
  EXPECT_EQ(generated->alphaList[2], 6);
  EXPECT_EQ(generated->channelMap[6], 61);
}

// A separated file of several inks (InkSet 2) feeds a separation with each
// of its inks, named or not: one InkNames does not name is called as the
// file information calls it ("Channel n"). Of its extra samples only one
// its ExtraSamples tag calls alpha is an alpha channel.
TEST_F(RasterPicturesTest, EveryInkOfAFileOfSeveralInksFeedsASeparation) {
  struct Case {
    const char* file;
    std::vector<std::string> inkNames;
    uint16_t numberOfInks;
    uint16_t extraKind;  // of one extra sample, when numberOfInks is 5
    std::vector<std::string> separations;
    int alpha;  // the alpha channel, -1 for none
  };
  const std::vector<std::string> unnamed = {"Channel 1", "Channel 2", "Channel 3",
                                            "Channel 4", "Channel 5", "Channel 6"};
  std::vector<std::string> gold = unnamed;
  gold[0] = "Gold";
  const std::vector<std::string> five(unnamed.begin(), unnamed.begin() + 5);
  const Case cases[] = {
      {"unnamed.tif", {}, 0, 0, unnamed, -1},
      {"one-named.tif", {"Gold"}, 0, 0, gold, -1},
      {"unnamed-alpha.tif", {}, 5, EXTRASAMPLE_UNASSALPHA, five, 5},
      {"unnamed-extra.tif", {}, 5, EXTRASAMPLE_UNSPECIFIED, unnamed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestSupport::SeparatedTiffLayout layout;
    layout.inkSet = INKSET_MULTIINK;
    layout.inkNames = c.inkNames;
    layout.numberOfInks = c.numberOfInks;
    layout.extraSamples = c.numberOfInks > 0 ? 1 : 0;
    layout.extraKind = c.extraKind;
    std::vector<TestSupport::SamplePlane> planes;
    for (int s = 0; s < 6; ++s) planes.emplace_back(size_t{4 * 2}, static_cast<uint8_t>(40 * s));
    const std::string path = (mFolder / c.file).string();
    ASSERT_TRUE(TestSupport::WriteSeparatedTiff(path, 4, 2, 150, planes, layout));
    tfftyp* record = Get(path);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->colourKind, 6);
    EXPECT_EQ(record->channelCount, static_cast<int>(c.separations.size()));
    for (size_t channel = 0; channel < c.separations.size(); ++channel) {
      SCOPED_TRACE(channel);
      const int separation = record->channelMap[channel];
      ASSERT_GE(separation, 0);
      ASSERT_LT(separation, kRasterChannelSlots - 16);
      EXPECT_STREQ(sepnampoi(mJob, separation), c.separations[channel].c_str());
    }
    if (c.alpha < 0) {
      EXPECT_EQ(record->alphaList[0], -1);
      EXPECT_EQ(record->channelNames, c.separations);
    } else {
      EXPECT_EQ(record->alphaList[0], c.alpha);
      EXPECT_EQ(record->alphaList[1], -1);
      EXPECT_EQ(record->channelMap[static_cast<size_t>(c.alpha)], kRasterChannelSlots - 1);
      std::vector<std::string> names = c.separations;
      names.push_back("Alpha1");
      EXPECT_EQ(record->channelNames, names);
    }
  }
}

TEST_F(RasterPicturesTest, MissingResolutionIsSeventyTwoAndFlagged) {
  tfftyp* record = Get(Write("nores.tif", RasterFixtureTiff(4, 2, 1, 0, 0)));
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->resolutionValid);
  EXPECT_EQ(record->resolutionNumerator, 72);
  EXPECT_EQ(record->resolutionDenominator, 1);
  EXPECT_EQ(record->horizontalNumerator, 72);
  EXPECT_EQ(record->horizontalDenominator, 1);
  // The message names the file.
  EXPECT_EQ(mMessages.Texts(), std::vector<std::string>{"MISSING RESOLUTION TAG: nores.tif"});
  int height = 0, width = 0;
  tffsiz(mJob, 0, 1.0, &height, &width);
  EXPECT_EQ(height, QorSys::iround(2.0 / 72 * QorDB::getppi()));
}

// Files whose pixels cannot all be read are not placed: a strip cut short,
// a header claiming far more pixels than the file holds, a colour kind the
// readers refuse. Each says why, naming the file, and adds no record.
TEST_F(RasterPicturesTest, UnreadablePicturesAreRefusedWithTheirReason) {
  std::vector<uint8_t> cut = RasterFixtureTiff(40, 30, 4, 0, 72);
  cut.resize(cut.size() - 40 * 4 * 10);
  std::vector<uint8_t> huge = RasterFixtureTiff(4, 2, 1, 0, 72);
  // The width and height entries (the first two of the directory) claim
  // 60000 x 60000 pixels.
  for (const size_t entry : {size_t{0}, size_t{1}}) {
    huge[10 + 12 * entry + 8] = 60000 & 0xFF;
    huge[10 + 12 * entry + 9] = 60000 >> 8;
  }
  std::vector<uint8_t> lab = RasterFixtureTiff(4, 2, 3, 0, 72);
  // Photometric (the fifth entry) 8: CIELab.
  lab[10 + 12 * 4 + 8] = 8;
  // A JPEG cut in the middle of its scan, and one cut inside its header.
  std::vector<uint8_t> cutJpeg = RasterNoiseJpeg(64, 48);
  cutJpeg.resize(cutJpeg.size() / 2);
  std::vector<uint8_t> headerJpeg = RasterNoiseJpeg(64, 48);
  headerJpeg.resize(100);
  struct Row {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"cut.tif", cut,
       "PLACE PICTURE/ERROR READING FILE: cut.tif: the strip or tile of row 1 of 30 cannot be "
       "read"},
      {"huge.tif", huge,
       "PLACE PICTURE/ERROR READING FILE: huge.tif: the strip or tile of row 1 of 60000 cannot be "
       "read"},
      {"lab.tif", lab, "lab.tif: cannot be read: its colours are CIELab"},
      {"cut.jpg", cutJpeg, "PLACE PICTURE/ERROR READING FILE: cut.jpg: the file ends before row "},
      {"header.jpg", headerJpeg, "header.jpg: cannot be read: its header cannot be"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mMessages.Clear();
    const std::string path = Write(row.name, row.bytes);
    int index = 0;
    EXPECT_EQ(Get(path, false, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(getTiffInstance(mJob, 0), nullptr);
    bool named = false;
    for (const std::string& text : mMessages.Texts()) {
      named = named || text.find(row.message) != std::string::npos;
    }
    EXPECT_TRUE(named) << ::testing::PrintToString(mMessages.Texts());
  }
}

// Placing decodes every row for the preview; the first read of the
// picture's pixels after it takes them from the row cache instead of
// decoding the file again. Shown by overwriting the file in place (same
// size, inode and time, which the cache compares) after placing: the rows
// read are still the first file's.
TEST_F(RasterPicturesTest, PixelsReadAfterPlacingAreNotDecodedAgain) {
  for (const std::string name : {"once.jpg", "once.tif"}) {
    SCOPED_TRACE(name);
    const bool jpeg = name == "once.jpg";
    const std::vector<uint8_t> bytes =
        jpeg ? RasterNoiseJpeg(24, 16) : RasterFixtureTiff(24, 16, 1, 0, 72);
    const std::string path = Write(name, bytes);
    int index = -1;
    ASSERT_NE(Get(path, true, &index), nullptr);
    const auto readRows = [&] {
      QorSys::fil file;
      std::vector<uint8_t> rows;
      if (QorSys::filope(&file, nullptr, Ref(path)) != 0) return rows;
      int n = 0, d = 0, height = 0, width = 0;
      TivaneCore::pixreatyp* reader = pixreabeg(mJob, &file, &n, &d, &height, &width, 0, 0);
      if (reader) {
        std::vector<uint8_t> row(static_cast<size_t>(width));
        for (int r = 0; r < height && pixrea(row.data(), width, reader) == 1; ++r) {
          rows.insert(rows.end(), row.begin(), row.end());
        }
      }
      pixreaend(reader);
      file.Close();
      return rows;
    };
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The pixels are overwritten, the headers kept: a TIFF's after its
    // directory, a JPEG's after its start of scan.
    size_t from = 200;
    if (jpeg) {
      for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) from = i + 16;
      }
    }
    ASSERT_LT(from, bytes.size() - 20);
    {
      std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
      const std::vector<char> zeros(bytes.size() - from, 0);
      out.seekp(static_cast<std::streamoff>(from));
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    std::vector<uint8_t> expected;
    if (jpeg) {
      expected = RasterLibjpegGrey(bytes);
    } else {
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) expected.push_back(RasterFixtureSample(x, y, 0));
      }
    }
    EXPECT_EQ(readRows(), expected);
  }
}

TEST_F(RasterPicturesTest, RgbPictureUsesNoSeparation) {
  int index = -1;
  ASSERT_NE(Get(Write("rgb.tif", RasterFixtureTiff(4, 2, 3, 0, 72)), false, &index), nullptr);
  for (int slot = 0; slot < 8; ++slot) EXPECT_FALSE(tffsepuse(mJob, index, slot));
}

TEST_F(RasterPicturesTest, PreviewFactors) {
  const int saved = artque;
  artque = 0;
  gPictureDisplayResolution.SetValue(72);
  EXPECT_EQ(RasterPreviewFactor(300, 1, 20000, 3000, true), 8);
  EXPECT_EQ(RasterPreviewFactor(300, 1, 20000, 3000, false), 8);
  // The side limit adds halvings the resolution does not need.
  EXPECT_EQ(RasterPreviewFactor(72, 1, 40000, 100, true), 16);
  EXPECT_EQ(RasterPreviewFactor(72, 1, 40000, 100, false), 1);
  // No resolution, or a display resolution below 1: no endless halving.
  EXPECT_EQ(RasterPreviewFactor(0, 0, 10, 10, true), 1);
  gPictureDisplayResolution.SetValue(0);
  EXPECT_EQ(RasterPreviewFactor(4, 1, 10, 10, true), 4);
  gPictureDisplayResolution.SetValue(-5);
  EXPECT_EQ(RasterPreviewFactor(4, 1, 10, 10, true), 4);
  artque = saved;
}

TEST_F(RasterPicturesTest, SeparationPreviewBytes) {
  struct Case {
    uint8_t pixel[4];
    uint8_t expected[4];  // cyan, magenta, yellow, black
  };
  const Case cases[] = {
      {{0, 255, 255, 255}, {255, 255, 255, 255}},
      {{0, 0, 0, 0}, {127, 127, 127, 128}},
      {{0, 255, 0, 0}, {255, 1, 1, 255}},
      {{9, 0, 0, 255}, {1, 1, 255, 255}},  // the transparency byte is unused
  };
  for (const Case& c : cases) {
    for (int p = 0; p < 4; ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(RasterSeparationPreviewByte(c.pixel, p), c.expected[p]);
    }
  }
}

// A composite reduced further by the side limit than the resolution asks:
// the separation preview takes its size and reads nothing past it.
TEST_F(RasterPicturesTest, SeparationPreviewTakesTheCompositeSize) {
  tfftyp record;
  record.rows = 10000;
  record.columns = 8;
  record.channelCount = 4;
  record.resolutionNumerator = 72;
  record.SetPreview(QorSys::drapixall(4, 8));  // factor 4 by the side limit
  QorSys::drapix* separation = tffSeparationPreview(mJob, &record, 0);
  ASSERT_NE(separation, nullptr);
  EXPECT_EQ(separation->GetHeight(), 4);
  EXPECT_EQ(separation->GetWidth(), 8);
  EXPECT_EQ(separation->GetBitsPerPixel(), 8);
  // A grey picture has a black preview only.
  record.channelCount = 1;
  EXPECT_EQ(tffSeparationPreview(mJob, &record, 1), nullptr);
}

TEST_F(RasterPicturesTest, FilesIdentical) {
  std::vector<uint8_t> bytes(103);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  const std::string a = Write("a.bin", bytes);
  const std::string same = Write("same.bin", bytes);
  bytes.back() ^= 1;
  const std::string last = Write("last.bin", bytes);
  bytes.pop_back();
  const std::string shorter = Write("short.bin", bytes);
  EXPECT_TRUE(tffFilesIdentical(Ref(a), Ref(same)));
  EXPECT_FALSE(tffFilesIdentical(Ref(a), Ref(last)));
  EXPECT_FALSE(tffFilesIdentical(Ref(a), Ref(shorter)));
  EXPECT_FALSE(tffFilesIdentical(Ref(a), Ref((mFolder / "missing").string())));
  const std::string empty = Write("empty.bin", {});
  EXPECT_TRUE(tffFilesIdentical(Ref(empty), Ref(empty)));
}

TEST_F(RasterPicturesTest, RefusedFilesAddNoRecord) {
  EXPECT_EQ(Get(Write("text.txt", {'h', 'e', 'l', 'l', 'o'})), nullptr);
  EXPECT_EQ(Get(Write("broken.tif", {'I', 'I', '*', 0, 8, 0, 0, 0})), nullptr);
  EXPECT_EQ(tffFind(mJob, Ref((mFolder / "text.txt").string())), -1);
  EXPECT_EQ(tffFind(nullptr, Ref("x")), -1);
  EXPECT_FALSE(tffRefetch(nullptr, 0, false, -1, true, true));
}

}  // namespace

namespace {

TEST_F(RasterPicturesTest, MappedPictureGroupsAreMarkedByTheirCreator) {
  // The start-up registered the prototype: creators of its id come from the
  // factory, and a group carrying one is a mapped picture's group.
  std::unique_ptr<QorDB::ObjectCreator> made(QorDB::getCreatorFromFactory(kCreatorPaimapGroup));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getID(), kCreatorPaimapGroup);
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::setObjectCreator(group, new PaimapGroupCreator(mJob));
  EXPECT_TRUE(isPaimapGroup(group));
  // A copy is a plain creator of the same id and job, still marking the
  // group.
  const auto* creator = static_cast<const Creator*>(QorDB::getValidObjectCreator(group));
  ASSERT_NE(creator, nullptr);
  std::unique_ptr<Creator> copy(creator->Clone());
  EXPECT_EQ(dynamic_cast<PaimapGroupCreator*>(copy.get()), nullptr);
  EXPECT_EQ(copy->getID(), kCreatorPaimapGroup);
  EXPECT_EQ(copy->GetJob(), mJob);
  QorDB::Sequence* other = QorDB::gronew();
  QorDB::setObjectCreator(other, copy.release());
  EXPECT_TRUE(isPaimapGroup(other));
  QorDB::objrem(group);
  QorDB::objrem(other);
}

}  // namespace
