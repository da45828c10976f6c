// The group paint getter: a transparency group (or a pattern expanded into
// real objects) rendered line by line by a nested render of its content
// into a group line of its own, and handed to the group's engine as the
// source values, alpha and shape of each span.
#pragma once

#include "kernel/render/paint_data_p.h"

#include <memory>

namespace SC {

class GroupPaintGetter final : public PaintGetter {
 public:
  struct Impl;
  explicit GroupPaintGetter(const PaintDataRecord& record);
  ~GroupPaintGetter() override;

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;

  // The group's first column in band columns (tests).
  int GroupFirstColumn() const;

 private:
  std::shared_ptr<Impl> mImpl;
};

}  // namespace SC
