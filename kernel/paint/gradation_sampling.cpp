/*
 * Samples a gradation's value for one separation at grid points, without rendering it.
 * deggetsvhini builds the bands in a spatial tree and starts a filler over them; deggetsvh then
 * moves the filler to the wanted row and walks its runs to find the band at a position.
 * deggetsvhexi must end the work, as the sampler owns the whole state. The filler reads its query
 * through globals such as fildegqp, so the set-up changes state outside the sampler.
 */
#include <kernel/paint/gradation_bands.h>

#include <kernel/edit/fill_segments.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/paint_table.h>

#include <appcore/filler.h>

#include <genlib/random.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/spatial_query.h>

#include <syslib/numbers.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr int kSamplingBandLimit = 400;
// Grid point (a, b) lies at filler position (5000005 + 10·a, 5000005 + 10·b).
constexpr int kGridOrigin = 5000005;
constexpr int kGridScale = 10;

}  // namespace

struct GradationSampler {
  QorDB::SpatialTree* tree = nullptr;
  BandTable table;
  int noise = 0;
  QorDB::queryspa query;
  envstr* filler = nullptr;
  int row = -1;
  ~GradationSampler() {
    // The filler goes first, then the query, then the tree, since each works on the next.
    Filler::StopFiller(filler);
    query.queend();
    // Another sampler may have set the global since; only the pointer to this query is cleared.
    if (fildegqp == &query) fildegqp = nullptr;
    if (tree) QorDB::spadel(tree);
  }
};

bool deggetsvhini(jobstr* job, paisvhtyp* sampler, uint16_t paint, int separation,
                  int noisePercent) {
  if (!sampler || separation < 0 || separation >= 64) return false;
  const degtyp* g = paidegpoi(job, paipoi(job, paint));
  if (!g || g->cnt <= 0) return false;
  auto state = std::unique_ptr<GradationSampler>(new (std::nothrow) GradationSampler);
  if (!state) return false;
  state->table.separation = separation;
  if (noisePercent > 0) {
    QorGen::ranini(QorGen::noiseed);
    // Percent to the 0..255 scale: 20 gives 51.
    state->noise = QorSys::muldiv(noisePercent, 255, 100);
  }
  state->tree = QorDB::spanew();
  GradationBuildBands(state->table, job, state->tree, paint, separation, kSamplingBandLimit);
  state->query.quebeg(state->tree, QorDB::kPropPath);
  fildegqp = state->query.current() ? &state->query : nullptr;
  filpatqp = nullptr;
  filtexqp = nullptr;
  filtop = -10000001;
  fillef = -10000001;
  filbot = 10000001;
  filrig = 10000001;
  state->filler = Filler::StartFiller([job](envstr& env, filsegtyp& segment) {
    int kind = 0;
    return FillGetSegmentClipped(job, -1, env, segment, kind);
  });
  sampler->filler = state->filler;
  // Ownership passes to the sampler here; on the earlier failure returns its fields are untouched.
  sampler->gradation = state.release();
  return true;
}

int deggetsvh(const jobstr* job, paisvhtyp* sampler, int separation, int position) {
  if (!sampler || !sampler->gradation) return 0;
  GradationSampler& s = *sampler->gradation;
  const int row = static_cast<int>(sampler->uc);
  // The filler moves only when the row changes, so asking for positions row by row is cheapest.
  if (row != s.row) {
    Filler::NextLine(s.filler, kGridOrigin + kGridScale * row);
    s.row = row;
  }
  const int64_t at = int64_t{kGridOrigin} + int64_t{kGridScale} * position;
  int band = 0;
  for (const filacttyp* run = s.filler ? s.filler->runs : nullptr; run && run->start <= at;
       run = run->next) {
    // A run naming the current band closes it and falls back to the one below: runs 1, 2, 2 lead
    // to bands 1, 2, 1.
    band = run->band == band ? band - 1 : run->band;
  }
  const double v = GradationBandValue(s.table, job, separation, band, false) * 255.0 / 12800.0;
  // The noise is capped by the distance to either end of the range: at v = 10 and noise 51 the
  // amplitude is 10, not 25.5.
  const double amplitude = std::min({s.noise * 0.5, v, 255.0 - v});
  if (amplitude <= 0.0) return std::clamp(QorSys::iround(v), 0, 255);
  return std::clamp(QorSys::iround((QorGen::ranint(2001) - 1000) * amplitude * 0.001 + v), 0, 255);
}

void deggetsvhexi(paisvhtyp* sampler) {
  if (!sampler) return;
  delete sampler->gradation;
  sampler->gradation = nullptr;
  sampler->filler = nullptr;
}
