// Text output files: what each stream operator writes (numbers followed by
// a blank, texts and counted strings as they are, the caller's line ends),
// byte for byte; a failed write is kept and stops later writes.
#include <appcore/text_output_file.h>

#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include "tests/support/file_size_limit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

std::filesystem::path TextOutputPath(const char* name) {
  return std::filesystem::temp_directory_path() /
         (std::string("text_output_") + std::to_string(getpid()) + "_" + name);
}

std::string TextOutputBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TextOutputFileTest, OperatorsWriteTheirBytes) {
  const auto path = TextOutputPath("ops.txt");
  {
    QorSys::fil file;
    ASSERT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), 0), 0);
    TivaneCore::noroutfil out(&file);
    const unsigned char counted[] = {3, 'a', 'b', 'c', 'z'};
    const char* none = nullptr;
    out << "/CIP3AdmPSExtent [ " << 100.2 << 200.0 << "] def\r" << counted << none
        << std::string("(x)") << -7 << 0 << 72.9 << 1e-5 << 1234567.25 << -0.5
        << std::numeric_limits<double>::quiet_NaN() << std::string("\r\n");
    EXPECT_FALSE(out.Failed());
    ASSERT_EQ(file.Close(), 0);
  }
  EXPECT_EQ(TextOutputBytes(path),
            "/CIP3AdmPSExtent [ 100.2 200 ] def\rabc(x)-7 0 72.9 1e-05 1234567.25 -0.5 0 \r\n");
  std::filesystem::remove(path);
}

// Past a file-size limit the write fails: `Failed` says so and stays set.
TEST(TextOutputFileTest, AFailedWriteIsKept) {
  const auto path = TextOutputPath("cut.txt");
  QorSys::fil file;
  ASSERT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), 0), 0);
  TivaneCore::noroutfil out(&file);
  {
    TestSupport::FileSizeLimit limit(100);
    ASSERT_TRUE(limit.IsSet());
    // More than the file handle's buffer, so that the writes reach the file.
    const std::string line(1000, 'x');
    for (int i = 0; i < 100 && !out.Failed(); ++i) out << line;
    EXPECT_TRUE(out.Failed());
  }
  out << "more";
  EXPECT_TRUE(out.Failed());
  EXPECT_NE(file.Close(), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  TivaneCore::noroutfil nowhere(nullptr);
  nowhere << 1;
  EXPECT_TRUE(nowhere.Failed());
}

}  // namespace
