// The gradation record of the job file.

#include <kernel/creator/shape_paths.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/object_records_services.h>
#include <kernel/job/system_info.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_seps_services.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/paint/paint_records_p.h"

#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/debug.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Shapes written in this writing pass, by identity.
std::vector<const QorDB::Object*> gWrittenShapes;

// Shapes read in this reading pass; `owned` once a gradation record took the
// shape, so that the end of the pass frees only the others.
struct ReadShape {
  // Null when the record could not be read; the entry still keeps its place, so later references
  // count right.
  QorDB::Object* shape = nullptr;
  bool owned = false;
};
// Kept in the order of reading: reference n in the file means entry n - 1, matching the order of
// gWrittenShapes in the writer.
std::vector<ReadShape> gReadShapes;

}  // namespace

void degwriini() { gWrittenShapes.clear(); }

// Hand the mark to GradationWriteRewind to forget the shapes written since, so that a later record
// writes them in full instead of referring to discarded output.
std::size_t GradationWriteMark() { return gWrittenShapes.size(); }

void GradationWriteRewind(std::size_t mark) {
  if (mark < gWrittenShapes.size()) gWrittenShapes.resize(mark);
}
void degwriexi() { gWrittenShapes.clear(); }

// Writes kind, shape reference, step count, the steps from last to first, then the extension.
// Nothing at all is written for a null record.
void degwri(QorSys::fil* file, const degtyp* r, const jobstr* job, int older, int targetVersion) {
  if (!r) return;
  const int count = std::clamp<int>(r->cnt, 0, kGradationMaxSteps);
  bool halfway = true;
  // Kind 1 leaves the midpoints out, so it is chosen only if the reader can work out each one as
  // halfway between its neighbours.
  for (int i = 0; i + 1 < count; ++i) {
    if (r->mid[i] != GradationHalfway(r->pos[i], r->pos[i + 1])) halfway = false;
  }
  const int kind = halfway ? 1 : 2;
  QorSys::FilWrite8(file, kind);
  const auto found = std::find(gWrittenShapes.begin(), gWrittenShapes.end(), r->shape);
  if (found != gWrittenShapes.end()) {
    // References start at 1, because 0 announces that the shape itself follows: the first shape
    // written is referred to as 1.
    QorSys::FilWrite32(file, static_cast<int32_t>(found - gWrittenShapes.begin()) + 1);
  } else {
    // Listed before it is written, as degrea also adds its entry before reading; both sides must
    // number shapes alike.
    gWrittenShapes.push_back(r->shape);
    QorSys::FilWrite32(file, 0);
    wriobj(job, file, r->shape, 0, older, targetVersion, nullptr);
  }
  QorSys::FilWrite16(file, count);
  const int32_t* map = jobSeparationMap(job);
  const int length = orderFreeJob(job);
  for (int i = count - 1; i >= 0; --i) {
    wridis(file, r->pos[i]);
    // The midpoint goes out as an absolute position. With positions 0 and 100 and a mid of 30, the
    // file gets 100, 30, 0.
    if (kind == 2 && i > 0) wridis(file, GradationClamp(int64_t{r->pos[i - 1]} + r->mid[i - 1]));
    paintWriteSeps(file, colsep(job, r->col[i]), map, length);
  }
  // Files of version 16 carry the extension (their reader reads it), so
  // only targets below 16 leave it out.
  if (older && targetVersion < 16) return;
  // Byte length of what follows: 8 for the two highlight distances and 4 for the interpolation.
  // degrea relies on it to find the end.
  QorSys::FilWrite16(file, 12);
  wridis(file, r->hil.dv);
  wridis(file, r->hil.dh);
  QorSys::FilWrite32(file, r->interp);
}

void degreaini() { gReadShapes.clear(); }

void degreaexi() {
  for (ReadShape& s : gReadShapes) {
    // An owned shape now belongs to the gradation list, which frees it itself.
    if (!s.owned) QorDB::objrem(s.shape);
  }
  gReadShapes.clear();
}

namespace {

// Resets the creator transformation of an ellipse shape written by an old
// program with a transformed matrix.
void RepairOldEllipse(const jobstr* job, QorDB::Object* shape) {
  if (!job || !job->systemInfo || !job->systemInfo->IsOlderThan(8, 2, -1)) return;
  int cv = 0, ch = 0, rv = 0, rh = 0;
  double m[4] = {};
  if (!pathIsEllips(shape, &cv, &ch, &rv, &rh, &m[0], &m[1], &m[2], &m[3])) return;
  // An identity matrix needs no repair. With any other, EllipseTest would not accept the shape as
  // an ellipse.
  if (m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0) return;
  shape->setCreatorTransformation(cv, ch, 1.0, 0.0, 0.0, 1.0);
}

// Reads the shape record; null when the record holds no object.
QorDB::Object* ReadShapeRecord(jobstr* job, QorSys::fil* file,
                               std::shared_ptr<FontReplacementList> fonts) {
  std::unique_ptr<QorDB::Sequence> holder(QorDB::gronew());
  QorDB::Object* shape = nullptr;
  // One shape into the holder: nothing of a job file around it is read.
  const ReadOptions options = ReadOptions::AllClear();
  const int kind =
      reaobj(job, holder.get(), file, &shape, kRecordGroup, 0, fonts, nullptr, options, nullptr);
  if (kind == kRecordEnd || !shape) return nullptr;
  // The holder is destroyed on return, so the shape has to leave it first to survive.
  if (shape->getParent()) QorDB::objext(shape);
  return shape;
}

}  // namespace

