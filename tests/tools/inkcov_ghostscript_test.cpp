// Ink coverage beside Ghostscript's: 60 flat process-colour paths on an A4
// page, our calculation at 72 ppi and Ghostscript's ink_cov device at 72 dpi
// on the scene's PostScript twin. That device adds up the ink amounts of all
// pixels as the calculation does (its inkcov device counts inked pixels
// instead); each process percentage agrees within 0.2 points.
#include "bench/render_bench_scene.h"

#include <kernel/separation/ink_coverage.h>
#include <kernel/separation/separation_usage.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(InkCoverageGhostscriptTest, ProcessPercentagesAgree) {
  RenderBench::Scene scene;
  std::vector<RenderBench::ScenePaint> paints;
  RenderBench::BuildScene(scene, 60, 7,
                          [&](int, std::mt19937& random, const RenderBench::ScenePath& item) {
                            RenderBench::ScenePaint paint;
                            std::uniform_int_distribution<int> percent(0, 100);
                            for (int c = 0; c < 4; ++c)
                              paint.first[static_cast<size_t>(c)] = percent(random);
                            paints.push_back(paint);
                            return RenderBench::MakeScenePaint(scene, item, paints.back());
                          });
  updateSeparationUsage(scene.job);
  ASSERT_EQ(calculateInkCoverage(scene.job, 72, 0), 0);
  const double area =
      (double(scene.page.right) - scene.page.left) * (double(scene.page.bottom) - scene.page.top);
  double ours[4];
  for (int c = 0; c < 4; ++c) ours[c] = inks[scene.slots[static_cast<size_t>(c)]] * 100.0 / area;

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tivane-inkcov-gs-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  RenderBench::WritePostScript(scene, paints, folder / "scene.ps");
  const std::string command =
      "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ink_cov -r72 "
      "-sOutputFile=- '" +
      (folder / "scene.ps").string() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_NE(pipe, nullptr);
  double theirs[4] = {-1, -1, -1, -1};
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, pipe.get())) {
    if (std::sscanf(line, "%lf %lf %lf %lf", &theirs[0], &theirs[1], &theirs[2], &theirs[3]) == 4) {
      found = true;
    }
  }
  pipe.reset();
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(found) << command;
  const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (int c = 0; c < 4; ++c) {
    std::printf("%s: ours %.3f %%, Ghostscript %.3f %%\n", names[c], ours[c], theirs[c]);
    EXPECT_NEAR(ours[c], theirs[c], 0.2) << names[c];
    EXPECT_GT(theirs[c], 1.0) << names[c];
  }
  jobClose(scene.job);
}

}  // namespace
