// `tivane_host pixels` on foreign raster files: the header and every row as
// the kernel reads them, checked against the bytes the test wrote; damaged
// files are refused.
#include "tools/host_pictures.h"

#include "tests/kernel/picture/foreign_raster_fixtures.h"
#include "tests/tools/host_jobs_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = ForeignFixture::Bytes;

class HostPicturesTest : public HostJobsTest {
 protected:
  std::filesystem::path Write(const std::string& name, const Bytes& bytes) {
    const std::filesystem::path path = mFolder / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  bool Said(const std::string& text) const {
    for (const std::string& t : mMessages.Texts()) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The checksum `pixels` prints, over rows of the test's own decoding.
std::string Checksum(const Bytes& rows) {
  uint64_t checksum = 0;
  for (uint8_t v : rows) checksum = checksum * 31 + v;
  std::ostringstream text;
  text << std::hex << checksum;
  return text.str();
}

TEST_F(HostPicturesTest, PixelsReadsForeignRastersAsTheKernelDoes) {
  // A Scitex CT of 60 x 40 at 300 ppi: the file stores 255 - ink per plane.
  const std::filesystem::path ct = Write("picture.sct", ForeignFixture::ScitexCT(40, 60, 4, 300));
  Bytes cmyk;
  Bytes black;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      for (int s = 0; s < 4; ++s) cmyk.push_back(255 - ForeignFixture::ScitexSample(x, y, s));
      black.push_back(ForeignFixture::ScitexSample(x, y, 3));
    }
  }
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunPixels(ct, -4, log), 0) << log.str();
  EXPECT_NE(log.str().find("SCITEX CT, 60 x 40 pixels, 3000000/10000 ppi"), std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("mode -4: 40 of 40 rows of 240 bytes, checksum " + Checksum(cmyk)),
            std::string::npos)
      << log.str();
  // Channel 3 is 255 - black ink.
  std::ostringstream channel;
  ASSERT_EQ(TivaneHost::RunPixels(ct, 3, channel), 0) << channel.str();
  EXPECT_NE(channel.str().find("mode 3: 40 of 40 rows of 60 bytes, checksum " + Checksum(black)),
            std::string::npos)
      << channel.str();

  // TIFF/IT line work: a cyan and a black run per row.
  ForeignFixture::Builder b;
  Bytes table = ForeignFixture::TiffItColour(1, false, 0xFF000000u);
  const Bytes second = ForeignFixture::TiffItColour(2, false, 0x000000FFu);
  table.insert(table.end(), second.begin(), second.end());
  Bytes strip;
  Bytes lineWork;
  for (int y = 0; y < 3; ++y) {
    const Bytes row = ForeignFixture::TiffItLWRow({{1, 2 + y}, {2, 8 - y}});
    strip.insert(strip.end(), row.begin(), row.end());
    for (int x = 0; x < 10; ++x) {
      const Bytes pixel = x < 2 + y ? Bytes{255, 0, 0, 0} : Bytes{0, 0, 0, 255};
      lineWork.insert(lineWork.end(), pixel.begin(), pixel.end());
    }
  }
  std::vector<ForeignFixture::Tag> tags = b.Image(10, 3, 32896, 600);
  tags.push_back(b.Byte(34022, table));
  const std::filesystem::path lw = Write("art.lw", b.File({{tags, strip, -2}}));
  std::ostringstream lwLog;
  ASSERT_EQ(TivaneHost::RunPixels(lw, -4, lwLog), 0) << lwLog.str();
  EXPECT_NE(lwLog.str().find("TIFF/IT LW, 10 x 3 pixels, 600/1 ppi"), std::string::npos)
      << lwLog.str();
  EXPECT_NE(lwLog.str().find("mode -4: 3 of 3 rows of 40 bytes, checksum " + Checksum(lineWork)),
            std::string::npos)
      << lwLog.str();
}

TEST_F(HostPicturesTest, PixelsRefusesDamagedForeignRasters) {
  const Bytes whole = ForeignFixture::ScitexCT(40, 60, 4, 300);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes truncated(whole.begin(), whole.begin() + 3000);
  Bytes huge = ForeignFixture::ScitexHeader("CT", 1, 4, "+.10000000E+01", 100000, 100000);
  Bytes overflowing = ForeignFixture::ScitexLW(
      2, 5, 300, {{1, 0, {0, 0, 0, 0}}},
      {ForeignFixture::ScitexLWRow({{1, 200}, {1, 200}}), ForeignFixture::ScitexLWRow({{1, 5}})});
  const Case cases[] = {{"truncated.sct", truncated},
                        {"huge.sct", huge},
                        {"runs.slw", overflowing},
                        {"missing.pg", ForeignFixture::ScitexPG({{1, "absent.ct", 0, 0}})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream log;
    EXPECT_EQ(TivaneHost::RunPixels(Write(c.name, c.bytes), -4, log), 1) << log.str();
  }
  EXPECT_TRUE(Said("IMAGE FILE CORRUPT, ABORTING"));
}

}  // namespace
