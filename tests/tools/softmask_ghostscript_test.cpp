// Soft masks and transparency through `render`, `flatten`, the version 18
// and 17 saves and `rip`, each plate against Ghostscript's tiffsep render of
// a hand-written PDF twin of the job (luminosity, inverted luminosity and
// alpha soft masks written as the PDF's own soft masks). Away from the
// objects' outlines every 7 x 7 mean of every plate of the copies agrees
// within 4 levels, the mean of those differences within 1.
#include "bench/softmask_twin.h"
#include "tools/host_flatten.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"
#include "tools/host_rip.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>

#include "tests/tools/host_jobs_fixture.h"
#include "tests/tools/ink_plane.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace SoftMaskGhostscript {

using namespace SoftMaskTwin;

constexpr double kPpi = 36.0;

using Plane = TestSupport::InkPlane;

// The plates of a render or rip folder by separation name ("NN-name.tif").
std::map<std::string, Plane> ReadPlates(const std::filesystem::path& folder) {
  std::map<std::string, Plane> plates;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    if (entry.path().extension() != ".tif" || file.size() < 8 || file[2] != '-') continue;
    plates[file.substr(3, file.size() - 7)] = TestSupport::ReadInkPlane(entry.path());
  }
  return plates;
}

class SoftMaskGhostscriptTest : public HostJobsTest,
                                public ::testing::WithParamInterface<std::size_t> {};

// Every 7 x 7 window inside each object (3 pixels in from its outline) of
// every plate: the largest difference of the means and the mean difference.
struct Agreement {
  double worst = 0;
  double mean = 0;
  std::string where;
};

Agreement Compare(const Twin& twin, const std::map<std::string, Plane>& ours,
                  const std::map<std::string, Plane>& theirs, jobstr* job) {
  Agreement a;
  double sum = 0;
  int windows = 0;
  const double toPixel = kPpi / QorDB::getppi();
  for (const int slot : twin.slots) {
    const std::string name = GetSeparationName(job, slot);
    const auto mine = ours.find(name);
    const auto gs = theirs.find(name);
    if (mine == ours.end() || gs == theirs.end()) {
      a.worst = 255;
      a.where = "no plate " + name;
      return a;
    }
    for (const TwinObject& o : twin.objects) {
      const int top = static_cast<int>(std::ceil((o.box.top - twin.page.top) * toPixel)) + 3;
      const int left = static_cast<int>(std::ceil((o.box.left - twin.page.left) * toPixel)) + 3;
      const int bottom = static_cast<int>((o.box.bottom - twin.page.top) * toPixel) - 3;
      const int right = static_cast<int>((o.box.right - twin.page.left) * toPixel) - 3;
      for (int y = top; y + 7 <= bottom; y += 7) {
        for (int x = left; x + 7 <= right; x += 7) {
          double m = 0, g = 0;
          for (int dy = 0; dy < 7; ++dy) {
            for (int dx = 0; dx < 7; ++dx) {
              const auto at = [&](const Plane& p) {
                const std::size_t r = static_cast<std::size_t>(y + dy);
                const std::size_t c = static_cast<std::size_t>(x + dx);
                return r < p.size() && c < p[r].size() ? p[r][c] : -1000;
              };
              m += at(mine->second);
              g += at(gs->second);
            }
          }
          const double d = std::abs(m - g) / 49.0;
          sum += d;
          ++windows;
          if (d > a.worst) {
            a.worst = d;
            a.where = name + " at " + std::to_string(x) + "," + std::to_string(y) + ": ours " +
                      std::to_string(m / 49.0) + ", Ghostscript " + std::to_string(g / 49.0);
          }
        }
      }
    }
  }
  a.mean = windows ? sum / windows : 255;
  return a;
}

// The kinds of job compared: three of the sample's paints and a scene of
// soft masks, each a test of its own.
struct Kind {
  const char* name;
  std::function<Twin(jobstr*)> build;
};

