#include "tools/host_repeat.h"

#include "tools/host_jobs.h"

#include <steprepeat/full_repeat.h>
#include <steprepeat/nested_order.h>
#include <steprepeat/quarter_turns.h>
#include <steprepeat/repetition_fill.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/raster_pictures.h>

#include <objectdb/units.h>
#include <syslib/file_spec.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cmath>
#include <set>

namespace TivaneHost {

namespace {

int RepeatUnits(double millimetres) {
  return static_cast<int>(std::lround(millimetres * QorDB::getppi() / 25.4));
}

double RepeatMillimetres(int units) { return units * 25.4 / QorDB::getppi(); }

// The size of the file's box turned, read in a scratch job; 0 x 0 when the
// kernel cannot place it.
void RepeatCellOf(const std::filesystem::path& file, int box, int rotation, int& v, int& h) {
  v = h = 0;
  jobstr* scratch = jobnew(false);
  if (!scratch) return;
  QorSys::filref ref;
  ref.SetPath(file.string());
  QorSys::fil handle;
  if (QorSys::filope(&handle, nullptr, ref) == 0) {
    const int index = tffget(scratch, &handle, false, -1);
    handle.Close();
    if (index >= 0)
      picsizrot(scratch, index + PictureBaseOf(PictureKind::kRaster), box, rotation, v, h);
  }
  jobClose(scratch);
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

}  // namespace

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
  RepeatCellOf(in, settings.boxModel.GetValue(), settings.angleModel.GetValue(), cellV, cellH);
  settings.stepV = request.stepV > 0 ? RepeatUnits(request.stepV) : cellV + settings.gapV;
  settings.stepH = request.stepH > 0 ? RepeatUnits(request.stepH) : cellH + settings.gapH;

  std::set<jobstr*> before;
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j)) before.insert(j);
  log << "repeat " << in.string() << ": " << settings.rows << " x " << settings.columns
      << ", steps " << RepeatMillimetres(settings.stepV) << " x "
      << RepeatMillimetres(settings.stepH) << " mm\n";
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
    result = SaveJobFile(job, out, 0);
    log << "save as " << out.string() << "\n  result " << result << "\n";
  }
  jobClose(job);
  if (result != 0) return 1;
  return Reopen(out, log, nullptr);
}

}  // namespace TivaneHost
