#include "kernel/contone/map_tiff_export.h"
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/display_queue.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/output/tiff_output.h>

#include <appcore/base_color_list.h>
#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <vector>

namespace {

// What one export shares with its line writer; the request's first
// operation datum points here (at the channel count first).
struct MapTiffExportState {
  int channels = 0;
  int width = 0;
  // Per separation slot, the file channel showing its element; -1 none.
  int channelOfSlot[kMapSlotCount];
  // The file channel showing the opacity element; -1 none.
  int opacityChannel = -1;
  std::vector<unsigned char> line;
  // Pixels the line writer filled for the current row: a row is whole when
  // it reaches the width.
  long pixelsWritten = 0;
};

// The export's line writer: the full-resolution rows of one queued tile
// into the line buffer, channel i of pixel x at x * channels + i.
int MapTiffLineWriter(ctdtyp* request) {
  if (!request || !request->block || request->block->reduction != 1) return 0;
  auto* state = static_cast<MapTiffExportState*>(request->user[0]);
  const int n = state->channels;
  ctiter it;
  it.ctiinisvh(request);
  const int first = it.firstColumn;
  const int count = it.ctihcou();
  if (first < 0 || count <= 0 || first + count > state->width) return 0;
  // Which of the tile's rows holds each file channel (the opacity row comes
  // after the separations).
  std::vector<int> source(static_cast<size_t>(n), -1);
  for (int j = 0; j < it.channelCount; ++j) {
    const int slot = it.slots[j];
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const int channel = state->channelOfSlot[slot];
    if (channel >= 0 && channel < n) source[static_cast<size_t>(channel)] = j;
  }
  if (state->opacityChannel >= 0 && state->opacityChannel < n) {
    source[static_cast<size_t>(state->opacityChannel)] = it.channelCount;
  }
  unsigned char* rows[kCtChannels + 1] = {};
  for (; !it.ctivlas(); it.ctivnex()) {
    it.ctisep(rows);
    for (int i = 0; i < n; ++i) {
      const int from = source[static_cast<size_t>(i)];
      const unsigned char* in = from >= 0 ? rows[from] : nullptr;
      // A file of four channels or more is CMYK: its process channels keep
      // the ink values; every other channel is stored as its complement.
      const bool keep = n >= 4 && i < 4;
      unsigned char* out = state->line.data() + static_cast<size_t>(first) * n + i;
      for (int x = 0; x < count; ++x) {
        const unsigned char value = in ? in[x] : 0;
        out[static_cast<size_t>(x) * n] = keep ? value : static_cast<unsigned char>(255 - value);
      }
    }
    state->pixelsWritten += count;
  }
  return 0;
}

void ShowMapTiffMessage(const char* key, int severity) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, 1);
}

}  // namespace

int CTSaveAsTiff(jobstr* job, QorDB::Object* object, int map, int channels,
                 const QorSys::filref& file) {
  int height = 0;
  int width = 0;
  int numerator = 0;
  int denominator = 0;
  mapsiz(job, map, &height, &width);
  mapppi(job, map, &numerator, &denominator);
  if (height <= 0 || width <= 0 || channels <= 0 || numerator == 0 || denominator == 0) {
    ShowMapTiffMessage("NO TIFF GENERATED", 1);
    return 0;
  }
  // A map has at most its slots and the opacity as channels.
  if (channels > kMapSlotCount + 1) return -1;
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return -1;

  MapTiffExportState state;
  state.channels = channels;
  state.width = width;
  std::fill(std::begin(state.channelOfSlot), std::end(state.channelOfSlot), -1);
  // File channel i shows the i-th channel of the map's link order; every
  // slot showing that element feeds it, whichever of them the queue's rows
  // name.
  int slots[kMapSlotCount + 1];
  const int linked = std::min(ctlinkgetinfo(job, map, slots), channels);
  for (int i = 0; i < linked; ++i) {
    if (slots[i] < 0) {
      if (state.opacityChannel < 0) state.opacityChannel = i;
      continue;
    }
    const int element = list->elements[slots[i]];
    for (int slot = 0; slot < kMapSlotCount; ++slot) {
      if (list->elements[slot] == element && state.channelOfSlot[slot] < 0) {
        state.channelOfSlot[slot] = i;
      }
    }
  }
  const long lineBytes = static_cast<long>(width) * channels;
  if (lineBytes > INT_MAX) return -1;
  try {
    state.line.assign(static_cast<size_t>(lineBytes), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }

  QorSys::fil out;
  const int opened = QorSys::filsav(&out, nullptr, file, QorSys::kFileTypeTiff);
  if (opened != 0) return opened;
  int result = 0;
  const TivaneCore::ColorspaceInfo space(channels > 3 ? 5 : 1);
  if (!TivaneLib::tifouthea(&out, 0, width, height, 8, channels, space, numerator, denominator, 0,
                            1, TivaneCore::kTiffCompressionNone, nullptr, object, job)) {
    result = out.GetErrorCode() < 0 ? out.GetErrorCode() : -1;
    ShowMapTiffMessage("CANNOT WRITE TIFF FILE", 3);
  }

  ctdtyp request;
  request.kind = 0;
  request.process = MapTiffLineWriter;
  request.map = map;
  request.user[0] = &state;
  request.user[1] = state.line.data();
  ctdrec(&request, 0, 0, 1, width);
  for (int row = 0; row < height && result >= 0; ++row) {
    request.firstRow = row;
    state.pixelsWritten = 0;
    ctdisrea(job, &request);
    ctqsync(false);
    if (state.pixelsWritten != width) {
      // A tile that could not be read or a cancel: the row is not whole, so
      // the file would not be the map. What this export left queued must not
      // run once its state is gone.
      ctQueueDrop([&state](const ctdtyp& queued) { return queued.user[0] == &state; });
      result = -1;
      break;
    }
    result = QorSys::filwri(&out, state.line.data(), lineBytes);
    if (result < 0) ShowMapTiffMessage("CANNOT WRITE TIFF FILE", 3);
  }
  if (result < 0) {
    // The file being saved is removed; what was at its name stays.
    out.Discard();
    return result;
  }
  // The last rows reach the file only now.
  result = out.Close();
  if (result < 0) ShowMapTiffMessage("CANNOT WRITE TIFF FILE", 3);
  return result;
}
