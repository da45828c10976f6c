// Samplers of a paint over a regular grid: one separation at a time, values
// on a 0..255 scale. Grid point (a, b) lies at the job point
// (c + e·a + g·b, d + h·a + f·b); the sampler maps it to the paint's
// parameters u = ua·a + uc + ub·b and v = va·a + vc + vb·b.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;
struct GradationSampler;

inline constexpr int32_t kSamplerValueUnset = -123;

// The sampler state; owned by its caller from `paigetsvhini` to
// `paigetsvhexi`.
struct KERNEL_API paisvhtyp {
  void* filler = nullptr;  // the scan-line filler while a gradation is sampled
  double uc = 0.0, vc = 0.0;
  double ua = 0.0, ub = 0.0;
  double va = 0.0, vb = 0.0;
  GradationSampler* gradation = nullptr;
  int32_t startValue = kSamplerValueUnset;
  int32_t endValue = kSamplerValueUnset;
  const uint8_t* startValues = nullptr;
  const uint8_t* endValues = nullptr;
};

// An 8-bit percent on the 0..255 scale: (p·255 + 50) / 100.
inline constexpr int SampleScale(int percent) { return (percent * 255 + 50) / 100; }

// Opens a sampler; null when it cannot be made (a gradation grid whose
// factors have no inverse, e·f - g·h = 0, gives none).
KERNEL_API paisvhtyp* paigetsvhini(jobstr* job, uint16_t paint, int slot, int flag, double c,
                                   double d, double e, double f, double g, double h);
KERNEL_API void paigetsvhexi(jobstr* job, paisvhtyp* sampler, uint16_t paint);
KERNEL_API int paigetsvhint(const jobstr* job, paisvhtyp* sampler, uint16_t paint, int slot, int a,
                            int b);
KERNEL_API int paigetsvh(const jobstr* job, paisvhtyp* sampler, uint16_t paint, int slot, int a,
                         int b);
KERNEL_API int paigetsvhopa(const jobstr* job, paisvhtyp* sampler, uint16_t paint, int slot, int a,
                            int b);
KERNEL_API bool paigetsvhtrans(const jobstr* job, uint16_t paint, int slot);
KERNEL_API void paigetsvhrgb(const jobstr* job, paisvhtyp* sampler, uint16_t paint, int a, int b,
                             int& red, int& green, int& blue);
