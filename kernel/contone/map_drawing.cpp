#include "kernel/contone/map_drawing.h"
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/rgb_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>

#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// A preview holds about this many pixels.
constexpr double kMapPreviewPixels = 4096.0;

struct MapDrawing {
  Map::Data* data = nullptr;
  const Map::List* list = nullptr;
};

// The map record and its channel list; both null for an unknown map, the
// list null when it has no resolution.
MapDrawing DrawingOf(const jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return {};
  Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (list->resolutionNumerator <= 0 || list->resolutionDenominator <= 0) return {&data, nullptr};
  return {&data, list};
}

int DrawingValue(const jobstr* job, uint16_t colour, int slot) {
  const uint8_t* values = colsep(job, colour);
  return values && slot >= 0 && slot < kMapSlotCount ? values[slot] : 0;
}

// The placement's coefficients times `factor`, first, third, fourth and
// second, into the environment with the step and offsets.
void InitialiseDrawing(pixenv* env, jobstr* job, int kind, int originRow, int originColumn,
                       const MapPlacement& p, double factor, double step, int offsetRow,
                       int offsetColumn, int value) {
  pixdraini(env, job, kind, nullptr, originRow, originColumn, p.c[0] * factor, p.c[2] * factor,
            p.c[3] * factor, p.c[1] * factor, step, step, offsetRow, offsetColumn, value);
}

void SetDrawingSize(pixenv* env, const Map::List& list, int reduction) {
  env->rowCount = (list.rows + reduction - 1) / reduction;
  env->columnCount = (list.columns + reduction - 1) / reduction;
  env->rows = env->rowCount;
  env->columns = env->columnCount;
}

// While it lives, paints are made in the temporary paint table instead of
// the job's, and the records made meanwhile are dropped at its end: a
// drawing that needs a paint of its own leaves the job's paints as they
// were, on every path out.
class ThrowAwayPaints {
 public:
  ThrowAwayPaints() : mTable(TemporaryPaints()), mSize(mTable.Size()) { mTable.Enable(true); }
  ~ThrowAwayPaints() {
    mTable.DropFrom(mSize);
    mTable.Enable(false);
  }
  ThrowAwayPaints(const ThrowAwayPaints&) = delete;
  ThrowAwayPaints& operator=(const ThrowAwayPaints&) = delete;

 private:
  TempObjectContainer<paityp>& mTable;
  std::size_t mSize;
};

// An object that is not in the job, removed when the drawing ends.
struct RemoveObject {
  void operator()(QorDB::Object* object) const { QorDB::objrem(object); }
};

// The slot's colour value, negative for an inverted channel.
int SlotValue(const jobstr* job, const MapDrawing& d, int slot) {
  const int value = DrawingValue(job, d.data->color, slot);
  return d.list->inversion[slot] != 0 ? -value : value;
}

}  // namespace

void maptifini(jobstr* job, int map, pixenv* env, int slot, int offsetRow, int offsetColumn,
               int resolution, int originRow, int originColumn, const MapPlacement& placement) {
  env->base = 0;
  const MapDrawing d = DrawingOf(job, map);
  if (!d.list || d.list->rows == 0 || slot < 0 || slot >= kMapSlotCount) return;
  maprgbupd(job, map);
  const int reduction = mapisint(job, map) ? 1 : std::max<int>(d.data->screenReduction, 1);
  const double perInch = resolution > 0 ? resolution : -resolution * 2.54;
  if (perInch <= 0) return;
  const double step =
      d.list->resolutionNumerator / (perInch * d.list->resolutionDenominator * reduction);
  InitialiseDrawing(env, job, 1, originRow, originColumn, placement, 1.0, step, offsetRow,
                    offsetColumn, SlotValue(job, d, slot));
  env->minimum = DrawingValue(job, d.data->mixColor, slot);
  const double toPixels = static_cast<double>(d.list->resolutionNumerator) / QorDB::getppi() /
                          d.list->resolutionDenominator / reduction;
  env->rowOrigin = std::round(env->rowOrigin * toPixels);
  env->columnOrigin = std::round(env->columnOrigin * toPixels);
  SetDrawingSize(env, *d.list, reduction);
  env->remap = 1;
  env->base = std::max(d.list->elements[slot], 0);
  if (d.list->opacityElement >= 0) {
    env->maskElement = d.list->opacityElement;
    const int opacity = DrawingValue(job, d.data->alphaColor, slot);
    env->maskPercentage = opacity <= 100 ? (d.list->opacityInversion ? -opacity : opacity) : 0;
  }
}

void mappixsep(jobstr* job, int map, pixenv* env, int slot, int originRow, int originColumn,
               const MapPlacement& placement, double step, int offsetRow, int offsetColumn) {
  env->base = 0;
  const MapDrawing d = DrawingOf(job, map);
  if (!d.list || slot < 0 || slot >= kMapSlotCount) return;
  maprgbupd(job, map);
  const int reduction = mapisint(job, map) ? 1 : std::max<int>(d.data->screenReduction, 1);
  const double factor = static_cast<double>(QorDB::getppi()) * reduction /
                        d.list->resolutionNumerator * d.list->resolutionDenominator;
  InitialiseDrawing(env, job, 1, originRow, originColumn, placement, factor, step, offsetRow,
                    offsetColumn, SlotValue(job, d, slot));
  env->base = std::max(d.list->elements[slot], 0);
  env->maskElement = std::max(d.list->opacityElement, 0);
  const int opacity = DrawingValue(job, d.data->alphaColor, slot);
  env->maskPercentage = d.list->opacityInversion ? -opacity : opacity;
  env->minimum = DrawingValue(job, d.data->mixColor, slot);
  env->number = map;
  SetDrawingSize(env, *d.list, reduction);
}

