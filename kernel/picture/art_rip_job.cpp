// Ripping a placed job file: the file is opened as a child job of the host,
// placed by the paint's matrix at its position and ripped with `ripart`; in
// memory, its composite preview is drawn instead.

#include <kernel/picture/art_rip.h>

#include "kernel/picture/placed_job_files_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/edit/transform.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/separation/copy_separations.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/debug.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>

namespace {

// How deep placed job files may hold placed job files that are ripped.
constexpr int kMaxRipDepth = 8;

// Whether the file is the host's or one of its parents' (a job placed in
// itself), or the parents are nested too deep.
bool PlacedInItself(jobstr* host, const QorSys::filref& file) {
  // Depth counts the host itself: a chain of eight jobs, host included, passes, and a ninth makes
  // the answer true whatever its path. The limit also ends the walk should the parent links ever
  // form a loop.
  int depth = 0;
  for (jobstr* job = host; job; job = job->GetParentJob()) {
    if (++depth > kMaxRipDepth) return true;
    const QorSys::filref* own = filrefroo(job);
    // Jobs without a file reference, or with an empty one, can't match, but they still count
    // towards the depth.
    if (own && !own->isEmpty() && own->getFullPathAsUtf8() == file.getFullPathAsUtf8()) return true;
  }
  return false;
}

// The child job of a rip: closed, and the remembered job made current and
// active again, on every exit.
class ChildJob {
 public:
  // If jobope fails, get() returns null, yet the destructor still puts the remembered job back.
  // The parent link set here is the one PlacedInItself climbs.
  explicit ChildJob(jobstr* host) : mRemembered(curjob) {
    if (mRemembered) {
      mMenuCounter = jobupdmen(mRemembered);
      jobsetupdmen(mRemembered, -1);
    }
    mChild = jobope(false);
    if (!mChild) return;
    mChild->SetParentJob(host);
  }
  ~ChildJob() {
    // The child is closed before the remembered job is activated, and the saved menu counter goes
    // back last, so it is still -1 during both steps.
    if (mChild) jobclo(mChild);
    if (mRemembered) {
      jobact(mRemembered, true);
      jobsetcur(mRemembered);
      jobsetupdmen(mRemembered, mMenuCounter);
    }
  }
  // A copy would close the same child a second time.
  ChildJob(const ChildJob&) = delete;
  ChildJob& operator=(const ChildJob&) = delete;
  jobstr* get() const { return mChild; }

 private:
  jobstr* mRemembered;
  int mMenuCounter = 0;
  jobstr* mChild = nullptr;
};

}  // namespace

// Returns 4 if the record is missing or the file is refused or can't be opened, and 1 if a job,
// the output or the separation is missing. Otherwise the code comes from the read or from ripart.
int artrip(jobstr* job, int index, const PictureRipArguments& rip) {
  if (!job || !jobGetSpahan(job)) return 1;
  const arttyp* record = artGetRecord(job, index);
  if (!record) return 4;
  if (PlacedInItself(job, record->fileRef)) {
    if (rip.failure) *rip.failure = "it is placed in itself, or job files are placed too deep";
    return 4;
  }
  QorSys::fil file;
  QorSys::filerrrec error;
  if (const int code = QorSys::filope(&file, &error, record->fileRef); code != 0) {
    // The job names the file; this is the system's reason.
    if (rip.failure) *rip.failure = QorSys::GetFileErrorReason(code);
    return 4;
  }
  const int visibleTop = record->visibleTop;
  const int visibleBottom = record->visibleBottom;
  const int visibleLeft = record->visibleLeft;
  const int visibleRight = record->visibleRight;

  ChildJob holder(job);
  jobstr* child = holder.get();
  if (!child) return 1;
  QorSys::tn_rectangle<int> border;
  borrec(job, border);
  bormod(child, border);
  // The position enters through the ruler origin, so the transform below turns about that point
  // with zero offsets, and the band's corners start from it too.
  rulset(child, rip.v, rip.h);
  jobsetupdmen(child, -1);
  jobact(child, true);
  jobsetupdmen(child, 0);
  jobsetcur(child);

  const int read = readTivaneNoPreview(child, &file);
  int map[64];
  // Indexed by the child's separation, holding the host's number; -1 means no counterpart. If the
  // host has no separations the map stays at -1 and the lookup below finds nothing.
  std::fill(map, map + 64, -1);
  if (sepGetCount(job, true, true) > 0) {
    CopySeparationsEngine engine;
    engine.CopySeparations(job, child, map, true);
  }
  int result = 1;
  {
    // The block ends this scope while the child is still open; holder closes the child only on
    // return.
    TivaneLib::ProcessingMode scope(child, QorSys::Uni16String(), 11111, false);
    QorDB::SpatialTree* tree = jobGetSpahan(child);
    if (tree) {
      // Everything is selected anew before each step, so no step depends on the selection the
      // previous one left behind.
      QorDB::selectAll(tree->asList());
      // The paint's matrix takes v to a·v + c·h and h to d·v + b·h.
      transform(child, false, 1, rulv(child), rulh(child), 0, 0, rip.a, rip.c, rip.d, rip.b,
                0x8820000, 0);
      QorDB::selectAll(tree->asList());
      texvec(child, tree->asList(), false);
      QorDB::selectAll(tree->asList());
      TivaneLib::ExpandPattern(child, tree->asList());
      QorDB::deselectAll(tree->asList());
    }
    // The band: the placed file's visible box through the matrix, at the
    // child's ruler origin.
    const double t = visibleTop, b = visibleBottom, l = visibleLeft, r = visibleRight;
    const double corners[4][2] = {{t, l}, {t, r}, {b, l}, {b, r}};
    // All four corners are needed because a rotation swaps the edges. With a = b = 0, c = 1, d =
    // -1, origin 0 and a box of v 0 to 100, h 0 to 200, the band becomes v 0 to 200, h -100 to 0.
    double top = 1e300, bottom = -1e300, left = 1e300, right = -1e300;
    for (const auto& p : corners) {
      const double v = rulv(child) + p[0] * rip.a + p[1] * rip.c;
      const double h = rulh(child) + p[0] * rip.d + p[1] * rip.b;
      top = std::min(top, v);
      bottom = std::max(bottom, v);
      left = std::min(left, h);
      right = std::max(right, h);
    }
    // Searches the map backwards, from the host's separation to the child's index; the first match
    // wins.
    const int mapped = rip.separation >= 0 && rip.separation < 64
                           ? [&] {
                               for (int s = 0; s < 64; ++s) {
                                 if (map[s] == rip.separation) return s;
                               }
                               return -1;
                             }()
                           : -1;
    if (mapped < 0 || mapped >= 64 || GetSeparationName(child, mapped).empty()) {
      QorSys::debug("separation %d not found", rip.separation);
      result = 1;
    } else if (read != 0) {
      result = read;
    } else if (!rip.out) {
      result = 1;
    } else {
      // The factor refines the grid over an unchanged area: 100 rows with factor 4 become 400
      // between the same vlo and vhi. Zero or negative factors count as 1.
      const int k = std::max(rip.factor, 1);
      result =
          ripart(child, false, rip.out, rip.environment, mapped, rip.vlo, rip.vhi, rip.rows * k,
                 rip.hlo, rip.hhi, rip.columns * k, rip.oversampling, QorSys::iround(top),
                 QorSys::iround(bottom), QorSys::iround(left), QorSys::iround(right), rip.failure);
    }
  }
  file.Close();
  return result;
}

