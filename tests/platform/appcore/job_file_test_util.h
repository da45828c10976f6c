// Helpers of the job-file format tests: building expected bytes by hand,
// writing through the file layer into bytes, and reading bytes back through
// it with or without an error return point.
#pragma once

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace JobFileTest {

using Bytes = std::vector<uint8_t>;

// Big-endian bytes written by hand, independent of the code under test.
class ByteBuilder {
 public:
  ByteBuilder& U8(uint32_t value) {
    mBytes.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  ByteBuilder& U16(uint32_t value) {
    U8(value >> 8);
    return U8(value);
  }
  ByteBuilder& I32(int64_t value) {
    const auto v = static_cast<uint32_t>(value);
    U16(v >> 16);
    return U16(v & 0xFFFF);
  }
  // The text and its NUL.
  ByteBuilder& Text(const std::string& text) {
    Raw(text);
    return U8(0);
  }
  ByteBuilder& Raw(const std::string& text) {
    mBytes.insert(mBytes.end(), text.begin(), text.end());
    return *this;
  }
  ByteBuilder& Raw(std::initializer_list<uint8_t> bytes) {
    mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ByteBuilder& Raw(const Bytes& bytes) {
    mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Bytes Build() const { return mBytes; }
  size_t Size() const { return mBytes.size(); }

 private:
  Bytes mBytes;
};

// A scratch file for one use, removed afterwards.
class ScratchPath {
 public:
  ScratchPath() {
    std::string pattern = (std::filesystem::temp_directory_path() / "appcore_test-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    mPath = pattern;
  }
  ~ScratchPath() { std::remove(mPath.c_str()); }
  ScratchPath(const ScratchPath&) = delete;
  ScratchPath& operator=(const ScratchPath&) = delete;

  const std::string& Path() const { return mPath; }
  QorSys::filref Ref() const {
    QorSys::filref ref;
    QorSys::filrefnew(&ref, mPath.c_str());
    return ref;
  }

 private:
  std::string mPath;
};

// The bytes that `write` produces through the file layer.
inline Bytes WriteToBytes(const std::function<void(QorSys::fil*)>& write) {
  ScratchPath scratch;
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_EQ(QorSys::filsav(&file, &record, scratch.Ref(), QorSys::kFileTypeJob), 0);
    write(&file);
    EXPECT_EQ(file.Close(), 0);
  }
  std::ifstream in(scratch.Path(), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Outcome of reading bytes back.
struct ReadOutcome {
  int code = 0;        // the FileError code, 0 when none was thrown
  long position = 0;   // where the file stood after `read`
  int handleCode = 0;  // the handle's error code afterwards
};

// Opens `bytes` for reading and runs `read` on it, with an error return point
// installed (FileError caught and its code reported), or with none.
inline ReadOutcome ReadFromBytes(const Bytes& bytes, const std::function<void(QorSys::fil*)>& read,
                                 bool withReturnPoint = true) {
  ScratchPath scratch;
  {
    std::ofstream out(scratch.Path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  ReadOutcome outcome;
  QorSys::fil file;
  QorSys::filerrrec record;
  EXPECT_EQ(QorSys::filope(&file, nullptr, scratch.Ref()), 0);
  {
    QorSys::FileErrorScope scope(&file, withReturnPoint ? &record : nullptr);
    try {
      read(&file);
    } catch (const QorSys::FileError& error) {
      outcome.code = error.code();
    }
  }
  outcome.position = QorSys::filpos(&file);
  outcome.handleCode = file.GetErrorCode();
  return outcome;
}

}  // namespace JobFileTest
