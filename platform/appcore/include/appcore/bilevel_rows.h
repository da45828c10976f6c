// One-bit rows: grey rows made one bit deep, and one-bit rows read as the
// runs of their black pixels.
#pragma once

#include <appcore/appcore_export.h>

#include <cstdint>
#include <vector>

namespace TivaneCore {

// The value that ends a list of runs.
inline constexpr int32_t kBilevelRunsEnd = 0x7FFFFFFF;

// Packs `count` grey bytes into one bit each, the first pixel in the most
// significant bit of the first byte; the grey bytes are ink amounts (255
// full ink), and a byte of 128 or more gives a set (black) bit. `bits` has
// room for (count + 7) / 8 bytes; the bits past `count` are cleared.
TIVANECORE_API void graytobw(const uint8_t* gray, uint8_t* bits, int count);

// The black runs of a one-bit row of `count` pixels (set bits, the first
// pixel in the most significant bit) as start, end pairs (the end
// exclusive: the first pixel after the run), then kBilevelRunsEnd. `runs`
// is replaced.
TIVANECORE_API void bwtorun(const uint8_t* bits, int count, std::vector<int32_t>& runs);

}  // namespace TivaneCore