// Returns the gradation's number, or -1. A damaged record is still read through to its end, so
// that the file stands at the next one.
int degrea(jobstr* job, QorSys::fil* file, int fileVersion,
           std::shared_ptr<FontReplacementList> fonts, bool onlyUsedSeparations) {
  const int kind = QorSys::FilRead8(file);
  const int32_t reference = QorSys::FilRead32(file);
  QorDB::Object* shape = nullptr;
  std::size_t shapeIndex = 0;
  bool damaged = false;
  if (reference == 0) {
    // The entry is added even if reading then fails; otherwise all later references would be off
    // by one.
    gReadShapes.push_back({});
    shapeIndex = gReadShapes.size() - 1;
    shape = ReadShapeRecord(job, file, fonts);
    if (shape) {
      shape->setPaint(2, false);
      RepairOldEllipse(job, shape);
      gReadShapes[shapeIndex].shape = shape;
    } else {
      damaged = true;
    }
  } else if (reference > 0 && static_cast<std::size_t>(reference) <= gReadShapes.size() &&
             gReadShapes[static_cast<std::size_t>(reference) - 1].shape) {
    shapeIndex = static_cast<std::size_t>(reference) - 1;
    shape = gReadShapes[shapeIndex].shape;
  } else {
    // A reference to a shape not read in this pass: the record is damaged;
    // it is still read to its end.
    damaged = true;
  }

  // Kind 0 stores no count and has four steps. A negative count runs no loop, leaves `kept` at 0
  // and ends in -1.
  const int count = kind == 0 ? 4 : static_cast<int16_t>(QorSys::FilRead16(file));
  int pos[kGradationMaxSteps] = {};
  int mid[kGradationMaxSteps] = {};
  uint8_t values[kGradationMaxSteps][64] = {};
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const int position = readis(file);
    int slot = kept;
    // A step less than 3 away from the last kept one replaces it: 100, 102, 50 gives the two steps
    // 102 and 50.
    if (kept > 0 && std::abs(static_cast<long>(position) - pos[kept - 1]) < 3) slot = kept - 1;
    // Steps beyond the ten slots are read and dropped.
    const bool keep = slot < kGradationMaxSteps;
    if (keep) pos[slot] = position;
    if (kind == 2) {
      if (i < count - 1) {
        const int midpoint = readis(file);
        // From absolute position back to an offset: position 100 and midpoint 30 give -70, which
        // StepsToGradation turns into 30 when it reverses the steps.
        if (keep) mid[slot] = GradationClamp(int64_t{midpoint} - position);
      }
    } else if (keep && slot > 0) {
      mid[slot - 1] = GradationHalfway(pos[slot - 1], pos[slot]);
    }
    uint8_t stepValues[64];
    // Read into a local buffer even for a dropped step, since its bytes must be consumed.
    paintReadSeps(job, file, stepValues, false, onlyUsedSeparations, 65);
    if (keep) {
      std::copy(stepValues, stepValues + 64, values[slot]);
      kept = std::max(kept, slot + 1);
    }
  }
  if (count > kGradationMaxSteps) QorSys::debug("deginsert: degmax exceeded");

  for (int i = 0; i + 1 < kept; ++i) {
    const int64_t segment = int64_t{pos[i + 1]} - pos[i];
    int64_t lo = QorSys::iround(static_cast<double>(segment) * 0.13);
    int64_t hi = QorSys::iround(static_cast<double>(segment) * 0.87);
    // Descending positions give negative segments, where the 13% bound is the larger number.
    if (segment < 0) std::swap(lo, hi);
    if (std::abs(static_cast<int64_t>(mid[i])) > std::abs(segment) && segment != 0) {
      QorSys::debug("off %d dis%d", mid[i], GradationClamp(segment));
    }
    // Keeps the midpoint strictly between 13% and 87% of the segment. For a segment of 100, 90
    // becomes 86 and 5 becomes 14.
    if (mid[i] >= hi) {
      mid[i] = GradationClamp(hi - 1);
    } else if (mid[i] <= lo) {
      mid[i] = GradationClamp(lo + 1);
    }
  }

  deghiltyp highlight;
  int interpolation = 0;
  if (fileVersion >= 16) {
    const int length = QorSys::FilRead16(file);
    const long start = QorSys::filpos(file);
    if (length >= 8) {
      highlight.dv = readis(file);
      highlight.dh = readis(file);
    }
    if (length > 8) interpolation = QorSys::FilRead32(file);
    // Continues after the stated length, whatever was used of it, so longer extensions are skipped
    // and short ones leave the defaults.
    QorSys::filpos(file, start + length);
  }

  if (damaged || kept == 0) return -1;
  // The order flag is 0 because the file holds the last step first.
  const int number = degnew(job, shape, kept, pos, mid, values, 0, &highlight, interpolation);
  const GradationList* list = GetGradationList(job);
  // If an equal gradation existed, the list kept that one's shape; this one then stays unowned and
  // degreaexi frees it.
  if (number >= 0 && list && list->GetGradation(static_cast<unsigned>(number))->shape == shape) {
    gReadShapes[shapeIndex].owned = true;
  }
  return number;
}
