// The colour-management settings: the preference chunk, the colour-profile
// block of job files, converter settings and the links from picture profiles
// to the CMYK working space.
#include <kernel/separation/color_sync.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/raster_pictures.h>

#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/platform/appcore/job_file_test_util.h"

#include <appcore/preferences.h>
#include <genlib/message.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using JobFileTest::ByteBuilder;
using JobFileTest::Bytes;

const char* const kSyncSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobeRGB = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kGray = "/usr/share/color/icc/Gray.icc";
const char* const kSyncDefaultCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kPressCMYK = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

Bytes FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QorSys::filref Ref(const char* path) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, path);
  return ref;
}

class ColorSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  void TearDown() override {
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }

  static colsyngui& Settings() { return colsyngui::instance(); }
  static TivaneCore::ColorProfile& Slot(TivaneCore::ColorSyncData& data, uint32_t id) {
    return *data.mManager.GetProfileWithIdentifier(id);
  }

  // The chunk as the settings write it.
  static Bytes WriteChunk() {
    return JobFileTest::WriteToBytes([](QorSys::fil* file) {
      TivaneCore::prfpartyp parameter;
      colsyngui::colsynfile(file, 0, 0, parameter);
    });
  }
  // Reads `chunk` (from its marker on) for the settings or for a job.
  static JobFileTest::ReadOutcome ReadChunk(const Bytes& chunk, jobstr* job) {
    return JobFileTest::ReadFromBytes(chunk, [&](QorSys::fil* file) {
      QorSys::filpos(file, 6L);
      TivaneCore::prfpartyp parameter;
      parameter.job = job;
      colsyngui::colsynfile(file, 1, static_cast<int>(chunk.size()) - 6, parameter);
    });
  }
  // A chunk made by hand: flag byte, name and the given entries.
  static Bytes MakeChunk(int flag, const std::string& name, const Bytes& entries) {
    ByteBuilder body;
    body.U8(flag).U8(1).U8(1).U8(0).U8(0).U8(0).U8(0).Text(name).Raw(entries);
    const Bytes inner = body.Build();
    return ByteBuilder().U16(0xFFFF).I32(static_cast<int64_t>(inner.size())).Raw(inner).Build();
  }

  // A chunk entry of slot `id` holding a file reference to `path`.
  static Bytes RefEntry(uint32_t id, const std::string& path, int intent) {
    return ByteBuilder()
        .I32(id)
        .I32(1 + 4 + 1 + static_cast<int64_t>(path.size()) + 1 + 4)
        .U8(1)
        .U16(1)
        .U16(0)
        .U8(0)
        .Text(path)
        .I32(intent)
        .Build();
  }

  int Count(const std::string& text) const {
    const std::vector<std::string> texts = mMessages.Texts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

// The chunk's bytes, with an embedded profile, an empty slot and the target's
// intent, are those of the layout; read back they restore the settings.
TEST_F(ColorSyncTest, ChunkBytesAndRoundTrip) {
  const Bytes srgb = FileBytes(kSyncSRGB);
  ASSERT_FALSE(srgb.empty());
  colsyngui& settings = Settings();
  settings.mColorManagementOn = 1;
  settings.mSettingsFlagB = 1;
  settings.mSettingsFlagC = 0;
  settings.mEmbedProfileData = 1;
  settings.mSettingsFlagD = 1;
  settings.mManager.mSettingsName = "Press";
  Slot(settings, 0xAD11).SetRenderingIntent(2);
  Slot(settings, 0xAD07).SetData(srgb);
  Slot(settings, 0xAD07).SetRenderingIntent(1);

  ByteBuilder body;
  body.U8(2).U8(1).U8(0).U8(1).U8(2).U8(1).U8(0).Text("Press");
  for (uint32_t id : TivaneCore::kColorSyncSlotIds) {
    body.I32(id);
    if (id == 0xAD07) {
      body.I32(static_cast<int64_t>(1 + 2 + 4 + 4 + srgb.size() + 4))
          .U8(2)
          .U16(0)
          .I32(0)
          .I32(static_cast<int64_t>(srgb.size()))
          .Raw(srgb)
          .I32(1);
    } else {
      body.I32(0);
    }
  }
  const Bytes inner = body.Build();
  const Bytes expected =
      ByteBuilder().U16(0xFFFF).I32(static_cast<int64_t>(inner.size())).Raw(inner).Build();
  const Bytes chunk = WriteChunk();
  ASSERT_EQ(chunk, expected);

  settings.colsynresetgui();
  settings.mColorManagementOn = 0;
  const JobFileTest::ReadOutcome outcome = ReadChunk(chunk, nullptr);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.position, static_cast<long>(chunk.size()));
  EXPECT_EQ(settings.mColorManagementOn, 1);
  EXPECT_EQ(settings.mSettingsFlagC, 0);
  EXPECT_EQ(settings.mEmbedProfileData, 1);
  EXPECT_EQ(settings.mSettingsFlagD, 1);
  EXPECT_EQ(settings.mManager.mSettingsName, "Press");
  EXPECT_EQ(Slot(settings, 0xAD07).GetData(), srgb);
  EXPECT_EQ(Slot(settings, 0xAD07).GetRenderingIntent(), 1);
  EXPECT_FALSE(Slot(settings, 0xAD07).GetName().empty());
  EXPECT_EQ(Slot(settings, 0xAD11).GetRenderingIntent(), 2);
  EXPECT_EQ(Count("CM/WARNING CM ENABLED"), 1);
  EXPECT_EQ(Count("CM/WARNING CM DISABLED"), 0);
}

