// The single-cell pattern getter: a pattern whose cells do not overlap, over
// an object large against one repeat, is drawn by rendering its cell once
// into a small raster (powers of two a side, at least twice as fine as the
// device) and sampling that raster with wrap-around along every line.
#pragma once

#include "kernel/render/paint_data_p.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace SC {

// The repeat tile of a pattern paint mapped into the job and the device.
struct PatternCellGeometry {
  struct DevicePoint {
    double column;
    double row;
  };
  QorDB::Object* cell = nullptr;
  QorSys::tn_rectangle<int> cellBox{};  // the cell object's box, pattern units
  QorSys::tn_rectangle<int> tile{};     // the repeat tile, pattern units
  QorSys::tn_rectangle<int> jobBox{};   // the mapped tile's bounding box, job units
  DevicePoint corners[4] = {};          // D0..D3: (x0, y0), (x1, y0), (x1, y1), (x0, y1)
  int repeatV = 0;                      // |vertical repeat|
  int repeatH = 0;                      // |horizontal repeat|
  bool rectangular = false;             // the lattice is the tile's rows and columns
  int cellColumns = 2;
  int cellRows = 2;

  // False when the paint names no pattern with a cell object.
  bool Build(const ScanConverterData& data, const paityp& paint);
  // The device area of the tile (square pixels).
  double DeviceArea() const;
};

// The smallest power of two that is at least 2 x ceil(length), at least 2;
// 0 past 2^30.
int CellRasterSide(double length);

// Whether the paint is drawn by the single-cell getter: not with
// "AlwaysExpandPatterns", cells that do not overlap on a rectangular
// lattice, an object rectangle of more than four mapped tiles, a tile of
// some area and a cell raster within its budget.
bool UsesSingleCell(const ScanConverterData& data, const paityp& paint,
                    const QorSys::tn_rectangle<int>& objectRectangle);

class SingleCellPatternPaintGetter final : public PaintGetter {
 public:
  struct Impl;
  explicit SingleCellPatternPaintGetter(const PaintDataRecord& record);
  ~SingleCellPatternPaintGetter() override;

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;

  int CellColumns() const;
  int CellRows() const;

 private:
  std::shared_ptr<Impl> mImpl;
};

}  // namespace SC
