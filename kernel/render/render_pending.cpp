/*
 * Turns done and total counts into whole percentages and calls back when the percentage changes,
 * with an empty total counting as 100.
 */
#include "kernel/render/render_pending_p.h"

#include "kernel/render/scan_converter_impl_p.h"

#include <kernel/render/scan_line.h>

#include <cstring>

namespace SC {

ProgressMonitor::ProgressMonitor(ScanConverterData& data, bool, ProgressCallback callback, double)
    : mCallback(std::move(callback)) {
  // The hook captures this monitor's address, so the monitor must outlive every call of the hook.
  data.SetProgressHook([this](unsigned done, unsigned total) {
    const unsigned percent =
        total == 0 ? 100U : static_cast<unsigned>(uint64_t{done} * 100U / total);
    if (percent == mLast) return;
    mLast = percent;
    mCallback(percent);
  });
}

}  // namespace SC
