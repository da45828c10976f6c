// `tivane_host rip` keeps its output bytes: the TIFFs of every separation of
// the project's sample job, of a 10,000-path job of flat, linear and circular
// paints and of small linear and circular jobs, at several resolutions and
// oversamplings, with and without gradation noise, hash to the values the
// ripper gave before it read its paths and gradation bands line by line
// (they were made by the ripper that built every band of every paint before
// the first row). The jobs hold no placed pictures and no soft masks, whose
// rips change on purpose elsewhere.
#include "tools/host_jobs.h"
#include "tools/host_rip.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>

#include <gtest/gtest.h>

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
uint64_t Fnv(const std::string& bytes, uint64_t hash) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The hash of a folder: each file's name and bytes, by name.
uint64_t FolderHash(const std::filesystem::path& folder, int& files) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    hash = Fnv(path.filename().string(), hash);
    hash = Fnv(bytes, hash);
  }
  files = static_cast<int>(paths.size());
  return hash;
}

class HostRipChecksumsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    mFolder = std::filesystem::temp_directory_path() /
              ("tivane_rip_checksums_" + std::to_string(::getpid()));
    std::filesystem::remove_all(mFolder);
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
  }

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

  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
};

TEST_F(HostRipChecksumsTest, TheSampleJob) {
  const std::filesystem::path job =
      std::filesystem::path(TIVANE_SOURCE_DIR) / "tools" / "samples" / "sample.job";
  ExpectRips(job, {{"150", 150, 1, 0, 12, 0x2b8806fca46d451dULL},
                   {"300", 300, 1, 0, 12, 0xb64a3b0a9a398a9aULL},
                   {"150x4", 150, 4, 0, 12, 0x85015877fb1e4b8eULL}});
}

TEST_F(HostRipChecksumsTest, TenThousandPathsOfFlatLinearAndCircularPaints) {
  const std::filesystem::path job =
      Sample("big.job", 10000, 6, TivaneHost::SamplePaint::kMixed);
  ExpectRips(job, {{"36", 36, 1, 0, 6, 0xa54425c350cf9b28ULL},
                   {"18x4", 18, 4, 0, 6, 0x1eb4bbf4f2ebfa97ULL}});
}

TEST_F(HostRipChecksumsTest, LinearAndCircularVignettes) {
  ExpectRips(Sample("linear.job", 60, 12, TivaneHost::SamplePaint::kLinear),
             {{"linear150", 150, 1, 0, 12, 0xc898eb9e6323333dULL},
              {"linear72x4", 72, 4, 0, 12, 0x81654d7aaca2b7b0ULL}});
  ExpectRips(Sample("circular.job", 60, 12, TivaneHost::SamplePaint::kCircular),
             {{"circular150noise", 150, 1, 25, 12, 0x3c062bc889386ebdULL},
              {"circular150x4", 150, 4, 0, 12, 0x3ad938567a710d7fULL}});
}

}  // namespace
