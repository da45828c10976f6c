/*
 * Keeps the picture display resolution and calls changed() when the stored value really changes.
 * While artque is 2, GetValue answers 96 whatever is stored; SetValue still stores.
 */
#include <kernel/edit/picture_display_resolution.h>

#include <kernel/job/run_mode.h>

namespace {
constexpr int kFastDisplayResolution = 96;
constexpr int kDefaultDisplayResolution = 300;
}  // namespace

PictureDisplayResolution gPictureDisplayResolution;

PictureDisplayResolution::PictureDisplayResolution()
    : mValue(artque == 2 ? kFastDisplayResolution : kDefaultDisplayResolution) {}

int PictureDisplayResolution::GetValue() const {
  return artque == 2 ? kFastDisplayResolution : mValue;
}

void PictureDisplayResolution::SetValue(int value) {
  if (value == mValue) return;
  mValue = value;
  changed();
}
