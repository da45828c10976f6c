// Map access: the accessors of a map's channel list, colours and parameter
// set, the used marks of channels, the screen images of maps, derived maps
// and the life cycle of a job's map store and of its list of map parameter
// sets.
#pragma once

#include <kernel/contone/map_store.h>
#include <kernel/kernel_export.h>

#include <array>
#include <vector>

class jobstr;
class cliboatyp;
namespace QorSys {
class filref;
}

// ---- Map parameter sets ----------------------------------------------------------------

using MapParameterSet = std::array<int, kMapSlotCount>;
// The most sets a job's list holds; a further set is not added (set 0 is
// used instead).
inline constexpr int kMaxMapParameterSets = 65530;

// The job's list of map parameter sets (set 0 all zero), made with the job
// and freed when it closes; null for no job or a closed list.
KERNEL_API std::vector<MapParameterSet>* mapGetParameterSets(const jobstr* job);
// Finds or appends a set in a given list: its number; 0 (and a debug text)
// when the list is full.
KERNEL_API int mapparnew(std::vector<MapParameterSet>& sets, const int ids[kMapSlotCount]);
// The 64 ids of a set; null for an unknown set.
KERNEL_API const int* mapparsep(const jobstr* job, int set);
// The parameter set number of a map; 0 for an unknown map.
KERNEL_API int mapparp(const jobstr* job, int map);
// Stores the set of `ids` (found or added) in the map record in place.
KERNEL_API void mapSetParameters(jobstr* job, int map, const int ids[kMapSlotCount]);
// Copies a set of `source` into `destination` (each id through `partopar`);
// the set's number there, 0 for set 0.
KERNEL_API int mapparcop(jobstr* destination, const jobstr* source, int set);

// ---- Accessors ---------------------------------------------------------------------------

// The inversion flag of a slot (0..63; -1 opacity, -2 mask); 0 otherwise.
KERNEL_API int mapinv(const jobstr* job, int map, int slot);
KERNEL_API int mapalpinv(const jobstr* job, int map);
// The slot inversion flags of the map's channel list; null for an unknown map.
KERNEL_API const uint8_t* mapinvtab(const jobstr* job, int map);
// The size of the map's channel list (0 for an unknown map).
KERNEL_API void mapsiz(const jobstr* job, int map, int* rows, int* columns);
// The size in job units at `scale`: round(rows x scale x denominator /
// numerator x units per inch), the same for columns.
KERNEL_API void mapsiz(const jobstr* job, int map, double scale, int* rows, int* columns);
// The size divided by the map's screen reduction (rounded up) and the
// reduction.
KERNEL_API void mapsizscr(const jobstr* job, int map, int* rows, int* columns, int* reduction);
KERNEL_API void mapppi(const jobstr* job, int map, int* numerator, int* denominator);
KERNEL_API void mapres(const jobstr* job, int map, int* numerator, int* denominator);
KERNEL_API int mapresfnd(const jobstr* job, int map);
// Whether the first channel (mask, opacity, then the slots below the job's
// count of slots in use) is internal; false for a negative map or no channel.
KERNEL_API bool mapisint(const jobstr* job, int map);
// The opacity element, else the mask element, else the channel of the first
// slot that has one, else -1.
KERNEL_API int maphascha(const jobstr* job, int map);
// Whether the element lies between the first-job-channel and the last-channel
// marks, bounds included.
KERNEL_API bool maprevche(const jobstr* job, int element);
KERNEL_API void mapMarkAsTemp(jobstr* job, int map);
KERNEL_API int mapdea(jobstr* job, int map);
// The file reference of an external channel; null for an internal channel, a
// negative element or no job.
KERNEL_API const QorSys::filref* mapfilref(const jobstr* job, int element);

// True when, over the separations in display order, the black process
// separation has a channel or a mix value and no other separation has either.
KERNEL_API bool mapIsGrayScale(const jobstr* job, int map);
// Every mix value 0 and every separation with a channel at 100 (display order).
KERNEL_API bool mapHasDefaultColorAndMixValues(const jobstr* job, int map);
KERNEL_API bool mapCanOuputAsOneBit(const jobstr* job, int map);

