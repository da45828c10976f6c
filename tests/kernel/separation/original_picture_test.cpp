// The record of an unconverted picture: its bytes, the change checks and the
// conversion of a picture into the CMYK working space.
#include <kernel/separation/original_picture.h>

#include <kernel/job/flow_folder.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/color_sync.h>

#include <kernel/output/tiff_output.h>
#include "tests/platform/appcore/job_file_test_util.h"

#include <appcore/base_color_list.h>
#include <appcore/color_profile.h>
#include <imagelib/byte_source.h>
#include <imagelib/tiff_io.h>
#include <sysio/fil.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using JobFileTest::ByteBuilder;
using JobFileTest::Bytes;

const char* const kSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kDefaultCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

QorSys::filref Ref(const std::filesystem::path& path) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, path.string().c_str());
  return ref;
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The checksum as the record defines it, computed independently.
uint32_t Checksum(const Bytes& bytes) {
  uint32_t sum = 0;
  for (size_t p = 0; p < bytes.size(); ++p) {
    if (p % 8 < 4) sum ^= static_cast<uint32_t>(bytes[p]) << (8 * (p % 8));
  }
  return sum;
}

// Reads the rows of an 8-bit TIFF file.
std::vector<uint8_t> TiffPixels(const std::filesystem::path& path, int& channels) {
  QorSys::FileByteSource source(path);
  QorSys::TIFFFileIO tiff(source);
  int32_t n = 0, d = 0, h = 0, w = 0;
  if (tiff.InitReading(n, d, h, w) != 0) return {};
  channels = static_cast<int>(tiff.PlanesPerPixel());
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels));
  for (int y = 0; y < h; ++y) {
    if (!tiff.ReadRow(static_cast<uint32_t>(y), pixels.data() + static_cast<size_t>(y) * w * channels,
                      static_cast<size_t>(w) * channels)) {
      return {};
    }
  }
  return pixels;
}

class OriginalPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    char pattern[] = "/tmp/original_picture-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    mFolder = pattern;
  }
  void TearDown() override {
    psflowref.clear();
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }

  // A record by hand: reference, checksum, date, size, validated, names and,
  // when `full`, the embedded name and the intent.
  Bytes Record(const std::filesystem::path& file, uint32_t checksum, uint32_t date, uint32_t size,
               bool validated, bool full) {
    ByteBuilder body;
    body.U16(1).U16(0).U8(0).Text(file.string());
    body.I32(checksum).I32(date).I32(size).U8(validated ? 1 : 0).Text("in.icc").Text("ws.icc");
    if (full) body.Text("embedded").I32(3);
    const Bytes inner = body.Build();
    return ByteBuilder().I32(static_cast<int64_t>(inner.size())).Raw(inner).Build();
  }

  std::filesystem::path mFolder;
};

// Written and read back, a record keeps every member; an old record without
// the last two fields reads them empty and 0; a length past the file stops
// the read at the file's end.
TEST_F(OriginalPictureTest, RecordBytes) {
  const auto picture = mFolder / "p.tif";
  WriteBytes(picture, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
  const Bytes full = Record(picture, 0x89ABCDEF, 1234, 9, false, true);
  JobFileTest::ReadFromBytes(full, [&](QorSys::fil* file) {
    OriginalPicture record(file);
    EXPECT_EQ(QorSys::filpos(file), static_cast<long>(full.size()));
    EXPECT_EQ(record.getFile(), Ref(picture));
    EXPECT_EQ(record.getImageProfile(), "in.icc");
    EXPECT_EQ(record.getWsProfile(), "ws.icc");
    EXPECT_EQ(record.getEmbeddedProfile(), "embedded");
    EXPECT_EQ(record.getRenderingIntent(), 3);
    EXPECT_TRUE(record.fileHasChanged());
    const Bytes again = JobFileTest::WriteToBytes([&](QorSys::fil* out) { record.writeToFile(out); });
    // The reference is written relative to the file being written: compare
    // what follows it.
    ASSERT_GE(again.size(), 40U);
    EXPECT_TRUE(std::equal(full.end() - 40, full.end(), again.end() - 40));
  });

  const Bytes old = Record(picture, 0, 0, 0, false, false);
  JobFileTest::ReadFromBytes(old, [&](QorSys::fil* file) {
    OriginalPicture record(file);
    EXPECT_EQ(record.getEmbeddedProfile(), "");
    EXPECT_EQ(record.getRenderingIntent(), 0);
  });

  Bytes cut = ByteBuilder().I32(0x7FFFFFF0).U16(1).Build();
  JobFileTest::ReadOutcome outcome = JobFileTest::ReadFromBytes(cut, [&](QorSys::fil* file) {
    OriginalPicture record(file);
    EXPECT_EQ(QorSys::filpos(file), static_cast<long>(cut.size()));
  });
  EXPECT_EQ(outcome.code, 0);
}

// The checksum ignores bytes at positions 4 to 7 modulo 8: a file changed
// there with the same size is not changed; a change elsewhere is; a validated
// record never reports a change, even for a missing file.
TEST_F(OriginalPictureTest, ChangeChecks) {
  const auto picture = mFolder / "p.tif";
  Bytes bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 1);
  WriteBytes(picture, bytes);
  const uint32_t date = QorSys::filmoddat(Ref(picture));
  auto read = [&](bool validated) {
    bool changed = false;
    JobFileTest::ReadFromBytes(
        Record(picture, Checksum(bytes), date - 1, static_cast<uint32_t>(bytes.size()), validated, true),
        [&](QorSys::fil* file) { changed = OriginalPicture(file).fileHasChanged(); });
    return changed;
  };
  EXPECT_FALSE(read(false)) << "date differs, size and checksum equal";
  Bytes blind = bytes;
  blind[13] ^= 0xFF;  // 13 mod 8 = 5
  WriteBytes(picture, blind);
  EXPECT_FALSE(read(false));
  Bytes seen = bytes;
  seen[9] ^= 0x01;  // 9 mod 8 = 1
  WriteBytes(picture, seen);
  EXPECT_TRUE(read(false));
  std::filesystem::remove(picture);
  EXPECT_TRUE(read(false));
  EXPECT_FALSE(read(true));
}

