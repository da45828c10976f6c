// The line composer: collects the spans the paint getters emit on one row,
// walks the row in runs inside which the covering spans do not change,
// finds the part of each run's stack that can be seen and composites it
// into the target scan line. Runs that are constant in every visible layer
// are composited at one pixel and spread.
#pragma once

#include <boost/container/small_vector.hpp>

#include <climits>
#include <cstdint>
#include <vector>

namespace SC {

class Options;
class PaintData;
class ScanConverterData;
class ScanLineImpl;
struct ScreenCheckParameters;

// The screen numbers collected for one channel.
using ScreenList = boost::container::small_vector<uint16_t, 1>;

// Which highlight conditions the composer tests, in the order of the options
// "HighlightTraps", "HighlightOverprints", "HighlightNonCMYKOverprints",
// "HighlightTransparencies", "HighlightNonSeparable", "HighlightScreen" and
// "HighlightScreenAmbiguity".
struct HighlightSettings {
  bool traps = false;
  bool overprints = false;
  bool nonCmykOverprints = false;
  bool transparencies = false;
  bool nonSeparable = false;
  bool screen = false;
  bool screenAmbiguity = false;
  const ScreenCheckParameters* screenCheck = nullptr;

  bool CollectScreens() const { return screen || screenAmbiguity || screenCheck != nullptr; }
};

// The settings of the options "HighlightTraps" to "HighlightScreenAmbiguity"
// (each on when not 0) and the option set's screen-check parameters.
HighlightSettings ReadHighlightSettings(const Options& options);

// Span flags.
inline constexpr int kSpanUnpainted = 1;
inline constexpr int kSpanBlended = 4;
inline constexpr int kSpanTransparent = 8;
inline constexpr int kSpanOpacityIsShape = 16;
inline constexpr int kSpanKeepsBackdrop = 0x20;
inline constexpr int kSpanNonSeparable = 0x40;

// One object's covered pixels [start, end) on the current row.
struct Span {
  int start = 0;
  int end = 0;
  int z = 0;  // painting order
  bool trap = false;
  PaintData* paintData = nullptr;   // composites the span
  int flags = 0;                    // 0: opaque, hides everything below
  bool constant = false;            // one colour over the span
  bool uniform = false;             // one alpha and one shape over the span
  std::vector<ScreenList> screens;  // per channel; only kept when highlighting
};

class LineComposer {
 public:
  LineComposer(int channels, const HighlightSettings& settings, bool blockingInkMask);
  // Without highlighting, or with the trap highlighting alone.
  LineComposer(int channels, bool highlightTraps, bool blockingInkMask);

  void Emit(int start, int end, int z, bool trap, PaintData* engine, int flags, bool constant,
            bool uniform, int screen);
  void EmitWithScreens(int start, int end, int z, bool trap, PaintData* engine, int flags,
                       bool constant, bool uniform, const std::vector<ScreenList>& screens);
  // The row is complete: orders the spans for the run walk.
  void Finish();
  // Forgets every span and the run state.
  void Reset();

  // Moves to the next run inside [first, end); false when the row is done.
  bool NextRun(int first, int end, ScanLineImpl& target);
  // Composites the current run (or only its first pixel when the run is
  // constant: the caller spreads it).
  void ComposeRun(ScanLineImpl& target, ScanConverterData& scanData);
  bool ComposeNextRun(ScanLineImpl& target, ScanConverterData& scanData);
  // NextRun plus the constant and uniform state of the run, without
  // compositing.
  bool AdvanceRun(int first, int end, ScanLineImpl& target);
  // The whole row; with a mask (channels bytes per pixel) the blocking-ink
  // mask of the row.
  void ComposeLine(ScanLineImpl& target, ScanConverterData& scanData, uint8_t* mask);

  int VisibleCount() const { return static_cast<int>(mStack.size()) - mVisibleStart; }
  bool TopIsOverprint() const;
  const HighlightSettings& GetHighlightSettings() const { return mSettings; }
  bool HighlightTraps() const { return mSettings.traps; }
  bool CreatesBlockingInkMask() const { return mBlockingInkMask; }
  const std::vector<Span>& GetSpans() const { return mRecords; }
  int RunStart() const { return mRunStart; }
  int RunEnd() const { return mRunEnd; }
  bool IsBackdropHidden() const { return mBackdropHidden; }
  bool IsConstantRun() const { return mConstantRun; }
  bool IsUniformRun() const { return mUniformRun; }
  bool IsHighlighted() const { return mHighlighted; }
  bool IsNonCmykOverprint() const { return mNonCmykOverprint; }
  const std::vector<ScreenList>& GetScreens() const { return mScreens; }
  const std::vector<uint8_t>& GetPixelMask() const { return mPixelMask; }

 private:
  void FindVisiblePart(const ScanLineImpl& target);
  bool HighlightTest(const ScanLineImpl& target);
  const Span& Visible(int i) const { return *mStack[static_cast<std::size_t>(mVisibleStart + i)]; }

  int mChannels;
  HighlightSettings mSettings;
  bool mAnyHighlight;
  bool mBlockingInkMask;
  std::vector<Span> mRecords;
  std::vector<const Span*> mPending;  // by start, falling
  std::vector<const Span*> mStack;    // by z, rising
  int mVisibleStart = 0;
  int mRunStart = INT_MIN;
  int mRunEnd = INT_MIN;
  bool mBackdropHidden = false;
  bool mConstantRun = false;
  bool mUniformRun = false;
  bool mHighlighted = false;
  bool mNonCmykOverprint = false;
  std::vector<uint8_t> mPixelMask;
  std::vector<ScreenList> mScreens;
};

}  // namespace SC
