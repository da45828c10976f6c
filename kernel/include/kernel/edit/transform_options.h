// Options of a transformation: eight one-byte flags. The third keeps soft
// masks untransformed, the seventh chooses the exact linear-vignette
// transform, the eighth flips placed and mapped images within the picture.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

struct KERNEL_API TransformOptions {
  explicit TransformOptions(bool value) {
    for (uint8_t& flag : flags) flag = value ? 1 : 0;
  }
  bool KeepSoftMasks() const { return flags[2] != 0; }
  bool ExactLinearVignettes() const { return flags[6] != 0; }
  bool FlipPictures() const { return flags[7] != 0; }
  uint8_t flags[8];
};
