// The sample host's info table: what a person reads for a PostScript file,
// an EPS file behind a DOS header and a file of no known format.

#include "tools/host_fileinfo.h"

#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

std::string Info(const std::string& name, int expected) {
  std::ostringstream out;
  EXPECT_EQ(RunFileInfo((std::filesystem::path(TestSupport::TestDataDir()) / name).string(), out),
            expected);
  return out.str();
}

TEST(HostFileInfo, PrintsTheRecordAsATable) {
  const std::string table = Info("header.ps", 0);
  for (const char* row : {"Format          PostScript (6)\n", "Colour space    separations\n",
                          "Size            8.500 x 11.000 in   215.90 x 279.40 mm\n",
                          "Pages           2\n", "Boxes           MediaBox 209.90 x 297.04 mm\n",
                          "Fonts           Helvetica, Times-Roman, Courier, Helvetica-Bold\n",
                          "Author          Jane Roe\n", "File size       730 bytes\n"}) {
    EXPECT_NE(table.find(row), std::string::npos) << row << "\nin\n" << table;
  }
  // Separations in order, with their kinds.
  const size_t cyan = table.find("Cyan                     process");
  const size_t spot = table.find("PANTONE 185 C            spot       C0 M50 Y100 K0");
  const size_t named = table.find("Spot)Two                 no colour");
  ASSERT_NE(cyan, std::string::npos) << table;
  ASSERT_NE(spot, std::string::npos) << table;
  ASSERT_NE(named, std::string::npos) << table;
  EXPECT_LT(cyan, spot);
  EXPECT_LT(spot, named);
}

TEST(HostFileInfo, EpsAndUnknownFiles) {
  const std::string eps = Info("dos_header.eps", 0);
  EXPECT_NE(eps.find("Format          EPS (5)\n"), std::string::npos) << eps;
  EXPECT_NE(eps.find("2.000 x 1.000 in"), std::string::npos) << eps;
  const std::string unknown = Info("README.md", 1);
  EXPECT_NE(unknown.find("not recognised"), std::string::npos) << unknown;
}

}  // namespace
