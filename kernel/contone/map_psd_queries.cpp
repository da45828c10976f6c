/*
 * Answers questions about the channels behind a map: what type an element has, which file entry
 * owns it, and whether a transparent background goes with it. The lookups go from map slot to
 * element number, from there to the file entry whose element range holds it, and then through that
 * file's channels. They only read the store, and unknown elements or files come back as -1 or
 * false.
 */
#include <kernel/contone/map_psd_queries.h>

#include <kernel/contone/map_store.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/separation_list.h>

namespace {

const Map::Element* ElementOf(const mapstr* store, int element) {
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return nullptr;
  }
  return &store->elements[static_cast<size_t>(element)];
}

int ChannelTypeOf(const jobstr* job, int element) {
  const Map::Element* e = ElementOf(mapGetStore(job), element);
  // The -1 for an unknown element matches none of the types tested below, so the predicates answer
  // false for it.
  return e ? e->channelType : -1;
}

// The first transparent-background element of a file entry; -1 for none.
int TransparentBackgroundOfFile(const mapstr* store, int file) {
  if (!store || file < 0 || static_cast<size_t>(file) >= store->files.size()) return -1;
  const Map::File& f = store->files[static_cast<size_t>(file)];
  for (int i = 0; i < f.channelCount; ++i) {
    const Map::Element* e = ElementOf(store, f.firstElement + i);
    if (e && mapChannelTypeIsTransparentBackground(e->channelType)) return f.firstElement + i;
  }
  return -1;
}

}  // namespace

bool mapElenumIsProcess(const jobstr* job, int element) { return ChannelTypeOf(job, element) == 0; }

bool mapElenumIsTransparency(const jobstr* job, int element) {
  const int type = ChannelTypeOf(job, element);
  return type == 2 || type == 3 || type == 4;
}

bool mapChannelTypeIsTransparentBackground(int channelType) {
  return channelType == 3 || channelType == 4;
}

int mapFileOfElement(const jobstr* job, int element) {
  const mapstr* store = mapGetStore(job);
  if (!store || element < 0) return -1;
  for (size_t i = 0; i < store->files.size(); ++i) {
    const Map::File& f = store->files[i];
    // A file owns a half-open run of elements: firstElement 10 with channelCount 4 covers 10 to
    // 13, and a count of 0 covers nothing.
    if (element >= f.firstElement && element < f.firstElement + f.channelCount) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Succeeds only when the displayed channels share one PSD file; channelType may be null and is
// written only on success.
bool mapHasSinglePSDWithTB(const jobstr* job, int map, int* channelType) {
  const mapstr* store = mapGetStore(job);
  if (!store || map < 0) return false;
  int file = -1;
  int background = -1;  // the first of the map's own channels that is one
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const int element = mapelenum(job, map, slot);
    if (element < 0) continue;
    if (mapeleisint(job, element)) return false;  // internal: no picture file
    const int owner = mapFileOfElement(job, element);
    // An element without an owning file fails the test just as a second file does.
    if (owner < 0 || (file >= 0 && owner != file)) return false;
    file = owner;
    if (background < 0 && mapChannelTypeIsTransparentBackground(ChannelTypeOf(job, element))) {
      background = element;
    }
  }
  // No displayed slot had a channel, and the index below needs a valid file.
  if (file < 0) return false;
  // Only a layered image has a transparent background of its own.
  if (GetPictureType(store->files[static_cast<size_t>(file)].GetFilRef()) != kPictureTypePsd) {
    return false;
  }
  // The map need not use the background channel itself; one elsewhere in the same file also
  // counts.
  if (background < 0) background = TransparentBackgroundOfFile(store, file);
  if (background < 0) return false;
  if (channelType) *channelType = ChannelTypeOf(job, background);
  return true;
}

// Takes the file of the first bound slot in slot order, without testing the picture type or
// whether other slots use another file. A map without channels gives -1 through both lookups.
int mapGetTransparentBackgroundElenum(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  if (!store || map < 0) return -1;
  int first = -1;
  for (int slot = 0; slot < kMapSlotCount && first < 0; ++slot) first = mapelenum(job, map, slot);
  return TransparentBackgroundOfFile(store, mapFileOfElement(job, first));
}
