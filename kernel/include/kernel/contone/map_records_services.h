// What the paint records of the job file need of the contone maps: the map
// record of a mapped-image paint, its colour-synchronisation field and its
// preview.
#pragma once

#include <cstddef>
#include <cstdint>

class jobstr;
class OriginalPicture;

namespace QorSys {
class fil;
}

// `maprea` could not understand the record: the rest of the paint record
// cannot be read either.
inline constexpr int kMapRecordUnreadable = -2;

// A write pass of map records; the end forgets which maps were written.
void mapwriini(int older, int version);
void mapwriexi();
// Writes the map record of `map`: a map written before in this pass as its
// 16-bit record number (answer 0), else 16-bit 0, the elements per output
// position (an index byte and an element record each, 254 and the opacity
// element, 255 to end) and the colour, mix and (not below version 14) alpha
// value lists (answer 1).
int mapwri(const jobstr* job, QorSys::fil* file, int map);

// How many maps the pass has written, and forgetting those written after
// `mark` (their records were cut away).
std::size_t mapwrimark();
void mapwrirewind(std::size_t mark);

// A read pass of map records. `searchMissing` lets the reader search the
// picture folders for picture files not where the records name them, and
// count those found nowhere.
void mapreaini(bool searchMissing = true);
void mapreaexi();
// The picture files of external channels found nowhere since `mapreaini`.
int mapmiscou();
// Reads one map record: the job's map number, -1 when no map could be had,
// kMapRecordUnreadable when the record cannot be understood.
int maprea(jobstr* job, QorSys::fil* file, int fileVersion);

// The map's colour-management field (16-bit profile file index, 0xFFFF
// none): a profile of the job's set is reported and the picture file of the
// map's first channel is converted through it (the record then names the
// converted file and keeps the original picture).
void mapColSynRead(jobstr* job, QorSys::fil* file, int map);
// The original picture of the file of the map's first channel; setting it
// deletes the one before (and `picture` when the map has no such file).
OriginalPicture* mapGetOriginalPicture(jobstr* job, int map);
void mapSetOriginalPicture(jobstr* job, int map, OriginalPicture* picture);

// The map preview as a thumbnail record (rendered when the map has none);
// reading makes a stored preview the map's (or drops it with `discard`).
// Reading answers true: a preview that cannot be understood ends the read
// through the file's error.
void mapPreviewWrite(jobstr* job, QorSys::fil* file, int map);
bool mapPreviewRead(jobstr* job, QorSys::fil* file, int map, bool discard);
