/*
 * Opens a job file into a new job, then either adds printer's marks on top of its objects and
 * saves it under another name, or selects objects by a text criterion and counts them. Both
 * commands check their arguments before HostMarksOpen, returning 2 for a bad one, and own the job
 * it hands back, so each closes it on the way out. The select path saves nothing.
 */
#include "tools/host_marks.h"

#include "tools/host_jobs.h"

#include <kernel/edit/boxes.h>
#include <kernel/edit/marks.h>
#include <kernel/edit/selection.h>
#include <kernel/job/jobstr.h>

#include <genlib/units.h>
#include <objectdb/objectdb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace TivaneHost {

namespace {

// Opens a job file into a new job; null (with the message written) when it
// does not open.
jobstr* HostMarksOpen(const std::filesystem::path& in, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return nullptr;
  const int result = OpenJobFile(job, in);
  log << "open " << in.string() << "\n  result " << result << "\n";
  // A job that failed to open is closed here, so callers get either null or an open, current job
  // that they must close.
  if (result != 0) {
    jobClose(job);
    return nullptr;
  }
  jobsetcur(job);
  return job;
}

}  // namespace

int RunMarks(const std::filesystem::path& in, const std::filesystem::path& out, bool crop,
             bool centred, bool text, std::ostream& log) {
  // The overload taking an error code gives false instead of throwing when OUT does not exist yet,
  // so a new name passes, while the same file reached by another spelling or a link is refused.
  std::error_code error;
  if (std::filesystem::equivalent(in, out, error)) {
    log << "tivane_host: " << out.string() << " is the file being opened; give another name\n";
    return 2;
  }
  jobstr* job = HostMarksOpen(in, log);
  if (!job) return 1;
  MarksSettings settings;
  settings.cropMarks = crop ? 1 : 0;
  settings.registrationCentred = centred ? 1 : 0;
  if (!text) settings.showFileName = settings.showDateTime = settings.showSeparationNames = 0;
  const ExtraMarksSettings extra;
  QorDB::Object* marks = regmarksobjUsingSettings(job, settings, extra, 0, 0, false, false);
  int targets = 0;
  int texts = 0;
  int segments = 0;
  if (marks) {
    // A group counts as a target, a text as a text line and whatever is left as a crop segment.
    QorDB::List* list = marks->asList();
    for (QorDB::Object* m = list ? list->getHeader() : nullptr; m; m = m->getNext()) {
      if (m->hasProperties(QorDB::kPropDeleted, true)) continue;
      if (m->hasProperties(QorDB::kPropGroup, true)) {
        ++targets;
      } else if (m->isText()) {
        ++texts;
      } else {
        ++segments;
      }
    }
    QorDB::addontop(marks);
  }
  QorSys::tn_rectangle<int> border;
  borrec(job, border);
  log << "marks round the border (" << border.top << ", " << border.left << ", " << border.bottom
      << ", " << border.right << "): " << targets << " targets, " << texts << " text line, "
      << segments << " crop segments\n";
  // The job is saved even when no marks were made; the command then still returns 1.
  const int result = SaveJobFile(job, out, 0);
  log << "save as " << out.string() << "\n  result " << result << "\n";
  jobClose(job);
  return result == 0 && marks ? 0 : 1;
}

bool SelectionCriterion(const std::string& criterion, SelectorOptions& options, std::ostream& log) {
  // Gives the text after the prefix, or null when the criterion does not start with it. The
  // pointer reaches into the criterion's own buffer, and "font=" still matches, with an empty
  // value.
  const auto valueOf = [&](const char* prefix) -> const char* {
    const std::string p = prefix;
    return criterion.compare(0, p.size(), p) == 0 ? criterion.c_str() + p.size() : nullptr;
  };
  if (criterion == "open-paths") {
    options.openPaths = 1;
  } else if (criterion == "strokes") {
    options.strokes = 1;
  } else if (criterion == "blends") {
    options.blends = 1;
  } else if (criterion == "transparency") {
    options.transparency = 1;
  } else if (const char* v = valueOf("opacity=")) {
    options.opacity = 1;
    // In 25600ths, so opacity=12800 means 50 %; text that is not a number reads as 0.
    options.opacityValue = std::atoi(v);
  } else if (const char* n = valueOf("name=")) {
    options.objectNames = 1;
    options.nameMode.SelectValue(1);
    for (const char* c = n; *c; ++c) options.namePattern.push_back(static_cast<unsigned char>(*c));
  } else if (const char* f = valueOf("font=")) {
    options.fontNames = 1;
    options.fontPattern = f;
  } else if (const char* sc = valueOf("screen=")) {
    options.screenNames = 1;
    options.screenPattern = sc;
  } else if (const char* ts = valueOf("text-size=")) {
    // MODE,POINTS: the text-size mode and the limit in points.
    options.texts = 1;
    // atoi stops at the comma: "3,12" gives mode 3 and passes "12" on as the size. Without a comma
    // the options keep their default size.
    options.textSizeMode = std::atoi(ts);
    const char* comma = std::strchr(ts, ',');
    if (comma) options.textSize = QorGen::strtotex(comma + 1);
  } else {
    log << "tivane_host: unknown criterion " << criterion
        << " (open-paths, strokes, blends, transparency, opacity=N, name=TEXT, font=PATTERN,"
           " screen=PATTERN, text-size=MODE,POINTS)\n";
    return false;
  }
  return true;
}

int RunSelect(const std::filesystem::path& in, const std::string& criterion, std::ostream& log) {
  SelectorOptions options;
  if (!SelectionCriterion(criterion, options, log)) return 2;
  jobstr* job = HostMarksOpen(in, log);
  if (!job) return 1;
  // Drops any selection the job came with, so that the scan below counts what this criterion
  // selects.
  DeselectAll(job);
  MakeSelection(job, Selector::kSelect, options);
  int count = 0;
  QorDB::ListScan scan(jobGetSpahan(job), 0xE4400028, 0x30000, 0x10000, 0x8820000, 0);
  while (scan.next()) ++count;
  log << criterion << ": " << count << " objects selected\n";
  jobClose(job);
  return 0;
}

}  // namespace TivaneHost
