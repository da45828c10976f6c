#include <kernel/paint/gradation_bands.h>

#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>

#include <new>

struct GradationSampler {
  int value = 0;
};

// Pending: sampling through the band tree of the gradation and the
// application core's scan-line filler comes with the band builds of general
// shapes; until then a gradation samples as its first step everywhere.
bool deggetsvhini(jobstr* job, paisvhtyp* sampler, uint16_t paint, int separation,
                  int /*noisePercent*/) {
  if (!sampler || separation < 0 || separation >= 64) return false;
  const degtyp* g = paidegpoi(job, paipoi(job, paint));
  if (!g || g->cnt <= 0) return false;
  auto* state = new (std::nothrow) GradationSampler;
  if (!state) return false;
  state->value = SampleScale(colsep(job, g->col[0])[separation]);
  sampler->gradation = state;
  return true;
}

int deggetsvh(const jobstr* /*job*/, paisvhtyp* sampler, int /*separation*/, int /*position*/) {
  return sampler && sampler->gradation ? sampler->gradation->value : 0;
}

void deggetsvhexi(paisvhtyp* sampler) {
  if (!sampler) return;
  delete sampler->gradation;
  sampler->gradation = nullptr;
}
