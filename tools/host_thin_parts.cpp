/*
 * Searches a whole job for parts thinner than a given width and prints one line for each thin part
 * found. The search works on the selection, so everything is selected first, and its results are
 * kept past the search object because both the listing and the optional fix read them. With an
 * output path the centre lines are stroked into the job, which is then saved and opened again;
 * without one the job is closed unsaved.
 */
#include "tools/host_thin_parts.h"

#include "tools/host_jobs.h"

#include <kernel/edit/selection.h>
#include <kernel/edit/thin_parts.h>
#include <kernel/job/jobstr.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <syslib/progress.h>

#include <cmath>
#include <iomanip>
#include <memory>

namespace TivaneHost {

namespace {

double Millimetres(double units) { return units * 25.4 / QorDB::getppi(); }

// The length of the open lines below an object, in job units.
double LineLength(const QorDB::Object* object) {
  // Lists are summed recursively. For a path the straight distances between successive scanned
  // points are added, the first point serving only as the start: (0, 0), (0, 30), (40, 30) gives
  // 30 + 40 = 70. A missing object, another kind or a path the scan cannot begin counts as 0.
  if (!object) return 0;
  double length = 0;
  if (object->isList()) {
    for (const QorDB::Object* m = object->asList()->getHeader(); m; m = m->getNext())
      length += LineLength(m);
    return length;
  }
  if (!object->isPath()) return 0;
  QorDB::scan walk;
  if (walk.scabegline(object) < 0) return 0;
  int v = 0, h = 0, lastV = 0, lastH = 0;
  bool first = true;
  while (walk.scanex(v, h) >= 0) {
    if (!first) length += std::hypot(double(v) - lastV, double(h) - lastH);
    first = false;
    lastV = v;
    lastH = h;
  }
  return length;
}

const char* ParentKindOf(const QorDB::Object* parent) {
  if (!parent) return "path";
  // Tested before compound, so a parent with both properties is reported as text.
  if (parent->isText() || parent->hasProperties(QorDB::kPropTextSequence, true)) return "text";
  if (parent->hasProperties(QorDB::kPropCompound, true)) return "compound";
  return "path";
}

}  // namespace

int RunThinParts(const std::filesystem::path& in, const ThinPartsRequest& request,
                 std::ostream& log) {
  jobstr* job = OpenJobInWindow(in, log);
  if (!job) return 1;
  DeselectAll(job);
  QorDB::selectAll(jobGetSpahan(job));
  // Kept as a fraction, not rounded to whole units, since widths this small would lose much of
  // their precision.
  const double units = request.widthMm * QorDB::getppi() / 25.4;
  TivaneLib::ThinParts::ResultList results;
  {
    QorSys::Progress progress("THIN PARTS");
    TivaneLib::ThinParts parts(job, progress);
    parts.SetDistance(units);
    parts.SetOnlyBetweenThickParts(request.onlyBetween);
    parts.SetShowCenterLine(true);
    parts.Calculate();
    // Taken out before the block ends, which destroys the search and its progress display before
    // anything is printed.
    results = parts.GetResult();
  }
  log << results.size() << " thin part(s)\n" << std::fixed << std::setprecision(3);
  for (const auto& entry : results) {
    auto* result = dynamic_cast<TivaneLib::ThinPartObject*>(entry.get());
    if (!result) continue;
    const auto box = QorDB::objrec(result->GetRequestedThinPart());
    log << "  parent " << ParentKindOf(result->GetParentObject()) << ", "
        << Millimetres(double(box.right) - box.left) << " x "
        << Millimetres(double(box.bottom) - box.top) << " mm, centre line "
        << Millimetres(LineLength(result->GetCenterLine())) << " mm\n";
  }
  log.unsetf(std::ios::floatfield);
  if (!request.fixOut) {
    jobClose(job);
    return 0;
  }
  // Drops the selection that was made for the search before the centre lines are inserted.
  DeselectAll(job);
  for (const auto& entry : results)
    if (auto* result = dynamic_cast<TivaneLib::ThinPartObject*>(entry.get()))
      result->InsertStrokedCenterLines(job, units / 2);
  results.clear();
  const int saved = SaveJobFile(job, *request.fixOut, 0);
  log << "save as " << request.fixOut->string() << "\n  result " << saved << "\n";
  jobClose(job);
  if (saved != 0) return 1;
  return Reopen(*request.fixOut, log, nullptr);
}

}  // namespace TivaneHost
