/*
 * Gives callers a finished render one line at a time, behind a reference-counted handle. The
 * factory makes the handle and then has it build an inner converter, either at device size or,
 * when oversampling is switched on for the whole render, at a multiple of that size. A request for
 * a line lets the inner converter collect the spans of the next row and then composes them into
 * the backdrop line, whose buffers are handed out directly. With oversampling, several inner rows
 * are summed and averaged into one output line. Returned pointers refer to buffers that the next
 * line overwrites.
 */
#include <kernel/render/scan_converter.h>

#include "kernel/render/scan_converter_impl_p.h"

#include <kernel/render/oversampling.h>
#include <kernel/render/show_message_exception.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace SC {

namespace {

// The product is formed in 64 bits, where two ints cannot overflow, and only then checked: 600 by
// 4 gives 2400, while 1000000000 by 4 is beyond INT_MAX and throws.
int Scaled(int value, int factor) {
  const int64_t scaled = int64_t{value} * factor;
  if (scaled < INT_MIN || scaled > INT_MAX) {
    throw std::invalid_argument("SC::ScanConverterFactory: oversampled size beyond the int range");
  }
  return static_cast<int>(scaled);
}

// Sizes and line numbers seen from outside are in output pixels; the inner converter counts in
// pixels multiplied by mFactor, so each crossing between the two multiplies or divides by it.
class ScanConverterHandle final : public ComStyleRefCountedImpl<ScanConverter> {
 public:
  ScanConverterHandle(SP<Environment> environment, SP<Options> options)
      : mEnvironment(std::move(environment)), mOptions(std::move(options)) {}

  // Must run once before any other use, because most getters read mImpl without a check.
  void Build(SP<SeparationTable> table, const QorSys::tn_rectangle<int>& window, QorDB::Object* root,
             SP<CacheObject> cache, ProgressCallback progress, double weight) {
    const int channels = table->GetChannelCount();
    const int oversampling = mOptions->Get("OversamplingForPlacedTivane");
    if (oversampling > 1 && mOptions->Get("OversamplingForAll") != 0) {
      mFactor = oversampling;
      const QorSys::tn_rectangle<int> scaledWindow{
          Scaled(window.top, mFactor), Scaled(window.left, mFactor),
          Scaled(window.bottom, mFactor), Scaled(window.right, mFactor)};
      const int width = Scaled(mEnvironment->GetDeviceWidth(), mFactor);
      const int height = Scaled(mEnvironment->GetDeviceHeight(), mFactor);
      // The inner render gets a copy with both oversampling options switched off, so that its
      // readers do not oversample again, while GetOptions still returns the caller's values.
      SP<Options> options = OptionsCopyFactory(*mOptions);
      options->Set("OversamplingForPlacedTivane", 1);
      options->Set("OversamplingForAll", 0);
      SP<Environment> environment = EnvironmentFactory(mEnvironment->GetJob(),
                                                       mEnvironment->GetRectangle(), width, height);
      auto backdrop = CreateTopBackdrop(WindowWidth(scaledWindow), channels, 0);
      mImpl = std::make_shared<ScanConverterImpl>(environment, table, scaledWindow, root, options,
                                                  backdrop, cache, 0, std::move(progress), weight, 0);
    } else {
      auto backdrop = CreateTopBackdrop(WindowWidth(window), channels, 0);
      mImpl = std::make_shared<ScanConverterImpl>(mEnvironment, table, window, root, mOptions,
                                                  backdrop, cache, 0, std::move(progress), weight, 0);
      // The mask exists only without oversampling: one byte per channel and column.
      mCreateBlockingInkMask = mOptions->Get("CreateBlockingInkMask") != 0;
      if (mCreateBlockingInkMask) {
        mBlockingInkMask.assign(static_cast<std::size_t>(channels) * backdrop->GetWidth(), 0);
      }
    }
    // Sized after mImpl is set, since GetWidth divides the inner width by mFactor.
    mAccumulator.assign(static_cast<std::size_t>(channels) * GetWidth(), 0);
    mOutput.assign(mAccumulator.size(), 0);
  }

  // This is the caller's environment, not the enlarged one the inner converter may use.
  SP<Environment> GetEnvironment() const override { return mEnvironment; }
  SP<SeparationTable> GetSeparationTable() const override {
    return mImpl->GetData().separationTable;
  }
  SP<Options> GetOptions() const override { return mOptions; }
  QorSys::tn_rectangle<int> GetRectangle() const override {
    // The division is exact, as Build multiplied these same edges by mFactor.
    return {static_cast<int>(mImpl->WindowTop() / mFactor),
            static_cast<int>(mImpl->WindowLeft() / mFactor),
            static_cast<int>(mImpl->WindowBottom() / mFactor),
            static_cast<int>(mImpl->WindowRight() / mFactor)};
  }
  std::string GetFailure() const override { return mFailure; }
  int GetCurrentLine() const override {
    return static_cast<int>(mImpl->GetRowCentre() / mFactor) + 1;
  }

  const uint8_t* GetBlockingInkMaskLine() const override {
    return mFactor < 2 && !mBlockingInkMask.empty() ? mBlockingInkMask.data() : nullptr;
  }
  const uint8_t* GetAlphaLine() const override {
    // While oversampling, the backdrop line holds just one of the inner rows and at the larger
    // width, so no alpha or shape line is offered.
    return mFactor == 1 ? mImpl->GetBackdropLine()->GetBuffers().ag.data() : nullptr;
  }
  bool GetAlphaLineInto(uint8_t* destination) const override {
    return CopyLine(GetAlphaLine(), destination);
  }
  const uint8_t* GetShapeLine() const override {
    return mFactor == 1 ? mImpl->GetBackdropLine()->GetBuffers().fg.data() : nullptr;
  }
  bool GetShapeLineInto(uint8_t* destination) const override {
    return CopyLine(GetShapeLine(), destination);
  }

