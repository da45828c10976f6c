#include "tools/host_repeat.h"

#include "tools/host_jobs.h"
#include "tools/host_tree.h"

#include <steprepeat/full_repeat.h>
#include <steprepeat/nested_order.h>
#include <steprepeat/nested_trim_bleed.h>
#include <steprepeat/overlap_resolvers.h>
#include <steprepeat/quarter_turns.h>
#include <steprepeat/repetition_fill.h>

#include <kernel/edit/boxes.h>
#include <kernel/edit/selection.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_types.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/text.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace TivaneHost {

namespace {

int RepeatUnits(double millimetres) {
  return static_cast<int>(std::lround(millimetres * QorDB::getppi() / 25.4));
}

double RepeatMillimetres(int units) { return units * 25.4 / QorDB::getppi(); }

// The size of the file's box turned, placed in a scratch job by the picture
// kind that reads it (raster, EPS, PDF page 1, job file, ...); false when no
// kind can place it or its box is empty.
bool RepeatCellOf(const std::filesystem::path& file, int box, int rotation, int& v, int& h) {
  v = h = 0;
  jobstr* scratch = jobnew(false);
  if (!scratch) return false;
  QorSys::filref ref;
  ref.SetPath(file.string());
  QorSys::fil handle;
  if (QorSys::filope(&handle, nullptr, ref) == 0) {
    const int picture = picget(scratch, &handle, false, 0, -1, false);
    handle.Close();
    if (picture >= 0) picsizrot(scratch, picture, box, rotation, v, h);
  }
  jobClose(scratch);
  return v > 0 && h > 0;
}

bool RepeatSelect(RepeatPopupModel& model, const std::string& name) {
  for (const auto& entry : model.Entries()) {
    if (entry.name == name) {
      model.SetValue(entry.value);
      return true;
    }
  }
  return false;
}

// Station numbers in the host's default settings: registration, 12 pt, the
// default font.
class HostStationNumbers final : public SetStationNumbers {
 public:
  HostStationNumbers(const std::string& prefix, int& counter)
      : SetStationNumbers(0, prefix, 1, prefix.empty() ? 0 : 1, 0, 0, counter, 4) {}
  void getTextSettings(jobstr*, int&, int&, int&) override {}
};

// The automatic resolver, telling its conflict flag when it goes (the
// trim and bleed frees the resolver it made).
class HostResolver final : public AutomaticOverlapResolver {
 public:
  HostResolver(jobstr& job, bool& conflict) : AutomaticOverlapResolver(job), mConflict(conflict) {}
  ~HostResolver() override { mConflict = mConflict || hasConflict(); }

 private:
  bool& mConflict;
};

class HostTrimAndBleed final : public TrimAndBleed {
 public:
  HostTrimAndBleed(const BleedRequest& r, bool& conflict)
      : TrimAndBleed(r.interactive ? 1 : 0, RepeatUnits(r.trimTop), RepeatUnits(r.trimBottom),
                     RepeatUnits(r.trimLeft), RepeatUnits(r.trimRight), RepeatUnits(r.distance),
                     r.nested ? 1 : 0, r.nested ? 1 : 0),
        mConflict(conflict) {}
  InteractiveTrimAndBleed::OverlapResolver* createOverlapResolver(
      jobstr* job, const NestedParameters*) override {
    return new HostResolver(*job, mConflict);
  }

 private:
  bool& mConflict;
};

// The placed pictures of the job (paths and compounds not deleted, hidden or
// inside a compound), in list order.
std::vector<QorDB::Object*> PlacedPictures(jobstr* job) {
  std::vector<QorDB::Object*> pictures;
  QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath | QorDB::kPropCompound,
                       QorDB::kPropDeleted | QorDB::kPropHidden, 0,
                       QorDB::kPropDeleted | QorDB::kPropHidden, 0);
  while (QorDB::Object* object = scan.nexgro())
    if (paifla(job, object->getPaint()) == kPaintPlaced) pictures.push_back(object);
  return pictures;
}

// What took the object's place: a replacement is inserted right after the
// object it replaces, which stays deleted for undo.
QorDB::Object* Replacement(QorDB::Object* object) {
  while (object && object->hasProperties(QorDB::kPropDeleted, true)) object = object->getNext();
  return object;
}

std::string SizeText(const QorDB::Object* object) {
  std::ostringstream text;
  const auto r = QorDB::objrec(object);
  text << std::fixed << std::setprecision(2) << RepeatMillimetres(r.right - r.left) << " x "
       << RepeatMillimetres(r.bottom - r.top);
  return text.str();
}

}  // namespace