const std::vector<Kind>& Kinds() {
  using TivaneHost::SamplePaint;
  const auto sample = [](SamplePaint paint) {
    return [paint](jobstr* job) {
      TivaneHost::SampleJobOptions options;
      options.paths = 12;  // one a separation: the rip writes the used ones
      options.paint = paint;
      TivaneHost::AddSampleJob(job, options);
      return SampleTwin(job, paint);
    };
  };
  static const std::vector<Kind> kinds = {
      {"flat", sample(SamplePaint::kFlat)},
      {"transparent", sample(SamplePaint::kTransparent)},
      {"softmask", sample(SamplePaint::kSoftMask)},
      {"group of soft masks", [](jobstr* job) {
         TivaneHost::SampleJobOptions options;
         options.paths = 0;
         options.separations = 5;
         TivaneHost::AddSampleJob(job, options);
         return MaskScene(job);
       }},
  };
  return kinds;
}

TEST_P(SoftMaskGhostscriptTest, EveryCopyOfTheJobPrintsAsItsPdfTwin) {
  const Kind& kind = Kinds()[GetParam()];
  const std::filesystem::path folder = mFolder / kind.name;
  std::filesystem::create_directories(folder);
  const std::filesystem::path original = folder / "s.job";
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  jobnewwin(job);
  const Twin twin = kind.build(job);
  ASSERT_EQ(TivaneHost::SaveJobFile(job, original, 0), 0);

  // Ghostscript's plates of the twin.
  WriteTwin(job, twin, folder / "twin.pdf");
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffsep -r36 "
                              "-dGraphicsAlphaBits=1 -sCompression=none -sOutputFile='" +
                              (folder / "gs.tif").string() + "' '" +
                              (folder / "twin.pdf").string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::map<std::string, Plane> gs;
  for (const int slot : twin.slots) {
    const std::string name = GetSeparationName(job, slot);
    gs[name] = TestSupport::ReadInkPlane(folder / ("gs(" + name + ").tif"));
    ASSERT_EQ(gs[name].size(), 360u) << name;
  }

  // The copies of the job: as it is, flattened, saved in versions 18 and
  // 17, and ripped.
  std::ostringstream log;
  ASSERT_EQ(TivaneHost::RunFlatten(original, folder / "f.job", {}, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunOpenSave(original, folder / "v18.job", 18, log), 0) << log.str();
  ASSERT_EQ(TivaneHost::RunOpenSave(original, folder / "v17.job", 17, log), 0) << log.str();
  std::ostringstream progress;
  const std::vector<std::pair<std::string, std::filesystem::path>> renders = {
      {"job", original},
      {"flattened", folder / "f.job"},
      {"version 18", folder / "v18.job"},
      {"version 17", folder / "v17.job"}};
  std::vector<std::pair<std::string, std::filesystem::path>> outputs;
  for (const auto& [name, file] : renders) {
    const std::filesystem::path out = folder / ("out " + name);
    ASSERT_EQ(TivaneHost::RunRender(file, out, kPpi, log, progress, false), 0) << log.str();
    outputs.emplace_back(name, out);
  }
  TivaneHost::RipRequest rip;
  rip.resolution = kPpi;
  ASSERT_EQ(TivaneHost::RunRip(original, folder / "out rip", rip, log), 0) << log.str();
  outputs.emplace_back("rip", folder / "out rip");

  for (const auto& [name, out] : outputs) {
    const Agreement a = Compare(twin, ReadPlates(out), gs, job);
    // The job itself draws its mask's vignette with the render's random
    // gradation noise (5 %, some 13 levels), pixel by pixel at 36 ppi: a
    // 7 x 7 mean of it strays 5 levels and more now and then. The copies
    // carry pictures rasterised at the flattener's finer resolution,
    // averaged down.
    EXPECT_LE(a.worst, name == "job" ? 7.0 : 4.0) << name << ": " << a.where;
    EXPECT_LE(a.mean, 1.0) << name;
  }
  jobClose(job);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SoftMaskGhostscriptTest,
                         ::testing::Range<std::size_t>(0, Kinds().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = Kinds()[info.param].name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace SoftMaskGhostscript
