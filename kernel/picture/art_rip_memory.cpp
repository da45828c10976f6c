// Rendering a rectangle of a job into an RGB memory buffer through the
// scan-conversion engine, for the whole buffer or the part an update
// rectangle touches.

#include <kernel/picture/art_rip.h>

#include <kernel/job/jobstr.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/rgb_converter.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>

#include <objectdb/list.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Maps an update rectangle given in the coordinates of rect to the pixels of a width by height
// buffer it touches, as top, left, bottom, right. Without an update the window is the whole
// buffer, and an empty or reversed rect gives an empty window.
QorSys::tn_rectangle<int> ripmemwindow(const QorSys::tn_rectangle<int>& rect, int width,
                                       int height, const QorSys::tn_rectangle<int>* update) {
  if (!update) return {0, 0, height, width};
  // The spans are taken in 64 bits because the difference of two int edges can exceed the int
  // range.
  const int64_t spanV = int64_t{rect.bottom} - rect.top;
  const int64_t spanH = int64_t{rect.right} - rect.left;
  if (spanV <= 0 || spanH <= 0) return {0, 0, 0, 0};
  const auto clampTo = [](int64_t value, int size) {
    return static_cast<int>(std::clamp<int64_t>(value, 0, size));
  };
  QorSys::tn_rectangle<int> window;
  // Division truncates, so one pixel is added on each side to keep partly covered pixels. With
  // rect 0 to 1000, width 100 and an update from 205 to 300, left is 20 - 1 = 19 and right is 30 +
  // 1 = 31.
  window.left = clampTo(width * (int64_t{update->left} - rect.left) / spanH - 1, width);
  window.right = clampTo((int64_t{update->right} - rect.left) * width / spanH + 1, width);
  window.top = clampTo(height * (int64_t{update->top} - rect.top) / spanV - 1, height);
  window.bottom = clampTo((int64_t{update->bottom} - rect.top) * height / spanV + 1, height);
  return window;
}

void ripmemupd(jobstr* job, const QorSys::tn_rectangle<int>& rect, int width, int height,
               uint8_t* buffer, const QorSys::tn_rectangle<int>* update, int noisePercent,
               const SC::SeparationFilter* filter) {
  if (!job || !buffer || width <= 0 || height <= 0) return;
  if (rect.bottom <= rect.top || rect.right <= rect.left) return;
  const QorSys::tn_rectangle<int> window = ripmemwindow(rect, width, height, update);
  if (window.bottom <= window.top || window.right <= window.left) return;
  const SC::AllPassSeparationFilter allPass;
  SC::SP<SC::SeparationTable> table =
      SC::SeparationTableJobFactory(job, filter ? *filter : allPass, false, false, true);
  SC::SP<SC::Options> options = SC::OptionsPreviewFactory();
  options->Set("GreekingMinimum", 0);
  // Scales 0 to 100 percent to 0 to 4095 with rounding: 50 gives (204750 + 50) / 100 = 2048.
  options->Set("GradationNoise", (std::clamp(noisePercent, 0, 100) * 4095 + 50) / 100);
  options->Set("UseAntiAliasing", 1);
  SC::SP<SC::ConverterStream> stream =
      SC::RgbConverterFactory(SC::EnvironmentFactory(job, rect, width, height), table, window,
                              jobGetSpahan(job), options, SC::CacheObjectFactory(*job));
  if (!stream) return;
  const int columns = window.right - window.left;
  // At least columns * 4 bytes, so the copy below stays inside the line even if the pitch is
  // smaller.
  std::vector<uint8_t> line(static_cast<std::size_t>(std::max(stream->GetPitch(), columns * 4)));
  for (int row = window.top; row < window.bottom; ++row) {
    if (!stream->GetLineInto(line.data())) return;
    // The buffer has rows of the full width, so pixels outside the window keep their contents.
    std::memcpy(buffer + (static_cast<std::ptrdiff_t>(row) * width + window.left) * 4, line.data(),
                static_cast<std::size_t>(columns) * 4);
  }
}
