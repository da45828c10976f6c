#include <kernel/contone/map_sampling.h>

#include <kernel/contone/map_store.h>
#include <kernel/separation/colors.h>

#include <algorithm>

namespace {

constexpr int kMapNotPainted = 255;

// An 8-bit percent on the 0..255 scale.
int MapScaled(int percent) { return (percent * 255 + 50) / 100; }

}  // namespace

// Pending: the pixels of a map's elements come with element row access; until
// then every element samples as 0 (no ink), so a mapped image samples as its
// mix value, and its opacity as opaque.
int mapsvh(const jobstr* /*job*/, int /*map*/, int /*slot*/, double /*u*/, double /*v*/) {
  return 0;
}

int mapsvhint(const jobstr* job, int map, int slot, double u, double v) {
  if (map < 0 || slot < 0 || slot >= kMapSlotCount) return 0;
  const int colour = colsep(job, static_cast<uint16_t>(mapcol(job, map)))[slot];
  const int mix = colsep(job, static_cast<uint16_t>(mapmix(job, map)))[slot];
  const int weight = colour == kMapNotPainted ? 0 : MapScaled(colour);
  const int sample = mapsvh(job, map, slot, u, v) * weight / 255;
  return std::max(sample, mix == kMapNotPainted ? 0 : MapScaled(mix));
}

int mapsvhopa(const jobstr* /*job*/, int /*map*/, double /*u*/, double /*v*/) { return 255; }
