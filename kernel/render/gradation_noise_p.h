// The noise that gradations get when they are rasterised: values on the
// 12-bit scale 0..4095 are turned into bytes with a random offset, so that
// long ramps of few levels show no bands.
#pragma once

#include <cstdint>

namespace SC {

struct GradationNoise {
  int amplitude = 0;     // ("GradationNoise" + 1) / 2
  int noNoiseStart = 0;  // values in [noNoiseStart, noNoiseEnd) get no noise
  int noNoiseEnd = 0;

  // The byte of the 12-bit value v. Draws one number from QorGen::ranint
  // unless v lies in the no-noise interval.
  uint8_t Byte(int v) const;
};

}  // namespace SC
