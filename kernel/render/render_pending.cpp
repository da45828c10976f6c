#include "kernel/render/render_pending_p.h"

#include "kernel/render/scan_converter_impl_p.h"

#include <kernel/render/scan_line.h>

#include <cstring>

namespace SC {

LineComposer::LineComposer(int channels, bool highlighting, bool blockingInkMask)
    : mChannels(channels), mHighlighting(highlighting), mBlockingInkMask(blockingInkMask) {}

void LineComposer::Reset() {
  mSpans.clear();
  mComplete = false;
}

void LineComposer::ComposeLine(ScanLineImpl& line, uint8_t* mask) {
  line.Prepare(0, line.GetWidth());
  if (mask != nullptr && mChannels > 0) {
    std::memset(mask, 0, static_cast<std::size_t>(mChannels) * line.GetWidth());
  }
}

PaintData::PaintData(const PaintDataRecord& record) : mPaint(record.paint) {}

PaintData::~PaintData() = default;

void PaintData::Render(const LineContext& context, int start, int end) {
  context.composer.AddSpan({context.z, start, end, 0, this, context.trap});
}

std::shared_ptr<PaintData> CreatePaintData(const PaintDataRecord& record) {
  return std::make_shared<PaintData>(record);
}

ProgressMonitor::ProgressMonitor(ScanConverterData& data, bool, ProgressCallback callback, double)
    : mCallback(std::move(callback)) {
  data.SetProgressHook([this](unsigned done, unsigned total) {
    const unsigned percent =
        total == 0 ? 100U : static_cast<unsigned>(uint64_t{done} * 100U / total);
    if (percent == mLast) return;
    mLast = percent;
    mCallback(percent);
  });
}

}  // namespace SC
