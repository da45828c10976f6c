// The getters of computed gradations: the linear vignette, a ramp between
// two colours along an axis with constant colour before and after it, and
// the circular vignette, a ramp by distance from a centre.
#pragma once

#include "kernel/render/gradation_noise_p.h"
#include "kernel/render/paint_data_p.h"
#include "kernel/render/scan_converter_impl_p.h"
#include "kernel/render/value_stepper_p.h"

#include <cfloat>
#include <memory>
#include <vector>

namespace SC {

class LinearPaintGetter final : public PaintGetter {
 public:
  // `softMask` goes to the engines of the start and end colours as well.
  LinearPaintGetter(const PaintDataRecord& record, const std::shared_ptr<SoftMask>& softMask);

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;

 private:
  struct Channel {
    int start = 0;  // 16-bit ink values
    int end = 0;
    ValueStepper stepper;
  };

  bool mReversed = false;
  double mStartColumn = 0, mStartRow = 0, mEndColumn = 0, mEndRow = 0;
  double mRowSlope = 0, mColumnDelta = 0;
  std::shared_ptr<PaintData> mStartEngine;
  std::shared_ptr<PaintData> mEndEngine;
  std::vector<Channel> mChannels;
  bool mNoise = false;
  int mNoiseSetting = 0;
  double mValueScale = 255.0;
  GradationNoise mNoiseRule;
};

class CircularPaintGetter final : public PaintGetter {
 public:
  explicit CircularPaintGetter(const PaintDataRecord& record);

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;

  // The largest i in 0..steps with thresholds[i] <= squaredDistance
  // (thresholds has steps + 1 rising entries), found from a Newton guess.
  static int FindIndex(const std::vector<double>& thresholds, int steps, double squaredDistance);

 private:
  int mCentreColumn = 0;
  int mCentreRow = 0;
  std::vector<double> mThresholds;
  std::vector<std::vector<int>> mTables;  // per channel, steps + 1 values
  bool mNoise = false;
  int mSteps = 255;
  GradationNoise mNoiseRule;
};

// Where a line crosses the outline between two bands of a multistep
// gradation.
struct BandCrossing {
  int column;
  int before;  // the band left of the crossing
  int after;   // the band right of it
};

// Orders the crossings of one line for the walk along it: the second
// crossing of each outline leaves the band the first one entered; by column,
// a rising crossing before a falling one, rising ones by ascending and
// falling ones by descending band; an end marker (INT_MAX, t, t) with t the
// band after the last crossing (0 without crossings). An odd number of
// crossings gives the end marker alone.
void OrderBandCrossings(std::vector<BandCrossing>& crossings);

// Bands of constant colour whose outlines come from the job's multistep
// bander: the outline between band k and band k + 1 goes into the getter's
// edge list tagged (k, k + 1), and each line's crossings, ordered, say which
// band every pixel lies in. Lines arrive in increasing row order.
class MultiStepPaintGetter final : public PaintGetter {
 public:
  explicit MultiStepPaintGetter(const PaintDataRecord& record);

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;

 private:
  int mChannelCount = 0;
  std::vector<int> mBandValues;  // mChannelCount values per band
  EdgeList mEdges;
  std::vector<BandCrossing> mCrossings;
  double mLastRow = -DBL_MAX;
  bool mNoise = false;
  GradationNoise mNoiseRule;
};

}  // namespace SC