// A flag that differs from the current one gives one warning, enabled or
// disabled; an equal one none. The file's value is taken.
TEST_F(ColorSyncTest, ApplicationFlagWarnsOnceWhenItDiffers) {
  struct Case {
    int current;
    int flag;
    const char* message;
  };
  for (const Case& c : {Case{0, 2, "CM/WARNING CM ENABLED"}, Case{1, 0, "CM/WARNING CM DISABLED"},
                        Case{1, 1, nullptr}, Case{0, 0, nullptr}}) {
    SCOPED_TRACE(c.flag);
    mMessages.Clear();
    Settings().mColorManagementOn = c.current;
    ReadChunk(MakeChunk(c.flag, "", {}), nullptr);
    EXPECT_EQ(mMessages.Records().size(), c.message ? 1U : 0U);
    if (c.message) {
      EXPECT_EQ(Count(c.message), 1);
    }
    EXPECT_EQ(Settings().mColorManagementOn, c.flag != 0 ? 1 : 0);
  }
}

// A profile path with "dummy:dummy" in any case is the no-profile text with
// an empty reference.
TEST_F(ColorSyncTest, DummyPathIsNoProfile) {
  ReadChunk(MakeChunk(0, "", RefEntry(0xAD05, "/profiles/DUMMY:dummy/none.icc", 3)), nullptr);
  const TivaneCore::ColorProfile& proof = Slot(Settings(), 0xAD05);
  EXPECT_TRUE(proof.GetFileRef().isEmpty());
  EXPECT_EQ(proof.GetName(), TivaneCore::NoProfileSelected());
  EXPECT_EQ(proof.GetRenderingIntent(), 3);
}

// A job's chunk is only compared: on against off, or the same state with
// another working space, is reported; the settings stay.
TEST_F(ColorSyncTest, JobChunkIsComparedNotTaken) {
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  auto entry = [](const std::string& path) { return RefEntry(0xAD07, path, 1); };
  colsyngui& settings = Settings();
  settings.mManager.mSettingsName = "Mine";
  Slot(settings, 0xAD07).SetFileRef(Ref("/profiles/a.icc"));
  Slot(settings, 0xAD07).SetName("/profiles/a.icc");

  settings.mColorManagementOn = 0;
  ReadChunk(MakeChunk(2, "Theirs", entry("/profiles/b.icc")), job);
  EXPECT_EQ(Count("CM/COULD NOT LOAD PROFILES"), 1);
  EXPECT_EQ(Count("CM/PROFILES DIFFERENT"), 0);
  EXPECT_EQ(settings.mManager.mSettingsName, "Mine");
  EXPECT_EQ(settings.mColorManagementOn, 0);

  mMessages.Clear();
  settings.mColorManagementOn = 1;
  ReadChunk(MakeChunk(2, "Theirs", entry("/profiles/b.icc")), job);
  EXPECT_EQ(Count("CM/PROFILES DIFFERENT"), 1);
  EXPECT_EQ(mMessages.Records().size(), 1U);
  EXPECT_EQ(mMessages.Records()[0].severity, QorGen::kSeverityInformation);

  mMessages.Clear();
  colsyngui::msVordoStopDifferentWS = 1;
  ReadChunk(MakeChunk(2, "Theirs", entry("/profiles/b.icc")), job);
  ASSERT_EQ(mMessages.Records().size(), 1U);
  EXPECT_EQ(mMessages.Records()[0].severity, QorGen::kSeverityError);
  colsyngui::msVordoStopDifferentWS = 0;

  mMessages.Clear();
  ReadChunk(MakeChunk(2, "Theirs", entry("/profiles/a.icc")), job);
  EXPECT_TRUE(mMessages.Records().empty());
  EXPECT_EQ(Slot(settings, 0xAD07).GetFileRef(), Ref("/profiles/a.icc"));
}

