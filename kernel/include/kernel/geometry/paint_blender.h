// The paint blender: combines the paints of a paint-stack sequence (paint
// numbers and the group and mask markers 9996 to 9999) over a region into
// one paint, asking a paint handler for the paints it makes.
#pragma once

#include <kernel/kernel_export.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
class PaintHandler;
namespace CM {
class Engine;
}

class KERNEL_API TNBlender {
 public:
  static TNBlender& Instance();
  // The combined paint of the sequence over the region.
  uint16_t CombinePaintTree(jobstr* job, const std::vector<uint16_t>& entries,
                            const QorSys::tn_rectangle<int>& region, PaintHandler* handler,
                            const std::shared_ptr<CM::Engine>& engine);

 private:
  TNBlender() = default;
};

// The settings of the transparency flattener.
class KERNEL_API FlattenerSettings {
 public:
  static FlattenerSettings& Instance();
  // The noise added to gradation output, in percent (1 by default).
  int GetNoise() const { return mNoise; }
  void SetNoise(int percent) { mNoise = percent; }

 private:
  FlattenerSettings() = default;
  int mNoise = 1;
};