  int GetWidth() const override { return mImpl->GetWidth() / mFactor; }
  int GetHeight() const override { return mImpl->GetRows() / mFactor; }
  int GetPlanes() const override { return mImpl->GetChannelCount(); }
  int GetImageFormat() const override { return 1; }
  int GetInterleaving() const override { return 0; }
  int GetPitch() const override { return GetPlanes() * GetWidth(); }
  int GetLines() const override { return GetHeight(); }
  void SkipLines(int lines) override {
    // A skipped line is mFactor inner rows: skipping 2 lines at factor 3 moves from row -1 to 5,
    // and the next line reads rows 6 to 8.
    const int64_t rows = std::clamp<int64_t>(int64_t{lines} * mFactor, INT_MIN, INT_MAX);
    mImpl->Advance(static_cast<int>(rows));
  }
  const uint8_t* GetLine() override {
    try {
      return mFactor == 1 ? NextLine() : NextOversampledLine();
    } catch (const ShowMessageException& failure) {
      // The message was shown when the exception was made; it is kept for
      // the caller, who tells why the lines ended.
      mFailure = failure.what();
      // Null also marks the normal end of the lines; a nonempty GetFailure tells the two apart.
      return nullptr;
    }
  }
  bool GetLineInto(uint8_t* destination) override {
    const uint8_t* line = GetLine();
    if (line == nullptr) return false;
    std::memcpy(destination, line, static_cast<std::size_t>(GetPitch()));
    return true;
  }
  void Close() override {}

 private:
  static int WindowWidth(const QorSys::tn_rectangle<int>& window) {
    // An inverted window counts as empty, with width 0.
    return static_cast<int>(std::clamp<int64_t>(int64_t{window.right} - window.left, 0, INT_MAX));
  }

  bool CopyLine(const uint8_t* line, uint8_t* destination) const {
    if (mFactor > 1 || line == nullptr) return false;
    // Alpha and shape have one byte per column, whatever the number of channels.
    std::memcpy(destination, line, static_cast<std::size_t>(GetWidth()));
    return true;
  }

  const uint8_t* NextLine() {
    LineComposer composer(mImpl->GetChannelCount(), false, mCreateBlockingInkMask);
    if (!mImpl->NextLine(composer)) return nullptr;
    ScanLineImpl& line = *mImpl->GetBackdropLine();
    // Composing has to follow NextLine, which fills the composer with the spans of this row.
    composer.ComposeLine(line, *mImpl, mBlockingInkMask.empty() ? nullptr : mBlockingInkMask.data());
    const std::vector<uint8_t>& colours = line.GetBuffers().C;
    // A window without columns still has lines, so a non-null pointer is returned; null would read
    // as the end.
    return colours.empty() ? &mEmptyLine : colours.data();
  }

  const uint8_t* NextOversampledLine() {
    std::fill(mAccumulator.begin(), mAccumulator.end(), 0);
    LineComposer composer(mImpl->GetChannelCount(), false, false);
    ScanLineImpl& line = *mImpl->GetBackdropLine();
    for (int i = 0; i < mFactor; ++i) {
      // One composer serves all the inner rows, so the spans of the row before must go first.
      composer.Reset();
      if (!mImpl->NextLine(composer)) return nullptr;
      composer.ComposeLine(line, *mImpl, nullptr);
      AccumulateSamples(mAccumulator, line.GetBuffers().C.data(), line.GetWidth(),
                        mImpl->GetChannelCount(), mFactor);
    }
    AverageSamples(mOutput.data(), mAccumulator, mFactor);
    return mOutput.empty() ? &mEmptyLine : mOutput.data();
  }

  std::shared_ptr<ScanConverterImpl> mImpl;
  bool mCreateBlockingInkMask = false;
  std::vector<uint8_t> mBlockingInkMask;
  SP<Environment> mEnvironment;
  SP<Options> mOptions;
  // Inner rows and columns per output row and column; 1 means no oversampling.
  int mFactor = 1;
  std::vector<int32_t> mAccumulator;
  std::vector<uint8_t> mOutput;
  uint8_t mEmptyLine = 0;
  std::string mFailure;
};

}  // namespace

SP<ScanConverter> ScanConverterFactory(SP<Environment> environment, SP<SeparationTable> table,
                                       const QorSys::tn_rectangle<int>& window, QorDB::Object* root,
                                       SP<Options> options, SP<CacheObject> cache,
                                       ProgressCallback progress, double weight) {
  if (Raw(environment) == nullptr || Raw(table) == nullptr || Raw(options) == nullptr) {
    throw std::invalid_argument("SC::ScanConverterFactory: missing render objects");
  }
  auto* stream = new ScanConverterHandle(environment, options);
  // The handle takes the object before Build runs, because Build can throw.
  SP<ScanConverter> handle(stream);
  stream->Build(table, window, root, cache, std::move(progress), weight);
  return handle;
}

}  // namespace SC

SC::ScanConverterFactoryFunction GetScanConverterFactory() { return &SC::ScanConverterFactory; }
