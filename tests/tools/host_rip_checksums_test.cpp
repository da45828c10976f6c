// `tivane_host rip` keeps its output pixels: the TIFFs of every separation of
// the project's sample job, of a 10,000-path job of flat, linear and circular
// paints and of small linear and circular jobs, at several resolutions and
// oversamplings, with and without gradation noise, hash to the values the
// ripper gave before it read its paths and gradation bands line by line
// (they were made by the ripper that built every band of every paint before
// the first row, with the transparency of a job flattened before the rip, as
// now). The hash takes each file's name, size, photometric and decoded rows,
// not the file's bytes: how the rows are cut into strips is the TIFF
// writer's. The jobs hold no placed pictures and no soft masks, whose rips
// change on purpose elsewhere.
// The sample job's three rips and the linear job's two changed once, on
// purpose, when the vignettes' bands left the filler: the ripper before
// reused a line's spans whenever its crossings came in the same order of
// sequence numbers as on the line before, and a band's number can equal a
// path's, so a band crossing and a path crossing that changed places kept
// the old values (single pixels along outlines, e.g. row 1218, column 1078
// of "06-Spot 2" of linear150). The values below are those of that ripper
// with its spans evaluated on every line, pixel for pixel.
#include "tools/host_jobs.h"
#include "tests/tools/host_jobs_fixture.h"
#include "tools/host_rip.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef TIVANE_SOURCE_DIR
#define TIVANE_SOURCE_DIR "."
#endif

namespace {

// FNV-1a, 64 bits, continued from `hash`.
uint64_t Fnv(const void* data, std::size_t size, uint64_t hash) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The hash of a folder of TIFFs, by name: each file's name, then its width,
// height and photometric (three 32-bit numbers), then its decoded rows. A
// file that does not open as a TIFF gives 0.
uint64_t FolderHash(const std::filesystem::path& folder, int& files) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const auto& path : paths) {
    const std::string name = path.filename().string();
    hash = Fnv(name.data(), name.size(), hash);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return 0;
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const uint32_t head[3] = {width, height, photometric};
    hash = Fnv(head, sizeof head, hash);
    std::vector<uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) {
        TIFFClose(tiff);
        return 0;
      }
      hash = Fnv(row.data(), row.size(), hash);
    }
    TIFFClose(tiff);
  }
  files = static_cast<int>(paths.size());
  return hash;
}

class HostRipChecksumsTest : public HostJobsTest {
 protected:
  std::filesystem::path Sample(const std::string& name, int paths, int separations,
                               TivaneHost::SamplePaint paint) {
    const std::filesystem::path job = mFolder / name;
    TivaneHost::SampleJobOptions options;
    options.paths = paths;
    options.separations = separations;
    options.paint = paint;
    std::ostringstream log;
    EXPECT_EQ(TivaneHost::RunMakeSample(job, options, log), 0) << log.str();
    return job;
  }

  struct Case {
    const char* name;
    double resolution;
    int oversampling;
    int noise;
    int files;
    uint64_t hash;
  };

  void ExpectRips(const std::filesystem::path& job, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::filesystem::path out = mFolder / c.name;
      TivaneHost::RipRequest request;
      request.resolution = c.resolution;
      request.oversampling = c.oversampling;
      request.noise = c.noise;
      std::ostringstream log;
      ASSERT_EQ(TivaneHost::RunRip(job, out, request, log), 0) << log.str();
      int files = 0;
      EXPECT_EQ(FolderHash(out, files), c.hash) << std::hex << FolderHash(out, files);
      EXPECT_EQ(files, c.files);
      std::filesystem::remove_all(out);
    }
  }
};

TEST_F(HostRipChecksumsTest, TheSampleJob) {
  const std::filesystem::path job =
      std::filesystem::path(TIVANE_SOURCE_DIR) / "tools" / "samples" / "sample.job";
  ExpectRips(job, {{"150", 150, 1, 0, 12, 0x03e0b8cf0d166202ULL},
                   {"300", 300, 1, 0, 12, 0x5b7b5d4e585bbba9ULL},
                   {"150x4", 150, 4, 0, 12, 0x024844b25f9fb7bdULL}});
}

TEST_F(HostRipChecksumsTest, TenThousandPathsOfFlatLinearAndCircularPaints) {
  const std::filesystem::path job =
      Sample("big.job", 10000, 6, TivaneHost::SamplePaint::kMixed);
  ExpectRips(job, {{"36", 36, 1, 0, 6, 0x9f761aa8cf3b71acULL},
                   {"18x4", 18, 4, 0, 6, 0xfcee76232e03f2caULL}});
}

TEST_F(HostRipChecksumsTest, LinearAndCircularVignettes) {
  ExpectRips(Sample("linear.job", 60, 12, TivaneHost::SamplePaint::kLinear),
             {{"linear150", 150, 1, 0, 12, 0xf3aa8a4fc493cf3fULL},
              {"linear72x4", 72, 4, 0, 12, 0xc6a0dabaed5961e5ULL}});
  ExpectRips(Sample("circular.job", 60, 12, TivaneHost::SamplePaint::kCircular),
             {{"circular150noise", 150, 1, 25, 12, 0xa8493001e1fe1821ULL},
              {"circular150x4", 150, 4, 0, 12, 0xabcd096f143ed3d7ULL}});
}

}  // namespace
