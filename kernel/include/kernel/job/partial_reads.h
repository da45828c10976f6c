// Reading parts of a job file without opening it as a job: the header part
// (size, separations, page boxes, previews and the other descriptions a
// placed or previewed job file needs) into a `PictureHeader`, one separated
// preview raster, and the thumbnail raster format that picture and map
// records share.
//
// Preview rasters on file:
//  - composite (block 1): int32 format (1), int32 rows, int32 pixels per
//    row, then each row as runs: a signed control byte c; 0 to 127: c + 1
//    pixels of three bytes follow; -1 to -128: one pixel of three bytes
//    stands for -c + 1 pixels;
//  - separated (block 11): int32 1, byte output position, int32
//    resolution, int32 rows, int32 bytes per row, then each row as runs: c
//    above 0: c literal bytes follow; c of 0 or below: one byte follows,
//    repeated -c times;
//  - thumbnail: int32 rows, int32 pixels per row, then three bytes a pixel;
//    no raster is two int32 zeros.
// A pixel read into a 32-bit raster is four bytes: 255 when its three bytes
// are all 255 (white counts as transparent), else 0, then the three bytes.
//
// Counts read from a file never size an allocation unchecked: a raster is
// made only when the bytes left in its block (or file) can encode it, and a
// run that would pass the end of a row stops that raster (it is dropped).
#pragma once

#include <kernel/kernel_export.h>

class jobstr;
class PictureHeader;
namespace QorSys {
class fil;
class filref;
class drapix;
}  // namespace QorSys

// Reads the header part of the job file at the file's start into `header`;
// `part` non-zero decodes the composite preview (when the header asks for
// it). Results: 0; -2 for a file that is not a job file or of a version not
// read (with the message saying so); or the file layer's error code
// (QorSys::kFilErrDamagedJob for a block that does not fit the file), which
// is also handed to the return point installed on `file` before the call.
// The separations of the file are merged into `job` (separation read mode
// 2) so that the mapping names the job's slots. The preview and the
// clipping path set in the header belong to the caller.
KERNEL_API int filreapresep(jobstr* job, QorSys::fil* file, int part, PictureHeader& header);

// The job-file reader's preview switch (on at start): while it is off,
// placed job files are read without their composite previews (a job file
// read without previews turns it off for its read).
KERNEL_API bool GetJobFilePreviewSwitch();
KERNEL_API void SetJobFilePreviewSwitch(bool on);

// Opens `file` and reads the separated preview of the output position whose
// `mapping` entry (64 entries) is `separation`. Result 0 (also when none
// was found: then `*raster` is null), -2, or the file layer's error code.
// The raster (8 bits a pixel) belongs to the caller; `*resolution` gets its
// resolution.
KERNEL_API int filreapixsep(jobstr* job, const QorSys::filref& file, int separation,
                            QorSys::drapix** raster, int* resolution, const int* mapping);

// Writes `raster` as a thumbnail: rasters of more than 4096 pixels are
// reduced to about 4096 first (`pixtopre`).
KERNEL_API void filWriteThumbnail(QorSys::fil* file, QorSys::drapix* raster);
// Reads a thumbnail; null for none, for a failed allocation (the bytes are
// still consumed) and for counts the bytes left cannot hold (then the file
// is reported damaged through its return point).
KERNEL_API QorSys::drapix* filReadThumbnail(QorSys::fil* file);
