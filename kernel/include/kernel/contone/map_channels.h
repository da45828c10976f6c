// Mapped-picture channels: registering picture files and their channels in a
// job's map store, maps made from picture files, from single channels and
// from flat colours, internal channels and maps, and the conversion of
// external channels into internal ones.
#pragma once

#include <kernel/contone/map_store.h>
#include <kernel/kernel_export.h>

#include <string>
#include <vector>

class jobstr;
namespace QorSys {
class fil;
class filref;
}  // namespace QorSys
namespace TivaneCore {
struct PixelChannelDisplay;
}

namespace Map {
// Kinds of channel (`Element::channelType`).
inline constexpr ChannelType Process = 0;
inline constexpr ChannelType Spot = 1;
inline constexpr ChannelType Alpha = 2;
inline constexpr ChannelType TransparentBackground = 3;
inline constexpr ChannelType TransparentBackground2 = 4;
}  // namespace Map

// The kind of an extra channel from how the picture shows it: display kinds
// 0, 1 and 5 Alpha, 2 Spot, 4 TransparentBackground, 6 TransparentBackground2,
// 3 and above 6 Process; Spot without display information.
KERNEL_API Map::ChannelType mapChannelTypeOfDisplay(const TivaneCore::PixelChannelDisplay* display);
// The channels of a picture's colour kind that are its colour channels: 1 for
// monochrome and grey, 3 for RGB, 4 for CMYK, 0 otherwise.
KERNEL_API int mapColourChannelCount(int interpretation);
// The name of channel `channel` of a picture file: the localised colour word
// for a colour channel, else `extraName` when it is not empty, else the
// localised "MAPPIC/CHANNEL" and the channel counted from 1; then "." and the
// file name.
KERNEL_API std::string mapChannelName(int interpretation, int channel, const char* extraName,
                                      const std::string& fileName);

// ---- Registering picture files ---------------------------------------------------------

// The file index (5 or above) of a registered file; -1.
KERNEL_API int mapFindFile(const mapstr* store, const QorSys::filref& ref);
// The first element of the file's channels, registering it when it is new;
// -1 when it cannot be read ("MAPPIC/CANNOT READ TIFF").
KERNEL_API int mapAddChannelsIfNeeded(jobstr* job, mapstr* store, const QorSys::filref& ref,
                                      const std::vector<std::string>& names);
// Registers the open file (it is closed in every case); the first element of
// its channels, -1 when no picture reader accepts it.
KERNEL_API int mapAddFileChannels(jobstr* job, QorSys::fil* file, const QorSys::filref& ref,
                                  const std::vector<std::string>& names);
// Registers a file of the raster picture list (`channelCount` placeholder
// channels when it cannot be opened); its file index, -1.
KERNEL_API int mapfilnew(jobstr* job, const QorSys::filref& ref, int channelCount);
// Adds a picture file as further channels to match `matchElement` (0 or less
// for none): the first element of its channels, 0 on failure (reported).
KERNEL_API int mapAddFile(jobstr* job, int matchElement, const QorSys::filref& ref);
KERNEL_API void mapelerename(jobstr* job, int element, const std::string& name);
// The file of a picture-file record (the fixed ones included) with the
// three identity keys, the kind (or either kind 1) and a file identical byte
// for byte to `ref`: the record's reference, null when none. The name is not
// compared.
KERNEL_API const QorSys::filref* mapFindDouble(const jobstr* job, const QorSys::filref& ref,
                                               const int keys[3], const char* name, int kind);
// Gives the last picture-file record the identity of a repeated image (the
// three keys, the kind and at most the first 16 bytes of `name`) when it is
// the record of `ref`; otherwise writes both files' names to the standard
// error stream.
KERNEL_API void mapUpdateLastImage(jobstr* job, const QorSys::filref& ref, const int keys[3],
                                   const char* name, int kind);

// ---- Maps from picture files --------------------------------------------------------------

KERNEL_API int mapdatsep(jobstr* job, const QorSys::filref& ref, const uint8_t colors[kMapSlotCount]);
KERNEL_API int mapdattif(jobstr* job, const QorSys::filref& ref);
// `opacity` 0 none, above 0 plain, below 0 inverted; `slot` -1 for all
// process separations.
KERNEL_API int mapdattifopa(jobstr* job, const QorSys::filref& ref, int opacity, int slot,
                            int flags, int value);
// `slots[b]` the separation of file channel b (-1 none); `mixes` and
// `further` may be null.
KERNEL_API int mapdevicen(jobstr* job, const QorSys::filref& ref, const uint8_t colors[kMapSlotCount],
                          const std::vector<int>& slots, const std::vector<std::string>& names,
                          const uint8_t* mixes, const std::vector<std::vector<int>>* further);
KERNEL_API int mapdatone(jobstr* job, const QorSys::filref& ref, int slot, int flags, int value,
                         const uint8_t colors[kMapSlotCount]);
KERNEL_API int mapdatfilsep(jobstr* job, const QorSys::filref& ref, int slot, int channel, int fill,
                            int inversion, int parameter, const uint8_t mixes[kMapSlotCount]);

// ---- Internal channels and maps -----------------------------------------------------------

KERNEL_API int mapcreele(jobstr* job, int rows, int columns, int numerator, int denominator,
                         const std::string& name, bool full);
KERNEL_API int mapaddele(jobstr* job, int map, int value);
KERNEL_API void mapsetele(jobstr* job, int element, int value);
KERNEL_API int mapcreintcol(jobstr* job, int color, int rows, int columns, int numerator,
                            int denominator);
KERNEL_API int mapcreintmap(jobstr* job, int map, int rows, int columns, int numerator,
                            int denominator);