// ---- Marks, screen images, derived maps --------------------------------------------------

// The edge margin of pixel reads (rows and columns outside a channel by at
// most this many read the nearest edge pixel).
KERNEL_API void mapsetmar(int margin);
KERNEL_API int mapgetmar();

KERNEL_API void mapmarkunused(jobstr* job);
KERNEL_API void mapmarkused(jobstr* job, int map);
// Blanks and renames ("-N") the unused channels, restores the names of used
// ones; the number of names changed.
KERNEL_API int mapempty(jobstr* job);
// Releases the screen images of the maps that paint `slot` (-1 every map);
// the number of maps.
KERNEL_API int mapsepsho(jobstr* job, int slot);
// Marks the stored reduced tiles of the map's channels to be sampled again
// from full resolution (a tile that may not be sampled is reported).
KERNEL_API void mapsam(jobstr* job, int map);
// Applies a new screen reduction: the library's reduction of internal
// channels; with a job, every internal channel's screen tiles released and
// switched to it, the screen images of maps over internal channels released
// and every map's screen image brought up to date. The number of maps.
KERNEL_API int mapredupd(jobstr* job, int reduction);
// Releases the undo memory tiles (answers the job's count of slots in use)
// or the undo screen tiles of the map's channels.
KERNEL_API int mapundresmem(jobstr* job, int map);
KERNEL_API void mapundresscr(jobstr* job, int map);
// The job's current contone map (the map edited as contone); -1 for none,
// no job or no store.
KERNEL_API void SetCurrentCTMap(jobstr* job, int map);
KERNEL_API int GetCurrentCTMap(const jobstr* job);
// Reads (derived < 0) or sets the derived map of a map.
KERNEL_API int mapderived(jobstr* job, int map, int derived);
KERNEL_API void mapderiveddel(jobstr* job, int map);
KERNEL_API int mapClearCache(jobstr* job);

// ---- Settings ---------------------------------------------------------------------------

// The host's contone cache size setting (MB), 512 at load.
KERNEL_API int mapGetContoneCacheSize();
// Stores the size (below 1 stores 0) and, when it changed, applies it to the
// tile pool (`mapmemupd`).
KERNEL_API void mapSetContoneCacheSize(int megabytes);
// Stores the size without applying it.
KERNEL_API void StoreContoneCacheSize(int megabytes);
// Whether an opened contone file samples its reduced tiles again instead of
// reading the stored ones (false at load).
KERNEL_API bool mapGetIgnoreSavedLowResolutionTiles();
KERNEL_API void mapSetIgnoreSavedLowResolutionTiles(bool ignore);

// ---- Life cycle -------------------------------------------------------------------------

// Closes the store's contone files, releases every tile and screen image and
// empties the store.
KERNEL_API void mapstrcle(mapstr* store);
// Empties the job's store and sets it up again (a reverted job).
KERNEL_API void mapstrrev(jobstr* job);
// Empties and destroys the job's store (the job closes).
KERNEL_API void mapjobclo(jobstr* job);
// The job-event handler of map access: a store and a parameter-set list for
// a new job (events 0 and 26), the list freed on close (3), both made again
// on revert (28).
KERNEL_API void mapJobEvent(int event, jobstr* job);

// ---- Small services of the map records -------------------------------------------------

// a x b / c rounded half away from zero, in 64 bits (0 when a x b is 0 or c
// is 0).
KERNEL_API int ctmuldiv(int a, int b, int c);
// The slots of the map's channels (`mapcha`) and -1 for an opacity channel
// that is none of them; the count.
KERNEL_API int ctlinkgetinfo(const jobstr* job, int map, int slots[kMapSlotCount + 1]);
// The map itself when it is not internal; else an equivalent map over a
// TIFF copy of its channels (remembered as its derived map), or -1.
KERNEL_API int mapIsInternalAndCanBeConverted(jobstr* job, int map);
