#include "tools/host_repeat.h"

#include "tools/host_files.h"
#include "tools/host_jobs.h"
#include "tools/host_tree.h"

#include <steprepeat/full_repeat.h>
#include <steprepeat/grid_layout.h>
#include <steprepeat/nested_order.h>
#include <steprepeat/picture_list.h>
#include <steprepeat/nested_trim_bleed.h>
#include <steprepeat/overlap_resolvers.h>
#include <steprepeat/quarter_turns.h>
#include <steprepeat/repetition_fill.h>

#include <kernel/creator/creator.h>
#include <kernel/creator/nested_parameters.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/selection.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_types.h>

#include <appcore/transform_path.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/text.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <map>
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
// inside a compound), in list order. A stroke made from a picture takes the
// picture's paint but is no picture: it is left out, so that it is neither
// bled nor rebuilt, and the picture it surrounds bleeds into the free
// background rather than stopping against its own stroke.
std::vector<QorDB::Object*> PlacedPictures(jobstr* job) {
  std::vector<QorDB::Object*> pictures;
  QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath | QorDB::kPropCompound,
                       QorDB::kPropDeleted | QorDB::kPropHidden, 0,
                       QorDB::kPropDeleted | QorDB::kPropHidden, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    if (paifla(job, object->getPaint()) == kPaintPlaced && !GetStrokeCreator(object)) {
      pictures.push_back(object);
    }
  }
  return pictures;
}

// What took the object's place: a replacement is inserted right after the
// object it replaces, which stays deleted for undo.
QorDB::Object* Replacement(QorDB::Object* object) {
  while (object && object->hasProperties(QorDB::kPropDeleted, true)) object = object->getNext();
  return object;
}

// The strokes of the pictures that bled follow them: each bled picture is
// recorded as the new shape of the picture it replaced and the strokes made
// from that picture are rebuilt on it with their own settings, paint and
// mark (the replacements are carried out with those strokes selected, the
// selection of the rebuilding). Without this a stroke would keep a
// generator that is gone and lose its creator when the job is saved.
void FollowBledPictures(jobstr* job, const std::vector<QorDB::Object*>& pictures) {
  std::set<const QorDB::Object*> bled;
  for (QorDB::Object* picture : pictures) {
    QorDB::Object* now = Replacement(picture);
    if (!now || now == picture) continue;
    replaceparent(job, picture, now, 0, 1);
    bled.insert(picture);
  }
  if (bled.empty()) return;
  QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath | QorDB::kPropCompound,
                       QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    const crestroke* creator = GetStrokeCreator(object);
    if (creator && bled.count(creator->GetGenerator()) != 0) {
      QorDB::SetFlag(object, QorDB::kPropSelected, 0, true);
    }
  }
  replaceparents(job);
  jobGetSpahan(job)->clearReplacements();
  DeselectAll(job);
}

std::string SizeText(const QorDB::Object* object) {
  std::ostringstream text;
  const auto r = QorDB::objrec(object);
  text << std::fixed << std::setprecision(2) << RepeatMillimetres(r.right - r.left) << " x "
       << RepeatMillimetres(r.bottom - r.top);
  return text.str();
}

// The four trims (job units) a run takes, and whether it takes them: those
// of the nested parameters when asked for and found, else those given.
struct Trims {
  bool taken = false;
  int top = 0, bottom = 0, left = 0, right = 0;
};

Trims TrimsOfRun(const BleedRequest& request, const NestedParameters* nested) {
  Trims trims;
  if (request.interactive || request.removeHoles) return trims;
  if (nested) {
    int32_t top = 0, left = 0, right = 0, bottom = 0;
    nested->getTrim(&top, &left, &right, &bottom);
    trims = {true, top, bottom, left, right};
  } else if (request.trim) {
    trims = {true, RepeatUnits(request.trimTop), RepeatUnits(request.trimBottom),
             RepeatUnits(request.trimLeft), RepeatUnits(request.trimRight)};
  }
  return trims;
}