TEST_F(OriginalPictureTest, ConvertedNames) {
  EXPECT_EQ(OriginalPicture::ConvertedName("photo.final.tif"), "photo.final_CM.tif");
  EXPECT_EQ(OriginalPicture::ConvertedName("photo"), "photo_CM.tif");
  EXPECT_EQ(OriginalPicture::ConvertedName(".x"), ".x_CM.tif");
  EXPECT_EQ(OriginalPicture::ConvertedName(std::string(2000, 'a') + ".tif").size(), 1016U + 7U);
}

// An sRGB picture converted into the working space matches Little CMS's own
// TIFF converter with the same profiles and intent within 1; the record
// takes the profiles, and a conversion that cannot be made leaves no file.
TEST_F(OriginalPictureTest, ConversionMatchesTificc) {
  const auto picture = mFolder / "photo.final.tif";
  const int width = 16;
  const int height = 8;
  {
    QorSys::fil file;
    ASSERT_EQ(QorSys::filsav(&file, nullptr, Ref(picture), QorSys::kFileTypeTiff), 0);
    ASSERT_TRUE(TivaneLib::tifouthea(&file, 0, width, height, 8, 3, TivaneCore::ColorspaceInfo(2),
                                     300, 1, 0, 1, TivaneCore::kTiffCompressionNone, nullptr,
                                     nullptr, nullptr));
    for (int y = 0; y < height; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < width; ++x) {
        row.push_back(static_cast<uint8_t>(x * 16));
        row.push_back(static_cast<uint8_t>(y * 32));
        row.push_back(static_cast<uint8_t>(255 - x * 8));
      }
      ASSERT_TRUE(TivaneLib::tifoutrow(&file, row));
    }
    ASSERT_EQ(file.Close(), 0);
  }
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  job->colorSyncData->mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace)
      ->SetFileRef(Ref(kDefaultCMYK));
  TivaneCore::ColorProfile profile(0, "sRGB");
  profile.SetFileRef(Ref(kSRGB));
  profile.SetRenderingIntent(1);

  OriginalPicture record(Ref(picture), &profile);
  QorSys::filref out;
  EXPECT_FALSE(record.convert(job, out, 0, &profile)) << "no flow folder";
  psflowref = Ref(mFolder);
  EXPECT_FALSE(record.convert(job, out, 0, nullptr)) << "no profile";
  EXPECT_FALSE(std::filesystem::exists(mFolder / "photo.final_CM.tif"));

  ASSERT_TRUE(record.convert(job, out, 0, &profile));
  EXPECT_EQ(out, Ref(mFolder / "photo.final_CM.tif"));
  EXPECT_EQ(record.getImageProfile(), "sRGB.icc");
  EXPECT_FALSE(record.fileHasChanged());

  const auto reference = mFolder / "reference.tif";
  const std::string command = std::string("tificc -i") + kSRGB + " -o" + kDefaultCMYK + " -t0 " +
                              picture.string() + " " + reference.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  int ours = 0;
  int theirs = 0;
  const std::vector<uint8_t> converted = TiffPixels(mFolder / "photo.final_CM.tif", ours);
  const std::vector<uint8_t> expected = TiffPixels(reference, theirs);
  ASSERT_EQ(ours, 4);
  ASSERT_EQ(theirs, 4);
  ASSERT_EQ(converted.size(), expected.size());
  for (size_t i = 0; i < converted.size(); ++i) {
    EXPECT_NEAR(converted[i], expected[i], 1) << "byte " << i;
  }

  // Right after a conversion the working space has not changed, whether the
  // settings name it by its full path, its file name or its description;
  // another profile has changed it.
  TivaneCore::ColorProfile* ws =
      job->colorSyncData->mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace);
  for (const std::string& name :
       {std::string(kDefaultCMYK), std::string("default_cmyk.icc"), std::string("Default CMYK")}) {
    ws->SetName(name);
    ASSERT_TRUE(record.convert(job, out, 0, &profile)) << name;
    EXPECT_FALSE(record.wsProfileHasChanged(job)) << name;
  }
  ws->SetFileRef(Ref("/usr/share/color/icc/ghostscript/ps_cmyk.icc"));
  ws->SetName("/usr/share/color/icc/ghostscript/ps_cmyk.icc");
  EXPECT_TRUE(record.wsProfileHasChanged(job));
}

}  // namespace
