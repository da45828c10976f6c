// Per-separation channel readers for printing a mapped picture: for each
// separation of a map's channel list that has a channel, the picture file of
// that channel opened with a pixel reader of the one channel, and a row
// buffer the size of the channel's rows.
//
// The reader arrays form a stack (a print may start another print of a
// nested picture): `mappsini` pushes an empty array, `mapdatarrini` opens the
// readers of a channel list into the top array, the host reads rows through
// `MapChannelReaderRow` and `mappsexi` pops and frees the top array.
#pragma once

#include <kernel/contone/map_store.h>
#include <kernel/kernel_export.h>

#include <sysio/fil.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class jobstr;
namespace QorSys {
struct filerrrec;
}
namespace TivaneCore {
class pixreatyp;
}

// The reader of one separation: rows of one byte per pixel, 255 where the
// channel has no ink (see appcore/pixel_readers.h, a channel mode).
struct KERNEL_API MapChannelReader {
  MapChannelReader();
  ~MapChannelReader();
  MapChannelReader(const MapChannelReader&) = delete;
  MapChannelReader& operator=(const MapChannelReader&) = delete;
  // Ends the reader, closes the file and frees the row buffer.
  void Reset();

  std::vector<uint8_t> row;                 // one row of the channel's columns
  QorSys::fil file;                         // the picture file, open while `reader` is
  TivaneCore::pixreatyp* reader = nullptr;  // owned; null: no reader
  // The file's own name of an extra channel (file channel 4 and above);
  // empty otherwise or when the file names none.
  std::string channelName;
};

// One reader per separation slot (0..63).
using MapChannelReaders = std::array<MapChannelReader, kMapSlotCount>;

// Pushes a new array of 64 empty channel readers on the reader stack.
KERNEL_API void mappsini();
// Opens, into the top array of the stack, the readers of the separations at
// display positions `firstSlot` to `endSlot` - 1 (each turned into a slot by
// `sepsoruse`, disabled separations left out) that have an element in
// `list`; the reader of a slot goes to the array's entry of that slot.
//
// Reports through the outputs (each may be null): `oneFile` stays true while
// every channel comes from the file of the first one (and, over more than one
// position, while each channel's number in its file equals its position);
// `firstPath` the full path of the first channel's file; `channelCount` how
// many separations have a channel; `lastSeparation` the slot of the last of
// them (-1 none); `imageId` the image id the readers give while `oneFile`
// holds. A file that does not open (its error goes to `error`) and an
// internal channel leave their entry without a reader, and the next
// separation follows.
//
// 0 on success; 1 when there is no stack, no list, a row buffer cannot be
// allocated, the pixel reader of a channel does not start or the reader's
// rows and columns differ from the channel's ("Sizes do not match: probably
// file overwritten", severity 4: the file was replaced since it was mapped).
// The entries opened stay in the array until `mappsexi`.
KERNEL_API int mapdatarrini(jobstr* job, const Map::List* list, int firstSlot, int endSlot,
                            bool* oneFile, std::string* firstPath, int* channelCount,
                            int* lastSeparation, QorSys::filerrrec* error, std::string* imageId);
// Pops and frees the top array (nothing when the stack is empty); clears the
// map cache of the job (`mapClearCache`) when `clearCache` is set.
KERNEL_API void mappsexi(jobstr* job, bool clearCache);

// The top array of the stack; null when the stack is empty.
KERNEL_API MapChannelReaders* MapChannelReadersTop();
// Reads the next row of the slot's reader (top array) into its row buffer:
// the buffer, or null when the slot has no reader, no row was delivered or
// the user cancelled.
KERNEL_API const uint8_t* MapChannelReaderRow(int slot);