// The picture's box in its own frame: turned back by its paint's rotation
// about the centre of its box, as the trim measures it. False when the
// outline cannot be turned.
bool OwnFrameBox(jobstr* job, const QorDB::Object* picture, QorSys::tn_rectangle<int>& box) {
  double a = 0.0, b = 1.0;
  int pv = 0, ph = 0;
  paigetangcen(job, picture, a, b, pv, ph);
  int t = 0, bo = 0, l = 0, r = 0;
  QorDB::objrec(picture, t, bo, l, r);
  const int cv = (bo - t) / 2 + t, ch = (r - l) / 2 + l;
  QorDB::Path* back = TivaneCore::TransformPath(picture, cv, ch, cv, ch, b, -a, a, b);
  if (!back) return false;
  box = QorDB::objrec(back);
  QorDB::objrem(back);
  return true;
}

// Names every picture that the trims would leave nothing of (top and
// bottom meeting or crossing in its own height, left and right in its own
// width); true when there is none.
bool TrimsLeaveEveryPicture(jobstr* job, const std::vector<QorDB::Object*>& pictures,
                            const Trims& trims, std::ostream& log) {
  if (!trims.taken) return true;
  bool every = true;
  const auto mm = [](int64_t units) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(2)
         << static_cast<double>(units) * 25.4 / QorDB::getppi();
    return text.str();
  };
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    QorSys::tn_rectangle<int> box{};
    if (!OwnFrameBox(job, pictures[i], box)) continue;
    const int64_t height = int64_t{box.bottom} - box.top;
    const int64_t width = int64_t{box.right} - box.left;
    const int64_t acrossHeight = int64_t{trims.top} + trims.bottom;
    const int64_t acrossWidth = int64_t{trims.left} + trims.right;
    if (acrossHeight >= height) {
      log << "tivane_host: picture " << i + 1 << ": the trims top " << mm(trims.top)
          << " + bottom " << mm(trims.bottom) << " mm leave nothing of its " << mm(height)
          << " mm height\n";
      every = false;
    }
    if (acrossWidth >= width) {
      log << "tivane_host: picture " << i + 1 << ": the trims left " << mm(trims.left)
          << " + right " << mm(trims.right) << " mm leave nothing of its " << mm(width)
          << " mm width\n";
      every = false;
    }
  }
  return every;
}

}  // namespace

