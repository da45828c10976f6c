// Gradation shading: the single values of vignette and gradation paints,
// the band plans that split them into nested band objects, and the band
// counts that follow the output resolution.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;
struct paityp;

// The 8-bit value of a vignette or gradation paint in one separation at the
// position its `use` field holds (0 .. 10000 along the paint); 255 for other
// kinds and for separations outside 0..63.
KERNEL_API int degcolsep(const jobstr* job, const paityp* paint, int separation);
// Moves a paint's `use` field to step `step` of `total`, stepping back one
// when it is already there (enter and leave); nothing when `total` is 0.
KERNEL_API void degupdpai(paityp* paint, int step, int total);

// Point sampling of a multistep gradation paint in one separation
// (`paigetsvh*` open it for their gradation kind): the state lives in the
// sampler's gradation field.
struct paisvhtyp;
struct GradationSampler;
KERNEL_API bool deggetsvhini(jobstr* job, paisvhtyp* sampler, uint16_t paint, int separation,
                             int noisePercent);
KERNEL_API int deggetsvh(const jobstr* job, paisvhtyp* sampler, int separation, int position);
KERNEL_API void deggetsvhexi(paisvhtyp* sampler);
