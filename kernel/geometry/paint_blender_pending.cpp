#include <kernel/geometry/paint_blender.h>

#include <kernel/geometry/paint_handler.h>

namespace {

// Markers of a paint-stack sequence.
constexpr uint16_t kMaskEnd = 9996;
constexpr uint16_t kMaskBegin = 9997;
constexpr uint16_t kGroupEnd = 9998;
constexpr uint16_t kGroupBegin = 9999;

}  // namespace

PaintHandler::~PaintHandler() = default;

bool PaintHandler::ConvertNewImageFormatsToTIFF() { return false; }

TNBlender& TNBlender::Instance() {
  static TNBlender blender;
  return blender;
}

// Pending: the blender combines transparency groups and opacity masks through
// the handler; until it comes the combination is the top paint of the
// sequence (the last entry that is no marker and no group or mask paint), as
// the handler turns it, and paint 0 for a sequence without one.
uint16_t TNBlender::CombinePaintTree(jobstr* job, const std::vector<uint16_t>& entries,
                                     const QorSys::tn_rectangle<int>& /*region*/,
                                     PaintHandler* handler,
                                     const std::shared_ptr<CM::Engine>& /*engine*/) {
  int top = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const uint16_t entry = entries[i];
    if (entry == kGroupBegin || entry == kMaskBegin) {
      ++i;  // the group paint, or the mask's fixed value
      continue;
    }
    if (entry == kGroupEnd || entry == kMaskEnd) continue;
    top = entry;
  }
  if (handler) {
    const int handled = handler->handlePaint(job, top);
    if (handled >= 0) return static_cast<uint16_t>(handled);
  }
  return static_cast<uint16_t>(top);
}

FlattenerSettings& FlattenerSettings::Instance() {
  // Pending: the flattener's settings (resolution, image types, knockout
  // simulation) come with the flattener; only the noise is kept here.
  static FlattenerSettings settings;
  return settings;
}
