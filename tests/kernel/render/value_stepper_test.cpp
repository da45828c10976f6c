/*
 * Checks integer values interpolated along a straight ramp. A stepper is set up with Init, placed
 * with MoveTo and then advanced one position per Step, so each test follows that order before it
 * reads Value. The expected numbers come from small ramps worked out by hand and from random ramps
 * compared with the line computed afresh in double precision.
 */
#include "kernel/render/value_stepper_p.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The exact values are 10, 7.5, 5 and 2.5. On a falling ramp the halves go down to 7 and 2, where
// rounding away from zero would give 8 and 3.
TEST(ValueStepperTest, FallingRampRoundsHalvesDown) {
  SC::ValueStepper stepper;
  stepper.Init(0, 4, 10, 0, 0, 255);
  stepper.MoveTo(0);
  std::vector<int> values{stepper.Value()};
  for (int i = 0; i < 3; ++i) {
    stepper.Step();
    values.push_back(stepper.Value());
  }
  EXPECT_EQ(values, (std::vector<int>{10, 7, 5, 2}));
}

TEST(ValueStepperTest, StepsFollowTheExactRoundingWithoutDrift) {
  std::mt19937 random(35);
  std::uniform_real_distribution<double> position(-500.0, 500.0);
  std::uniform_real_distribution<double> value(-5000.0, 5000.0);
  std::uniform_real_distribution<double> shallow(-0.99, 0.99);
  for (int trial = 0; trial < 300; ++trial) {
    const double first = position(random);
    const double length = trial % 3 == 0 ? 100000.0 : std::fabs(position(random)) + 1.0;
    const double start = value(random);
    double end = trial % 5 == 0 ? start + shallow(random) : value(random);
    if (trial % 7 == 0) end = start + (trial % 2 == 0 ? 100001.0 : -100001.0);  // slope > 1
    SC::ValueStepper stepper;
    // The range is far wider than any value here, at most about 105001, so clamping cannot hide a
    // drift.
    stepper.Init(first, first + length, start, end, -1000000, 1000000);
    const int x0 = static_cast<int>(std::ceil(first));
    stepper.MoveTo(x0);
    const auto exact = [&](int x) {
      const double t = x - first;
      return ((length - t) * start + end * t) / length;
    };
    const double u0 = exact(x0);
    ASSERT_EQ(stepper.Value(), SC::RoundHalfAway(u0)) << trial;
    const double d = end - start;
    const int steps = trial % 3 == 0 ? 100000 : static_cast<int>(length);
    for (int i = 1; i <= steps; ++i) {
      stepper.Step();
      const double u = exact(x0 + i);
      int expected;
      if (d >= 1.0) {
        expected = static_cast<int>(std::floor(u + 0.5));
      } else if (d <= -1.0) {
        // A falling ramp takes the lower integer at a half: 7.5 gives ceil(7.0) = 7.
        expected = static_cast<int>(std::ceil(u - 0.5));
      } else {
        expected = SC::RoundHalfAway(u0);  // the MoveTo value stays
      }
      // Values a rounding error away from a half may go either way.
      const double half = std::fabs(u - std::floor(u) - 0.5);
      if (half < 1e-6) continue;
      ASSERT_EQ(stepper.Value(), expected) << "trial " << trial << " step " << i << " u " << u;
    }
  }
}

TEST(ValueStepperTest, MoveToClampsButStepDoesNot) {
  SC::ValueStepper stepper;
  stepper.Init(0, 10, 0, 100, 0, 50);
  stepper.MoveTo(8);
  EXPECT_EQ(stepper.Value(), 50);  // 80 clamped
  stepper.MoveTo(4);
  EXPECT_EQ(stepper.Value(), 40);
  // Each step adds 100 / 10 = 10, so three steps lead from 40 to 70.
  for (int i = 0; i < 3; ++i) stepper.Step();
  EXPECT_EQ(stepper.Value(), 70);  // stepped past the clamp range
}

TEST(ValueStepperTest, NoLengthIsAConstant) {
  SC::ValueStepper stepper;
  // With equal ends there is no slope to divide out, and the start value 42 is used, not the end
  // value 99.
  stepper.Init(5, 5, 42, 99, 0, 255);
  stepper.MoveTo(5);
  EXPECT_EQ(stepper.Value(), 42);
  stepper.Step();
  EXPECT_EQ(stepper.Value(), 42);
}

}  // namespace
