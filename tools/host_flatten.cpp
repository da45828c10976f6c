#include "tools/host_flatten.h"

#include "tools/host_jobs.h"

#include <kernel/geometry/flattening_need.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>

#include <ostream>
#include <system_error>

namespace TivaneHost {

int RunFlatten(const std::filesystem::path& in, const std::filesystem::path& out,
               std::ostream& log) {
  std::error_code error;
  if (std::filesystem::equivalent(in, out, error)) {
    log << "tivane_host: " << out.string() << " is the file being opened; give another name\n";
    return 2;
  }
  jobstr* job = jobnew(false);
  if (!job) return 1;
  jobnewwin(job);
  log << "open " << in.string() << "\n";
  int result = OpenJobFile(job, in);
  log << "  result " << result << "\n";
  if (result == 0) {
    const BlendFlattenerSettings settings =
        TivaneGeo::GetFlattenerSettingsFromUI(0x820000, 0, 0x8820000, 0);
    FileSelector& files = FileSelector::Instance();
    const std::filesystem::path folder = std::filesystem::absolute(out, error).parent_path();
    files.setFolderName(folder.string());
    TivaneGeo::Flatten(job, settings);
    files.setFolderName({});
    const TivaneGeo::FlattenStatistics s = TivaneGeo::LastFlattenStatistics();
    if (s.regions == 0 && s.kept == 0) {
      log << "flatten: nothing to flatten\n";
    } else {
      log << "flatten at " << settings.resolution << " ppi\n  regions " << s.regions
          << "\n  objects kept " << s.kept << "\n  objects made " << s.outputs << "\n  blended "
          << s.blended << "\n  rasterised " << s.rasterised << "\n";
    }
    result = SaveJobFile(job, out, 0);
    log << "save as " << out.string() << "\n  result " << result << "\n";
  }
  jobClose(job);
  if (result != 0) return 1;
  return Reopen(out, log, [](jobstr*) {});
}

}  // namespace TivaneHost
