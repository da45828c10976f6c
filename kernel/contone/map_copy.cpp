
#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_copy_services.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/tile_cache.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/contone_link.h>
#include <kernel/separation/colors.h>

#include <array>
#include <cstring>

// Copying a map into another job: internal channels tile by tile into the
// destination's contone file (constant tiles as their numbers), external
// channels as the same picture file registered there. The clipboard context
// remembers every channel copied, so a map copied twice shares its copies.

namespace {

// A new tile of the destination's contone file, waiting while memory is
// short; tile number below 1 when none can be had.
tilindtyp CopyDestinationTile(mapstr* store) {
  DetectEndlessLoop guard("maptomap >> endless loop #2");
  for (;;) {
    tilindtyp tile = maptilall(store, 1);
    if (tile.gettilind() != 0) return tile;
    mapmemche();
    if (!guard.loop() && guard.canceled()) return tile;
  }
}

// Copies an internal channel of `source` into a new internal channel of
// `destination`; its number, -1 when none could be made.
int CopyInternalChannel(jobstr* destination, const jobstr* source, int element) {
  mapstr* from = mapGetStore(source);
  mapstr* into = mapGetStore(destination);
  if (!from || !into || element < 0 || static_cast<size_t>(element) >= from->elements.size()) return -1;
  const Map::Element original = from->elements[static_cast<size_t>(element)];
  std::string tail = original.name;
  const size_t dot = tail.find('.');
  if (dot != std::string::npos) tail = tail.substr(dot + 1);
  const int copy = mapcreele(destination, original.rows, original.columns,
                             original.resolutionSign < 0 ? -original.resolutionNumerator
                                                         : original.resolutionNumerator,
                             original.resolutionDenominator, tail, false);
  if (copy < 0) return -1;
  into->elements[static_cast<size_t>(copy)].file = original.file;
  jobstr* readable = const_cast<jobstr*>(source);
  const int tiles = original.current[0].numtil();
  for (int position = 0; position < tiles; ++position) {
    // Tile numbers change with every save of the source: each is looked up
    // when its turn comes.
    const int number = from->elements[static_cast<size_t>(element)].current[0].gettilind(position).gettilind();
    Map::Element& target = into->elements[static_cast<size_t>(copy)];
    if (number == 1 || number == 2) {
      target.current[0].settilind(position, number);
      continue;
    }
    if (number == 0) continue;
    unsigned char* pixels = nullptr;
    // A tile that cannot be read (failed or cancelled) stays all 0.
    if (mapelerealin(readable, &pixels, position, element) != 0 || !pixels) continue;
    const tilindtyp tile = CopyDestinationTile(into);
    if (tile.gettilind() > 2 && into->elements[static_cast<size_t>(copy)].current[0].settilind(position, tile)) {
      if (unsigned char* bytes = MapTileWriteWait(into, tile, "maptomap >> endless loop #1")) {
        std::memcpy(bytes, pixels, kTileBytes);
      }
    }
    mapeleunllin(readable, position, element);
  }
  return copy;
}

// The destination channel of a source channel, copied on first use.
int DestinationChannel(jobstr* destination, const jobstr* source, int element, cliboatyp* context) {
  const int known = context ? context->GetDestinationChannel(element) : -1;
  if (known >= 0) return known;
  const mapstr* from = mapGetStore(source);
  if (!from || element < 0 || static_cast<size_t>(element) >= from->elements.size()) return -1;
  const Map::Element& e = from->elements[static_cast<size_t>(element)];
  int copy = -1;
  if (e.isict()) {
    copy = CopyInternalChannel(destination, source, element);
  } else {
    const int file = e.getfilnum();
    if (file < 5 || static_cast<size_t>(file) >= from->files.size()) return -1;
    const Map::File& record = from->files[static_cast<size_t>(file)];
    const int registered = mapfilnew(destination, record.GetFilRef(), record.channelCountRead);
    const mapstr* into = mapGetStore(destination);
    if (registered < 0 || !into) return -1;
    copy = into->files[static_cast<size_t>(registered)].firstElement + e.channel;
  }
  if (copy >= 0 && context) context->AddChannelMapping(element, copy);
  return copy;
}

void ValuesOf(const jobstr* job, uint16_t colour, std::array<uint8_t, kMapSlotCount>& values) {
  values.fill(0);
  if (const uint8_t* v = colsep(job, colour)) std::copy(v, v + kMapSlotCount, values.begin());
}

}  // namespace

short maptomap(jobstr* destination, const jobstr* source, int map, cliboatyp* context) {
  if (destination == source) return static_cast<short>(map);
  const mapstr* from = mapGetStore(source);
  if (!from || !mapGetStore(destination) || map < 0 || static_cast<size_t>(map) >= from->maps.size()) {
    return -1;
  }
  const Map::Data data = from->maps[static_cast<size_t>(map)];
  if (data.list < 0 || static_cast<size_t>(data.list) >= from->lists.size()) return -1;
  const Map::List list = from->lists[static_cast<size_t>(data.list)];
  if (mapisint(source, map)) filmodct(destination);
  mapdatbeg(destination);
  auto bind = [&](int element, int slot, int inversion) {
    if (element < 0) return;
    const int copy = DestinationChannel(destination, source, element, context);
    const int target = slot < 0 ? slot : (context ? context->GetDestinationSeparation(slot) : slot);
    if (copy >= 0 && (slot < 0 || target >= 0)) mapdatdo(destination, copy, target, inversion);
  };
  bind(list.maskElement, -2, list.maskInversion);
  bind(list.opacityElement, -1, list.opacityInversion);
  for (int slot = 0; slot < kMapSlotCount; ++slot) bind(list.elements[slot], slot, list.inversion[slot]);
  const int* separations = context ? context->GetSeparationMapping() : nullptr;
  std::array<int, kMapSlotCount> identity{};
  for (int slot = 0; slot < kMapSlotCount; ++slot) identity[static_cast<size_t>(slot)] = slot;
  if (!separations) separations = identity.data();
  std::array<uint8_t, kMapSlotCount> colors{};
  std::array<uint8_t, kMapSlotCount> alphas{};
  std::array<uint8_t, kMapSlotCount> mixes{};
  ValuesOf(destination, coltocol(destination, source, data.color, separations), colors);
  ValuesOf(destination, coltocol(destination, source, data.alphaColor, separations), alphas);
  ValuesOf(destination, coltocol(destination, source, data.mixColor, separations), mixes);
  std::array<int, kMapSlotCount> parameters{};
  if (const int* ids = mapparsep(destination, mapparcop(destination, source, data.parameterSet))) {
    std::copy(ids, ids + kMapSlotCount, parameters.begin());
  }
  return static_cast<short>(
      mapdatend(destination, colors.data(), alphas.data(), mixes.data(), parameters.data()));
}
