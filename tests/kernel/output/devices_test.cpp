// Output devices: the device list file, choosing a device and a resolution
// for a job, snapping, the job events and the device kept by the job file.

#include "tests/kernel/output/output_test_util.h"

#include <kernel/output/devices.h>
#include <kernel/screening/screen_file.h>
#include <kernel/screening/screens.h>

#include <appcore/event_dispatcher.h>
#include <genlib/event.h>
#include <syslib/file_io.h>
#include <syslib/file_support.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class ScdrCount : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter*) override {
    if (code == kDeviceResolutionChanged) ++count;
  }
  int count = 0;
};

// A device list in the application folder of the test, loaded as the
// current list; the list and the folder are restored when the test ends.
class Devices : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mFolder = OutputTest::ScratchPath("app");
    std::filesystem::create_directories(mFolder);
    QorSys::FileSupport::SetApplicationFolder(QorSys::FileSpec(mFolder));
    ScreensController::Instance().AddReceiver(&mEvents, kDeviceResolutionChanged);
  }
  void TearDown() override {
    ScreensController::Instance().RemoveReceiver(&mEvents);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorSys::FileSupport::SetApplicationFolder(QorSys::FileSpec());
    loadDeviceContexts(gDeviceInfoList, "DeviceContexts.txt");
  }
  void WriteList(const std::string& text, const char* name = "DeviceContexts.txt") {
    std::ofstream(mFolder / name, std::ios::binary) << text;
  }
  void LoadList(const std::string& text) {
    WriteList(text);
    loadDeviceContexts(gDeviceInfoList, "DeviceContexts.txt");
  }

  std::filesystem::path mFolder;
  ScdrCount mEvents;
};

std::string Names(const std::vector<DeviceInfo>& list) {
  std::string names;
  for (const DeviceInfo& device : list) {
    names += device.name + ":";
    for (double r : device.resolutions) names += " " + std::to_string(static_cast<int>(r));
    names += "|";
  }
  return names;
}

TEST_F(Devices, TheListFileIsReadLineByLine) {
  const std::string longLine = "Long=" + std::string(600, '1');
  LoadList(
      "Recorder A = 1200, 2400 ,,2540\r\n"
      "\"Recorder B\"=\n"
      "Two=1=2\n"
      "\n"
      "NoEquals\n" +
      longLine +
      "\r"
      "Odd=1200,inf,nan,abc,12x,-5,2400\n"
      "Dup=100\n"
      "dup=200");
  EXPECT_EQ(Names(gDeviceInfoList),
            "...:|Recorder A: 1200 2400 2540|Recorder B:|Odd: 1200 -5 2400|Dup: 100|dup: 200|");
}

TEST_F(Devices, AMissingFileLeavesThePlaceholderAndApplyingDoesNothing) {
  loadDeviceContexts(gDeviceInfoList, "DeviceContexts.txt");
  ASSERT_EQ(gDeviceInfoList.size(), 1u);
  EXPECT_EQ(gDeviceInfoList[0].name, "...");
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 1200.0);
  tnDeviceClick(job, 2000.0);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 1200.0);
  EXPECT_EQ(mEvents.count, 0);
  // UpdateDevice only stores what it is given.
  EXPECT_EQ(UpdateDevice(job, "Recorder A", 2000.0, true), 0);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 2000.0);
  EXPECT_EQ(GetDeviceName(job), "");
  EXPECT_EQ(mEvents.count, 0);
}

// FindDevice answers what UpdateDevice selects, and tells an unknown name
// (-1) from the placeholder "..." (0), which UpdateDevice both answers 0.
TEST_F(Devices, FindingADeviceByName) {
  LoadList("Recorder A=1200,2400\nDup=100\ndup=200\n");
  const std::pair<const char*, int> cases[] = {
      {"recorder a", 1}, {"RECORDER A", 1}, {"DUP", 3},       {"...", 0},
      {"Nobody", -1},    {"", -1},          {"Recorder", -1}, {"Recorder A ", -1},
  };
  for (const auto& [name, index] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindDevice(name), index);
  }
  loadDeviceContexts(gDeviceInfoList, "Missing.txt");
  EXPECT_EQ(FindDevice("Recorder A"), -1);
  EXPECT_EQ(FindDevice("..."), 0);
}

TEST_F(Devices, SelectingAndSnapping) {
  LoadList("Recorder A=1200,2400,2540\nDup=100\ndup=200,300\n");
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  // A new job keeps 1200 until a device is chosen: "" names none.
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), JobDeviceRecord::kNewJobResolution);
  EXPECT_EQ(GetDeviceIndex(job), 0);
  struct Case {
    const char* name;
    double asked;
    int index;
    const char* stored;
    double resolution;
  };
  const Case cases[] = {
      {"recorder a", 2000.0, 1, "Recorder A", 2400.0},
      // Equally near to 1200 and 2400: the first wins.
      {"RECORDER A", 1800.0, 1, "Recorder A", 1200.0},
      {"Recorder A", 99999.0, 1, "Recorder A", 2540.0},
      // The later of equal names.
      {"DUP", 250.0, 3, "dup", 200.0},
      // Unknown: no device, the resolution unsnapped.
      {"Nobody", 1777.0, 0, "", 1777.0},
      // The placeholder is not chosen by name unless a device is called so.
      {"...", 1500.0, 0, "", 1500.0},
  };
  int events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UpdateDevice(job, c.name, c.asked, true), c.index);
    EXPECT_EQ(GetDeviceIndex(job), c.index);
    EXPECT_EQ(GetDeviceName(job), c.stored);
    EXPECT_DOUBLE_EQ(GetDeviceResolution(job), c.resolution);
    EXPECT_EQ(mEvents.count, ++events);
  }
  // A user's click snaps to the chosen device.
  UpdateDevice(job, "Recorder A", 1200.0, false);
  tnDeviceClick(job, 2500.0);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 2540.0);
  // Stored without snapping.
  SetDeviceResolutionWithUpdate(job, 2500.0);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 2500.0);
  SetDeviceResolution(job, 1000.0);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 1000.0);
}

