// Fuzz target of trim and bleed: up to 8 placed-picture outlines (squares,
// rings, triangles and self-crossing paths, turned by quarter turns) and a
// set of flaps from the bytes go through the bleed of the selection, the
// interactive trim and bleed under a resolver that answers from the flaps'
// rules and from the bytes, the rectangular trim and the hole removal. Every
// input must come back without a crash, a hang or a leak, in a job of its
// own that is closed afterwards.
//
// Input (little-endian; missing bytes read as 0):
//   1 byte   operations: bit 0 bleed, 1 interactive, 2 rectangular trim,
//            3 hole removal, 4 the automatic resolver instead of the bytes'
//   2 bytes  distance in units
//   4 x 2    trims top, bottom, left, right (signed, units)
//   1 byte   outline count (modulo 9), then per outline 10 bytes:
//            kind (bits 0-1: square, ring, triangle, bow tie; bits 2-3 the
//            quarter turns; bit 4 left unselected), top and left (signed,
//            x 16 units), height and width (x 4 units, + 1), wall (x 64)
//   1 byte   flap count (modulo 9), then per flap 9 bytes: type, top, left,
//            bottom, right (signed, x 8 units, around the workspace centre)
//   the rest the resolver's answers, one byte per piece: 0-5 that action,
//            6 and above (or none left) the flaps' rules, else skip.

#include "fuzz/grey_tiff_bytes.h"
#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <steprepeat/bleed_selection.h>
#include <steprepeat/nested_trim_bleed.h>
#include <steprepeat/overlap_resolvers.h>
#include <steprepeat/quarter_turns.h>
#include <steprepeat/trim_and_bleed.h>

#include <kernel/creator/nested_parameters.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/picture/picture_types.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class TrimBleedFuzzBytes {
 public:
  TrimBleedFuzzBytes(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  uint8_t U8() { return mUsed < mSize ? mData[mUsed++] : 0; }
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  bool Empty() const { return mUsed >= mSize; }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mUsed = 0;
};

// Answers from the bytes, or by the rules on the flaps' decisions.
class TrimBleedFuzzResolver final : public InteractiveTrimAndBleed::OverlapResolver {
 public:
  TrimBleedFuzzResolver(jobstr* job, BasicOverlapResolver::Decisions flaps,
                        TrimBleedFuzzBytes& bytes)
      : mJob(job), mFlaps(std::move(flaps)), mBytes(bytes) {}
  Action getAction(QorDB::Object* piece, const InteractiveTrimAndBleed::Outline& first,
                   const InteractiveTrimAndBleed::Outline& second) override {
    const uint8_t answer = mBytes.Empty() ? 6 : mBytes.U8();
    if (answer < 6) return static_cast<Action>(answer);
    const int a = mFlaps.lookup(StepRepeat::RectangleInFrame(mJob, piece, first.getOutline()));
    const int b = mFlaps.lookup(StepRepeat::RectangleInFrame(mJob, piece, second.getOutline()));
    const int ruled = BasicOverlapResolver::RuleAction(a, b);
    return ruled >= 0 ? static_cast<Action>(ruled) : Skip;
  }

 private:
  jobstr* mJob;
  BasicOverlapResolver::Decisions mFlaps;
  TrimBleedFuzzBytes& mBytes;
};

class TrimBleedFuzzRun final : public TrimAndBleed {
 public:
  TrimBleedFuzzRun(int top, int bottom, int left, int right)
      : TrimAndBleed(0, top, bottom, left, right, 0, 0, 0) {}
  InteractiveTrimAndBleed::OverlapResolver* createOverlapResolver(
      jobstr*, const NestedParameters*) override {
    return nullptr;
  }
};

