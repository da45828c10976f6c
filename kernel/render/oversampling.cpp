/*
 * Reduces oversampled lines to output pixels by averaging blocks of n by n samples. An accumulate
 * call adds one source line to the sums, and after n lines AverageSamples or NormalizeCoverage
 * scales the totals to bytes. For n of 2 or more the sums must be zero before a block's first
 * line.
 */
#include <kernel/render/oversampling.h>

#include <syslib/numbers.h>

#include <algorithm>
#include <climits>

namespace {

template <class Sum>
void Accumulate(std::vector<Sum>& sums, const uint8_t* source, int w, int c, int n) {
  if (w <= 0 || c <= 0) return;
  if (n < 2) {
    const std::size_t count = std::min(sums.size(), static_cast<std::size_t>(w) * c);
    for (std::size_t i = 0; i < count; ++i) sums[i] = source[i];
    return;
  }
  // Samples that do not fill a whole block are dropped: a width of 10 with n = 3 gives 3 outputs.
  const std::size_t outputs = std::min(sums.size() / static_cast<std::size_t>(c),
                                       static_cast<std::size_t>(w / n));
  const uint8_t* pixel = source;
  for (std::size_t out = 0; out < outputs; ++out) {
    Sum* sum = sums.data() + out * static_cast<std::size_t>(c);
    for (int i = 0; i < n; ++i, pixel += c) {
      for (int channel = 0; channel < c; ++channel) {
        sum[channel] = static_cast<Sum>(sum[channel] + pixel[channel]);
      }
    }
  }
}

int64_t Reciprocal(int n) {
  const int64_t square = std::min<int64_t>(int64_t{n} * n, INT_MAX);
  return QorSys::muldiv(65536, 1, static_cast<int>(square));
}

}  // namespace

void AccumulateSamples(std::vector<int32_t>& sums, const uint8_t* source, int w, int c, int n) {
  Accumulate(sums, source, w, c, n);
}

void AccumulateCoverage(std::vector<uint16_t>& sums, const uint8_t* source, int w, int c, int n) {
  Accumulate(sums, source, w, c, n);
}

// Counts samples of 0 or 1. With n = 2, a sum of 2 gives 127.5, rounded to 128; below 2, 256 - 1
// gives 255 and 256 - 0 wraps to 0.
void NormalizeCoverage(uint8_t* out, const std::vector<uint16_t>& sums, int n) {
  if (n < 2) {
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<uint8_t>(256 - sums[i]);
    return;
  }
  const int64_t f = Reciprocal(n);
  for (std::size_t i = 0; i < sums.size(); ++i) {
    out[i] = static_cast<uint8_t>(std::min<int64_t>((sums[i] * f * 255 + 32768) >> 16, 255));
  }
}

void AverageSamples(uint8_t* out, const std::vector<int32_t>& sums, int n) {
  const int64_t f = Reciprocal(n);
  for (std::size_t i = 0; i < sums.size(); ++i) {
    out[i] = static_cast<uint8_t>((f * sums[i] + 32768) >> 16);
  }
}
