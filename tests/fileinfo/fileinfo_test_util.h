// Helpers of the file-information tests: fixture paths, scratch files and
// wide texts.
#pragma once

#include <syslib/file_spec.h>
#include <syslib/text.h>
#include <syslib/uni16.h>
#include <tests/support/test_paths.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace FileInfoTest {

// The name may hold subfolders, as in "pdf/inks7.pdf". Joining follows std::filesystem, so an
// absolute name would replace the data folder instead of extending it.
inline QorSys::FileSpec Fixture(const std::string& name) {
  return QorSys::FileSpec(std::filesystem::path(TestSupport::TestDataDir()) / name);
}

inline QorSys::Uni16String U(const std::string& utf8) { return QorSys::UTF8ToUni16String(utf8); }

inline std::string Utf8(const QorSys::Uni16String& text) { return QorSys::Uni16ToUTF8String(text); }

// A file in a folder of its own that is removed with the object.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& bytes, const std::string& name = "scratch.ps") {
    // The process id keeps test programs running side by side apart, and the counter keeps apart
    // the objects within one process.
    mFolder = std::filesystem::temp_directory_path() /
              ("fileinfo-test-" + std::to_string(::getpid()) + "-" + std::to_string(Counter()++));
    std::filesystem::create_directories(mFolder);
    mPath = mFolder / name;
    std::ofstream out(mPath, std::ios::binary);
    // The string is written by its length, so zero bytes inside it reach the file. The stream
    // closes when the constructor ends, which flushes the file before a test opens it.
    out << bytes;
  }
  ~ScratchFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  QorSys::FileSpec Location() const { return QorSys::FileSpec(mPath); }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  std::filesystem::path mFolder;
  std::filesystem::path mPath;
};

}  // namespace FileInfoTest
