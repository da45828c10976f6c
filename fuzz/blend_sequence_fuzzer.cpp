// Fuzz target of the paint blender: any bytes read as a paint-stack sequence
// over a fixed job must combine without a crash, a hang or a leak, whether
// the walk combines them analytically or the flattener's handler rasterises
// the region into a picture file.
//
// Input: each byte is one entry of the sequence (at most 48): 0-3 the
// markers 9996-9999, 4 and up a paint of the job's table below (modulo its
// size), so group paints, masked paints and placed files all occur.

#include "fuzz/kernel_start.h"

#include <kernel/geometry/flattener_paint_handler.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <syslib/progress.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kMaxEntries = 48;

// The paints of the fixed job: flats of every kind of transparency,
// vignettes, group paints (isolated, knockout, soft-mask codes), a masked
// paint, a placed file and a pattern.
std::vector<uint16_t> MakePaints(jobstr* job) {
  const int process[4] = {TivaneLib::AddSeparation(job, "Cyan", -360.0F, 100, 0, 0, 0),
                          TivaneLib::AddSeparation(job, "Magenta", -360.0F, 0, 100, 0, 0),
                          TivaneLib::AddSeparation(job, "Yellow", -360.0F, 0, 0, 100, 0),
                          TivaneLib::AddSeparation(job, "Black", -360.0F, 0, 0, 0, 100)};
  setCMYKFlags(job, process);
  TivaneLib::AddSeparation(job, "Spot", -360.0F, 0, 50, 100, 0);
  std::array<uint16_t, 64> a{};
  std::array<uint16_t, 64> b{};
  a.fill(0xFF00);
  b.fill(0);
  a[0] = 6000;
  a[4] = 20000;
  b[1] = 25600;
  b[3] = 9000;
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  std::vector<uint16_t> paints{
      painewflat16(job, 0, a.data(), 25600, Normal, kNoSoftMask, 0, false),
      painewflat16(job, 0, b.data(), 12800, Normal, kNoSoftMask, 0, false),
      painewflat16(job, 0, a.data(), 12800, Multiply, kNoSoftMask, 0, false),
      painewflat16(job, 0, b.data(), 25600, Darken, kNoSoftMask, 0, false),
      painewflat16(job, kPaintAlphaIsShape, b.data(), 9000, Luminosity, kNoSoftMask, 0, false),
      painewflat16(job, 0, b.data(), 25600, static_cast<BlendMode>(17), kNoSoftMask, 0, false),
      painewflat16(job, 0, a.data(), 20000, Normal, 7, 0, false),
      painewlincir16(job, kPaintLinear, 0, a.data(), b.data(), 0, 0, 500, 0, 0, 0, 0, 25600, Normal,
                     kNoSoftMask, 0),
      painewlincir16(job, kPaintLinear, 0, b.data(), b.data(), 0, 0, 500, 0, 0, 0, 0, 12800, Normal,
                     kNoSoftMask, 0),
      painewlincir16(job, kPaintCircular, 0, b.data(), a.data(), 0, 0, 500, 500, 0, 0, 0, 25600,
                     Screen, kNoSoftMask, 0),
      painewEmpty(job, 0, 25600, Normal, kNoSoftMask),
      painewEmpty(job, kPaintIsolated, 12800, Multiply, kNoSoftMask),
      painewEmpty(job, kPaintKnockout, 25600, Normal, kNoSoftMask),
      painewEmpty(job, kPaintIsolated | kPaintKnockout, 25600, static_cast<BlendMode>(18),
                  kNoSoftMask),
      painewEmpty(job, 0, 25600, static_cast<BlendMode>(19), kNoSoftMask),
      painewepsf(job, 0, 1, geometry, 0, 25600, Normal, kNoSoftMask, 0, 0),
      painewpat(job, 0, 0, geometry, 0, 25600, Normal, kNoSoftMask, 0),
      0,
      1,
      3,
      4,
  };
  return paints;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size == 0) return 0;
  jobstr* job = jobnew(false);
  if (!job) return 0;
  const std::vector<uint16_t> paints = MakePaints(job);
  std::vector<uint16_t> entries;
  for (size_t i = 0; i < size && i < kMaxEntries; ++i) {
    entries.push_back(data[i] < 4 ? static_cast<uint16_t>(9996 + data[i])
                                  : paints[(data[i] - 4) % paints.size()]);
  }
  // A 1 mm square at 36 pixels per inch: rasterised regions stay small.
  const int side = QorDB::getppi() * 10 / 254;
  const QorSys::tn_rectangle<int> square{0, 0, side, side};
  FileSelector::Instance().setUseTempFiles(true);
  {
    FlattenerPaintHandler handler(false, 36.0, 72.0, SC::EnvironmentFactory(job, square, 2, 2),
                                  SC::CacheObjectFactory(*job), 5, 0.0, 0.0, true, true, true);
    TNBlender::Instance().CombinePaintTree(job, entries, square, &handler, {});
  }
  FileSelector::Instance().RemoveTempFiles();
  QorSys::cancelset(false);
  jobClose(job);
  return 0;
}
