/*
 * Registers a picture file in the job's map store, with one element per channel, and builds a map
 * that binds those channels to the separation slots the caller lists. The header is read first, so
 * a file that cannot be read or has too many channels leaves the store untouched. Elements refer
 * to their file entry by index, and the map refers to elements by number, so the entry is stored
 * before the elements and these before the map is begun.
 */
#include <kernel/contone/map_devicen_pending.h>

#include <kernel/contone/map_store.h>
#include <kernel/picture/pixel_readers.h>

#include <appcore/pixel_readers.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>

namespace {

// Header of a picture file as the map needs it; false when it cannot be read.
struct DeviceNHeader {
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  int channels = 0;
  int colourKind = 0;
};

bool ReadDeviceNHeader(jobstr* job, const QorSys::filref& ref, DeviceNHeader& header) {
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return false;
  TivaneCore::pixreatyp* reader =
      pixreabeg(job, &file, &header.numerator, &header.denominator, &header.rows, &header.columns,
                TivaneCore::kPixelModeAllChannels, 0);
  if (!reader) return false;
  header.channels = reader->channelCount;
  header.colourKind = reader->colourKind;
  // The counts are copied out before this call ends the reader.
  pixreaend(reader);
  return header.channels > 0 && header.rows > 0 && header.columns > 0;
}

// Separated files count at most four: 6 channels give 4, 3 give 3. The result goes only into the
// file entry; every channel still becomes an element.
int DeviceNColourChannels(const DeviceNHeader& header) {
  switch (header.colourKind) {
    case 0:
    case 1:
      return 1;
    case 2:
      return 3;
    case 5:
    case 6:
      // Separated files: the channels after the four process ones are spot
      // channels, stored complemented.
      return std::min(header.channels, 4);
    default:
      return header.channels;
  }
}

}  // namespace

int mapdevicen(jobstr* job, const QorSys::filref& file, const uint8_t inks[64], const int* slots,
               const std::vector<std::string>& names, const OriginalPicture* /*original*/,
               const uint8_t* mixes, const std::vector<std::vector<int>>* /*furtherSlots*/) {
  mapstr* store = mapGetStore(job);
  if (!store || !inks || !slots || file.isEmpty()) return -1;
  DeviceNHeader header;
  // A map holds at most one channel per separation slot: a file of more
  // channels is not registered (nor its elements made).
  if (!ReadDeviceNHeader(job, file, header) || header.channels > kMapSlotCount) return -1;
  const int channels = header.channels;

  Map::File entry;
  entry.SetFilRef(file);
  entry.name = file.getNameAsUtf8();
  // Taken before any element is added, so channel c gets number firstElement + c: with 10 elements
  // stored, channel 2 becomes element 12.
  entry.firstElement = static_cast<int>(store->elements.size());
  entry.channelCount = header.channels;
  entry.colorChannelCount = DeviceNColourChannels(header);
  entry.interpretation = header.colourKind;
  entry.bitsPerSample = 8;
  store->files.push_back(entry);
  const int fileEntry = static_cast<int>(store->files.size()) - 1;
  for (int c = 0; c < header.channels; ++c) {
    Map::Element e;
    e.setfilind(filindtyp(fileEntry, nullptr));
    e.channel = c;
    e.job = job;
    e.rows = header.rows;
    e.columns = header.columns;
    e.resolutionNumerator = header.numerator;
    e.resolutionDenominator = header.denominator;
    if (static_cast<size_t>(c) < names.size()) e.name = names[static_cast<size_t>(c)];
    store->elements.push_back(e);
  }

  uint8_t colours[kMapSlotCount] = {};
  uint8_t alphas[kMapSlotCount] = {};
  uint8_t mixValues[kMapSlotCount] = {};
  if (mixes) std::copy(mixes, mixes + kMapSlotCount, mixValues);
  const int parameters[kMapSlotCount] = {};
  bool placed = false;
  mapdatbeg(job);
  // A slot of -1 ends the list, while another slot out of range, or an ink outside 1 to 100, skips
  // just that channel. With valid inks, slots 4, -2, 6, -1 bind channels 0 and 2.
  for (int b = 0; b < channels && slots[b] != -1; ++b) {
    const int slot = slots[b];
    if (slot < 0 || slot >= kMapSlotCount || inks[slot] < 1 || inks[slot] > 100) continue;
    mapdatdo(job, entry.firstElement + b, slot, 0);
    // The ink value only decides whether the channel is bound; the colour is 100 for any accepted
    // ink.
    colours[slot] = 100;
    placed = true;
  }
  if (!placed) return -1;
  return mapdatend(job, colours, alphas, mixValues, parameters);
}
