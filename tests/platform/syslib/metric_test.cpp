// Measured values: lengths convert through the inch (25.4 mm), pixels at the
// resolution given; values of different dimensions or of no unit refuse.

#include <syslib/metric.h>

#include <gtest/gtest.h>

namespace {

using QorSys::Metric;

TEST(Metric, LengthsConvertThroughTheInch) {
  const Metric::Unit& px = Metric::GetPixelUnit();
  const Metric::Unit& mm = Metric::GetMillimeterUnit();
  const Metric::Unit& in = Metric::GetInchUnit();
  // The units are held by pointer because a reference member would have to be bound to the shared
  // unit objects in each row; resolution is in pixels per inch.
  struct Case {
    double value;
    const Metric::Unit* from;
    const Metric::Unit* to;
    double resolution;
    double want;
  };
  // Lengths pass through inches: 600 px at 300 per inch are 2 in, which are 50.8 mm. A resolution
  // of 0 or below counts as 72, so 1.5 in give 108 px and 144 px give 2 in.
  const Case cases[] = {
      {25.4, &mm, &in, 72, 1.0},  {2.0, &in, &mm, 72, 50.8},    {300, &px, &in, 300, 1.0},
      {600, &px, &mm, 300, 50.8}, {25.4, &mm, &px, 1200, 1200}, {1.5, &in, &px, 0, 108},
      {144, &px, &in, -5, 2.0},   {7.0, &mm, &mm, 10, 7.0},     {7.0, &px, &px, 10, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.from->name << " in " << c.to->name
                                    << " at " << c.resolution);
    Metric result;
    ASSERT_TRUE(Metric(c.value, *c.from).ConvertTo(*c.to, result, c.resolution));
    EXPECT_TRUE(result.Is(*c.to));
    // The tolerance absorbs floating point rounding in the division and multiplication by 25.4.
    EXPECT_NEAR(result.GetValue(), c.want, 1e-9);
  }
}

TEST(Metric, DifferentDimensionsAndNoUnitRefuse) {
  // Starting from 3 inches makes a write by a refused conversion visible at the end.
  Metric result(3.0, Metric::GetInchUnit());
  EXPECT_FALSE(
      Metric(300, Metric::GetPixelsPerInchUnit()).ConvertTo(Metric::GetPixelUnit(), result, 300));
  EXPECT_FALSE(
      Metric(1.0, Metric::GetMillimeterUnit()).ConvertTo(Metric::GetPixelsPerInchUnit(), result));
  // A default-constructed Metric has no unit and cannot be converted.
  EXPECT_FALSE(Metric().ConvertTo(Metric::GetInchUnit(), result));
  EXPECT_EQ(Metric().GetUnit(), nullptr);
  // The result is left as it was.
  EXPECT_TRUE(result.Is(Metric::GetInchUnit()));
  EXPECT_EQ(result.GetValue(), 3.0);

  Metric ppi;
  // Equal units convert even where the dimension is not a length.
  ASSERT_TRUE(
      Metric(2400, Metric::GetPixelsPerInchUnit()).ConvertTo(Metric::GetPixelsPerInchUnit(), ppi));
  EXPECT_EQ(ppi.GetValue(), 2400);
}

}  // namespace
