// Options of a transformation: eight one-byte flags.
//   0 geometry stays: leaves are duplicated unchanged, creator
//     transformations copied unchanged; only paints are transformed
//   1 paints stay (opacity masks are still transformed unless byte 2)
//   2 opacity masks stay (also read by the paint transformation)
//   3 handed to each creator's updateCreatorAfterTransformation
//   4 with bytes 1 and 2: paints are moved by the displacement of the
//     object's centre
//   5 groups receive the composed creator transformation, their creator is
//     told and their named properties are copied
//   6 exact linear vignettes (paint transformation)
//   7 flip placed and mapped images within the picture (paint transformation)
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

struct KERNEL_API TransformOptions {
  // {0, 0, 0, 1, 0, 1, 0, 0}.
  TransformOptions() : flags{0, 0, 0, 1, 0, 1, 0, 0} {}
  // {0, 0, keepMasks, 1, 0, 1, 0, 0}.
  explicit TransformOptions(bool keepMasks)
      : flags{0, 0, static_cast<uint8_t>(keepMasks ? 1 : 0), 1, 0, 1, 0, 0} {}
  // Bytes 0 to 6 in argument order; byte 7 clear.
  TransformOptions(bool keepGeometry, bool keepPaint, bool keepMasks, bool creatorFlag,
                   bool movePaints, bool groupCreators, bool exactLinear)
      : flags{Byte(keepGeometry), Byte(keepPaint),     Byte(keepMasks),   Byte(creatorFlag),
              Byte(movePaints),   Byte(groupCreators), Byte(exactLinear), 0} {}

  bool KeepGeometry() const { return flags[0] != 0; }
  bool KeepPaint() const { return flags[1] != 0; }
  bool KeepSoftMasks() const { return flags[2] != 0; }
  bool CreatorFlag() const { return flags[3] != 0; }
  bool MovePaints() const { return flags[4] != 0; }
  bool GroupCreators() const { return flags[5] != 0; }
  bool ExactLinearVignettes() const { return flags[6] != 0; }
  bool FlipPictures() const { return flags[7] != 0; }
  uint8_t flags[8];

 private:
  static uint8_t Byte(bool value) { return value ? 1 : 0; }
};