KERNEL_API int mapcreintsha(jobstr* job, const uint8_t colors[kMapSlotCount],
                            const uint8_t alphas[kMapSlotCount], int map);
KERNEL_API short mapdataddbla(jobstr* job, int map, int slot, int value);
KERNEL_API int mapnewintone(jobstr* job, int map, int slot);
// The map's channels made internal (slot -1: all slots); the copy is made
// once per map and request.
KERNEL_API int mapintern(jobstr* job, int map, int slot);
// Undoes a creation: the last picture-file record and the elements
// first..last (the last ones of the store); the map when it is the last.
KERNEL_API bool clearMapDataForPaint(jobstr* job, int map, int firstElement, int lastElement);
KERNEL_API void mapalpdo(jobstr* job, int element, int inversion);
KERNEL_API void mapmasdo(jobstr* job, int element, int inversion);

// ---- Channel queries ----------------------------------------------------------------------

KERNEL_API bool mapElenumIsExtraChannel(const jobstr* job, int element);
KERNEL_API bool mapElenumIsSpot(const jobstr* job, int element);
KERNEL_API bool mapElenumIsTransparentBackground(const jobstr* job, int element);
KERNEL_API int mapElenumGetCMYKIndex(const jobstr* job, int element);
KERNEL_API int mapGetFirstFileChannel(const jobstr* job, int element);
KERNEL_API int mapGetFirstFileIndex(const jobstr* job, int map);
KERNEL_API int mapGetChannelCount(const jobstr* job, int map);
KERNEL_API bool mapFileHasAlphaChannels(const jobstr* job, int map);
KERNEL_API bool mapPaintHasProcessChannels(const jobstr* job, int map);
KERNEL_API bool mapUsesTransparencyChannel(const jobstr* job, int map);
KERNEL_API int mapGetFirstMaskChannel(const jobstr* job, int map);
KERNEL_API void mapGetSpotChannels(const jobstr* job, int map,
                                   std::vector<std::pair<int, int>>& spots);
KERNEL_API bool mapChannelsOverlap(const jobstr* job, int a, int b);
// A separation in display order takes its channel from a picture file of
// one of the newer image formats; false for an internal map.
KERNEL_API bool mapHasNewImageFormat(const jobstr* job, int map);
KERNEL_API int mapinterpret(const jobstr* job, int map);
KERNEL_API int mapbitspersample(const jobstr* job, int map);

// The file reference of the channel of the first slot (slot order) that has
// one; null for a negative map, no channel or an internal channel.
KERNEL_API const QorSys::filref* mapGetFirstImageRef(const jobstr* job, int map);

// Lists of a file channel mapping: at least this many (one per file channel
// of interest, channels from this many on are not listed).
inline constexpr int kMapChannelMappingEntries = kMapSlotCount + 1;
// For each separation in display order that has a channel, appends its slot
// to the list of that channel's number in its file; `mapping` holds
// `entries` lists (channel numbers from `entries` on are left out).
KERNEL_API void mapGetFileChannelMapping(const jobstr* job, int map, std::vector<int>* mapping,
                                         int entries);
// Opens picture file `fileIndex` of the store and starts a reader: `format`
// becomes its kind (1 TIFF, 2 JPEG, 4 Photoshop document, 5 DCS, 6 Photoshop
// EPS, 7 contone file; other kinds leave it unchanged) and one name per file
// channel is appended: the process colour of a colour channel ("Cyan",
// "Magenta", "Yellow", "Black"; "Black" for grey; "Red", "Green", "Blue"),
// an extra channel's name as the reader gives it ("" for none). False when
// no reader started.
KERNEL_API bool mapGetChannelNames(const jobstr* job, int fileIndex, int* format,
                                   std::vector<std::string>& names);
// Whether the map's channels sit on the separations named like them (the
// names of the file of the first separation with a channel, display order):
// false when that file gives no names, when a separation without a channel
// is named like a channel, or when a separation's channel has a name other
// than the separation's.
KERNEL_API bool mapHasDefaultMapping(const jobstr* job, int map);

// The picture type (`TivanePictureType`) of the file of the map's first
// channel among the slots below the job's count of slots in use; 0 for an
// internal map, an unknown map, no such channel or an internal channel.
KERNEL_API int mapPictureType(const jobstr* job, int map);
// Whether the first channel of the map (the mask, the opacity, then the
// slots below the count in use) comes from a JPEG file; that file's
// reference goes to `ref` (may be null) when the channel is external. False
// for an unknown map, no channel or an internal channel.
KERNEL_API bool mapFirstFileIsJpeg(const jobstr* job, int map, QorSys::filref* ref);

// The image identifier of a map's picture (as its pixel reader gives it),
// worked out once per map and kept in the map record: empty for an unknown,
// temporary or internal map, a map whose separations (display order) take
// their channels from more than one file, or a file that gives none.
KERNEL_API std::string GetMapImageID(jobstr* job, int map);

namespace TivaneLib {
// The picture type (`TivanePictureType`) of the element's file; 0 for no
// job, a negative element or an internal channel.
KERNEL_API int MapGetPictureType(const jobstr* job, int element);
// The creator of the element's picture file as its reader gave it; 0 for no
// job, a negative element or an internal channel.
KERNEL_API int MapGetPictureCreator(const jobstr* job, int element);
// The TIFF compression of the element's picture file (-1 when its reader
// knows none); -1 for no job, a negative element or an internal channel.
KERNEL_API int MapGetImageCompression(const jobstr* job, int element);
// The number of elements of the job's map store (0 for no job).
KERNEL_API int MapGetLastChannelIndex(const jobstr* job);
}  // namespace TivaneLib
