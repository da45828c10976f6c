// The process-wide pseudo-random sequence that noise in gradations and
// renderings draws from. It is deterministic: the same seed gives the same
// sequence on every platform, so renderings with noise can be reproduced and
// tested. Not thread-safe: used from the one thread that calls the library.
#pragma once

#include <genlib/genlib_export.h>

#include <cstdint>

namespace QorGen {

// The seed the noise generators start from: callers seed with
// ranini(noiseed). A host (or a test) may set it to reproduce or vary the
// noise; it starts at kDefaultNoiseSeed.
inline constexpr int32_t kDefaultNoiseSeed = 0x5EED;
GENLIB_API extern int32_t noiseed;

// Restarts the sequence from `seed`. Before the first call the sequence runs
// as if ranini(kDefaultNoiseSeed) had been called.
GENLIB_API void ranini(int32_t seed);

// The next number of the sequence as an integer 0..n-1, each equally likely.
// n of 1 or less gives 0 (and still advances the sequence).
GENLIB_API int ranint(int n);

}  // namespace QorGen
