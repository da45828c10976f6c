// Render option sets: named integer switches plus an optional block of
// screen-check parameters. Made by the preview, rip and copy factories.
#pragma once

#include <kernel/render/ref_counted.h>

#include <cstdint>

namespace SC {

// The parameters of the screen checks of the RGB preview.
struct ScreenCheckParameters {
  bool checkAngles = false;
  bool checkRepeatedAngles = false;
  bool checkRulings = false;
  bool checkDotShapes = false;
  uint8_t lowestTint = 0;
  uint8_t highestTint = 0;
  double darknessThreshold = 0.0;  // percent
};

class KERNEL_API Options : public ComStyleRefCounted {
 public:
  // Inserts the key if missing and stores the value.
  virtual void Set(const char* key, int value) = 0;
  // The stored value; a missing key throws std::logic_error.
  virtual int Get(const char* key) const = 0;
  // The screen-check block, or null when there is none.
  virtual const ScreenCheckParameters* GetScreenCheck() const = 0;
  virtual void SetScreenCheck(bool present, ScreenCheckParameters parameters) = 0;
  virtual bool operator==(const Options& other) const = 0;
  virtual bool operator!=(const Options& other) const = 0;
};

KERNEL_API SP<Options> OptionsPreviewFactory();
KERNEL_API SP<Options> OptionsRipFactory();
KERNEL_API SP<Options> OptionsCopyFactory(const Options& source);

using OptionsPreviewFactoryFunction = SP<Options> (*)();
using OptionsRipFactoryFunction = SP<Options> (*)();
using OptionsCopyFactoryFunction = SP<Options> (*)(const Options&);

}  // namespace SC

extern "C" {
KERNEL_API SC::OptionsPreviewFactoryFunction GetOptionsPreviewFactory();
KERNEL_API SC::OptionsRipFactoryFunction GetOptionsRipFactory();
KERNEL_API SC::OptionsCopyFactoryFunction GetOptionsCopyFactory();
}
