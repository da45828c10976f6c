#include "kernel/render/gradation_noise_p.h"

#include <genlib/random.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(GradationNoiseTest, NoiseStaysWithinItsAmplitudeAndTheScale) {
  QorGen::ranini(QorGen::kDefaultNoiseSeed);
  const SC::GradationNoise noise{(205 + 1) / 2, 0, 0};
  bool varied = false;
  for (int v = 0; v <= 4095; v += 7) {
    for (int i = 0; i < 20; ++i) {
      const int byte = noise.Byte(v);
      // The byte of a value within +-103 of v, inside 0..4095.
      EXPECT_GE(byte, std::max(0, v - 103) >> 4) << v;
      EXPECT_LE(byte, std::min(4095, v + 103) >> 4) << v;
      varied = varied || byte != (v >> 4);
    }
  }
  EXPECT_TRUE(varied);
  // The ends of the scale get no noise at all.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(noise.Byte(0), 0);
    EXPECT_EQ(noise.Byte(4095), 255);
  }
}

TEST(GradationNoiseTest, TheNoNoiseIntervalRoundsAndDrawsNothing) {
  const SC::GradationNoise noise{103, 1000, 2000};
  QorGen::ranini(7);
  const int first = QorGen::ranint(8191);
  QorGen::ranini(7);
  for (int v : {1000, 1007, 1008, 1999}) EXPECT_EQ(noise.Byte(v), (v + 8) >> 4) << v;
  EXPECT_EQ(QorGen::ranint(8191), first);  // the sequence was not advanced
}

}  // namespace
