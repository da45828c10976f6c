// Down-sampling of oversampled lines: n x n source pixels become one.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <vector>

// Adds each group of n consecutive source pixels of c bytes into the c sums
// of the next output pixel (w source pixels, w / n output pixels); with n
// below 2 the w x c bytes are stored as sums instead. `sums` must hold
// (w / n) x c entries (w x c when n is below 2).
KERNEL_API void AccumulateSamples(std::vector<int32_t>& sums, const uint8_t* source, int w, int c,
                                  int n);
// Every sum s becomes (f x s + 32768) >> 16 with f = 65536 / (n x n), one
// byte each, into `out` (sums.size() bytes).
KERNEL_API void AverageSamples(uint8_t* out, const std::vector<int32_t>& sums, int n);