// Returns 0 also when the record or the environment is missing and nothing is drawn.
int artripmem(jobstr* job, int index, const PictureRipArguments& rip) {
  const arttyp* record = artGetRecord(job, index);
  if (!record || !rip.environment) return 0;
  const double ppi = QorDB::getppi();
  // Without a resolution of its own the record takes ppi, which cancels out below and leaves the
  // box unscaled.
  const double resolution = record->resolution > 0 ? record->resolution : ppi;
  const double height = static_cast<double>(record->visibleBottom) - record->visibleTop;
  const double width = static_cast<double>(record->visibleRight) - record->visibleLeft;
  QorSys::drapix* preview = record->preview;
  // First the size of the whole box, then divided down to one preview pixel. If ppi were 7200, a
  // height of 600 at resolution 300 gives 14400, and a preview 48 rows high gives 300 per row.
  double sv = ppi * height / resolution;
  double sh = ppi * width / resolution;
  if (preview && preview->GetHeight() > 0 && preview->GetWidth() > 0) {
    sv /= preview->GetHeight();
    sh /= preview->GetWidth();
  } else {
    preview = picpixgrey();
  }
  // Here x runs along v and y along h: the box's top left corner goes through the matrix and is
  // added to the position.
  const int x =
      rip.v +
      QorSys::iround(ppi * (record->visibleLeft * rip.c + record->visibleTop * rip.a) / resolution);
  const int y =
      rip.h +
      QorSys::iround(ppi * (record->visibleLeft * rip.b + record->visibleTop * rip.d) / resolution);
  // The extent of one output pixel, for example 4 for 250 rows over 1000; the fallback of 1 avoids
  // dividing by zero.
  const double pixelV = rip.rows > 0 ? static_cast<double>(rip.vhi - rip.vlo) / rip.rows : 1.0;
  const double pixelH =
      rip.columns > 0 ? static_cast<double>(rip.hhi - rip.hlo) / rip.columns : 1.0;
  // The row scale sv goes with a and d, which multiply v, and the column scale sh with c and b,
  // which multiply h.
  pixdraini(rip.environment, job, 4, preview, x, y, sv * rip.a, sh * rip.c, sv * rip.d, sh * rip.b,
            pixelV, pixelH, rip.vlo, rip.hlo, 100);
  const int process = rip.separation >= 0 ? sepiscmyk(job, rip.separation) : -1;
  // Process results 0 to 3 become modes 1 to 4; anything else, a negative separation included,
  // becomes 5.
  rip.environment->mode = process >= 0 && process < 4 ? process + 1 : 5;
  return 0;
}
