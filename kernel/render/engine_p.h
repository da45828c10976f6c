// The compositing engine: the paint data of every painted object. It asks
// its paint getter for a span's source values, alpha and shape, applies the
// soft mask and runs the span loop of the paint's blend mode and of its
// variant (opaque, transparent, knockout), which keeps the line's group
// alpha, shape and backdrop alpha and calls the blend-mode kernel per pixel.
#pragma once

#include "kernel/render/engine_kernels_p.h"
#include "kernel/render/paint_data_p.h"

#include <memory>

namespace SC {

class SeparationTable;

class Engine final : public PaintData {
 public:
  Engine(const PaintDataRecord& record, std::shared_ptr<PaintGetter> getter,
         std::shared_ptr<SoftMask> softMask, int variant);

  int Render(const LineContext& context, int start, int end) override;
  void Compose(int x0, int x1, ScanConverterData& scanData, ScanLineImpl& line,
               bool constantSpan) override;

  int GetVariant() const { return mVariant; }
  int GetBlendMode() const { return mBlendMode; }
  const PaintGetter& GetGetter() const { return *mGetter; }
  // The span flags of the paint: unpainted channels, blend mode.
  int RenderFlags() const;

  // One span loop: the source in V, A, F (one alpha and shape byte with
  // constantSpan), the line's colours and alphas from pixel 0.
  struct SpanSource {
    const uint8_t* values;
    const uint8_t* alpha;
    const uint8_t* shape;
  };
  struct SpanTarget {
    uint8_t* C;
    const uint8_t* C0;
    uint8_t* ag;
    uint8_t* fg;
    const uint8_t* a0;
    int channels;
  };
  using SpanLoop = void (*)(const KernelContext& context, int x0, int x1, bool constantSpan,
                            const SpanSource& source, const SpanTarget& target);
  // The loop of a blend mode (anything outside 1..15 is Normal) and variant
  // (anything but 1 and 2 is opaque).
  static SpanLoop SelectLoop(int blendMode, int variant);
  // The kernel context of a separation table and unpainted flags.
  static KernelContext MakeContext(const SeparationTable& table, const int* unpainted,
                                   const uint8_t* ag, const uint8_t* a0);

 private:
  std::shared_ptr<PaintGetter> mGetter;
  std::shared_ptr<SoftMask> mSoftMask;
  const SeparationTable* mSeparationTable;
  bool mAlphaIsShape;
  int mVariant;
  int mBlendMode;
  SpanLoop mLoop;
};

}  // namespace SC
