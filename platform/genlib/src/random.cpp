#include <genlib/random.h>

namespace QorGen {

int32_t noiseed = kDefaultNoiseSeed;

namespace {

// SplitMix64: a 64-bit counter run through a fixed mixing function. Small,
// fast, of good statistical quality for noise, and defined by integer
// arithmetic alone, so every platform gives the same numbers.
struct Generator {
  uint64_t state = 0;

  void Seed(int32_t seed) { state = static_cast<uint64_t>(static_cast<uint32_t>(seed)); }

  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

Generator& TheGenerator() {
  static Generator generator = [] {
    Generator g;
    g.Seed(kDefaultNoiseSeed);
    return g;
  }();
  return generator;
}

}  // namespace

void ranini(int32_t seed) { TheGenerator().Seed(seed); }

int ranint(int n) {
  Generator& generator = TheGenerator();
  if (n <= 1) {
    generator.Next();
    return 0;
  }
  // Lemire's multiply-and-shift with rejection: the top 32 bits of a 32 x 32
  // bit product are uniform in 0..n-1 once the few low products that would
  // favour some results are drawn again.
  const uint32_t range = static_cast<uint32_t>(n);
  const uint32_t threshold = static_cast<uint32_t>(-range) % range;
  for (;;) {
    const uint64_t product = (generator.Next() >> 32) * static_cast<uint64_t>(range);
    if (static_cast<uint32_t>(product) >= threshold) return static_cast<int>(product >> 32);
  }
}

}  // namespace QorGen
