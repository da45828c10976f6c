// Picture records in the job file: the kind byte and the reference field
// that the paint, creator and map records embed, the passes that hold their
// state while one job file is written or read, the colour-profile field and
// the stored preview; and what the paint records need of the placed
// pictures beyond the picture record: page-box offsets and older programs'
// resolutions.
#pragma once

#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_read_cache.h>
#include <kernel/picture/picture_types.h>

#include <sysio/filref.h>

class jobstr;
struct ReadOptions;

namespace QorSys {
class fil;
}

// The picture number of no picture.
inline constexpr int kNoPicture = kUnknownPicture;
// `picRead` could not understand the record: the rest of the paint record
// cannot be read either.
inline constexpr int kPictureRecordUnreadable = -1;

// A write pass of picture records.
void picwriini(QorSys::fil* file, int older, int flag, int version);
void picwriexi();
// Writes the picture record of `picture`; true when its reference was
// written as a back-reference.
bool picwri(const jobstr* job, QorSys::fil* file, int picture);

// A read pass of picture records (the pass without arguments and its end are
// in picture_read_cache.h).
void picreaini(QorSys::fil* file, int version, const ReadOptions& options);
// Reads a picture record: the job's picture number (the file is looked for
// where it was, then where it may have gone, and a record without a file is
// made when it is nowhere), kNoPicture for none or kPictureRecordUnreadable
// for a kind that is not known. With `interactive` a missing file is listed
// and the user may be asked for it; `asked` is raised when the user chose
// the file.
int picRead(jobstr* job, QorSys::fil* file, bool interactive, bool* asked);
// The same, interactive in the interactive run mode.
int picRead(jobstr* job, QorSys::fil* file, bool* asked);
// The page a paint names for the PDF picture `picture` it read: when this
// pass made that picture (its page 0, or unread for a file found nowhere)
// and no record has named its page yet, the picture takes the page (read
// again at it when its file is found) and keeps its number, so that a
// reopened job has the one picture it saved. -1 for any other picture: then
// the page is placed as a picture of its own (`picGetDifferentPage`).
int picreaClaimPdfPage(jobstr* job, int picture, int page);

// The colour-profile field: 0xFFFF, no profile reference.
void picwricolsyn(const jobstr* job, QorSys::fil* file);
void picreacolsyn(jobstr* job, QorSys::fil* file, int picture);

// The stored preview, the picture's reduced preview as a thumbnail
// (`filWriteThumbnail`): rows and columns (32-bit each), then 3 bytes a
// pixel; an empty preview is two zeros. Reading hands a preview read to
// `picPreviewSet` (frees it with `discard`) and answers false for a preview
// it cannot understand: negative counts, or more pixels than the bytes left.
void picPreviewWrite(const jobstr* job, QorSys::fil* file, int picture);
bool picPreviewRead(jobstr* job, QorSys::fil* file, int picture, bool discard);

// The offset of page box `boxKind` from the picture origin; the box kind
// actually used.
int picboxoffset(const jobstr* job, int picture, int boxKind, int* v, int* h);
// How an older program sees the resolution of the picture's file (x, y):
// the application core's answer for JPEG files. `writtenByOld16` asks for
// the answer of 16.0 builds below 114.
void picOlderJpegResolution(const jobstr* job, int picture, bool writtenByOld16, int* x, int* y);