void mappixini(jobstr* job, int map, pixenv* env, int originRow, int originColumn,
               const MapPlacement& placement, double step, int offsetRow, int offsetColumn) {
  env->base = 0;
  const MapDrawing d = DrawingOf(job, map);
  if (!d.list) return;
  maprgbupd(job, map);
  const int reduction = std::max<int>(d.data->screenReduction, 1);
  const double factor = static_cast<double>(QorDB::getppi()) * reduction /
                        d.list->resolutionNumerator * d.list->resolutionDenominator;
  InitialiseDrawing(env, job, 2, originRow, originColumn, placement, factor, step, offsetRow,
                    offsetColumn, 100);
  maptilupdlowres(job, map, true);
  env->base = d.data->screenElement;
  env->number = map;
  SetDrawingSize(env, *d.list, reduction);
}

// ---- Previews -------------------------------------------------------------------------

QorSys::drapix* mappreren(jobstr* job, int map, QorSys::drapix* existing) {
  const MapDrawing d = DrawingOf(job, map);
  if (!d.list || d.list->rows <= 0 || d.list->columns <= 0) {
    return existing ? existing : d.data ? d.data->preview : nullptr;
  }
  const double rows = d.list->rows;
  const double columns = d.list->columns;
  QorSys::drapix* preview = existing;
  double scale = 0;
  if (!preview) {
    scale = std::sqrt(rows * columns / kMapPreviewPixels);
    const int lines = std::max(1, static_cast<int>(std::lround(rows / scale)));
    const int perLine = std::max(1, static_cast<int>(std::lround(columns / scale)));
    preview = QorSys::drapixall(lines, perLine);
    if (!preview) return nullptr;
  } else {
    if (preview->GetHeight() < 1 || preview->GetWidth() < 1 || preview->GetBytesPerPixel() != 4) {
      return existing;
    }
    scale = std::max(rows / preview->GetHeight(), columns / preview->GetWidth());
  }
  const int lines = preview->GetHeight();
  const int perLine = preview->GetWidth();
  const int rendered = std::clamp(static_cast<int>(std::lround(rows / scale)), 0, lines);
  const int renderedColumns =
      std::clamp(static_cast<int>(std::lround(columns / scale)), 0, perLine);
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(preview, &base, &stride);
  if (!base) return preview;
  const size_t lineBytes = static_cast<size_t>(stride) * 4;
  // The lines around the rendered ones stay white.
  std::memset(base, 0xFF, lineBytes * static_cast<size_t>(lines));
  // The map is drawn by the render engine: a box of the map's size in job
  // units painted with the map at its natural size, through the RGB
  // converter, whose lines have the preview's layout (a transparency byte,
  // then red, green and blue). The box and its paint are throw-away: the
  // box is never in the job and the paint never in its table, so drawing a
  // preview (which a save does) changes nothing of the job.
  const int64_t numerator = d.list->resolutionNumerator;
  const int64_t denominator = d.list->resolutionDenominator;
  if (rendered <= 0 || renderedColumns <= 0) return preview;
  const auto units = [&](double size) {
    return static_cast<int>(std::clamp<double>(
        std::llround(QorDB::getppi() * size * static_cast<double>(denominator) / numerator), 1,
        INT_MAX));
  };
  const std::unique_ptr<QorDB::Path, RemoveObject> box(
      patbox(job, QorSys::tn_rectangle<int>{0, 0, units(rows), units(columns)}));
  if (!box) return preview;
  const ThrowAwayPaints paints;
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  box->setPaint(painewmap(job, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                          kNoSoftMask, kPaintNoScreen));
  // The engine's objects (and the tiles they lock) are released before the
  // paint they draw goes.
  SC::SP<SC::ConverterStream> stream = SC::RgbConverterFactory(
      SC::EnvironmentFactory(job, box->getBoundingBox(), renderedColumns, rendered),
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true),
      {0, 0, rendered, renderedColumns}, box.get(), SC::OptionsPreviewFactory(),
      SC::CacheObjectFactory(*job));
  const int before = (lines - rendered) / 2;
  const size_t copied = std::min<size_t>(lineBytes, static_cast<size_t>(renderedColumns) * 4);
  for (int k = 0; k < rendered; ++k) {
    const uint8_t* line = stream->GetLine();
    if (!line) break;
    std::memcpy(base + static_cast<size_t>(before + k) * lineBytes, line, copied);
  }
  return preview;
}

QorSys::drapix* mappre(jobstr* job, int map) {
  const MapDrawing d = DrawingOf(job, map);
  if (!d.data) return nullptr;
  if (!d.data->preview) {
    maprgbupd(job, map);
    d.data->preview = mappreren(job, map, nullptr);
  }
  return d.data->preview;
}

void mapPreviewSet(jobstr* job, QorSys::drapix* preview, int map) {
  mapstr* store = mapGetStore(job);
  if (!mapStoreHasMap(store, map)) {
    QorSys::drapixdea(preview);
    return;
  }
  Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (data.preview == preview) return;
  QorSys::drapixdea(data.preview);
  data.preview = preview;
}
