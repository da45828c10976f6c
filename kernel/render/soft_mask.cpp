/*
 * Masked spans drive a second scan converter that renders the mask pattern's objects in step with
 * the main one. Create admits a pattern unless it is already being built or rendered, and the
 * constructor sets that converter up over the paint's part of the main window. RenderMasked calls
 * PrepareLine once the main row has passed the mask's row; PrepareLine turns the next mask line
 * into bytes in mLine and runs in mRuns, and the getter's span is cut at those runs. The mask only
 * moves forward, so main rows have to come in rising order.
 */
#include "kernel/render/soft_mask_p.h"

#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/render/scan_line.h>

#include "kernel/render/line_composer_p.h"
#include "kernel/render/scan_converter_impl_p.h"
#include "kernel/render/value_stepper_p.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace SC {

namespace {

// The masks being built or rendering a line (renders run on one thread).
std::set<const pattyp*>& MasksInUse() {
  static std::set<const pattyp*> masks;
  return masks;
}

}  // namespace

std::shared_ptr<SoftMask> SoftMask::Create(const PaintDataRecord& record) {
  if (record.paint == nullptr || record.scanData == nullptr) return nullptr;
  pattyp* pattern = patpoi(record.scanData->GetJob(), record.paint->maskref);
  if (pattern == nullptr) return nullptr;
  // A mask whose content is painted under the same mask would render
  // itself forever: inside its own content (while it is built or renders a
  // line) the mask is left out.
  if (!MasksInUse().insert(pattern).second) return nullptr;
  // Erases the mark on every way out, also when the constructor throws; otherwise the pattern
  // would count as in use from then on and later calls would return null.
  struct Leave {
    const pattyp* pattern;
    ~Leave() { MasksInUse().erase(pattern); }
  } leave{pattern};
  return std::make_shared<SoftMask>(record, *pattern);
}

SoftMask::SoftMask(const PaintDataRecord& record, pattyp& pattern) : mPattern(&pattern) {
  const ScanConverterImpl& main = *record.scanData;
  jobstr* job = main.GetJob();
  mFlags = static_cast<int>(pattern.flags);
  mAlphaIsShape = (record.paint->extfla & kPaintAlphaIsShape) != 0;
  mOptions = OptionsCopyFactory(main.GetOptions());
  mOptions->Set("QueryMask", 0x920000);
  mOptions->Set("QueryTarget", 0);
  if ((mFlags & kAlphaMask) != 0) {
    // The process channels are kept (none passes): a render of no channels
    // yields no lines, and the mask needs only the group's alpha.
    mTable =
        SeparationTableJobFactory(job, NonePassSeparationFilter(), true, false, record.cmykMixing);
  } else {
    // Luminosity is computed from CMYK bytes, so this render needs at least four channels;
    // LuminosityRun falls back to the outside value below that.
    mTable = SeparationTableCmykFactory(job, record.cmykMixing);
    mOptions->Set("ConvertToCmyk", 1);
  }

  // The mask rectangle: the paint's used area within the main window, from
  // the current row on.
  const EnvironmentImpl& e = main.GetEnvironment();
  const auto column = [&](double h) { return (h - e.Left()) * e.Width() / e.HExtent(); };
  const auto row = [&](double v) { return (v - e.Top()) * e.Height() / e.VExtent(); };
  const auto toInt = [](double value) {
    return static_cast<int>(std::clamp(value, double{INT_MIN}, double{INT_MAX}));
  };
  const paityp& paint = *record.paint;
  const double left = std::max(std::floor(column(paint.userect[2])), main.WindowLeft());
  const double right = std::min(std::ceil(column(paint.userect[3])), main.WindowRight());
  const double top = std::floor(main.GetCurrentRow());
  const double bottom = std::min(std::ceil(row(paint.userect[1]) + 1.0), main.WindowBottom());
  mOffset = RoundHalfAway(left - main.WindowLeft());
  const bool hiddenOutside = (mFlags & kHiddenOutside) != 0;
  const bool inverted = (mFlags & kInverted) != 0;
  // Chosen so that a pixel whose four bytes all hold it yields the same mask byte as the area
  // outside: hidden and not inverted gives 255, whose luminosity is 0; hidden and inverted gives
  // 0, whose luminosity 255 inverts to 0.
  mBackdrop = hiddenOutside != inverted ? 255 : 0;

  // Top, left, bottom, right; the maxima turn a paint area that misses the window into an empty
  // rectangle instead of a negative one.
  const QorSys::tn_rectangle<int> window{toInt(top), toInt(left),
                                         std::max(toInt(bottom), toInt(top)),
                                         std::max(toInt(right), toInt(left))};
  const int width = std::max(0, window.right - window.left);
  auto backdrop = CreateTopBackdrop(width, mTable->GetChannelCount(), mBackdrop);
  const ScanConverterData::Impl& shared = const_cast<ScanConverterImpl&>(main).GetData();
  mMask = std::make_shared<ScanConverterImpl>(
      shared.environment, mTable, window, pattern.objs, mOptions, std::move(backdrop),
      main.GetCacheObject(), 0, ProgressCallback(), 1.0,
      static_cast<uint8_t>(TivaneLib::InsideKnockoutGroup(job, pattern.objs) ? 1 : 0));
  mLine.assign(static_cast<size_t>(mMask->GetWidth()), 255);
}

