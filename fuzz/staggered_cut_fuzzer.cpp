// Fuzz target of staggered cuts: a cut line and up to 8 picture outlines
// from the bytes go through GenerateCut with options from the bytes; when
// the input asks, the cut is then edited and made again. Every input must
// come back without a crash, a hang or a leak, in a job of its own that is
// closed afterwards.
//
// Input (little-endian; missing bytes read as 0):
//   2 bytes  option bits: 0 custom repeat length, 1 gap at seam, 2 centre
//            line, 3 round corners, 4 nicks, 5 cut to edge, 6 blank area,
//            7 blank under path, 8 keep on edit, 9 cut to guides, 10 edit
//            the cut made and make it again
//   5 x 2    repeat length, gap, round radius, nick size, blank size (signed,
//            x 16 units)
//   1 byte   line point count (modulo 17), then per point v and h (signed,
//            x 64 units, from the border's top left corner)
//   1 byte   outline count (modulo 9), then per outline top, left (signed,
//            x 64 units) and height, width (x 64 units, + 1)
// Every length is taken modulo 2048 of its steps (sign kept): at most about
// 131 mm for places and sizes and 33 mm for the repeat length, around a
// 60 x 80 mm sheet. The gap, radius, nick and blank sizes, which set the
// widths of strokes and offsets, are taken modulo 512 steps (8 mm, more than
// a cut's gaps and nicks ever are): round joins get more points the longer
// their radius, and strokes of centimetres along a zigzag line cross
// themselves so often that an input takes seconds without reaching any
// other code.
#include "fuzz/kernel_start.h"

#include <steprepeat/staggered_cut_engine.h>

#include <kernel/creator/shape_paths.h>
#include <kernel/creator/staggered_cut.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <cstdint>

namespace {

class StaggeredFuzzBytes {
 public:
  StaggeredFuzzBytes(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  uint8_t U8() { return mUsed < mSize ? mData[mUsed++] : 0; }
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  // A signed count of steps, bounded as the header says.
  int Steps() { return S16() % kStaggeredFuzzSteps; }
  int Size() { return U16() % kStaggeredFuzzSteps; }
  int WidthSteps() { return S16() % kStaggeredFuzzWidthSteps; }
  static constexpr int kStaggeredFuzzSteps = 2048;
  static constexpr int kStaggeredFuzzWidthSteps = 512;

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mUsed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  StaggeredFuzzBytes bytes(data, size);
  const uint16_t bits = bytes.U16();
  const int repeat = bytes.Steps() * 16, gap = bytes.WidthSteps() * 16,
            radius = bytes.WidthSteps() * 16, nick = bytes.WidthSteps() * 16,
            blank = bytes.WidthSteps() * 16;

  jobstr* job = jobnew(false);
  if (!job) return 0;
  borset(job, 60000, 80000);
  laysetcur(job, laynew(job, "LAYER 1", 0, nullptr));
  QorDB::Layer* layer = laycur(job);
  if (!layer) {
    jobClose(job);
    return 0;
  }
  const int top = bortop(job), left = borlef(job);
  const int points = bytes.U8() % 17;
  QorDB::Path* line = nullptr;
  for (int i = 0; i < points; ++i) {
    const int v = top + bytes.Steps() * 64, h = left + bytes.Steps() * 64;
    line = line ? QorDB::patlin(line, v, h) : QorDB::patbeg(v, h);
  }
  if (line) {
    QorDB::patend(line);
    QorDB::flaset(line, QorDB::kPropOpenPath | QorDB::kPropSelected);
    QorDB::addontop(layer, line);
  }
  const int outlines = bytes.U8() % 9;
  for (int i = 0; i < outlines; ++i) {
    const int t = top + bytes.Steps() * 64, l = left + bytes.Steps() * 64;
    const int height = bytes.Size() * 64 + 1, width = bytes.Size() * 64 + 1;
    QorDB::Path* box = patbox(job, t, t + height, l, l + width);
    box->setPaint(1, true);
    QorDB::addontop(layer, box);
  }

  TivaneLib::StaggeredOptions options;
  options.SetCustomRepeatLength(bits & 1);
  options.SetRepeatLength(repeat);
  options.SetGapAtSeam(bits & 2);
  options.SetGapSize(gap);
  options.SetTruncateOnCenter(bits & 4);
  options.SetRoundCorners(bits & 8);
  options.SetRoundRadius(radius);
  options.SetAddNicks(bits & 16);
  options.SetNickSize(nick);
  options.SetCutToEdge(bits & 32);
  options.SetBlankArea(bits & 64);
  options.SetBlankUnderPath(bits & 128);
  options.SetBlankUnderPathSize(blank);
  options.SetCutToGuides(bits & 512);
  StepRepeat::StaggeredCutEngine engine(options);
  // A cut made is selected: it is edited back to its line and made again.
  if (engine.GenerateCut(job) == 0 && (bits & 1024) && engine.EditCut(job, bits & 256) == 0)
    engine.GenerateCut(job);
  jobClose(job);
  return 0;
}
