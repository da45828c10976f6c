#include "kernel/render/gradation_noise_p.h"

#include <genlib/random.h>

#include <algorithm>

namespace SC {

uint8_t GradationNoise::Byte(int v) const {
  if (noNoiseStart <= v && v < noNoiseEnd) return static_cast<uint8_t>((v + 8) >> 4);
  // Near the ends of the scale the noise shrinks so that it cannot leave it.
  const int m = v < amplitude ? v : std::min(amplitude, 4095 - v);
  const int r = QorGen::ranint(8191);
  const int n = (r - 4095) * m / 4095;
  return static_cast<uint8_t>((v + n) >> 4);
}

}  // namespace SC