SoftMask::~SoftMask() = default;

// The weights add up to 100, so g stays within 0..255, and ink beyond 255 - k counts as black. For
// c 100, m 50, y 0, k 55: g = 5950 / 100 = 59 and the byte is 255 - 59 - 55 = 141, inverted 114.
uint8_t SoftMask::Luminosity(int c, int m, int y, int k, bool inverted) {
  const int g = (30 * c + 59 * m + 11 * y) / 100;
  const int value = g > 255 - k ? 0 : 255 - g - k;
  return static_cast<uint8_t>(inverted ? 255 - value : value);
}

const uint8_t* SoftMask::MaskAt(int x) {
  if (mLine.empty()) return nullptr;
  // Pixels beside the mask line take its nearest end byte: with an offset of 40 and 10 bytes, x =
  // 45 reads byte 5 and x = 60 byte 9.
  const int at = std::clamp(x - mOffset, 0, static_cast<int>(mLine.size()) - 1);
  return mLine.data() + at;
}

void SoftMask::LuminosityRun(int start, int end, bool constantRun) {
  ScanLineImpl& line = *mMask->GetBackdropLine();
  const ScanLineImpl::Buffers& buffers = line.GetBuffers();
  const int n = line.GetChannels();
  const uint8_t outside = (mFlags & kHiddenOutside) != 0 ? 0 : 255;
  const bool inverted = (mFlags & kInverted) != 0;
  const auto value = [&](int p) -> uint8_t {
    if (static_cast<size_t>(p) >= buffers.fg.size() || buffers.fg[static_cast<size_t>(p)] == 0 ||
        n < 4) {
      return outside;
    }
    const uint8_t* pixel = buffers.C.data() + static_cast<size_t>(p) * static_cast<size_t>(n);
    return Luminosity(pixel[0], pixel[1], pixel[2], pixel[3], inverted);
  };
  if (constantRun) {
    std::fill(mLine.begin() + start, mLine.begin() + end, value(start));
    return;
  }
  for (int p = start; p < end; ++p) mLine[static_cast<size_t>(p)] = value(p);
}

void SoftMask::AlphaRun(int start, int end, bool uniformRun) {
  const ScanLineImpl::Buffers& buffers = mMask->GetBackdropLine()->GetBuffers();
  const uint8_t outside = (mFlags & kHiddenOutside) != 0 ? 0 : 255;
  const bool inverted = (mFlags & kInverted) != 0;
  const auto value = [&](int p) -> uint8_t {
    if (static_cast<size_t>(p) >= buffers.fg.size() || buffers.fg[static_cast<size_t>(p)] == 0) {
      return outside;
    }
    return Alpha(buffers.ag[static_cast<size_t>(p)], inverted);
  };
  if (uniformRun) {
    std::fill(mLine.begin() + start, mLine.begin() + end, value(start));
    return;
  }
  for (int p = start; p < end; ++p) mLine[static_cast<size_t>(p)] = value(p);
}

