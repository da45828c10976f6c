/*
 * Runs one warp from start to finish on a single open job: the grid is loaded into the job,
 * everything is selected and warped, and the job is saved only if objects came out.
 */
#include "tools/host_warp.h"

#include "tools/host_jobs.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>

#include <appcore/localization.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <syslib/file_spec.h>

namespace TivaneHost {

int RunWarp(const std::filesystem::path& in, const std::filesystem::path& out,
            const WarpRequest& request, std::ostream& log) {
  jobstr* job = OpenJobInWindow(in, log);
  if (!job) return 1;
  const int loaded = gridwarpLoad(job, QorSys::FileSpec(request.grid), request.type);
  log << "load " << request.grid.string() << "\n  result " << loaded << "\n";
  // The grid is dereferenced next, so a load result of 0 is not enough without gridavail.
  if (loaded != 0 || !gridavail(job)) {
    jobClose(job);
    return 1;
  }
  const griwarstr& grid = *job->gridWarp;
  log << "grid " << grid.rows << " x " << grid.columns << " (copies " << grid.copies << ", mode "
      << grid.mode << ")\n";
  QorDB::selectAll(jobGetSpahan(job));
  // The orientation is not part of request.settings, so it must be set before gridwarpJob is
  // called.
  gricounter = request.counter ? 1 : 0;
  const int result = gridwarpJob(job, request.settings);
  // The warped objects are the layer made current by the warp.
  const QorDB::Layer* layer = laycur(job);
  const int warped = result == 0 && layer ? layer->getCount() : 0;
  log << "warped " << warped << " objects into \""
      << TivaneCore::GetLocalizedUTF8String("LAYER WARP") << "\"\n";
  // Returning here, before SaveJobFile, leaves OUT unwritten even when the warp returned 0 but its
  // layer is empty.
  if (result != 0 || warped == 0) {
    if (result == 0) log << "tivane_host: nothing was warped\n";
    jobClose(job);
    return 1;
  }
  const int saved = SaveJobFile(job, out, 0);
  log << "save as " << out.string() << "\n  result " << saved << "\n";
  jobClose(job);
  return saved == 0 ? 0 : 1;
}

}  // namespace TivaneHost