// Damaged chunks: profile data longer than its record, a record length past
// the chunk; the read stops inside the chunk and the file goes on after it.
TEST_F(ColorSyncTest, DamagedChunksStopInsideTheChunk) {
  const Bytes longData = ByteBuilder()
                             .I32(0xAD07)
                             .I32(1 + 6 + 4 + 4)
                             .U8(2)
                             .U16(0)
                             .I32(0)
                             .I32(0x7FFFFFF0)
                             .I32(1)
                             .Build();
  const Bytes pastChunk = ByteBuilder().I32(0xAD07).I32(0x7FFFFFFF).U8(2).Build();
  for (const Bytes& entries : {longData, pastChunk}) {
    Bytes chunk = MakeChunk(0, "X", entries);
    chunk.push_back(0x55);  // what follows the chunk
    const JobFileTest::ReadOutcome outcome = JobFileTest::ReadFromBytes(chunk, [&](QorSys::fil* file) {
      QorSys::filpos(file, 6L);
      TivaneCore::prfpartyp parameter;
      colsyngui::colsynfile(file, 1, static_cast<int>(chunk.size()) - 7, parameter);
      EXPECT_EQ(QorSys::FilRead8(file), 0x55);
    });
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.handleCode, 0);
    EXPECT_TRUE(Slot(Settings(), 0xAD07).GetData().empty());
  }
}

// Block 20 records: a short record is skipped, embedded data and a file
// reference are added with their file indexes, a record without bit 2 ends
// the list, and data longer than its record stops the read.
TEST_F(ColorSyncTest, ProfileBlockRecords) {
  const Bytes srgb = FileBytes(kSyncSRGB);
  ByteBuilder block;
  block.I32(3).U8(4).U16(9);  // shorter than 11: skipped
  block.I32(static_cast<int64_t>(11 + srgb.size())).U8(6).U16(7).I32(0x52474220).I32(
      static_cast<int64_t>(srgb.size()));
  block.Raw(srgb);
  const std::string path = kSyncDefaultCMYK;
  block.I32(7 + 4 + 1 + static_cast<int64_t>(path.size()) + 1)
      .U8(5)
      .U16(8)
      .I32(0x434D594B)
      .U16(1)
      .U16(0)
      .U8(0)
      .Text(path);
  const Bytes ended = ByteBuilder().I32(11).U8(2).U16(1).I32(0).I32(0).Build();
  const Bytes overlong = ByteBuilder().I32(11).U8(6).U16(1).I32(0).I32(1).Build();
  for (const Bytes& tail : {ended, overlong}) {
    const Bytes bytes = ByteBuilder().Raw(block.Build()).Raw(tail).Raw(srgb).Build();
    TivaneCore::ColorProfileSet set;
    JobColorSyncData data;
    const JobFileTest::ReadOutcome outcome = JobFileTest::ReadFromBytes(
        bytes, [&](QorSys::fil* file) { data.colsynread(file, set, 20); });
    EXPECT_EQ(outcome.code, 0);
    ASSERT_EQ(set.GetProfileCount(), 2);
    EXPECT_EQ(set.GetProfileByIndex(0)->GetData(), srgb);
    EXPECT_EQ(set.GetProfileByIndex(0)->GetFileIndex(), 7);
    EXPECT_EQ(set.GetProfileWithFileIndex(8)->GetFileRef(), Ref(kSyncDefaultCMYK));
    EXPECT_EQ(set.GetProfileWithFileIndex(8)->GetIdentifier(), 0x434D594BU);
  }
}

