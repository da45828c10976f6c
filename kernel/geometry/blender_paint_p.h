// Small helpers shared by the blender's sources: colour arrays of paints and
// the operands the blender makes again and again.
#pragma once

#include <kernel/geometry/paint_blender.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace TivaneBlend {

using Values16 = std::array<uint16_t, 64>;
inline constexpr uint16_t kUnpainted = 0xFF00;
inline constexpr uint16_t kEmptyBackdrop = 4;

// The 64 16-bit values of a colour number (zeros without a job).
inline Values16 ColourValues(const jobstr* job, uint16_t colour) {
  Values16 v{};
  if (!job) return v;
  if (const uint16_t* from = colsep16(job, colour)) std::copy(from, from + 64, v.begin());
  return v;
}

inline uint16_t PaintOf(const TNBlenderPaint& p) { return static_cast<uint16_t>(p.getPaintRef()); }

// The kind of the paint, -1 without a record.
inline int KindOf(const TNBlenderPaint& p) {
  return p.hasRecord() ? static_cast<int>(paifla(p.getJob(), PaintOf(p))) : -1;
}

inline bool IsVignetteKind(int kind) { return kind == kPaintLinear || kind == kPaintCircular; }

// Paint 0 at its own opacity, shape 25600: the neutral operand.
inline TNBlenderPaint NeutralPaint(jobstr* job) { return TNBlenderPaint(job, 0, false); }

}  // namespace TivaneBlend
