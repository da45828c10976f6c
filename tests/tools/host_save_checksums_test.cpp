// A saved job keeps its bytes, and an opened job what it holds: the job
// files that `tivane_host make-sample` and `open-save` write for the
// project's sample job (in the current version and in version 18) and for
// generated jobs (10,000 paths of every paint kind, soft masks, parameters),
// and the objects that opening them gives, hash to the values that the
// reader and the writer gave before open and save were made faster (taken
// from the code that read and wrote one value at a time through the file
// layer and inserted every object into the spatial tree one by one). The
// speed work must not change one byte of a saved file nor one object of an
// open: a job saved by one build opens the same in every other. Jobs with
// mapped pictures are left out: their files name the test's own folder and
// temporary contone files.
#include "tests/tools/host_jobs_fixture.h"
#include "tools/host_jobs.h"

#include <kernel/job/jobstr.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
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

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ULL;

// The hash of the files of a folder, by name: each file's name, then its
// bytes, with the instants and the day of the save (the dates of the job's
// metadata, taken from the system clock) written as zeros. `files` gets how many
// there were.
uint64_t FolderHash(const std::filesystem::path& folder, int& files) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  uint64_t hash = kFnvStart;
  for (const auto& path : paths) {
    const std::string name = path.filename().string();
    hash = Fnv(name.data(), name.size(), hash);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static const std::regex instant(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    bytes = std::regex_replace(bytes, instant, "0000-00-00T00:00:00Z");
    // The day of the save that a job file read from an older writer keeps
    // stamped beside the application's name ("%Tivane2026-12-15"): without
    // it the hash held only on the day it was taken.
    static const std::regex day(R"(%Tivane\d{4}-\d\d-\d\d)");
    bytes = std::regex_replace(bytes, day, "%Tivane0000-00-00");
    hash = Fnv(bytes.data(), bytes.size(), hash);
  }
  files = static_cast<int>(paths.size());
  return hash;
}

// The hash of what opening `file` gives: for every object, depth first, its
// depth, class, properties, paint and box, and for a path its segments.
uint64_t OpenedHash(const std::filesystem::path& file, int& objects) {
  jobstr* job = jobnew(false);
  jobnewwin(job);
  objects = 0;
  uint64_t hash = kFnvStart;
  if (TivaneHost::OpenJobFile(job, file) != 0) {
    jobClose(job);
    return 0;
  }
  TivaneHost::VisitJobObjects(job, [&](const QorDB::Object* object, size_t depth) {
    ++objects;
    const QorSys::tn_rectangle<int> box = object->getBoundingBox();
    const int64_t head[] = {static_cast<int64_t>(depth),
                            static_cast<int64_t>(object->getObjectClass()),
                            static_cast<int64_t>(object->getProperties()),
                            object->getPaint(),
                            box.top,
                            box.left,
                            box.bottom,
                            box.right};
    hash = Fnv(head, sizeof head, hash);
    if (const QorDB::Path* path = object->asPath()) {
      const uint8_t closed = path->isClosed() ? 1 : 0;
      hash = Fnv(&closed, 1, hash);
      for (const QorDB::PathSegment& segment : path->getSegments()) {
        const int32_t kind = static_cast<int32_t>(segment.kind);
        hash = Fnv(&kind, sizeof kind, hash);
        for (const QorDB::PathPoint& point : segment.points) {
          const int64_t xy[] = {point.v, point.h};
          hash = Fnv(xy, sizeof xy, hash);
        }
      }
    }
  });
  jobClose(job);
  return hash;
}

class HostSaveChecksumsTest : public HostJobsTest {
 protected:
  // The folder `name` with the sample job of `options` made in it.
  std::filesystem::path MakeSample(const std::string& name,
                                   const TivaneHost::SampleJobOptions& options) {
    const std::filesystem::path folder = mFolder / name;
    std::filesystem::create_directories(folder);
    std::ostringstream log;
    EXPECT_EQ(TivaneHost::RunMakeSample(folder / (name + ".job"), options, log), 0) << log.str();
    return folder;
  }

