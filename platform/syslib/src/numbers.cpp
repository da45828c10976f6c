#include <syslib/numbers.h>

#include <climits>
#include <cmath>
#include <cstdint>

namespace QorSys {
namespace {

// A 128-bit integer holds every sum of two int products exactly.
__extension__ typedef __int128 Int128;

int Clamp(int64_t value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int Clamp(Int128 value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

int iround(double value) {
  if (std::isnan(value)) return 0;
  // std::round rounds halves away from zero and is exact for every double,
  // unlike floor(x + 0.5), which turns 0.49999999999999994 into 1.
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(rounded);
}

int muldiv(int a, int b, int c) {
  if (c == 0) return 0;
  // |a * b| <= 2^62 fits 64 bits, and so does the quotient; only the clamp
  // to int remains (INT_MIN * INT_MIN / 1).
  const int64_t product = static_cast<int64_t>(a) * b;
  return Clamp(product / c);
}

int muldiv(int a, int b, int c, int d, int e) {
  if (e == 0) return 0;
  // Each product is at most 2^62 in magnitude; their sum overflows 64 bits
  // only when both are 2^62, which the 128-bit path covers.
  const int64_t first = static_cast<int64_t>(a) * b;
  const int64_t second = static_cast<int64_t>(c) * d;
  int64_t sum = 0;
  if (__builtin_add_overflow(first, second, &sum)) {
    return Clamp((static_cast<Int128>(first) + second) / e);
  }
  return Clamp(sum / e);
}

int mulsqrt(int a, int b) {
  // hypot avoids the overflow of a * a for large values and is exact enough
  // for every pair of ints (the result needs at most 32 significant bits).
  return iround(std::hypot(static_cast<double>(a), static_cast<double>(b)));
}

}  // namespace QorSys
