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
// AccumulateSamples on coverage flags (0 or 1 per byte): sums of up to
// 65535 flags each, so that any n below 256 stays exact. With n below 2 the
// w x c bytes are copied.
KERNEL_API void AccumulateCoverage(std::vector<uint16_t>& sums, const uint8_t* source, int w,
                                   int c, int n);
// Coverage sums to bytes into `out` (sums.size() bytes): with n below 2 every
// sum s becomes (256 - s) & 255, so a flag 1 gives 255 and 0 stays 0;
// otherwise s becomes (s x f x 255 + 32768) >> 16 with f = 65536 / (n x n).
KERNEL_API void NormalizeCoverage(uint8_t* out, const std::vector<uint16_t>& sums, int n);