// Converter settings: a mode word of 7 is mode 2, 50 % is 127; a valid
// working-space link is handed on, an invalid one refused.
TEST_F(ColorSyncTest, ConverterSettings) {
  colsyngui& settings = Settings();
  settings.mConversionModes = {7, 1, 0, 2};
  settings.mPercentage = 50;
  settings.mWholeNumber = 12;
  settings.mFoldSpotInks = 3;
  CM::Converter::Settings out;
  ASSERT_TRUE(settings.convGetSettings(out, nullptr));
  EXPECT_EQ(out.pictureMode, 2);
  EXPECT_EQ(out.blackMode, 1);
  EXPECT_EQ(out.singleInkMode, 0);
  EXPECT_EQ(out.otherColourMode, 2);
  EXPECT_EQ(out.callerSecond, 127);
  EXPECT_EQ(out.callerFirst, 12);
  EXPECT_TRUE(out.foldSpotInks);
  EXPECT_FALSE(out.link);

  Slot(settings, 0xAD07).SetFileRef(Ref(kSyncDefaultCMYK));
  Slot(settings, 0xAD11).SetFileRef(Ref(kPressCMYK));
  Slot(settings, 0xAD11).SetRenderingIntent(1);
  CM::Converter::Settings linked;
  ASSERT_TRUE(settings.convGetSettings(linked, nullptr));
  ASSERT_TRUE(linked.link);
  EXPECT_TRUE(linked.link->isvalid(QorGen::kSpaceCMYK, QorGen::kSpaceCMYK));
  EXPECT_EQ(settings.mLinkState, 1);
}

// Links from picture profiles to the working space: RGB and grey profiles
// link; a missing file is reported and still linked through the default; no
// working space gives none.
TEST_F(ColorSyncTest, PictureLinksEndInTheWorkingSpace) {
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  JobColorSyncData& data = *job->colorSyncData;
  QorGen::colsynlnk link;
  TivaneCore::ColorProfile rgb(QorGen::kSpaceRGB);
  EXPECT_EQ(data.colsynimgini(job, &rgb, &link, QorGen::kSpaceRGB), 0) << "no working space";

  Slot(data, 0xAD07).SetFileRef(Ref(kSyncDefaultCMYK));
  for (const char* path : {kAdobeRGB, kSyncSRGB, kGray}) {
    SCOPED_TRACE(path);
    TivaneCore::ColorProfile profile(0, "");
    profile.SetFileRef(Ref(path));
    profile.SetRenderingIntent(1);
    EXPECT_EQ(data.colsynimgini(job, &profile, &link, 0), 1);
    EXPECT_TRUE(link.isvalid(profile.GetColourSpace(), QorGen::kSpaceCMYK));
  }
  EXPECT_TRUE(mMessages.Records().empty());

  TivaneCore::ColorProfile missing(0, "gone.icc");
  missing.SetFileRef(Ref("/nonexistent/gone.icc"));
  missing.SetColourSpace(QorGen::kSpaceRGB);
  EXPECT_EQ(data.colsynimgini(job, &missing, &link, QorGen::kSpaceRGB), 1);
  EXPECT_EQ(Count("CM/PROFILE NOT FOUND"), 1);
  EXPECT_EQ(data.colsynimgini(job, nullptr, &link, 0), 0);
  EXPECT_EQ(data.colsynimgini(job, nullptr, &link, QorGen::kSpaceRGB), 1);
  EXPECT_EQ(data.colsynscrlnk(), nullptr);
}

// Jobs get a copy of the settings when made and lose it when closed; the
// default settings are taken for new jobs when asked.
TEST_F(ColorSyncTest, JobsCarryTheirSettings) {
  colsyngui& settings = Settings();
  settings.mManager.mSettingsName = "Current";
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  ASSERT_NE(job->colorSyncData, nullptr);
  EXPECT_EQ(job->colorSyncData->mManager.mSettingsName, "Current");

  colsyngui::msUseDefaultForNewJob = 1;
  jobstr* second = jobnew(false);
  colsyngui::msUseDefaultForNewJob = 0;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->colorSyncData->mManager.mSettingsName, "");

  job->colorSyncData->mColorManagementOn = 0;
  settings.mColorManagementOn = 0;
  job->colorSyncData->enableColorSync(job);
  EXPECT_EQ(settings.mColorManagementOn, 1);
  jobClose(second);
}

}  // namespace

namespace {

// Updating the use of colour management drops the screen previews of the
// job's raster pictures, made with the old display colours.
TEST_F(ColorSyncTest, UseUpdateDropsRasterPreviews) {
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  const auto folder = std::filesystem::temp_directory_path() / ("colour_previews_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 2, 4, 0, 100);
  const std::string path = (folder / "p.tif").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  QorSys::fil file;
  ASSERT_EQ(QorSys::filope(&file, nullptr, Ref(path.c_str())), 0);
  const int index = tffget(job, &file, false, -1);
  file.Close();
  ASSERT_GE(index, 0);
  tffPreviewSet(job, index, QorSys::drapixall(2, 2));
  ASSERT_NE(getTiffInstance(job, index)->preview, nullptr);
  job->state->menuUpdate = 1;
  JobColorSyncData::colsynuseupd(job);
  EXPECT_EQ(getTiffInstance(job, index)->preview, nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