TEST_F(Devices, AnIndexPastTheListCountsAsNone) {
  LoadList("Recorder A=1200,2400\n");
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  SetDeviceIndex(job, 7);
  EXPECT_EQ(GetDeviceIndex(job), 0);
  tnDeviceClick(job, 2000.0);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 2000.0);
  EXPECT_EQ(GetDeviceName(job), "");
  SetDeviceIndex(job, -3);
  EXPECT_EQ(GetDeviceIndex(job), 0);
}

TEST_F(Devices, JobEvents) {
  LoadList("Recorder A=1200,2400\n");
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  ASSERT_NE(job->outputDevice, nullptr);
  // Activation matches the stored name and resolution against the list.
  job->outputDevice->name = "recorder a";
  job->outputDevice->resolution = 2300.0;
  const int before = mEvents.count;
  QorGen::EventController::Instance().Send(QorGen::Event(kJobEventActivated, job));
  EXPECT_EQ(GetDeviceName(job), "Recorder A");
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 2400.0);
  EXPECT_EQ(GetDeviceIndex(job), 1);
  EXPECT_EQ(mEvents.count, before + 1);
  // Created from another job: a fresh record.
  QorGen::EventController::Instance().Send(QorGen::Event(kJobEventCreatedFromJob, job));
  EXPECT_EQ(GetDeviceName(job), "");
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 1200.0);
  // Closing frees it; activation without a record does nothing.
  deviceEventHandler(QorGen::Event(kJobEventClosing, job));
  EXPECT_EQ(job->outputDevice, nullptr);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 0.0);
  deviceEventHandler(QorGen::Event(kJobEventActivated, job));
  EXPECT_EQ(job->outputDevice, nullptr);
  deviceEventHandler(QorGen::Event(kJobEventCreated, job));
  ASSERT_NE(job->outputDevice, nullptr);
  EXPECT_DOUBLE_EQ(GetDeviceResolution(job), 1200.0);
}

TEST_F(Devices, TheScreeningFileKeepsTheDeviceAndItsSnap) {
  LoadList("Recorder A=1200,2400,2540\n");
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  UpdateDevice(job, "Recorder A", 2000.0, false);
  const auto path = OutputTest::ScratchPath("device.scr");
  ASSERT_EQ(TivaneLib::SaveAllScreens(job, QorSys::FileSpec(path)), 0);
  jobstr* other = jobnew(false);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetDeviceName(other), "");
  ASSERT_EQ(loadScreenings(other, QorSys::FileSpec(path)), 0);
  EXPECT_EQ(GetDeviceName(other), "Recorder A");
  EXPECT_DOUBLE_EQ(GetDeviceResolution(other), 2400.0);
  EXPECT_EQ(GetDeviceIndex(other), 1);
}

TEST_F(Devices, TheOlderListIsReadApart) {
  LoadList("Recorder A=1200\n");
  WriteList("Old One=600\nOld Two=\n", "DeviceContexts8.0.txt");
  std::vector<DeviceInfo> older;
  LoadLegacyDeviceContexts(older);
  EXPECT_EQ(Names(older), "...:|Old One: 600|Old Two:|");
  EXPECT_EQ(Names(gDeviceInfoList), "...:|Recorder A: 1200|");
}

// The line reader of the system layer: line ends, long lines, the last line.
TEST(FileIOTextLines, LinesEndsAndLimits) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("tivane-lines-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(path, std::ios::binary) << "one\r\ntwo\rthree\n\n"
                                        << std::string(20, 'x') << "\nlast";
  QorSys::FileIO file{QorSys::FileSpec(path)};
  ASSERT_TRUE(file.Open(QorSys::FileIO::kReadAccess));
  std::string line;
  const std::vector<std::pair<int, std::string>> expected = {
      {QorSys::FileIOBase::kLine, "one"},
      {QorSys::FileIOBase::kLine, "two"},
      {QorSys::FileIOBase::kLine, "three"},
      {QorSys::FileIOBase::kLine, ""},
      {QorSys::FileIOBase::kLineTooLong, "xxxxxxxxxx"},
      {QorSys::FileIOBase::kLine, "last"},
      {QorSys::FileIOBase::kNoLine, ""}};
  for (const auto& [status, text] : expected) {
    EXPECT_EQ(file.Read8BitTextLine(line, 10), status);
    EXPECT_EQ(line, text);
  }
  EXPECT_TRUE(file.IsAtEndOfText());
  file.Close();
  std::filesystem::remove(path);
}

}  // namespace
