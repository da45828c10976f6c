#include <kernel/render/oversampling.h>

#include <syslib/numbers.h>

#include <algorithm>
#include <climits>

void AccumulateSamples(std::vector<int32_t>& sums, const uint8_t* source, int w, int c, int n) {
  if (w <= 0 || c <= 0) return;
  if (n < 2) {
    const std::size_t count = std::min(sums.size(), static_cast<std::size_t>(w) * c);
    for (std::size_t i = 0; i < count; ++i) sums[i] = source[i];
    return;
  }
  const std::size_t outputs = std::min(sums.size() / static_cast<std::size_t>(c),
                                       static_cast<std::size_t>(w / n));
  const uint8_t* pixel = source;
  for (std::size_t out = 0; out < outputs; ++out) {
    int32_t* sum = sums.data() + out * static_cast<std::size_t>(c);
    for (int i = 0; i < n; ++i, pixel += c) {
      for (int channel = 0; channel < c; ++channel) sum[channel] += pixel[channel];
    }
  }
}

void AverageSamples(uint8_t* out, const std::vector<int32_t>& sums, int n) {
  const int64_t square = std::min<int64_t>(int64_t{n} * n, INT_MAX);
  const int64_t f = QorSys::muldiv(65536, 1, static_cast<int>(square));
  for (std::size_t i = 0; i < sums.size(); ++i) {
    out[i] = static_cast<uint8_t>((f * sums[i] + 32768) >> 16);
  }
}