QorDB::Object* TrimBleedFuzzOutline(jobstr* job, int kind, int top, int left, int height, int width,
                                    int wall) {
  const int bottom = top + height, right = left + width;
  switch (kind) {
    case 1: {
      QorDB::Sequence* ring = QorDB::comnew();
      QorDB::objins(ring, patbox(job, top, bottom, left, right));
      QorDB::objins(ring, patbox(job, top + wall, bottom - wall, left + wall, right - wall));
      return ring;
    }
    case 2: {
      QorDB::Path* path = QorDB::patbeg(top, left);
      QorDB::patlin(path, bottom, left);
      QorDB::patlin(path, bottom, right);
      return QorDB::patendclo(path);
    }
    case 3: {
      QorDB::Path* path = QorDB::patbeg(top, left);
      QorDB::patlin(path, bottom, right);
      QorDB::patlin(path, top, right);
      QorDB::patlin(path, bottom, left);
      return QorDB::patendclo(path);
    }
    default:
      return patbox(job, top, bottom, left, right);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile picture("trim_bleed_fuzzer");
  static const bool written = [] {
    const std::vector<uint8_t> tiff = FuzzSupport::GreyTiffBytes();
    return picture.Fill(tiff.data(), tiff.size());
  }();
  if (!written) return 0;

  TrimBleedFuzzBytes bytes(data, size);
  const uint8_t operations = bytes.U8();
  const int distance = bytes.U16();
  const int trimTop = bytes.S16(), trimBottom = bytes.S16(), trimLeft = bytes.S16(),
            trimRight = bytes.S16();

  jobstr* job = jobnew(false);
  if (!job) return 0;
  laysetcur(job, laynew(job, "LAYER 1", 0, nullptr));
  QorSys::filref ref;
  ref.SetPath(picture.Path());
  QorSys::fil handle;
  int pictureNumber = -1;
  if (QorSys::filope(&handle, nullptr, ref) == 0) {
    pictureNumber = picget(job, &handle, false, 0, -1, false);
    handle.Close();
  }
  QorDB::Layer* layer = laycur(job);
  if (pictureNumber < 0 || !layer) {
    jobClose(job);
    return 0;
  }
  const int outlines = bytes.U8() % 9;
  for (int i = 0; i < outlines; ++i) {
    const uint8_t kind = bytes.U8();
    const int top = bytes.S16() * 16, left = bytes.S16() * 16;
    const int height = bytes.U16() * 4 + 1, width = bytes.U16() * 4 + 1;
    const int wall = bytes.U8() * 64;
    QorDB::Object* outline = TrimBleedFuzzOutline(job, kind & 3, top, left, height, width, wall);
    const int paint = pairotcen(job, pictureNumber, (kind >> 2) & 3, top + height / 2 - bortop(job),
                                left + width / 2 - borlef(job), 0, 4);
    outline->setPaint(static_cast<uint16_t>(paint > 0 ? paint : 0), true);
    QorDB::addontop(layer, outline);
    if (!(kind & 16)) QorDB::SetFlag(outline, QorDB::kPropSelected, 0, true);
  }
  NestedParameters nested;
  const int flaps = bytes.U8() % 9;
  for (int i = 0; i < flaps; ++i) {
    const uint8_t type = bytes.U8();
    QorSys::tn_rectangle<int32_t> rect;
    rect.top = bytes.S16() * 8;
    rect.left = bytes.S16() * 8;
    rect.bottom = bytes.S16() * 8;
    rect.right = bytes.S16() * 8;
    nested.addFlap(rect, type & 1 ? NestedParameters::kTrimFlap : NestedParameters::kBleedFlap);
  }

  if (operations & 1) BleedSelection(*job, distance);
  if (operations & 2) {
    InteractiveTrimAndBleed run(*job, distance);
    if (operations & 16)
      run.setOverlapResolver(new AutomaticOverlapResolver(*job));
    else
      run.setOverlapResolver(
          new TrimBleedFuzzResolver(job, BasicOverlapResolver::SeedFromFlaps(nested), bytes));
    run.execute();
    run.setOverlapResolver(nullptr);
  }
  if (operations & 4)
    TrimAndBleed::RectangularTrim(job, trimTop, trimBottom, trimLeft, trimRight, distance);
  if (operations & 8) TrimBleedFuzzRun(trimTop, trimBottom, trimLeft, trimRight).removeHoles(job);
  jobClose(job);
  return 0;
}
