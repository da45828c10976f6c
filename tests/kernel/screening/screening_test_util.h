// Helpers of the screening tests: a started library with one job, the
// screening events it sends, and files of given bytes read through the file
// layer.
#pragma once

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/output/devices.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_file_services.h>

#include "kernel/screening/screening_p.h"
#include "tests/support/test_paths.h"

#include <appcore/event_dispatcher.h>
#include <screeningdb/screen_dictionary_cache.h>
#include <screeningdb/screens_db.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ScreeningTest {

class EventLog : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter*) override {
    mCodes.push_back(code);
  }
  int Count(uint32_t code) const {
    return static_cast<int>(std::count(mCodes.begin(), mCodes.end(), code));
  }
  std::vector<uint32_t> mCodes;
};

// A file holding given bytes, removed with the object.
class BytesFile {
 public:
  explicit BytesFile(const std::vector<uint8_t>& bytes, const std::string& name = "curve.dgc") {
    mDir = std::filesystem::temp_directory_path() /
           ("screening-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(mDir);
    mPath = mDir / name;
    std::ofstream out(mPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  explicit BytesFile(const std::string& text, const std::string& name = "curve.dgc")
      : BytesFile(std::vector<uint8_t>(text.begin(), text.end()), name) {}
  ~BytesFile() {
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }
  const std::filesystem::path& Path() const { return mPath; }
  // Opens the file for reading; the handle throws QorSys::FileError on a
  // failed read.
  bool Open(QorSys::fil& file) {
    return QorSys::openFile(&file, &mErrorPoint, QorSys::FileSpec(mPath)) == 0;
  }

 private:
  std::filesystem::path mDir;
  std::filesystem::path mPath;
  QorSys::filerrrec mErrorPoint{};
};

// Writes through the file layer and gives back the bytes written.
template <class Write>
std::vector<uint8_t> WrittenBytes(Write write) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("screening-out-" + std::to_string(reinterpret_cast<uintptr_t>(&write)));
  {
    QorSys::fil file;
    QorSys::filerrrec point{};
    EXPECT_EQ(QorSys::saveFile(&file, &point, QorSys::FileSpec(path), QorSys::kFileTypeJob), 0);
    write(&file);
    QorSys::filclo(&file);
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// Loads the screening database shipped in platform/screeningdb/data.
inline ::testing::AssertionResult LoadShippedScreeningDatabase() {
  SetScreeningDatabaseFolder(std::string(TestSupport::SourceDir()) + "/platform/screeningdb/data");
  if (ScreensDB::screensDBInitialise(true) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ScreensDB::LastLoadError();
}

// Forgets the shipped database and the dictionaries made from it.
inline void ForgetShippedScreeningDatabase() {
  ExtendedVordoScreenDictonaryCache::Instance().InitializeCache();
  SetScreeningDatabaseFolder("");
}

// Sets the device list for the scope and puts the earlier list back after.
class DeviceListScope {
 public:
  explicit DeviceListScope(std::vector<DeviceInfo> devices) : mSaved(gDeviceInfoList) {
    gDeviceInfoList = std::move(devices);
  }
  ~DeviceListScope() { gDeviceInfoList = mSaved; }
  DeviceListScope(const DeviceListScope&) = delete;
  DeviceListScope& operator=(const DeviceListScope&) = delete;

 private:
  std::vector<DeviceInfo> mSaved;
};

class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    ASSERT_NE(mJob->screens, nullptr);
    ScreensController::Instance().AddReceiver(&mEvents);
    sepmapnum = 0;
  }
  void TearDown() override {
    ScreensController::Instance().RemoveReceiver(&mEvents);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }
  // Adds n separations, so that angles of slots 0 to n - 1 count.
  void AddSeparations(int n) {
    for (int i = 0; i < n; ++i) {
      TivaneLib::AddSeparation(mJob, "Spot " + std::to_string(i), -360.0F, 0, 0, 0, 100);
    }
  }
  ScreenTable& Table() { return *mJob->screens; }
  const scrtyp& Screen(int n) { return *Table().screens.at(static_cast<size_t>(n)); }

  jobstr* mJob = nullptr;
  EventLog mEvents;
};

}  // namespace ScreeningTest
