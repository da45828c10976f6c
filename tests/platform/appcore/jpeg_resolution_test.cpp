// How an older program saw the resolution of a JPEG file: the JFIF density
// alone, in dots per inch or (negated) per centimetre, 72 without one, and
// 300 for every file in the 16.0 builds below 114.
#include <appcore/jpeg_handler.h>

#include <sysio/filref.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The start of a JPEG file: SOI, a segment before the JFIF one (an EXIF
// APP1 that an older program did not read) and, with `units` 0 to 2, a JFIF
// APP0 of that density; then the scan marker.
std::vector<uint8_t> JpegStart(int units, int density, bool jfif) {
  std::vector<uint8_t> bytes = {0xFF, 0xD8};
  const std::vector<uint8_t> exif = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
  bytes.insert(bytes.end(), exif.begin(), exif.end());
  if (jfif) {
    const std::vector<uint8_t> app0 = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1,
                                       static_cast<uint8_t>(units),
                                       static_cast<uint8_t>(density >> 8),
                                       static_cast<uint8_t>(density & 0xFF),
                                       static_cast<uint8_t>(density >> 8),
                                       static_cast<uint8_t>(density & 0xFF), 0, 0};
    bytes.insert(bytes.end(), app0.begin(), app0.end());
  }
  const std::vector<uint8_t> scan = {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
  bytes.insert(bytes.end(), scan.begin(), scan.end());
  return bytes;
}

TEST(JpegResolutionAsSeenByOlderTivane, JfifDensityAloneOr72) {
  const fs::path folder = fs::temp_directory_path() / ("jpeg_older_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool old16;
    bool ok;
    int numerator;
  };
  const Case cases[] = {
      {"300 dpi", JpegStart(1, 300, true), false, true, 300},
      {"118 per cm, negated", JpegStart(2, 118, true), false, true, -118},
      {"aspect ratio only", JpegStart(0, 1, true), false, true, 72},
      {"no JFIF segment", JpegStart(0, 0, false), false, true, 72},
      {"16.0 before build 114", JpegStart(1, 200, true), true, true, 300},
      {"not a JPEG file", {'I', 'I', 42, 0, 8, 0, 0, 0}, false, false, 0},
      {"cut inside a segment", {0xFF, 0xD8, 0xFF, 0xE0, 0x7F}, false, true, 72},
      {"empty", {}, false, false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = folder / ("f" + std::to_string(n++) + ".jpg");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    QorSys::filref ref;
    ref.SetPath(path.string());
    int numerator = -1;
    int denominator = -1;
    EXPECT_EQ(TivaneCore::GetJPEGResolutionAsSeenByOlderTivane(ref, &numerator, &denominator,
                                                              c.old16),
              c.ok)
        << c.name;
    EXPECT_EQ(numerator, c.numerator) << c.name;
    EXPECT_EQ(denominator, 1) << c.name;
  }
  QorSys::filref missing;
  missing.SetPath((folder / "missing.jpg").string());
  int numerator = -1;
  int denominator = -1;
  EXPECT_FALSE(
      TivaneCore::GetJPEGResolutionAsSeenByOlderTivane(missing, &numerator, &denominator, false));
  fs::remove_all(folder);
}

}  // namespace
