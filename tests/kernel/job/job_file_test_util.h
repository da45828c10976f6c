// Helpers for job-file tests: hand-made big-endian files and temporary paths.
#pragma once

#include "tests/support/byte_builder.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace TestJobFile {

using TestSupport::Bytes;

// The header of a job file: magic, 0x20 0xA0, the two version bytes,
// resolution, stored height and width, and from version 5 the visible area.
inline Bytes Header(uint8_t tens, uint8_t units, int resolution, int64_t height, int64_t width,
                    bool visibleArea = true, const char* magic = "QorW") {
  Bytes b;
  b.text(magic, false).u8(0x20).u8(0xA0).u8(tens).u8(units).i32(resolution).i32(height).i32(width);
  if (visibleArea) b.i32(0).i32(0).i32(0).i32(0);
  return b;
}

// A fresh folder for one test.
inline std::filesystem::path TempFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  auto folder = std::filesystem::temp_directory_path() /
                ("tivane_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the file at `path` into `job`. Opening installs an error return
// point, to which the reader hands a failed result.
inline int ReadInto(jobstr* job, const std::filesystem::path& path, const ReadOptions& options,
                    TivaneReadInfo* infoOut = nullptr, ReadReport* report = nullptr) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return -3;
  TivaneReadInfo info;
  int result = 0;
  try {
    result = ReadTivaneFile(job, &file, info, options, report);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  if (infoOut) *infoOut = info;
  file.Close();
  return result;
}

// Writes `job` to `path`; the result of artwrite, or of the close.
inline int WriteJob(jobstr* job, const std::filesystem::path& path,
                    const SaveTivaneFileOptions& options, int older = 0, int withPreferences = 0,
                    int target = 0) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::saveFile(&file, &record, QorSys::FileSpec(path), QorSys::kFileTypeJob) < 0) return -3;
  int result = 0;
  try {
    result = artwrite(job, &file, older, withPreferences, target, options);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  if (result != 0) {
    file.Discard();
    return result;
  }
  return file.Close();
}

// A started library with one new job, messages recorded and a scratch folder;
// every job still open is closed afterwards.
class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    mFolder = TempFolder();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
  }

  std::filesystem::path Path(const char* name) const { return mFolder / name; }

  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
  jobstr* mJob = nullptr;
};

}  // namespace TestJobFile