int RunBleed(const std::filesystem::path& in, const std::filesystem::path& out,
             const BleedRequest& request, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  jobnewwin(job);
  int result = OpenJobFile(job, in);
  log << "open " << in.string() << "\n  result " << result << "\n";
  if (result != 0) {
    jobClose(job);
    return 1;
  }
  const std::vector<QorDB::Object*> pictures = PlacedPictures(job);
  if (pictures.empty()) {
    log << "tivane_host: " << in.string() << " has no placed picture; nothing is saved\n";
    jobClose(job);
    return 1;
  }
  std::vector<std::string> before;
  DeselectAll(job);
  for (QorDB::Object* picture : pictures) {
    before.push_back(SizeText(picture));
    QorDB::SetFlag(picture, QorDB::kPropSelected, 0, true);
  }
  bool conflict = false;
  HostTrimAndBleed run(request, conflict);
  if (request.removeHoles) {
    if (!run.removeHoles(job)) {
      log << "tivane_host: no hole was removed from the pictures of " << in.string()
          << "; nothing is saved\n";
      jobClose(job);
      return 1;
    }
  } else {
    const NestedParameters* nested = request.nested ? findNestedParameters(job) : nullptr;
    if (request.nested && !nested) log << "  no nested parameters: the values given are used\n";
    run.calculate(job, request.trim ? 1 : 0, nested);
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    QorDB::Object* now = Replacement(pictures[i]);
    log << "picture " << i + 1 << ": " << before[i] << " -> " << (now ? SizeText(now) : "none")
        << " mm\n";
  }
  log << "conflicts: " << (conflict ? "yes" : "no") << "\n";
  result = SaveJobFile(job, out, 0);
  log << "save as " << out.string() << "\n  result " << result << "\n";
  jobClose(job);
  if (result != 0) return 1;
  return Reopen(out, log, nullptr);
}

int RunRepeat(const std::filesystem::path& in, const std::filesystem::path& out,
              const RepeatRequest& request, std::ostream& log) {
  RepeatSettings settings;
  if (!RepeatSelect(settings.patternModel, request.pattern) ||
      !RepeatSelect(settings.boxModel, request.box)) {
    log << "tivane_host: unknown pattern or box\n";
    return 2;
  }
  settings.angleModel.SetValue(request.rotation);
  settings.rows = request.rows;
  settings.columns = request.columns;
  settings.gapV = RepeatUnits(request.gapV);
  settings.gapH = RepeatUnits(request.gapH);
  settings.bleed = RepeatUnits(request.bleed);
  int cellV = 0, cellH = 0;
  const bool sized =
      RepeatCellOf(in, settings.boxModel.GetValue(), settings.angleModel.GetValue(), cellV, cellH);
  // Without a step the cell is the file's box: a file no picture kind can
  // size would be stepped by the gap alone.
  if (!sized && (request.stepV <= 0 || request.stepH <= 0)) {
    log << "tivane_host: " << in.string()
        << " cannot be placed or has an empty box; give the step with --step V,H\n";
    return 1;
  }
  settings.stepV = request.stepV > 0 ? RepeatUnits(request.stepV) : cellV + settings.gapV;
  settings.stepH = request.stepH > 0 ? RepeatUnits(request.stepH) : cellH + settings.gapH;

  std::set<jobstr*> before;
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j)) before.insert(j);
  log << "repeat " << in.string() << ": " << settings.rows << " x " << settings.columns
      << ", steps " << RepeatMillimetres(settings.stepV) << " x "
      << RepeatMillimetres(settings.stepH) << " mm\n";
  log << "  cell " << RepeatMillimetres(cellV) << " x " << RepeatMillimetres(cellH) << " mm ("
      << cellV << " x " << cellH << " units)\n";
  const int result =
      MakeFullRepeat(nullptr, QorSys::FileSpec(in), settings, true, settings.bleed > 0);
  log << "  result " << result << "\n";
  jobstr* job = nullptr;
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j))
    if (!before.count(j)) job = j;
  if (result != 0 || !job) {
    if (job) jobClose(job);
    return 1;
  }
  int columns = 0, rows = 0;
  GetFillCounts(columns, rows);
  QorSys::tn_rectangle<int> border;
  borrec(job, border);
  log << "  extent " << RepeatMillimetres(border.bottom - border.top) << " x "
      << RepeatMillimetres(border.right - border.left) << " mm, " << rows << " rows, " << columns
      << " columns, " << rows * columns << " copies\n";
  log << "  extent " << border.bottom - border.top << " x " << border.right - border.left
      << " units, steps " << settings.stepV << " x " << settings.stepH << " units\n";
  if (rows <= 0 || columns <= 0) {
    log << "tivane_host: the repeat made no copy; nothing is saved\n";
    jobClose(job);
    return 1;
  }
  const int saved = SaveJobFile(job, out, 0);
  log << "save as " << out.string() << "\n  result " << saved << "\n";
  jobClose(job);
  if (saved != 0) return 1;
  return Reopen(out, log, nullptr);
}

int RunStations(const std::filesystem::path& in, const std::filesystem::path& out,
                const StationsRequest& request, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  jobnewwin(job);
  int result = OpenJobFile(job, in);
  log << "open " << in.string() << "\n  result " << result << "\n";
  if (result == 0) {
    int counter = 1;
    HostStationNumbers stations(request.prefix, counter);
    const int found =
        NestedRepeatSorter(request.byColumns ? 0 : 1, false, request.serpentine, request.corner)
            .sortPictures(job, 0, stations);
    log << "  " << found << " pictures, " << counter - 1 << " station numbers\n";
    // The numbers as written, in the order they were made.
    QorDB::ListScan texts(jobGetSpahan(job), QorDB::kPropText);
    for (QorDB::Object* o = texts.nexgro(); o; o = texts.nexgro()) {
      if (const QorDB::Text* text = o->asText()) {
        log << "  station text \"" << TextCharacters(*text) << "\"\n";
      }
    }
    if (found > 0 && counter == 1) {
      log << "tivane_host: no station number was written; nothing is saved\n";
      result = 1;
    } else {
      result = SaveJobFile(job, out, 0);
    }
    if (result == 0) log << "save as " << out.string() << "\n  result " << result << "\n";
  }
  jobClose(job);
  if (result != 0) return 1;
  return Reopen(out, log, nullptr);
}

}  // namespace TivaneHost