void SoftMask::PrepareLine(const ScanConverterImpl& main, int flags) {
  mRuns.clear();
  // With the main render on row 12 and the mask on row 9, d is 3: Advance skips two rows and
  // NextLine takes the third.
  const int d = static_cast<int>(main.GetCurrentRow() - mMask->GetCurrentRow());
  if (d - 1 > 0) mMask->Advance(d - 1);
  const bool hiddenOutside = (mFlags & kHiddenOutside) != 0;
  const bool alpha = (mFlags & kAlphaMask) != 0;
  const int width = static_cast<int>(mLine.size());
  LineComposer composer(mTable->GetChannelCount(), false, false);
  // The mark goes back in while the content renders, and only the call that set it removes it, so
  // a nested call leaves the outer mark alone.
  const bool entered = mPattern && MasksInUse().insert(mPattern).second;
  const bool next = mMask->NextLine(composer);
  if (entered) MasksInUse().erase(mPattern);
  if (!next) return;
  ScanLineImpl& line = *mMask->GetBackdropLine();
  int i = 0;
  // Covers the pixels since the last run that the composer passed over: skipped when the outside
  // is hidden, else fully opaque with the caller's flags.
  const auto gap = [&](int until) {
    if (i >= until) return;
    mRuns[mOffset + until] = {hiddenOutside, flags, true};
    if (!hiddenOutside) std::fill(mLine.begin() + i, mLine.begin() + until, 255);
  };
  while (composer.ComposeNextRun(line, *mMask)) {
    const int start = std::clamp(composer.RunStart(), 0, width);
    const int end = std::clamp(composer.RunEnd(), start, width);
    if (start >= end) continue;
    gap(start);
    bool uniform = false;
    if (alpha) {
      uniform = composer.IsUniformRun();
      AlphaRun(start, end, uniform);
    } else {
      uniform = composer.IsConstantRun();
      LuminosityRun(start, end, uniform);
    }
    // Only a uniform run of 255 keeps the caller's flags; a uniform run of 0 is still handed on,
    // as transparent, and not skipped.
    const bool partial = !(uniform && mLine[static_cast<size_t>(start)] == 255);
    int runFlags = flags;
    if (partial) runFlags |= kSpanTransparent | (mAlphaIsShape ? kSpanOpacityIsShape : 0);
    // Keyed by exclusive end: with offset 40, a first run over 5..20 leaves a gap keyed 45 and
    // this run keyed 60.
    mRuns[mOffset + end] = {false, runFlags, uniform};
    i = end;
  }
  if (i < width && !hiddenOutside) {
    std::fill(mLine.begin() + i, mLine.end(), 255);
    mRuns[mOffset + width] = {false, flags, true};
  }
}

int SoftMask::RenderMasked(PaintGetter& getter, const LineContext& context, int start, int end,
                           PaintData& engine, int flags, bool uniform) {
  if (context.scanData.GetCurrentRow() > mMask->GetCurrentRow()) {
    PrepareLine(context.scanData, flags);
  }
  int result = 0;
  int s = start;
  // The first run ending after start is the one holding it. With runs ending at 45 and 60, a span
  // 50..70 starts in the second, draws 50..60 and drops the rest.
  for (auto run = mRuns.upper_bound(start); run != mRuns.end() && s < end; ++run) {
    const int e = std::min(end, run->first);
    if (!run->second.skip && s < e) {
      result =
          getter.Render(context, s, e, engine, run->second.flags, uniform && run->second.uniform);
    }
    s = run->first;
  }
  return result;
}

}  // namespace SC
