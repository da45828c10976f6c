/*
 * Pins down integer helpers by tables: rounding a double to int, scaling by a quotient of one
 * product or of a sum of two, and the length of a vector. Results beyond int are clamped to
 * INT_MIN or INT_MAX, and intermediate products must not wrap at 32 bits. A zero divisor and a NaN
 * give 0. Each table row carries its expected value, and a PrintTo overload makes the row readable
 * in test output.
 */
#include <syslib/numbers.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>

namespace QorSys {
namespace {

struct RoundCase {
  double value;
  int expected;
};

// Seventeen significant digits tell doubles apart; with fewer, 0.49999999999999994 would be
// printed as 0.5.
void PrintTo(const RoundCase& c, std::ostream* os) { *os << std::setprecision(17) << c.value; }

class Iround : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Iround, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(iround(GetParam().value), GetParam().expected) << GetParam().value;
}

// 2147483646.5 still rounds up to exactly INT_MAX. Larger values and the infinities are clamped,
// as converting them to int directly would be undefined.
INSTANTIATE_TEST_SUITE_P(
    Table, Iround,
    ::testing::Values(RoundCase{0.0, 0}, RoundCase{2.5, 3}, RoundCase{-2.5, -3},
                      RoundCase{2.4999, 2}, RoundCase{-2.4999, -2}, RoundCase{0.5, 1},
                      RoundCase{-0.5, -1}, RoundCase{1.5, 2}, RoundCase{-1.5, -2},
                      // The largest double below 0.5: floor(x + 0.5) would give 1.
                      RoundCase{0.49999999999999994, 0}, RoundCase{1234567.5, 1234568},
                      RoundCase{-1234567.5, -1234568}, RoundCase{2147483646.5, INT_MAX},
                      RoundCase{2147483647.4, INT_MAX}, RoundCase{-2147483648.4, INT_MIN},
                      RoundCase{1e10, INT_MAX}, RoundCase{-1e10, INT_MIN},
                      RoundCase{std::numeric_limits<double>::infinity(), INT_MAX},
                      RoundCase{-std::numeric_limits<double>::infinity(), INT_MIN},
                      RoundCase{std::numeric_limits<double>::quiet_NaN(), 0}));

struct MulDivCase {
  int a, b, c;
  int expected;
};

void PrintTo(const MulDivCase& m, std::ostream* os) {
  *os << m.a << " x " << m.b << " over " << m.c;
}

class MulDiv : public ::testing::TestWithParam<MulDivCase> {};

TEST_P(MulDiv, ScalesExactly) {
  const MulDivCase& m = GetParam();
  EXPECT_EQ(muldiv(m.a, m.b, m.c), m.expected) << m.a << " * " << m.b << " / " << m.c;
}

// The quotient is cut, not rounded: 72 x 4000 / 5000 is 57.6 and gives 57. INT_MIN over -1 is
// 2147483648, one more than int holds, so it becomes INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Table, MulDiv,
    ::testing::Values(MulDivCase{6, 7, 3, 14},
                      // The 32-bit product would overflow.
                      MulDivCase{100000, 100000, 100000, 100000},
                      MulDivCase{2000000000, 2000000000, 2000000000, 2000000000},
                      MulDivCase{72, 4000, 5000, 57}, MulDivCase{65536, 1, 9, 7281},
                      // Truncation toward zero, both signs.
                      MulDivCase{7, 1, 2, 3}, MulDivCase{-7, 1, 2, -3}, MulDivCase{7, -1, 2, -3},
                      MulDivCase{-7, -1, -2, -3},
                      // Division by zero gives 0.
                      MulDivCase{5, 5, 0, 0}, MulDivCase{INT_MIN, INT_MIN, 0, 0},
                      // Quotients outside int are clamped.
                      MulDivCase{INT_MAX, INT_MAX, 1, INT_MAX},
                      MulDivCase{INT_MIN, INT_MAX, 1, INT_MIN}, MulDivCase{INT_MIN, 1, -1, INT_MAX},
                      MulDivCase{INT_MIN, INT_MIN, INT_MIN, INT_MIN}));

struct MulDiv5Case {
  int a, b, c, d, e;
  int expected;
};

void PrintTo(const MulDiv5Case& m, std::ostream* os) {
  *os << m.a << " x " << m.b << " plus " << m.c << " x " << m.d << " over " << m.e;
}

class MulDiv5 : public ::testing::TestWithParam<MulDiv5Case> {};

TEST_P(MulDiv5, DividesASumOfProducts) {
  const MulDiv5Case& m = GetParam();
  // The five-argument form computes (a x b + c x d) / e, with one truncation at the end and none
  // per product.
  EXPECT_EQ(muldiv(m.a, m.b, m.c, m.d, m.e), m.expected);
}

// The geometry row is 5000 x 20000 - 2500 x 4000 = 90000000, over 10000 gives 9000. With INT_MIN
// throughout, the sum is 2 to the 63rd and the quotient -2 to the 32nd, clamped to INT_MIN. In the
// row expecting -1 the two huge products cancel down to -INT_MAX, so the sum has to be exact.
INSTANTIATE_TEST_SUITE_P(
    Table, MulDiv5,
    ::testing::Values(MulDiv5Case{2, 3, 4, 5, 2, 13}, MulDiv5Case{-3, 1, 0, 0, 2, -1},
                      // A point mapped through a geometry of unit 10000.
                      MulDiv5Case{5000, 20000, 2500, -4000, 10000, 9000},
                      MulDiv5Case{1, 1, 1, 1, 0, 0},
                      // Both products overflow 32 bits; their sum would overflow 63.
                      MulDiv5Case{INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
                      MulDiv5Case{INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                      MulDiv5Case{INT_MAX, INT_MAX, INT_MIN, INT_MAX, INT_MAX, -1},
                      MulDiv5Case{100000, 100000, -100000, 100000, 7, 0}));

// The length is the square root of a x a + b x b, so signs do not matter.
TEST(MulSqrt, GivesTheRoundedLength) {
  EXPECT_EQ(mulsqrt(3, 4), 5);
  EXPECT_EQ(mulsqrt(-3, 4), 5);
  EXPECT_EQ(mulsqrt(0, 0), 0);
  EXPECT_EQ(mulsqrt(1, 1), 1);     // 1.414
  EXPECT_EQ(mulsqrt(10, 10), 14);  // 14.142
  // Each square is 10000000000, already beyond 32 bits.
  EXPECT_EQ(mulsqrt(100000, 100000), 141421);
  // The true length is about 3037000500, which int cannot hold.
  EXPECT_EQ(mulsqrt(INT_MIN, INT_MIN), INT_MAX);
}

}  // namespace
}  // namespace QorSys
