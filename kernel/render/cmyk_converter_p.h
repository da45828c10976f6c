// The pixel mixing of the CMYK converter and the 2:1 down-sampler of the
// anti-aliased RGB preview.
#pragma once

#include <kernel/render/scan_converter.h>

#include "kernel/render/line_composer_p.h"
#include "kernel/render/scan_converter_impl_p.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace SC {

// The transmissions (255 = paper) of one pixel holding one byte per channel,
// mixed over the entries in their order.
std::array<uint8_t, 4> MixTransmissions(std::span<const SeparationTable::ColorNode> entries,
                                        const uint8_t* pixel);
// The four output bytes of a mixed pixel: ink amounts, or the transmissions
// themselves when `negate` is set; K Y M C when `littleEndian` is set.
std::array<uint8_t, 4> CmykOutputBytes(const std::array<uint8_t, 4>& transmissions, bool negate,
                                 bool littleEndian);

// The scan converter implementation of a converter: the window composed
// into a top backdrop of its width; `who` names the factory in the error of
// a window too wide for four bytes a pixel.
std::shared_ptr<ScanConverterImpl> MakeConverterScan(SP<Environment> environment,
                                                     SP<SeparationTable> table,
                                                     const QorSys::tn_rectangle<int>& window,
                                                     QorDB::Object* root, SP<Options> options,
                                                     SP<CacheObject> cache, const char* who);

// What the CMYK and RGB converters share: their render objects, the scan
// converter implementation they read (made by the converter's constructor
// with MakeConverterScan) and the stream's size and position; four bytes a
// pixel, pixel-interleaved.
class ScanConverterStream : public ComStyleRefCountedImpl<ConverterStream> {
 public:
  SP<Environment> GetEnvironment() const override { return mEnvironment; }
  SP<SeparationTable> GetSeparationTable() const override { return mTable; }
  SP<Options> GetOptions() const override { return mOptions; }
  QorSys::tn_rectangle<int> GetRectangle() const override {
    return {static_cast<int>(mImpl->WindowTop()), static_cast<int>(mImpl->WindowLeft()),
            static_cast<int>(mImpl->WindowBottom()), static_cast<int>(mImpl->WindowRight())};
  }
  int GetCurrentLine() const override { return static_cast<int>(mImpl->GetRowCentre()) + 1; }

  int GetWidth() const override { return mImpl->GetWidth(); }
  int GetHeight() const override { return mImpl->GetRows(); }
  int GetPlanes() const override { return 4; }
  int GetInterleaving() const override { return 0; }
  int GetPitch() const override { return GetPlanes() * GetWidth(); }
  int GetLines() const override { return GetHeight(); }
  void SkipLines(int lines) override { mImpl->Advance(lines); }
  const uint8_t* GetLine() override {
    mLine.resize(static_cast<std::size_t>(GetPitch()));
    if (mLine.empty() || !GetLineInto(mLine.data())) return nullptr;
    return mLine.data();
  }
  void Close() override {}

 protected:
  ScanConverterStream(SP<Environment> environment, SP<SeparationTable> table, SP<Options> options)
      : mEnvironment(std::move(environment)), mTable(std::move(table)), mOptions(std::move(options)) {}

  SP<Environment> mEnvironment;
  SP<SeparationTable> mTable;
  SP<Options> mOptions;
  std::shared_ptr<ScanConverterImpl> mImpl;

 private:
  std::vector<uint8_t> mLine;
};

// Composes the runs of the row the composer holds into the backdrop line,
// left to right: `gap`(from, to) is called for the pixels outside every run
// and `run`(start, end) for each run, both clipped to [0, width).
template <class Gap, class Run>
void WalkRuns(LineComposer& composer, ScanConverterImpl& impl, int width, Gap gap, Run run) {
  ScanLineImpl& line = *impl.GetBackdropLine();
  int position = 0;
  while (composer.ComposeNextRun(line, impl)) {
    const int start = std::clamp(composer.RunStart(), position, width);
    const int end = std::clamp(composer.RunEnd(), start, width);
    gap(position, start);
    if (start < end) run(start, end);
    position = end;
  }
  gap(position, width);
}

// Averages an RGB stream of (2W + 1) x (2H + 1) pixels of four bytes into
// W x H with the weights 1 2 1 by 1 2 1.
class DownSamplerRgbConverter final : public ComStyleRefCountedImpl<ConverterStream> {
 public:
  DownSamplerRgbConverter(SP<ConverterStream> inner, SP<Environment> environment,
                          SP<Options> options);

  SP<Environment> GetEnvironment() const override { return mEnvironment; }
  SP<SeparationTable> GetSeparationTable() const override { return mInner->GetSeparationTable(); }
  SP<Options> GetOptions() const override { return mOptions; }
  QorSys::tn_rectangle<int> GetRectangle() const override { return mInner->GetRectangle(); }
  int GetCurrentLine() const override { return mInner->GetCurrentLine() / 2; }

  int GetWidth() const override { return mInner->GetWidth() / 2; }
  int GetHeight() const override { return mInner->GetHeight() / 2; }
  int GetPlanes() const override { return mInner->GetPlanes(); }
  int GetImageFormat() const override { return mInner->GetImageFormat(); }
  int GetInterleaving() const override { return mInner->GetInterleaving(); }
  int GetPitch() const override { return GetPlanes() * GetWidth(); }
  int GetLines() const override { return mInner->GetLines() / 2; }
  void SkipLines(int lines) override;
  const uint8_t* GetLine() override;
  bool GetLineInto(uint8_t* destination) override;
  void Close() override { mInner->Close(); }

 private:
  bool ReadRow(std::vector<uint8_t>& row);

  SP<ConverterStream> mInner;
  SP<Environment> mEnvironment;
  SP<Options> mOptions;
  std::array<std::vector<uint8_t>, 3> mRows;
  std::vector<int32_t> mSums;
  std::vector<uint8_t> mLine;
};

}  // namespace SC