  // `in` opened and saved into the new folder `name` (as `name`.job) in
  // `version` (20: the current one).
  std::filesystem::path OpenSave(const std::filesystem::path& in, const std::string& name,
                                 int version) {
    const std::filesystem::path folder = mFolder / name;
    std::filesystem::create_directories(folder);
    std::ostringstream log;
    EXPECT_EQ(TivaneHost::RunOpenSave(in, folder / (name + ".job"), version, log), 0) << log.str();
    return folder;
  }

  struct Expected {
    int files;
    uint64_t files_hash;
    int objects;
    uint64_t opened_hash;
  };

  void ExpectFolder(const std::filesystem::path& folder, const Expected& expected) {
    SCOPED_TRACE(folder.filename().string());
    Expected found{};
    found.files_hash = FolderHash(folder, found.files);
    found.opened_hash = OpenedHash(folder / (folder.filename().string() + ".job"), found.objects);
    EXPECT_EQ(found.files, expected.files);
    EXPECT_EQ(found.files_hash, expected.files_hash) << std::hex << "0x" << found.files_hash;
    EXPECT_EQ(found.objects, expected.objects);
    EXPECT_EQ(found.opened_hash, expected.opened_hash) << std::hex << "0x" << found.opened_hash;
  }
};

TEST_F(HostSaveChecksumsTest, TheSampleJobSavedInTheCurrentVersionAndInVersion18) {
  const std::filesystem::path sample =
      std::filesystem::path(TIVANE_SOURCE_DIR) / "tools" / "samples" / "sample.job";
  int objects = 0;
  const uint64_t opened = OpenedHash(sample, objects);
  EXPECT_EQ(objects, 63);
  EXPECT_EQ(opened, 0xf40c3c46990fa708ULL) << std::hex << "0x" << opened;
  ExpectFolder(OpenSave(sample, "current", 20),
               {1, 0x9c80104b4171390aULL, 63, 0xf40c3c46990fa708ULL});
  ExpectFolder(OpenSave(sample, "older", 18),
               {1, 0x8a7258ce324a3181ULL, 61, 0x26f7b5d906aa87f2ULL});
}

TEST_F(HostSaveChecksumsTest, GeneratedJobsOfEveryPaintKindAndParameters) {
  struct Case {
    const char* name;
    int paths;
    int separations;
    TivaneHost::SamplePaint paint;
    bool parameters;
    Expected made;
    Expected resaved;
  };
  const Case cases[] = {
      {"flat",
       60,
       12,
       TivaneHost::SamplePaint::kFlat,
       false,
       {1, 0xef7a74e7d7aa8c08ULL, 63, 0xf40c3c46990fa708ULL},
       {1, 0x66682589b22c9c68ULL, 63, 0xf40c3c46990fa708ULL}},
      {"mixed",
       10000,
       12,
       TivaneHost::SamplePaint::kMixed,
       false,
       {1, 0x7ffb202227b9388dULL, 10003, 0x7fe88dc3a544ce06ULL},
       {1, 0x37fe8ac3c83f2667ULL, 10003, 0x7fe88dc3a544ce06ULL}},
      {"softmask",
       200,
       6,
       TivaneHost::SamplePaint::kSoftMask,
       false,
       {1, 0x2ecfa553d14f47a9ULL, 203, 0x321824290966b167ULL},
       {1, 0xf6eaeb22ad96bf98ULL, 203, 0x321824290966b167ULL}},
      {"parameters",
       60,
       8,
       TivaneHost::SamplePaint::kFlat16,
       true,
       {1, 0x8ae8e7938208259bULL, 70, 0x73d70086491a2af8ULL},
       {1, 0x7b0ab60c6ccbaf21ULL, 70, 0x73d70086491a2af8ULL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TivaneHost::SampleJobOptions options;
    options.paths = c.paths;
    options.separations = c.separations;
    options.paint = c.paint;
    options.parameters = c.parameters;
    const std::filesystem::path made = MakeSample(c.name, options);
    ExpectFolder(made, c.made);
    ExpectFolder(
        OpenSave(made / (std::string(c.name) + ".job"), std::string(c.name) + "-resaved", 20),
        c.resaved);
  }
}

}  // namespace
