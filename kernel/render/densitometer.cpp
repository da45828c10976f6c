/*
 * Measures the mean value of each separation channel over a rectangle by rendering it on a grid of
 * width by height pixels. The constructor sets up a scan converter for that grid; Measure then
 * takes its rows in turn, composes each into the backdrop line, adds up the bytes by channel and
 * divides by the pixel count. Rows are consumed on the way, so an object gives one measurement.
 */
#include <kernel/render/densitometer.h>

#include <kernel/edit/fill_segments.h>
#include <kernel/job/jobstr.h>
#include <kernel/render/scan_line.h>

#include <objectdb/list.h>

#include "kernel/render/line_composer_p.h"
#include "kernel/render/scan_converter_impl_p.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace SC {

namespace {

// Callers size their reading buffers for at most this many channels.
constexpr int kMaxChannels = 64;

class DensitoMeterImpl final : public ComStyleRefCountedImpl<DensitoMeter> {
 public:
  DensitoMeterImpl(jobstr* job, SP<SeparationTable> table,
                   const QorSys::tn_rectangle<int>& rectangle, int width, int height)
      : mWidth(width), mHeight(height) {
    if (width <= 0 || height <= 0) return;  // nothing to measure; Measure says so
    SP<Options> options = OptionsPreviewFactory();
    options->Set("BandsForMultiSteps", fillGetNumberOfStepsForGradation());
    SP<CacheObject> cache = CacheObjectFactory(*job);
    auto backdrop = CreateTopBackdrop(width, table->GetChannelCount(), 0);
    SP<Environment> environment = EnvironmentFactory(job, rectangle, width, height);
    // The window covers the whole grid, in the order top, left, bottom, right. Its width must
    // equal that of the backdrop made above.
    mImpl = std::make_shared<ScanConverterImpl>(
        environment, table, QorSys::tn_rectangle<int>{0, 0, height, width}, jobGetSpahan(job),
        options, std::move(backdrop), cache, 0, [](const unsigned&) {}, 1.0, 0);
  }

  // The buffer needs one byte per channel and is written only on success.
  bool Measure(uint8_t* buffer) override {
    if (!mImpl || mMeasured) return false;
    // Set before the checks below, so a failed attempt also uses up the object.
    mMeasured = true;
    const int channels = mImpl->GetChannelCount();
    if (channels <= 0 || channels > kMaxChannels) return false;
    // One 64-bit sum per channel: 255 x W x H fits for every area whose
    // sides fit an int.
    std::vector<uint64_t> sums(static_cast<std::size_t>(channels), 0);
    LineComposer composer(channels, false, false);
    ScanLineImpl& line = *mImpl->GetBackdropLine();
    const std::size_t pixels = static_cast<std::size_t>(mWidth);
    for (int y = 0; y < mHeight; ++y) {
      // One composer serves all rows, so it is reset before each new row is put into it.
      composer.Reset();
      if (!mImpl->NextLine(composer)) return false;
      composer.ComposeLine(line, *mImpl, nullptr);
      const std::vector<uint8_t>& colours = line.GetBuffers().C;
      // The loop below walks the bytes with a bare pointer, so the line must hold every channel of
      // every pixel.
      if (colours.size() < pixels * sums.size()) return false;
      const uint8_t* pixel = colours.data();
      for (std::size_t x = 0; x < pixels; ++x) {
        for (uint64_t& sum : sums) sum += *pixel++;
      }
    }
    const uint64_t count = uint64_t(mWidth) * uint64_t(mHeight);
    for (std::size_t i = 0; i < sums.size(); ++i) {
      // The mean is rounded down: two pixels of 255 and 0 give 127. The count is not zero, because
      // the constructor makes no mImpl for an empty grid.
      buffer[i] = static_cast<uint8_t>(sums[i] / count);
    }
    return true;
  }

 private:
  int mWidth;
  int mHeight;
  bool mMeasured = false;
  std::shared_ptr<ScanConverterImpl> mImpl;
};

}  // namespace

SP<DensitoMeter> DensitoMeterFactory(jobstr* job, SP<SeparationTable> table,
                                     const QorSys::tn_rectangle<int>& rectangle, int width,
                                     int height) {
  // The constructor dereferences both, so they are checked first.
  if (job == nullptr || Raw(table) == nullptr) {
    throw std::invalid_argument("SC::DensitoMeterFactory: missing job or separation table");
  }
  return SP<DensitoMeter>(new DensitoMeterImpl(job, table, rectangle, width, height));
}

}  // namespace SC

SC::DensitoMeterFactoryFunction GetDensitoMeterFactory() { return &SC::DensitoMeterFactory; }
