// Paint data and paint getters: what the scan converter asks of a painted
// object. A paint getter is the pixel source of one object's paint; the
// paint data (always an SC::Engine) composites what its getter delivers into
// the scan lines. The factory picks the getter by paint kind and the
// compositing variant by opacity, soft mask and the target line.
#pragma once

#include <kernel/render/scan_converter.h>

#include "kernel/render/line_composer_p.h"

#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

struct paityp;

namespace SC {

class PaintData;
class PaintGetter;
class ScanConverterData;
class ScanConverterImpl;
class ScanLineImpl;
class SeparationTable;

// What an object's span is drawn with.
struct LineContext {
  ScanConverterImpl& scanData;
  ScanLineImpl& line;
  int z;
  LineComposer& composer;
  bool trap;
};

// What a paint data is made from.
struct PaintDataRecord {
  paityp* paint = nullptr;
  QorSys::tn_rectangle<int> unionRectangle{};
  ScanConverterImpl* scanData = nullptr;
  ScanLineImpl* line = nullptr;
  QorDB::Object* object = nullptr;  // for patterns and groups
  int colourSelector = 0;           // 0 the paint, 1 its colour, 2 its reference colour
  // Set in the render of a soft mask whose group lies in a knockout group:
  // mapped pictures are then never drawn through the placed-job rip.
  uint8_t knockoutContext = 0;
  bool cmykMixing = false;

  PaintDataRecord WithColourSelector(int selector) const {
    PaintDataRecord copy = *this;
    copy.colourSelector = selector;
    return copy;
  }
};

class SoftMask;

class PaintData {
 public:
  explicit PaintData(const PaintDataRecord& record);
  virtual ~PaintData() = default;
  PaintData(const PaintData&) = delete;
  PaintData& operator=(const PaintData&) = delete;

  // Hands the object's span [start, end) on the current line to the line
  // composer.
  virtual int Render(const LineContext& context, int start, int end) = 0;
  // Composites [x0, x1) into the line; with constantSpan the source's alpha
  // and shape and the line's alphas are single values over the span.
  virtual void Compose(int x0, int x1, ScanConverterData& scanData, ScanLineImpl& line,
                       bool constantSpan) = 0;

  const std::vector<int>& Unpainted() const { return mUnpainted; }
  bool AnyUnpainted() const { return mAnyUnpainted != 0; }
  int GetScreen() const { return mScreen; }
  const paityp* GetPaint() const { return mPaint; }
  const SeparationTable* GetSeparationTable() const { return mTable; }

 private:
  const paityp* mPaint;
  const SeparationTable* mTable;
  std::vector<int> mUnpainted;  // per channel, 1 where the paint leaves the channel alone
  uint8_t mAnyUnpainted = 0;
  int mScreen = 0;
};

class PaintGetter {
 public:
  PaintGetter(uint8_t opacityByte, uint8_t alphaIsShape)
      : mOpacityByte(opacityByte), mAlphaIsShape(alphaIsShape) {}
  virtual ~PaintGetter() = default;
  PaintGetter(const PaintGetter&) = delete;
  PaintGetter& operator=(const PaintGetter&) = delete;

  virtual int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
                     bool uniform) = 0;
  // Writes channels x (x1 - x0) value bytes and the alpha and shape bytes
  // (one of each with constantSpan); returns the end of the values.
  virtual uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values,
                             uint8_t* alpha, uint8_t* shape, const uint8_t* target,
                             const uint8_t* backdropAlpha, const uint8_t* groupAlpha,
                             bool constantSpan) = 0;

  uint8_t OpacityByte() const { return mOpacityByte; }
  bool AlphaIsShape() const { return mAlphaIsShape != 0; }
  // The getter's own span flags: 8 when not opaque, 24 when opacity counts
  // as shape as well.
  int OpacityFlags() const;
  static void FillAlphaShape(uint8_t* alpha, uint8_t* shape, uint8_t alphaValue, uint8_t shapeValue,
                             int x0, int x1, bool constantSpan);
  // The opacity 0..25600 as a byte; 0 above 25600.
  static uint8_t ToOpacityByte(int opacity);

 private:
  uint8_t mOpacityByte;
  uint8_t mAlphaIsShape;
};

// One constant value per channel.
class FlatPaintGetter final : public PaintGetter {
 public:
  enum class Source { Paint, MissingPicture, EmptyMap };
  FlatPaintGetter(const PaintDataRecord& record, Source source);

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;
  const std::vector<uint8_t>& Values() const { return mValues; }

 private:
  std::vector<uint8_t> mValues;
};

// A 16-bit ink value (0..25600) as a channel byte; 0 above 25600.
constexpr uint8_t InkByte(int value) {
  return value < 0 || value > 25600 ? 0 : static_cast<uint8_t>((value * 255 + 12800) / 25600);
}

struct CmykBytes {
  int c, m, y, k;
};
// Full black generation of an RGB colour.
CmykBytes RgbToCmykFull(int r, int g, int b);

// A stretch of a line that a raster covers: opaque when every coverage byte
// of its pixels is 255, else partial.
struct CoverageRun {
  int start = 0;
  int end = 0;
  bool opaque = false;
};
// Cuts `pixels` pixels of `channels` coverage bytes each into runs (pixels
// whose bytes are all 0 belong to none), columns from `firstColumn`.
void CutCoverageRuns(const uint8_t* coverage, int pixels, int channels, int firstColumn,
                     std::vector<CoverageRun>& runs);
// Hands the runs that meet [start, end) to the composer clipped to it:
// opaque runs with `flags`, partial ones with flags + 0x21 (not constant);
// true when a partial run was emitted.
bool EmitCoverageRuns(const std::vector<CoverageRun>& runs, const LineContext& context, int start,
                      int end, PaintData& engine, int flags, bool uniform);

// Whether the render converts every paint to process colours.
bool ConvertsToCmyk(const ScanConverterData& data);

// 0 opaque, 1 transparent, 2 knockout.
int ChoosePaintVariant(const PaintDataRecord& record, bool hasSoftMask);
std::shared_ptr<PaintData> CreatePaintData(const PaintDataRecord& record,
                                           std::shared_ptr<SoftMask> softMask = {});

}  // namespace SC
