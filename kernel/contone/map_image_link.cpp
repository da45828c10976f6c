/*
 * Tests whether a map's channels can be taken straight from one picture file. Refusals that
 * concern the map as a whole come first, then a walk over the displayed slots that finds the file
 * owning the channels and checks their values, and last the tests of that file's type and
 * compression. The first failed test returns false, and the job is only read.
 */
#include <kernel/contone/map_image_link.h>
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_psd_queries.h>
#include <kernel/contone/map_store.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

namespace {

// The value of a slot in a colour-list colour; 0 for an unknown colour.
int MapLinkColourValue(const jobstr* job, uint16_t colour, int slot) {
  const uint8_t* values = colsep(job, colour);
  // The slot is not range-checked here; the caller has already tested it against kMapSlotCount.
  return values ? values[slot] : 0;
}

}  // namespace

bool mapYelkImageLinkPossible(const jobstr* job, int map, uint16_t mask, bool hasTransparency,
                              bool noMix, bool strict) {
  const mapstr* store = mapGetStore(job);
  const Map::List* channels = mapStoreListOf(store, map);
  if (!channels) return false;
  const Map::Data& data = store->maps[static_cast<size_t>(map)];
  const Map::List& list = *channels;
  if (mapisint(job, map)) return false;
  if (mapinterpret(job, map) == 2) return false;
  const int bits = mapbitspersample(job, map);
  if (bits == 16 || bits == 1) return false;
  // A single PSD with a transparent background passes only with a soft mask whose compatible alpha
  // channel is itself of a transparent-background type.
  if (mapHasSinglePSDWithTB(job, map, nullptr)) {
    int channelType = 0;
    if (mask == kNoSoftMask ||
        !softmaskHasCompatibleAlphaChannel(job, map, mask, &channelType, nullptr) ||
        !mapChannelTypeIsTransparentBackground(channelType)) {
      return false;
    }
  }
  if (mapUsesTransparencyChannel(job, map)) return false;

  int file = -1;
  bool zeroSeen = false;
  bool unpaintedSeen = false;
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const int element = list.elements[slot];
    if (element >= 0) {
      if (list.inversion[slot] != 0) return false;
      const int owner = mapFileOfElement(job, element);
      // The first owner found fixes the file; a later channel with another owner refuses the map.
      if (file < 0) {
        file = owner;
      } else if (owner != file) {
        return false;
      }
    }
    const int colour = MapLinkColourValue(job, data.color, slot);
    if (colour == 0) zeroSeen = true;
    if (colour == 255) unpaintedSeen = true;
    if (noMix && MapLinkColourValue(job, data.mixColor, slot) != 0) return false;
  }
  // Zero is acceptable by itself: values 0 and 100 pass without transparency, while 0 together
  // with 255 is refused.
  if (zeroSeen && (unpaintedSeen || hasTransparency)) return false;

  const Map::File* record =
      file >= 0 && static_cast<size_t>(file) < store->files.size() ? &store->files[static_cast<size_t>(file)]
                                                                   : nullptr;
  const TivanePictureType type = record ? GetPictureType(record->GetFilRef()) : kPictureTypeUnknown;
  if (strict && record && type != kPictureTypeTiff && type != kPictureTypePsd &&
      type != kPictureTypeContone) {
    return false;
  }
  // Without a file record there is no type to judge, so the map passes even when strict; the tests
  // below concern TIFF files alone.
  if (!record || type != kPictureTypeTiff) return true;
  if (record->imageCompression >= 2 && record->imageCompression <= 4) return false;
  return !(strict && record->creator == 1);
}
