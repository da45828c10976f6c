// The boxes block of the job file (tag 19), big-endian int32 throughout:
//   per defined box, in index order: index, top, bottom (vertical
//   coordinates), left, right (horizontal coordinates);
//   -1;
//   the current box;
//   the original origin as stored (vertical, horizontal);
//   the original origin again as vertical and horizontal coordinates.
// Coordinates are relative to the border's top-left corner on writing and
// come back offset by the ruler origin (the job file's coordinate readers).
// The three items after the terminator are optional on reading.

#include <kernel/edit/boxes.h>

#include "kernel/edit/boxes_p.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <sysio/sysio.h>

#include <algorithm>
#include <cstdint>

namespace {

using namespace TivaneLib::Boxes;

constexpr int32_t kEndOfBoxes = -1;
constexpr int kValueSize = 4;
constexpr int kBoxEntrySize = 4 * kValueSize;  // after the index
constexpr int kOriginLimit = 9999999;          // stored origins beyond this are damaged

bool IsPlausibleOrigin(int v, int h) {
  return v >= -kOriginLimit && v <= kOriginLimit && h >= -kOriginLimit && h <= kOriginLimit;
}

// Reads the block's values up to `end`. A block cut short, or one whose box
// index is neither a box nor the terminator, ends the reading: nothing
// after it is trusted.
void ReadBlock(QorSys::fil* file, jobstr* job, long end, int* currentBox, bool withParameters) {
  auto fits = [&](long bytes) { return QorSys::filpos(file) + bytes <= end; };

  for (int entries = 0;; ++entries) {
    if (!fits(kValueSize)) return;
    const int32_t index = QorSys::FilRead32(file);
    if (index == kEndOfBoxes) break;
    if (!IsBoxIndex(index) || entries == kMaxBoxEntries || !fits(kBoxEntrySize)) return;
    QorSys::tn_rectangle<int> r;
    r.top = reav(job, file);
    r.bottom = reav(job, file);
    r.left = reah(job, file);
    r.right = reah(job, file);
    setbox(job, index, r, withParameters, true, true);
    if (jobboxtyp* box = BoxAt(job, index)) box->previous = box->current;
  }

  if (!fits(kValueSize)) return;
  const int32_t current = QorSys::FilRead32(file);
  if (currentBox && IsBoxIndex(current)) *currentBox = current;

  if (!fits(2 * kValueSize)) return;
  const int32_t rawV = QorSys::FilRead32(file);
  const int32_t rawH = QorSys::FilRead32(file);
  if (IsPlausibleOrigin(rawV, rawH)) setOriginalOrigin(job, rawV, rawH);

  if (!fits(2 * kValueSize)) return;
  const int relativeV = reav(job, file);
  const int relativeH = reah(job, file);
  if (IsPlausibleOrigin(relativeV, relativeH)) setOriginalOrigin(job, relativeV, relativeH);
}

}  // namespace

void writeboxes(QorSys::fil* file, const jobstr* job, int currentBox) {
  if (!file) return;
  if (job) {
    for (int index = 0; index < kBoxCount; ++index) {
      const jobboxtyp* box = BoxAt(job, index);
      if (!box) continue;
      QorSys::FilWrite32(file, index);
      wriv(job, file, box->current.top);
      wriv(job, file, box->current.bottom);
      wrih(job, file, box->current.left);
      wrih(job, file, box->current.right);
    }
  }
  QorSys::FilWrite32(file, kEndOfBoxes);
  if (!job) return;
  QorSys::FilWrite32(file, currentBox);
  int originV = 0;
  int originH = 0;
  getOriginalOrigin(job, originV, originH);
  QorSys::FilWrite32(file, originV);
  QorSys::FilWrite32(file, originH);
  wriv(job, file, originV);
  wrih(job, file, originH);
}

void readboxes(QorSys::fil* file, jobstr* job, int blockEnd, int* currentBox, bool withParameters) {
  if (!file || !job) return;
  // Never past the block, nor past the file when the block's length lies.
  const long end = std::min<long>(blockEnd, QorSys::filgeteof(file));
  ReadBlock(file, job, end, currentBox, withParameters);
  initializeOriginalOrigin(job);
}
