// Soft masks: the object group of a paint's mask pattern rendered line by
// line in step with the main render, reduced to one mask byte per pixel from
// the group's luminosity or alpha, and applied to the masked object: its
// spans are cut at the mask's runs, hidden runs dropped and partial ones
// marked transparent; the engine multiplies the source alpha by the bytes.
#pragma once

#include "kernel/render/paint_data_p.h"

#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct pattyp;

namespace SC {

class ScanConverterImpl;

class SoftMask {
 public:
  // Mask flags of the pattern.
  static constexpr int kHiddenOutside = 2;
  static constexpr int kInverted = 4;
  static constexpr int kAlphaMask = 8;

  struct Run {
    bool skip = false;
    int flags = 0;
    bool uniform = true;
  };

  // Null when the paint's soft-mask number names no pattern.
  static std::shared_ptr<SoftMask> Create(const PaintDataRecord& record);
  SoftMask(const PaintDataRecord& record, pattyp& pattern);
  ~SoftMask();
  SoftMask(const SoftMask&) = delete;
  SoftMask& operator=(const SoftMask&) = delete;

  // The mask byte of main-line pixel x on the current line; null when the
  // mask line is empty.
  const uint8_t* MaskAt(int x);
  // Hands the span [start, end) to the getter piece by piece along the
  // mask's runs; the last piece's result.
  int RenderMasked(PaintGetter& getter, const LineContext& context, int start, int end,
                   PaintData& engine, int flags, bool uniform);
  // Brings the mask render to the main render's current line and rebuilds
  // the mask line and its runs.
  void PrepareLine(const ScanConverterImpl& main, int flags);

  // The mask byte of a pixel of the mask group from its CMYK bytes, and
  // from its alpha.
  static uint8_t Luminosity(int c, int m, int y, int k, bool inverted);
  static uint8_t Alpha(int alpha, bool inverted) {
    return static_cast<uint8_t>(inverted ? 255 - alpha : alpha);
  }

  const std::map<int, Run>& Runs() const { return mRuns; }
  const std::vector<uint8_t>& Line() const { return mLine; }
  int Offset() const { return mOffset; }
  int Flags() const { return mFlags; }
  uint8_t BackdropValue() const { return mBackdrop; }

 private:
  void LuminosityRun(int start, int end, bool constantRun);
  void AlphaRun(int start, int end, bool uniformRun);

  const pattyp* mPattern = nullptr;
  int mFlags = 0;
  bool mAlphaIsShape = false;
  uint8_t mBackdrop = 0;
  SP<Options> mOptions;
  SP<SeparationTable> mTable;
  std::shared_ptr<ScanConverterImpl> mMask;
  int mOffset = 0;
  std::vector<uint8_t> mLine;
  std::map<int, Run> mRuns;  // by the run's end (exclusive), main-line pixels
};

}  // namespace SC
