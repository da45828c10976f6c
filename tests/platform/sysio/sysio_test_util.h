// Helpers of the file-layer tests: a scratch folder per test and whole-file
// reads and writes that bypass the layer under test.
#pragma once

#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace SysioTest {

using Bytes = std::vector<uint8_t>;

// Points $TMPDIR at `dir` while it lives.
class ScratchTmpDir {
 public:
  explicit ScratchTmpDir(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) mOld = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScratchTmpDir() { mOld ? ::setenv("TMPDIR", mOld->c_str(), 1) : ::unsetenv("TMPDIR"); }
  ScratchTmpDir(const ScratchTmpDir&) = delete;
  ScratchTmpDir& operator=(const ScratchTmpDir&) = delete;

 private:
  std::optional<std::string> mOld;
};

// Sets one of the file layer's switches while it lives; `set` returns the
// earlier value, which comes back at the end.
class ScopedSwitch {
 public:
  ScopedSwitch(bool (*set)(bool), bool on) : mSet(set), mBefore(set(on)) {}
  ~ScopedSwitch() { mSet(mBefore); }
  ScopedSwitch(const ScopedSwitch&) = delete;
  ScopedSwitch& operator=(const ScopedSwitch&) = delete;

 private:
  bool (*mSet)(bool);
  bool mBefore;
};

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    mDir = std::filesystem::temp_directory_path() /
           ("sysio_test-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(mDir);
    std::filesystem::create_directories(mDir);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(mDir, ignored);
  }

  std::string PathOf(const std::string& name) const { return (mDir / name).string(); }
  QorSys::filref RefOf(const std::string& name) const {
    QorSys::filref ref;
    QorSys::filrefnew(&ref, PathOf(name).c_str());
    return ref;
  }
  // Names of the entries of the folder, to catch left-over temporary files.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mDir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path mDir;
};

inline Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Answers the system layer's write-access question as the system does for an
// unprivileged owner of the file: its owner write bit decides. Installed for
// its lifetime, so refusals are reached also when the tests run as root.
class AsUnprivilegedOwner : public QorSys::WriteAccessQuestion {
 public:
  AsUnprivilegedOwner() : mPrevious(QorSys::SetWriteAccessQuestion(this)) {}
  ~AsUnprivilegedOwner() override { QorSys::SetWriteAccessQuestion(mPrevious); }
  AsUnprivilegedOwner(const AsUnprivilegedOwner&) = delete;
  AsUnprivilegedOwner& operator=(const AsUnprivilegedOwner&) = delete;
  bool MayWrite(const std::filesystem::path& path) const override {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) != 0;
  }

 private:
  const QorSys::WriteAccessQuestion* mPrevious;
};

}  // namespace SysioTest
