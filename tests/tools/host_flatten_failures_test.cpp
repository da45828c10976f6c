// `tivane_host flatten` whose rasterised regions cannot be written, run as
// the user runs it: the flattening stops, and the command fails (exit 1)
// with the picture file's folder and the system's reason on standard error
// instead of saving the job with its transparency left as it was.
#include "tests/tools/host_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(HostFlattenFailuresTest, AFlatteningThatCannotWriteItsPicturesSavesNothing) {
  const fs::path root =
      fs::temp_directory_path() / ("tivane_flatten_failures_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "OUT");
  const auto at = [&](const char* name) { return (root / name).string(); };
  const auto host = [&](const std::vector<std::string>& args, const HostProcess::Hindrance& how) {
    return HostProcess::RunHost(args, root / "OUT", root / "OUT", root / "log.txt", how);
  };
  const HostProcess::RunResult made =
      host({"make-sample", at("soft.job"), "--paths", "120", "--paint", "softmask"}, {});
  ASSERT_EQ(made.status, 0) << HostProcess::Told(made);

  // The pictures of the rasterised regions go beside the output, into a
  // folder with room for a few of them only.
  HostProcess::Hindrance full;
  full.diskSize = 16 * 1024;
  full.preloadedDisk = true;
  const fs::path out = root / "OUT" / "flat.job";
  const HostProcess::RunResult run = host({"flatten", at("soft.job"), out.string()}, full);
  ASSERT_TRUE(run.harnessError.empty()) << run.harnessError;
  EXPECT_EQ(run.status, 1) << HostProcess::Told(run);
  EXPECT_NE(run.error.find("could not be flattened"), std::string::npos) << HostProcess::Told(run);
  EXPECT_NE(run.error.find("No space left on device"), std::string::npos)
      << HostProcess::Told(run);
  EXPECT_NE(run.error.find((root / "OUT").string()), std::string::npos) << HostProcess::Told(run);
  EXPECT_EQ(run.output.find("nothing to flatten"), std::string::npos) << HostProcess::Told(run);
  EXPECT_FALSE(fs::exists(out)) << HostProcess::Told(run);
  fs::remove_all(root);
}

}  // namespace
