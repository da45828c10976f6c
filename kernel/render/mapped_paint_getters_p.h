// The getters of mapped pictures (paint kind 7): a contone picture of the
// job's map store, one channel per job separation and optionally an opacity
// channel, placed by the paint's matrix and resampled nearest-neighbour
// into the render's device grid one row at a time.
#pragma once

#include "kernel/render/paint_data_p.h"
#include "kernel/render/value_stepper_p.h"

#include <cfloat>
#include <memory>
#include <vector>

namespace SC {

// Where a render line crosses the tile boundaries of one picture axis: the
// points ordered by column, each with the picture coordinate there.
struct AxisCrossing {
  double column;
  double coordinate;
};
struct DeviceVector {
  double column;
  double row;
};
// The crossings of the line at device row `y` with the tile boundaries of
// the axis P (S pixels at the current reduction), the other axis being Q;
// false when the line misses the picture (only without `expand`).
bool ListAxisCrossings(double y, const DeviceVector& origin, const DeviceVector& p,
                       const DeviceVector& q, int size, bool expand,
                       std::vector<AxisCrossing>& points);

class MappedPicturePaintGetterBase : public PaintGetter {
 public:
  struct Impl;
  explicit MappedPicturePaintGetterBase(const PaintDataRecord& record);
  ~MappedPicturePaintGetterBase() override;

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;

  // The prepared row: [RowFirst, RowEnd) in window columns, RowStride
  // values per pixel; the opacity of maps that have one.
  int RowFirst() const { return mRowFirst; }
  int RowEnd() const { return mRowEnd; }
  int RowStride() const { return mRowStride; }
  const std::vector<uint8_t>& RowValues() const { return mRowValues; }
  const std::vector<uint8_t>& RowOpacity() const { return mRowOpacity; }
  const std::vector<uint8_t>& Knockout() const { return mKnockout; }

 protected:
  // Prepares the row of the render's current line once.
  void PrepareRow(const ScanConverterImpl& data);
  bool HasOpacity() const;

  std::vector<uint8_t> mKnockout;
  std::vector<uint8_t> mRowValues;
  std::vector<uint8_t> mRowOpacity;
  double mRowFirstReal = 0;
  double mRowEndReal = 0;
  int mRowFirst = 0;
  int mRowEnd = 0;
  int mRowStride = 0;
  int mChannels = 0;  // of the render's table
  std::shared_ptr<Impl> mImpl;
};

// Maps without an opacity channel.
class MappedPicturePaintGetter final : public MappedPicturePaintGetterBase {
 public:
  explicit MappedPicturePaintGetter(const PaintDataRecord& record)
      : MappedPicturePaintGetterBase(record) {}
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;
};

// Maps with an opacity channel: per-pixel alpha, the knockout colour mixed
// with what lies beneath.
class OpaMappedPicturePaintGetter final : public MappedPicturePaintGetterBase {
 public:
  explicit OpaMappedPicturePaintGetter(const PaintDataRecord& record)
      : MappedPicturePaintGetterBase(record) {}
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;
};

}  // namespace SC