int RunBleed(const std::filesystem::path& in, const std::filesystem::path& out,
             const BleedRequest& request, std::ostream& log) {
  jobstr* job = OpenJobInWindow(in, log);
  if (!job) return 1;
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
  const NestedParameters* nested =
      request.nested && !request.removeHoles ? findNestedParameters(job) : nullptr;
  if (request.nested && !request.removeHoles && !nested) {
    log << "  no nested parameters: the values given are used\n";
  }
  // Trims that leave nothing of a picture are refused before anything is
  // cut: no sheet with some pictures trimmed and others not is saved.
  const Trims trims = TrimsOfRun(request, nested);
  if (!TrimsLeaveEveryPicture(job, pictures, trims, log)) {
    log << "tivane_host: the trims are refused; nothing is saved\n";
    jobClose(job);
    return 1;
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
    // The nested file's trims are taken whether or not --trim was given.
    run.calculate(job, request.trim || nested ? 1 : 0, nested);
  }
  FollowBledPictures(job, pictures);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    QorDB::Object* now = Replacement(pictures[i]);
    log << "picture " << i + 1 << ": " << before[i] << " -> " << (now ? SizeText(now) : "none")
        << " mm\n";
  }
  log << "conflicts: " << (conflict ? "yes" : "no") << "\n";
  const int result = SaveJobFile(job, out, 0);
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
  // The copies placed: a pattern that shifts every other row or column
  // places one fewer in each shifted one than rows times columns.
  const std::size_t copies = PlacedPictures(job).size();
  log << "  extent " << RepeatMillimetres(border.bottom - border.top) << " x "
      << RepeatMillimetres(border.right - border.left) << " mm, " << rows << " rows, " << columns
      << " columns, " << copies << " copies\n";
  log << "  extent " << border.bottom - border.top << " x " << border.right - border.left
      << " units, steps " << settings.stepV << " x " << settings.stepH << " units\n";
  if (rows <= 0 || columns <= 0 || copies == 0) {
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

namespace {

// The placed-file objects of a job: a layout counts what it added.
int CountPlacedObjects(jobstr* job) {
  int count = 0;
  QorDB::ListScan all(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropDeleted, 0,
                        QorDB::kPropDeleted, 0);
  for (QorDB::Object* o = all.nexgro(); o; o = all.nexgro())
    if (paifla(job, o) == kPaintPlaced) ++count;
  return count;
}

// Cells name files beside the grid file, else as given; a missing file is
// skipped and counted once per name, and so is a file the system refused,
// named on standard error with the system's reason.
class HostGridLocator final : public GridFileLocator {
 public:
  HostGridLocator(std::filesystem::path folder, std::ostream& log)
      : mFolder(std::move(folder)), mLog(log) {}
  void LocateFile(const std::string& name, QorSys::FileSpec& file) override {
    const std::filesystem::path given(name);
    // A name the system refuses (too long, a loop of links) is not there.
    std::error_code refused;
    if (!mFolder.empty() && given.is_relative() &&
        std::filesystem::exists(mFolder / given, refused))
      file = QorSys::FileSpec(mFolder / given);
    else
      file = QorSys::FileSpec(given);
    mLocated[name] = file.GetPath();
  }
  bool StopOnMissingFile(const std::string& name) override {
    if (!mMissing.insert(name).second) return false;
    // Why the located file did not open: asked again of the system.
    const auto located = mLocated.find(name);
    const std::filesystem::path file =
        located != mLocated.end() ? located->second : std::filesystem::path(name);
    QorSys::fil probe;
    const int code = QorSys::openFile(&probe, nullptr, QorSys::FileSpec(file));
    if (code == 0) probe.Close();
    if (code == 0 || code == QorSys::kFilErrNotFound || code == QorSys::kFilErrFolderNotFound) {
      mLog << "  file not found: " << name << "\n";
    } else {
      mLog << "  file not opened: " << name << "\n";
      std::cout.flush();
      std::cerr << "tivane_host: warning: cannot open " << file.string() << ": "
                << QorSys::GetFileErrorReason(code) << "; its cells stay empty" << std::endl;
    }
    return false;
  }
  size_t Missing() const { return mMissing.size(); }

 private:
  std::filesystem::path mFolder;
  std::ostream& mLog;
  std::set<std::string> mMissing;
  std::map<std::string, std::filesystem::path> mLocated;
};

// Pictures of a list are found beside it, else as named; a missing one is
// reported once and placed as the unknown picture.
class HostListImages final : public PictureListFindImageHandler {
 public:
  HostListImages(std::filesystem::path folder, std::ostream& log)
      : mFolder(std::move(folder)), mLog(log) {}
  void FindImage(const std::string& name, QorSys::filref& file) override {
    const std::filesystem::path given(name);
    file.SetPath(given.is_relative() ? (mFolder / given).string() : given.string());
  }
  int ImageNotFound(jobstr*, const std::string& name, const QorSys::filref&) override {
    mLog << "  image not found: " << name << "\n";
    ++mMissing;
    return -1;
  }
  int Missing() const { return mMissing; }

 private:
  std::filesystem::path mFolder;
  std::ostream& mLog;
  int mMissing = 0;
};

int BoxKindOf(const std::string& name) { return StepRepeat::PictureListBoxKind(name); }

std::string Millimetres2(int units) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", RepeatMillimetres(units));
  return text;
}

}  // namespace

