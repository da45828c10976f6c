// The resolution at which placed pictures are shown: previews of raster
// pictures are reduced until they are no finer than it.
#pragma once

#include <kernel/kernel_export.h>

#include <boost/signals2/signal.hpp>

class KERNEL_API PictureDisplayResolution {
 public:
  PictureDisplayResolution();
  PictureDisplayResolution(const PictureDisplayResolution&) = delete;
  PictureDisplayResolution& operator=(const PictureDisplayResolution&) = delete;

  // 96 in the fast display mode (`artque` 2), else the stored value.
  int GetValue() const;
  // Stores a new value and tells the listeners; the same value does nothing.
  void SetValue(int value);

  boost::signals2::signal<void()> changed;

 private:
  int mValue;
};

KERNEL_API extern PictureDisplayResolution gPictureDisplayResolution;
