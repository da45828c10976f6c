/*
 * Makes a staggered cut in a job and saves the result under another path. The options come either
 * from the request, together with a line drawn from its points, or from a cut already in the job;
 * both ways then meet in one engine run that generates the cut. The job is closed on each way out,
 * and the output is written only after the engine has succeeded, then opened again as a check.
 */
#include "tools/host_staggered_cut.h"

#include "tools/host_jobs.h"

#include <steprepeat/staggered_cut_engine.h>

#include <kernel/creator/staggered_cut.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/selection.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include <cmath>
#include <iomanip>
#include <memory>

namespace TivaneHost {

namespace {

// Rounds to the nearest unit; 25.4 mm gives exactly getppi() units.
int Units(double millimetres) {
  return static_cast<int>(std::lround(millimetres * QorDB::getppi() / 25.4));
}
double Millimetres(int64_t units) { return static_cast<double>(units) * 25.4 / QorDB::getppi(); }

// The first cut of the job that is not deleted.
QorDB::Object* FindCut(jobstr* job) {
  QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropGroup, QorDB::kPropDeleted, 0,
                       QorDB::kPropDeleted, 0);
  while (QorDB::Object* object = scan.next())
    if (TivaneLib::StaggeredCutCreator::Get(object)) return object;
  return nullptr;
}

// Corners and nicks are switched on only for a size above 0, so round with radius 0 stays off. A
// size whose switch is off is not set and keeps the value the options already have.
void Apply(const StaggeredCutRequest& request, TivaneLib::StaggeredOptions& options) {
  options.SetRoundCorners(request.round && request.roundRadius > 0);
  if (request.round) options.SetRoundRadius(Units(request.roundRadius));
  options.SetAddNicks(request.nicks && request.nickSize > 0);
  if (request.nicks) options.SetNickSize(Units(request.nickSize));
  options.SetCutToEdge(request.cutToEdge);
  options.SetBlankArea(request.blank);
  options.SetTruncateOnCenter(request.centre);
  options.SetGapAtSeam(request.gap);
  if (request.gap) options.SetGapSize(Units(request.gapSize));
  options.SetCustomRepeatLength(request.repeat);
  if (request.repeat) options.SetRepeatLength(Units(request.repeatLength));
}

}  // namespace

int RunStaggeredCut(const std::filesystem::path& in, const std::filesystem::path& out,
                    const StaggeredCutRequest& request, std::ostream& log) {
  jobstr* job = OpenJobInWindow(in, log);
  if (!job) return 1;
  // Clears the selection so that just the cut or the line marked below is selected when the engine
  // runs.
  DeselectAll(job);
  auto options = std::make_unique<TivaneLib::StaggeredOptions>();
  if (request.edit) {
    QorDB::Object* cut = FindCut(job);
    if (!cut) {
      log << "tivane_host: " << in.string() << " has no staggered cut; nothing is saved\n";
      jobClose(job);
      // The cut's own options are copied and used for both engines; the request's settings are not
      // applied to an edit.
      return 1;
    }
    *options = TivaneLib::StaggeredCutCreator::Get(cut)->GetOptions();
    QorDB::SetFlag(cut, QorDB::kPropSelected, 0, true);
    StepRepeat::StaggeredCutEngine editor(*options);
    if (editor.EditCut(job, false) != 0) {
      log << "tivane_host: the cut of " << in.string() << " cannot be edited\n";
      jobClose(job);
      return 1;
    }
  } else {
    Apply(request, *options);
    QorDB::Path* line = nullptr;
    // The first point starts the path and each later one adds a straight line. Points (0, 0) and
    // (0, 50) give a line from the border's top left corner 50 mm to the right.
    for (const auto& [v, h] : request.line) {
      const int pv = bortop(job) + Units(v), ph = borlef(job) + Units(h);
      line = line ? QorDB::patlin(line, pv, ph) : QorDB::patbeg(pv, ph);
    }
    QorDB::patend(line);
    line->setPaint(1, false);
    QorDB::flaset(line, QorDB::kPropOpenPath | QorDB::kPropSelected);
    QorDB::List* layer = laycur(job);
    if (!layer) layer = laynew(job, "LAYER 1", 1, nullptr);
    if (!layer) {
      // The line is in no layer yet, so closing the job would not reach it; it is removed by hand.
      QorDB::objrem(line);
      jobClose(job);
      return 1;
    }
    QorDB::addontop(layer, line);
  }
  StepRepeat::StaggeredCutEngine engine(*options);
  if (engine.GenerateCut(job) != 0) {
    log << "tivane_host: no staggered cut was made in " << in.string() << "; nothing is saved\n";
    jobClose(job);
    return 1;
  }
  const auto& made = engine.GetLastCut();
  // The edges are widened to 64 bits before the subtraction, so the difference cannot overflow a
  // narrower type.
  log << std::fixed << std::setprecision(2) << "cut: offset " << Millimetres(made.offset)
      << " mm, media " << Millimetres(int64_t{made.media.right} - made.media.left) << " x "
      << Millimetres(int64_t{made.media.bottom} - made.media.top) << " mm, strip "
      << Millimetres(int64_t{made.strip.right} - made.strip.left) << " x "
      << Millimetres(int64_t{made.strip.bottom} - made.strip.top) << " mm, " << made.cutPaths
      << " cut paths, " << made.sideLines << " side lines\n";
  log.unsetf(std::ios::floatfield);
  const int result = SaveJobFile(job, out, 0);
  log << "save as " << out.string() << "\n  result " << result << "\n";
  // Closed before the result is tested, so a failed save releases the job too.
  jobClose(job);
  if (result != 0) return 1;
  return Reopen(out, log, nullptr);
}

}  // namespace TivaneHost
