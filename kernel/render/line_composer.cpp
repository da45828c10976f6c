/*
 * Splits the overlapping spans of one line into runs over which the same spans are stacked, and
 * composes the visible ones from the bottom up into the scan line. After Reset, spans go in
 * through Emit or EmitWithScreens; Finish orders them, and NextRun walks from left to right,
 * keeping the spans over the current run in mStack by rising z. FindVisiblePart decides how deep
 * composing starts, and ComposeRun calls the paint data from there upwards. The records stay until
 * Reset, so calling Finish again repeats the walk.
 */
#include "kernel/render/line_composer_p.h"

#include <kernel/paint/paint_table.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_line.h>
#include <kernel/render/separation_table.h>

#include "kernel/render/paint_data_p.h"
#include "kernel/render/scan_converter_impl_p.h"

#include <algorithm>
#include <cstring>

namespace SC {

namespace {

HighlightSettings TrapsOnly(bool traps) {
  HighlightSettings settings;
  settings.traps = traps;
  return settings;
}

}  // namespace

HighlightSettings ReadHighlightSettings(const Options& options) {
  HighlightSettings settings;
  settings.traps = options.Get("HighlightTraps") != 0;
  settings.overprints = options.Get("HighlightOverprints") != 0;
  settings.nonCmykOverprints = options.Get("HighlightNonCMYKOverprints") != 0;
  settings.transparencies = options.Get("HighlightTransparencies") != 0;
  settings.nonSeparable = options.Get("HighlightNonSeparable") != 0;
  settings.screen = options.Get("HighlightScreen") != 0;
  settings.screenAmbiguity = options.Get("HighlightScreenAmbiguity") != 0;
  settings.screenCheck = options.GetScreenCheck();
  return settings;
}

// mAnyHighlight sums up the switches once, so that Emit can skip the screen lists and
// HighlightTest can stop at once when no highlight is on. A negative channel count is taken as 0.
LineComposer::LineComposer(int channels, const HighlightSettings& settings, bool blockingInkMask)
    : mChannels(std::max(0, channels)),
      mSettings(settings),
      mAnyHighlight(settings.traps || settings.overprints || settings.nonCmykOverprints ||
                    settings.transparencies || settings.nonSeparable || settings.CollectScreens()),
      mBlockingInkMask(blockingInkMask),
      mPixelMask(static_cast<std::size_t>(mChannels), 0),
      mScreens(static_cast<std::size_t>(mChannels)) {}

LineComposer::LineComposer(int channels, bool highlightTraps, bool blockingInkMask)
    : LineComposer(channels, TrapsOnly(highlightTraps), blockingInkMask) {}

void LineComposer::Emit(int start, int end, int z, bool trap, PaintData* engine, int flags,
                        bool constant, bool uniform, int screen) {
  Span& record = mRecords.emplace_back();
  // A span whose alpha changes along it (a piece of a soft mask's partial
  // run) is never composed at one pixel, whatever colour it has.
  record = {start, end, z, trap, engine, flags, constant && uniform, uniform, {}};
  // The screens only serve the highlight test.
  if (!mAnyHighlight || screen == kPaintNoScreen || engine == nullptr) return;
  record.screens.resize(static_cast<std::size_t>(mChannels));
  const std::vector<int>& unpainted = engine->Unpainted();
  // The screen is noted for the channels the paint marks. Unpainted flags {0, 1, 1, 0} with screen
  // 5 give the lists {5}, {}, {}, {5}.
  for (std::size_t i = 0; i < record.screens.size() && i < unpainted.size(); ++i) {
    if (unpainted[i] == 0) record.screens[i].push_back(static_cast<uint16_t>(screen));
  }
}

// For spans that bring their screens per channel, such as a group's run, where one channel may
// have several. Unlike in Emit, the engine's unpainted flags do not filter the lists here.
void LineComposer::EmitWithScreens(int start, int end, int z, bool trap, PaintData* engine,
                                   int flags, bool constant, bool uniform,
                                   const std::vector<ScreenList>& screens) {
  mRecords.push_back({start, end, z, trap, engine, flags, constant && uniform, uniform, screens});
}

// Sorts by falling start, so that the leftmost span is at the back of mPending and can be popped
// cheaply. mPending and mStack point into mRecords, so a span emitted later is not walked until
// Finish runs again.
void LineComposer::Finish() {
  mPending.clear();
  mPending.reserve(mRecords.size());
  for (const Span& record : mRecords) mPending.push_back(&record);
  std::stable_sort(mPending.begin(), mPending.end(),
                   [](const Span* a, const Span* b) { return a->start > b->start; });
  mStack.clear();
  mVisibleStart = 0;
  // With the run end at INT_MIN, the next NextRun begins at its own `first` instead of after an
  // earlier run.
  mRunStart = mRunEnd = INT_MIN;
  mBackdropHidden = mConstantRun = mUniformRun = false;
}

void LineComposer::Reset() {
  mRecords.clear();
  mPending.clear();
  mStack.clear();
  mVisibleStart = 0;
  mRunStart = mRunEnd = INT_MIN;
  mBackdropHidden = mConstantRun = mUniformRun = mHighlighted = mNonCmykOverprint = false;
}

bool LineComposer::TopIsOverprint() const {
  return VisibleCount() > 0 && (mStack.back()->flags & kSpanUnpainted) != 0;
}

// Finds the next stretch over which the stack does not change. For A [0, 10) and B [4, 6) the runs
// are [0, 4) with A, [4, 6) with both and [6, 10) with A. A gap is skipped, so the run may start
// right of `first`; filling the gap is up to the caller.
bool LineComposer::NextRun(int first, int end, ScanLineImpl& target) {
  mHighlighted = false;
  if (target.GetChannels() == 0) return false;
  mRunStart = std::max(first, mRunEnd);
  mRunEnd = end;
  // Going backwards keeps the indices still to be visited valid when an entry is erased. Spans
  // that remain limit the run by their end.
  for (std::size_t i = mStack.size(); i-- > 0;) {
    if (mStack[i]->end <= mRunStart) {
      mStack.erase(mStack.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      mRunEnd = std::min(mRunEnd, mStack[i]->end);
    }
  }
  // Records that ended before they began are dropped on the way; the walk
  // goes on to the next pending one instead of ending the row.
  while (true) {
    if (mStack.empty()) {
      if (mPending.empty()) {
        mRunStart = mRunEnd = end;
        return false;
      }
      // Nothing covers the current column, so the run jumps to the start of the next span.
      mRunStart = std::max(mRunStart, mPending.back()->start);
    }
    while (!mPending.empty() && mPending.back()->start <= mRunStart) {
      const Span* record = mPending.back();
      mPending.pop_back();
      if (record->end <= mRunStart) continue;
      // Keeps mStack in rising z; a span goes above those of equal z that are already there.
      const auto at = std::upper_bound(mStack.begin(), mStack.end(), record->z,
                                       [](int z, const Span* r) { return z < r->z; });
      mStack.insert(at, record);
      mRunEnd = std::min(mRunEnd, record->end);
    }
    if (!mStack.empty() || mPending.empty()) break;
  }
  mVisibleStart = 0;
  // The next pending span will change the stack, so the run has to stop where it starts.
  if (!mPending.empty()) mRunEnd = std::min(mRunEnd, mPending.back()->start);
  if (mStack.empty()) {
    mRunStart = mRunEnd = end;
    return false;
  }
  FindVisiblePart(target);
  // When the backdrop is hidden, the lowest visible span decides whether one pixel can stand for
  // the run; otherwise the backdrop shows through and has to be constant itself.
  if (mBackdropHidden) {
    mConstantRun = Visible(0).constant;
    mUniformRun = Visible(0).uniform;
  } else {
    mConstantRun = mUniformRun = target.IsConstant();
  }
  // A span that starts at or beyond `end` leaves an empty run, which ends the walk for the caller.
  return mRunStart < mRunEnd;
}

void LineComposer::FindVisiblePart(const ScanLineImpl& target) {
  mBackdropHidden = false;
  const int size = static_cast<int>(mStack.size());
  // In a knockout group a span replaces those under it, so composing starts at the topmost span
  // whose opacity is not shape. With flags {0, 0, kSpanOpacityIsShape} from the bottom up, that is
  // index 1. If there is no such span, it starts at the bottom.
  if (target.IsKnockout()) {
    if (mBlockingInkMask) std::fill(mPixelMask.begin(), mPixelMask.end(), 1);
    int start = 0;
    for (int i = size - 1; i >= 0; --i) {
      if ((mStack[static_cast<std::size_t>(i)]->flags & kSpanOpacityIsShape) == 0) {
        start = i;
        break;
      }
    }
    mVisibleStart = start;
    mBackdropHidden = mStack.back()->flags == 0;
    return;
  }
  bool tracking = mBlockingInkMask;
  if (mBlockingInkMask) std::fill(mPixelMask.begin(), mPixelMask.end(), 0);
  mVisibleStart = 0;
  for (int i = size - 1; i >= 0; --i) {
    const Span& record = *mStack[static_cast<std::size_t>(i)];
    // A span without flags covers everything below it, so the search ends here and composing
    // starts with this span.
    if (record.flags == 0) {
      if (mBlockingInkMask) std::fill(mPixelMask.begin(), mPixelMask.end(), 1);
      mBackdropHidden = true;
      mVisibleStart = i;
      return;
    }
    if (!tracking || record.paintData == nullptr) continue;
    if (!record.paintData->AnyUnpainted()) {
      std::fill(mPixelMask.begin(), mPixelMask.end(), 1);
      tracking = false;
      continue;
    }
    // Marks the channels that some span down to here paints. Overprints with flags {0, 1, 1, 1}
    // and {1, 1, 0, 1} leave the mask {1, 0, 1, 0}. Once no channel is open, tracking stops, but
    // the search for an opaque span goes on.
    const std::vector<int>& unpainted = record.paintData->Unpainted();
    bool openLeft = false;
    for (std::size_t c = 0; c < mPixelMask.size() && c < unpainted.size(); ++c) {
      if (mPixelMask[c] != 0) continue;
      if (unpainted[c] == 0) {
        mPixelMask[c] = 1;
      } else {
        openLeft = true;
      }
    }
    tracking = openLeft;
  }
}

bool LineComposer::HighlightTest(const ScanLineImpl&) {
  mNonCmykOverprint = false;
  // The lists and mNonCmykOverprint describe the current run, so the results of the previous one
  // are cleared even if no highlight is on.
  for (ScreenList& list : mScreens) list.clear();
  if (!mAnyHighlight) return false;
  for (int v = 0; v < VisibleCount(); ++v) {
    const Span& record = Visible(v);
    if (record.trap) return true;
    // An overprint counts when another visible span lies below it (v > 0). The non-CMYK case just
    // raises a flag and lets the test go on.
    if ((record.flags & kSpanUnpainted) != 0 && v > 0) {
      if (mSettings.overprints) return true;
      if (mSettings.nonCmykOverprints) mNonCmykOverprint = true;
    }
    if (mSettings.transparencies && (record.flags & (kSpanBlended | kSpanTransparent)) != 0)
      return true;
    if (mSettings.nonSeparable && (record.flags & kSpanNonSeparable) != 0) return true;
    if (record.paintData == nullptr) continue;
    const std::vector<int>& unpainted = record.paintData->Unpainted();
    // The size check also rules out spans recorded without screens, whose list vector is empty.
    const auto paints = [&](std::size_t c) {
      return c < unpainted.size() && unpainted[c] == 0 && c < record.screens.size();
    };
    if (mSettings.screen) {
      // Only the separations the render's filter lets through: a process
      // ink kept as a channel but filtered out is not shown, so its screen
      // highlights nothing.
      const SeparationTable& table = *record.paintData->GetSeparationTable();
      for (const SeparationTable::ColorNode& node : table.PresentSeparations()) {
        const auto c = static_cast<std::size_t>(node.index);
        if (node.passes && node.index >= 0 && paints(c) && !record.screens[c].empty())
          return true;
      }
    }
    if (mSettings.CollectScreens()) {
      for (std::size_t c = 0; c < mScreens.size(); ++c) {
        if (!paints(c)) continue;
        for (uint16_t s : record.screens[c]) {
          ScreenList& list = mScreens[c];
          // Moves a repeated screen to the end, so a list holds it once and the screen of the
          // topmost span comes last: 3, 5, 3 from the bottom up gives {5, 3}.
          list.erase(std::remove(list.begin(), list.end(), s), list.end());
          list.push_back(s);
        }
      }
    }
  }
  return false;
}

// Composes the current run unless it is highlighted. If IsConstantRun still holds afterwards, just
// the first pixel has been written and the caller has to spread it.
void LineComposer::ComposeRun(ScanLineImpl& target, ScanConverterData& scanData) {
  mHighlighted = HighlightTest(target);
  if (mHighlighted) return;
  const bool single = mConstantRun && VisibleCount() > 0 && Visible(0).constant;
  int v = 0;
  if (single) {
    target.Prepare(mRunStart, mRunStart + 1);
    for (; v < VisibleCount(); ++v) {
      const Span& record = Visible(v);
      mConstantRun = mConstantRun && record.constant;
      mUniformRun = mUniformRun && record.uniform;
      if (!mConstantRun) break;
      if (record.paintData != nullptr)
        record.paintData->Compose(mRunStart, mRunStart + 1, scanData, target, mUniformRun);
    }
    if (mConstantRun) {
      target.Finish(mRunStart, mRunStart + 1);
      return;
    }
    // A varying span was met part way up. Over [20, 50), two constant spans have been composed at
    // pixel 20; that pixel is now spread, and the loop below goes on with span v over the whole
    // run.
    target.ReplicateFirstPixel(mRunStart, mRunEnd);
  } else {
    target.Prepare(mRunStart, mRunEnd);
  }
  for (; v < VisibleCount(); ++v) {
    const Span& record = Visible(v);
    // A span with one value per pixel makes the run vary, even over a
    // constant backdrop: the caller must not spread its first pixel.
    mConstantRun = mConstantRun && record.constant;
    // Once one span's alpha varies, the spans above it are composed with one alpha and shape byte
    // per pixel as well.
    mUniformRun = mUniformRun && record.uniform;
    if (record.paintData != nullptr)
      record.paintData->Compose(mRunStart, mRunEnd, scanData, target, mUniformRun);
  }
  target.Finish(mRunStart, mRunEnd);
}

bool LineComposer::ComposeNextRun(ScanLineImpl& target, ScanConverterData& scanData) {
  if (!NextRun(0, target.GetWidth(), target)) return false;
  ComposeRun(target, scanData);
  return true;
}

// Takes the run's flags through the visible spans as ComposeRun would, but without composing, so
// that a caller can learn the runs of a line first.
bool LineComposer::AdvanceRun(int first, int end, ScanLineImpl& target) {
  if (!NextRun(first, end, target)) return false;
  for (int v = 0; v < VisibleCount(); ++v) {
    const Span& record = Visible(v);
    mConstantRun = mConstantRun && record.constant;
    mUniformRun = mUniformRun && record.uniform;
  }
  return true;
}

// Composes the whole line, gaps included. With width 100 and a single run [10, 20), the pixels [0,
// 10) and [20, 100) are prepared without paint and their mask bytes cleared. The mask, if given,
// holds mChannels bytes per pixel.
void LineComposer::ComposeLine(ScanLineImpl& target, ScanConverterData& scanData, uint8_t* mask) {
  const int width = target.GetWidth();
  const std::size_t n = static_cast<std::size_t>(mChannels);
  const auto clearMask = [&](int from, int to) {
    if (mask != nullptr && n > 0 && to > from) {
      std::memset(mask + static_cast<std::size_t>(from) * n, 0,
                  static_cast<std::size_t>(to - from) * n);
    }
  };
  int position = 0;
  while (NextRun(0, width, target)) {
    ComposeRun(target, scanData);
    if (position < mRunStart) {
      target.Prepare(position, mRunStart);
      clearMask(position, mRunStart);
    }
    if (mConstantRun) target.ReplicateFirstPixel(mRunStart, mRunEnd);
    // mPixelMask belongs to the current run and changes with the next NextRun, so it is copied to
    // the run's pixels now.
    if (mask != nullptr && n > 0) {
      for (int x = mRunStart; x < mRunEnd; ++x) {
        std::memcpy(mask + static_cast<std::size_t>(x) * n, mPixelMask.data(), n);
      }
    }
    position = mRunEnd;
  }
  if (position < width) {
    target.Prepare(position, width);
    clearMask(position, width);
  }
}

}  // namespace SC
