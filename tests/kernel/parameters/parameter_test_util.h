// Helpers of the parameter tests: a started library with one job, and the
// parameter block written to and read from bytes.
#pragma once

#include "tests/support/byte_builder.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameters.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace TestParameters {

using TestSupport::Bytes;
using ByteVector = std::vector<uint8_t>;

inline std::filesystem::path ScratchPath(const char* name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string folder = std::string("tivane_par_") + std::to_string(::getpid()) + "_" +
                       info->test_suite_name() + "_" + info->name();
  for (char& c : folder) {
    if (c == '/') c = '_';
  }
  const auto path = std::filesystem::temp_directory_path() / folder;
  std::filesystem::create_directories(path);
  return path / name;
}

inline ByteVector ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& path, const ByteVector& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs `write` on a fresh file and returns the bytes it wrote.
template <class Write>
ByteVector WrittenBytes(Write write) {
  const auto path = ScratchPath("written.bin");
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), QorSys::kFileTypeJob), 0);
    write(&file);
    EXPECT_EQ(file.Close(), 0);
  }
  return ReadAll(path);
}

// Opens `bytes` as a file and runs `read` on it; the file error code of a
// failed read, else 0.
template <class Read>
int ReadBytes(const ByteVector& bytes, Read read) {
  const auto path = ScratchPath("read.bin");
  WriteAll(path, bytes);
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return -3;
  int result = 0;
  try {
    read(&file);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  file.Close();
  return result;
}

// The blocks that WriteQorLinkToFile writes for the job.
inline ByteVector ParameterBlocks(const jobstr* job) {
  return WrittenBytes([&](QorSys::fil* file) { WriteQorLinkToFile(job, file); });
}

// Reads a block's content (without tag and length) into the job.
inline int ReadParameterContent(jobstr* job, const ByteVector& content, bool utf8,
                                const ReadOptions& options = ReadOptions()) {
  return ReadBytes(content, [&](QorSys::fil* file) {
    ReadQorLinkFromFile(job, file, utf8, options, static_cast<int>(content.size()));
  });
}

// The content of the block with `tag` among written blocks; empty when none.
inline ByteVector BlockContent(const ByteVector& blocks, int tag) {
  size_t at = 0;
  auto read32 = [&](size_t p) {
    return static_cast<int32_t>((uint32_t{blocks[p]} << 24) | (uint32_t{blocks[p + 1]} << 16) |
                                (uint32_t{blocks[p + 2]} << 8) | uint32_t{blocks[p + 3]});
  };
  while (at + 8 <= blocks.size()) {
    const int32_t found = read32(at);
    const size_t length = static_cast<size_t>(read32(at + 4));
    if (found == tag) {
      return ByteVector(blocks.begin() + static_cast<long>(at + 8),
                        blocks.begin() + static_cast<long>(at + 8 + length));
    }
    at += 8 + length;
  }
  return {};
}

// A started library with one new job.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
  }

  partyp* UserParameter(int id) const { return mJob->parameters->GetUserGroup()->GetChild(id); }

  QorGen::RecordingMessageSink mMessages;
  jobstr* mJob = nullptr;
};

}  // namespace TestParameters
