// A map written as an uncompressed TIFF file of its channels, read row by
// row through the contone display queue.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;
namespace QorDB {
class Object;
}
namespace QorSys {
class filref;
}

// Writes the first `channels` channels of `map` (in the order `ctlinkgetinfo`
// gives them) to `file` as an uncompressed, pixel-interleaved TIFF of 8-bit
// samples at the map's size and resolution: CMYK with extra samples for more
// than three channels, else a separated file of several inks (grey for one
// channel). Channels 0 to 3 of a file of four or more channels hold the
// map's bytes, every other channel their complement. `object` (may be null) is handed to the header
// writer. Answers 0 when the file was written; 0 without creating anything,
// after "NO TIFF GENERATED", for an empty map, no channels or no resolution;
// the opening code when the file cannot be created; negative after a failed
// write ("CANNOT WRITE TIFF FILE") or when a row could not be read (a failed
// tile, a cancel), in which case what was at `file` before stays as it was.
KERNEL_API int CTSaveAsTiff(jobstr* job, QorDB::Object* object, int map, int channels,
                            const QorSys::filref& file);