int RunLayout(const std::string& jobName, const std::filesystem::path& out,
              const LayoutRequest& request, std::ostream& log) {
  const int box = BoxKindOf(request.box);
  if (box < 0) {
    log << "tivane_host: unknown box " << request.box << "\n";
    return 2;
  }
  const bool intoNew = jobName == "new";
  jobstr* job = nullptr;
  if (!intoNew) {
    job = jobnew(false);
    if (!job) return 1;
    jobnewwin(job);
    const int opened = OpenJobFile(job, jobName);
    log << "open " << jobName << "\n  result " << opened << "\n";
    if (opened != 0) {
      jobClose(job);
      return 1;
    }
  }
  std::set<jobstr*> before;
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j)) before.insert(j);
  const int placedBefore = job ? CountPlacedObjects(job) : 0;

  int result = 0;
  if (request.kind == LayoutRequest::Kind::kPictures) {
    QorSys::fil list;
    if (QorSys::openFile(&list, nullptr, QorSys::FileSpec(request.source)) != 0) {
      log << "tivane_host: cannot open " << request.source.string() << "\n";
      if (job) jobClose(job);
      return 1;
    }
    if (!job) {
      job = jobnew(true);
      if (!job) return 1;
      jobnewwin(job);
    }
    HostListImages images(request.source.parent_path(), log);
    result = LoadPictureListIntoJob(job, &list, images, box, request.singleSeparation);
    list.Close();
    const int placed = CountPlacedObjects(job) - placedBefore;
    log << "list: " << placed << " placed, " << images.Missing() << " missing\n";
    if (result == 0 && placed <= 0) {
      log << "tivane_host: the list placed no picture; nothing is saved\n";
      result = 1;
    }
  } else {
    GridSRParameters grid;
    grid.baseRotation = request.rotation / 90;
    grid.boxKind = box;
    grid.noNeighbourClip = request.noNeighbourClip ? 1 : 0;
    QorSys::FileSpec gridFile;
    std::filesystem::path folder;
    if (request.kind == LayoutRequest::Kind::kGrid) {
      gridFile = QorSys::FileSpec(request.source);
      folder = request.source.parent_path();
      grid.namesAreFiles = 1;
    } else {
      grid.rows = request.rows;
      grid.columns = request.columns;
      grid.namesAreFiles = 0;
      grid.fileNames = request.files;
      grid.rowsFirst = request.rowsFirst ? 1 : 0;
      grid.snake = request.snake ? 1 : 0;
      grid.reverse = request.reverse;
    }
    grid.cellV = RepeatUnits(request.cellV);
    grid.cellH = RepeatUnits(request.cellH);
    HostGridLocator locator(folder, log);
    result = MakeGridLayout(job, grid, gridFile, request.cutMarks, intoNew, locator);
    if (intoNew) {
      for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j))
        if (!before.count(j)) job = j;
    }
    const int placed = job ? CountPlacedObjects(job) - placedBefore : 0;
    log << "grid " << grid.rows << " x " << grid.columns << ", cell " << Millimetres2(grid.cellV)
        << " x " << Millimetres2(grid.cellH) << " mm, " << placed << " placed, "
        << locator.Missing() << " missing\n";
    if (result == 0 && placed <= 0) {
      log << "tivane_host: the layout placed no file; nothing is saved\n";
      result = 1;
    }
  }
  if (!job) return result == 0 ? 1 : result;
  if (result == 0) {
    const int saved = SaveJobFile(job, out, 0);
    log << "save as " << out.string() << "\n  result " << saved << "\n";
    if (saved != 0) result = 1;
  }
  jobClose(job);
  if (result != 0) return result;
  return Reopen(out, log, nullptr);
}

int RunPictureList(const std::filesystem::path& in, const std::filesystem::path& out,
                   bool longLines, bool withImages, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  jobnewwin(job);
  const int opened = OpenJobFile(job, in);
  if (opened != 0) {
    log << "tivane_host: cannot open " << in.string() << " (result " << opened << ")\n";
    jobClose(job);
    return 1;
  }
  QorGen::SetMetric(true);
  // A safe save: OUT is replaced only when the whole list was written.
  QorSys::fil list;
  int written = QorSys::saveFile(&list, nullptr, QorSys::FileSpec(out), 0);
  if (written == 0) {
    exportPictureList(job, &list, withImages, longLines);
    written = list.Close();
  }
  // The system's words for the failure, before closing the job does more.
  const std::string reason = written != 0 ? QorSys::GetFileErrorReason(written) : "";
  jobClose(job);
  if (written != 0) {
    log << "tivane_host: cannot write " << out.string() << ": " << reason << " (" << written
        << ")\n";
    return 1;
  }
  // The rows it wrote (after the header, the units, the size and a blank
  // line), read where the list waits for the output set's commit.
  const long lines = WrittenFileLines(out, log);
  if (lines < 0) return 1;
  log << "picture list " << out.string() << ": " << (lines >= 4 ? lines - 4 : 0)
      << " pictures\n";
  return 0;
}

}  // namespace TivaneHost
