// What kind of file a picture file is, and placing picture files into a
// job: the sniffing of the first bytes (cached by file reference), the
// placing operation `picget` that hands a file to the kind that reads it, and
// the operations built on it.
#pragma once

#include <kernel/kernel_export.h>
#include <sysio/filref.h>

#include <string>

class jobstr;
namespace QorDB {
class Object;
}
namespace QorSys {
class fil;
}

// The kind of a file by its first bytes.
enum TivanePictureType : int {
  kPictureTypeUnknown = 0,
  kPictureTypeEps = 1,
  kPictureTypeTiff = 2,
  kPictureTypeTivane = 3,
  kPictureTypeForeignRaster = 4,
  kPictureTypePdf = 7,
  kPictureTypePsd = 8,
  kPictureTypeDcs = 9,
  kPictureTypeContone = 10,
  kPictureTypePhotoshopEps = 11,
  kPictureTypeLp = 12,
  kPictureTypeJpeg = 13,
};

// The type of an open file; the file is left at position 0.
KERNEL_API TivanePictureType GetPictureType(QorSys::fil* file);
// The same through the process-wide cache: a reference asked once keeps its
// answer (also 0 for a file that could not be opened) until the cache is
// reset.
KERNEL_API TivanePictureType GetPictureType(const QorSys::filref& ref);
KERNEL_API void ResetPictureTypeCache();

KERNEL_API bool pictureTypeIsPostscript(TivanePictureType type);
KERNEL_API bool pictureTypeIsMappable(TivanePictureType type);
KERNEL_API bool pictureTypeIsVectorizable(TivanePictureType type);
KERNEL_API bool pictureTypeHasClippingPath(TivanePictureType type);
KERNEL_API bool pictureTypeIsNewImageFormat(TivanePictureType type);
// The MIME-like label of a type ("application/tiff", ...).
KERNEL_API const char* PictureTypeMimeLabel(TivanePictureType type);

// Places an open file into the job: a picture number, or a negative value
// when no kind could place it. `forceNew` and `profileIndex` go to the raster
// kind, `page` to the PDF kind; `errorsAreErrors` raises the message of an
// unsupported type to an error.
KERNEL_API int picget(jobstr* job, QorSys::fil* file, bool forceNew, int page, int profileIndex,
                      bool errorsAreErrors);
// Opens the file and places it; when that fails, the record of the same
// reference that exists, or a placed job file of the given size made without
// reading it.
KERNEL_API int picget(jobstr* job, const QorSys::filref& ref, int height, int width, int page);
// Another page of a placed PDF file; the number itself for other pictures.
KERNEL_API int picGetDifferentPage(jobstr* job, int picture, int page);
// Places the file of picture `picture` of `source` into `destination`: -1
// for the unknown number, -2 when the file cannot be opened.
KERNEL_API int pictopic(jobstr* destination, const jobstr* source, int picture);
// The number of the record that places the file, or -1.
KERNEL_API int picFind(const jobstr* job, const QorSys::filref& ref);
// The short type label of a picture ("EPS", "TIFF", "JPEG", "PDF",
// "Tivane", a foreign format's name); empty for negative numbers.
KERNEL_API void picgetinfo(const jobstr* job, int picture, std::string& text);
// The label shown for a paint's picture: for paint kind 7 (a mapped image,
// `picture` a map number) the localised internal-contone or mapped text.
KERNEL_API std::string GetPictureTypeString(const jobstr* job, int picture, int paintKind);
// Gives a placed-file object the paint of picture `picture` centred on the
// object's creator transformation turned by `rotation` quarter turns (page
// box `box`): the new paint, 0 for a rotation outside 0 to 3. An object
// without a placed-file paint or without a creator gets the picture's
// paint made for the object.
KERNEL_API int centerPicture(jobstr* job, QorDB::Object* object, int picture, int box,
                             int rotation, bool separationFlag);
