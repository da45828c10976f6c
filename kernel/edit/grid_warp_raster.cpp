// Warping pictures: a new picture over the warped object's box whose pixels
// are sampled from the old picture at the positions they come from.

#include "kernel/edit/grid_warp_p.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store_services.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/paint_table.h>

#include <objectdb/units.h>
#include <syslib/progress.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TivaneLib::GridWarping {

namespace {

// A sampler of a paint in job units: grid point (a, b) is the job point
// (v = a, h = b).
class JobSampler {
 public:
  JobSampler(jobstr* job, uint16_t paint)
      : mJob(job),
        mPaint(paint),
        mSampler(paigetsvhini(job, paint, 0, 0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0)) {}
  ~JobSampler() { paigetsvhexi(mJob, mSampler, mPaint); }
  JobSampler(const JobSampler&) = delete;
  JobSampler& operator=(const JobSampler&) = delete;

  bool Valid() const { return mSampler != nullptr; }
  int Value(int slot, int v, int h) const { return paigetsvh(mJob, mSampler, mPaint, slot, v, h); }
  int Opacity(int v, int h) const { return paigetsvhopa(mJob, mSampler, mPaint, -1, v, h); }

 private:
  jobstr* mJob;
  uint16_t mPaint;
  paisvhtyp* mSampler;
};

// The new picture's channels: per channel its element and a row of pixels;
// slot -1 is the opacity.
struct Channel {
  int slot;
  int element;
  std::vector<uint8_t> row;
};

}  // namespace

int WarpImagePaint(jobstr* job, uint16_t source, uint16_t like, GridMapper& inverse,
                   const QorSys::tn_rectangle<int>& box, double ppi, bool oversample) {
  const paityp* from = paipoi(job, source);
  const paityp* style = paipoi(job, like);
  if (!from || !style || from->fla != kPaintMapped) return -1;
  if (!(ppi >= 1.0) || !std::isfinite(ppi)) return -1;
  if (ppi > kMaximumRasterPpi) return kRasterTooLarge;
  if (box.bottom <= box.top || box.right <= box.left) return -1;
  const int resolution = static_cast<int>(std::lround(ppi));
  // Job units a pixel, as the map reads its own positions.
  const double unit = static_cast<double>(QorDB::getppi()) / resolution;
  const double rowsWanted = std::ceil((static_cast<double>(box.bottom) - box.top) / unit);
  const double columnsWanted = std::ceil((static_cast<double>(box.right) - box.left) / unit);
  if (rowsWanted * columnsWanted > kMaximumRasterPixels || rowsWanted > 1e6 ||
      columnsWanted > 1e6) {
    return kRasterTooLarge;
  }
  const int rows = std::max(1, static_cast<int>(rowsWanted));
  const int columns = std::max(1, static_cast<int>(columnsWanted));

  const JobSampler sampler(job, source);
  if (!sampler.Valid()) return -1;
  const int map = mapcreintmap(job, from->ref, rows, columns, resolution, 1);
  const Map::List* made = map >= 0 ? mapStoreListOf(mapGetStore(job), map) : nullptr;
  if (!made) return -1;
  std::vector<Channel> channels;
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (made->elements[slot] >= 0) channels.push_back({slot, made->elements[slot], {}});
  }
  if (made->opacityElement >= 0) channels.push_back({-1, made->opacityElement, {}});
  for (Channel& c : channels) c.row.assign(static_cast<size_t>(columns), 0);

  // The positions sampled for one pixel, relative to its top-left corner.
  const double e = unit / 2;
  const double plain[1][2] = {{0, 0}};
  const double quarter[4][2] = {{0, 0}, {e, 0}, {0, e}, {e, e}};
  const double(*offsets)[2] = oversample ? quarter : plain;
  const int count = oversample ? 4 : 1;
  int fromV[4] = {};
  int fromH[4] = {};
  bool failed = false;
  for (int i = 0; i < rows && !failed; ++i) {
    if (QorSys::Progress::isCanceled()) {
      failed = true;
      break;
    }
    const double v = box.top + i * unit;
    for (int j = 0; j < columns; ++j) {
      const double h = box.left + j * unit;
      bool all = true;
      for (int k = 0; k < count && all; ++k) {
        all = inverse.Map(v + offsets[k][0], h + offsets[k][1], fromV[k], fromH[k]) !=
              MapResult::kFailed;
      }
      if (!all) continue;
      for (Channel& c : channels) {
        int sum = 0;
        for (int k = 0; k < count; ++k) {
          sum += c.slot < 0 ? sampler.Opacity(fromV[k], fromH[k])
                            : sampler.Value(c.slot, fromV[k], fromH[k]);
        }
        c.row[static_cast<size_t>(j)] =
            static_cast<uint8_t>(std::clamp((sum + count / 2) / count, 0, 255));
      }
    }
    for (Channel& c : channels) {
      // The values are stored as sampled: the new channels keep the old
      // ones' inversion.
      if (mapelefilexe(job, c.element, i, columns, c.row.data(), 1, -1) != 0) failed = true;
      std::fill(c.row.begin(), c.row.end(), uint8_t{0});
    }
  }
  if (failed) {
    mapdea(job, map);
    return -1;
  }
  const int geometry[6] = {box.top, box.left, box.top + 10000, box.left, box.top, box.left + 10000};
  return painewmap(job, style->extfla, static_cast<uint16_t>(map), geometry, style->opa,
                   style->blendmode, style->maskref, style->scr);
}

}  // namespace TivaneLib::GridWarping
