// Queries on placed pictures by picture number. Each answers neutral values
// for the unknown number (and for a number whose index lies outside its
// table: numbers come from files) and otherwise asks the number's kind.
// Lengths are job units (`QorDB::getppi` per inch) times `scale`; sizes are
// height then width, boxes top, bottom, left, right.
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <string>

class jobstr;
class NestedParameters;
class picturetyp;
struct pixenv;
namespace QorSys {
class drapix;
class fil;
}
namespace Xml {
class Element;
}

// The page-box kind a picture replaced by paint number shows (process-wide).
KERNEL_API extern int picrepbox;

KERNEL_API void picsiz(const jobstr* job, int picture, double scale, int* height, int* width);
// Page box `box`; -1, -1 when the picture has no such box.
KERNEL_API void picsiz(const jobstr* job, int picture, int box, double scale, int* height,
                       int* width);
// The size of the first present box from `box` down the fallback chain; the
// kind used.
KERNEL_API int picsizdefault(const jobstr* job, int picture, int box, double scale, int* height,
                             int* width);
KERNEL_API void picbox(const jobstr* job, int picture, double scale, int* top, int* bottom,
                       int* left, int* right);
KERNEL_API void picbox(const jobstr* job, int picture, int box, double scale, int* top, int* bottom,
                       int* left, int* right);
KERNEL_API int picboxdefault(const jobstr* job, int picture, int box, double scale, int* top,
                             int* bottom, int* left, int* right);
// The box for the job ticket; the first int is not used.
KERNEL_API void getPictureBoundingBoxForJDF(const jobstr* job, int unused, int picture,
                                            double scale, int* top, int* bottom, int* left,
                                            int* right);
KERNEL_API void picorigin(const jobstr* job, int picture, int* v, int* h);
KERNEL_API void picGetOriginalOrigin(const jobstr* job, int picture, int* v, int* h);
KERNEL_API void picres(const jobstr* job, int picture, int* numerator, int* denominator);
// The usage code of a job separation in the picture: 0 not used, 1 used, 2
// used only through soft masks.
KERNEL_API int picsepuse(const jobstr* job, int picture, int separation);
KERNEL_API int pichasseppix(const jobstr* job, int picture);
KERNEL_API bool picHasSeparatedPreview(const jobstr* job, int picture);
// Not owned; null when the file carries none.
KERNEL_API const NestedParameters* picGetNestedParameters(const jobstr* job, int picture);
KERNEL_API const Xml::Element* picGetJobTicket(const jobstr* job, int picture);
KERNEL_API int picGetRotationType(const jobstr* job, int picture);
// The colour kind of a raster file (also stored in `*colour`); -1000 for
// other pictures.
KERNEL_API int piccol(const jobstr* job, int picture, int* colour);
KERNEL_API int picCompression(const jobstr* job, int picture);
KERNEL_API int picCreator(const jobstr* job, int picture);
KERNEL_API int picGetCurrentBox(const jobstr* job, int picture, int* box);
KERNEL_API int pictureGetPage(const jobstr* job, int picture);
KERNEL_API std::string picnam(const jobstr* job, int picture);
KERNEL_API const QorSys::filref* picfilref(const jobstr* job, int picture);
// Whether the file exists, asked once per record and kept for its life.
KERNEL_API bool picfound(const jobstr* job, int picture);
KERNEL_API QorSys::drapix* picPreview(const jobstr* job, int picture);
// Takes the preview (freed when the picture's kind does not keep it).
KERNEL_API void picPreviewSet(jobstr* job, QorSys::drapix* preview, int picture);
KERNEL_API void picsetdefaultcolor(jobstr* job, int picture, uint8_t red, uint8_t green,
                                   uint8_t blue);
KERNEL_API void picgetdefaultcolor(const jobstr* job, int picture, uint8_t* red, uint8_t* green,
                                   uint8_t* blue);
KERNEL_API bool picSetSizeIfNotFound(jobstr* job, int picture, int height, int width);
KERNEL_API void picuseset(jobstr* job, int picture);
KERNEL_API void picRefetch(jobstr* job, int picture);
// Drawing set-up of the composite preview: position x0, y0, the matrix
// components k1 to k4, the device pixel size k5, offsets ox, oy.
KERNEL_API void picpixini(jobstr* job, int picture, pixenv* environment, int x0, int y0, double k1,
                          double k2, double k3, double k4, double k5, int ox, int oy);
KERNEL_API void picpixsep(jobstr* job, int picture, pixenv* environment, int separation, int x0,
                          int y0, double k1, double k2, double k3, double k4, double k5, int ox,
                          int oy);
// A separation preview set up by picpixsep in `ink` holds 0 where the
// picture does not cover the pixel and 255 - ink elsewhere, unless it comes
// with a coverage plane: then every byte is 255 - ink (0 a solid), and this
// sets up `coverage` to draw that plane through the same placement (0 where
// the picture does not cover). False, with `coverage` untouched or empty,
// when there is none.
KERNEL_API bool picpixsepcoverage(jobstr* job, int picture, int separation, const pixenv* ink,
                                  pixenv* coverage);
// What the rippers of placed pictures get: the row file or pixel environment
// to fill, the separation, the device window (job units vlo to vhi over
// `rows` device rows, hlo to hhi over `columns` device columns), the
// pictures' scale factor, the oversampling, the picture's position and its
// matrix (a, b, c, d: device rows per picture row, device columns per
// picture column, device rows per picture column, device columns per
// picture row).
struct PictureRipArguments {
  QorSys::fil* out = nullptr;
  pixenv* environment = nullptr;
  int separation = -1;
  int vlo = 0;
  int vhi = 0;
  int rows = 0;
  int hlo = 0;
  int hhi = 0;
  int columns = 0;
  int factor = 1;
  int oversampling = 1;
  int v = 0;
  int h = 0;
  double a = 1.0;
  double b = 1.0;
  double c = 0.0;
  double d = 0.0;
  // When given, a placed job file's rip tells here why it failed where a
  // file did (the rip's own pictures' reasons, as `rippictures` gives them).
  std::string* failure = nullptr;
};
// Rips one separation of the picture into the row file `rip.out`
// (`picrip`), or sets up drawing of its preview into `rip.environment`
// (`picripmem`); each kind answers its own results.
KERNEL_API int picrip(jobstr* job, int picture, const PictureRipArguments& rip = {});
KERNEL_API int picripmem(jobstr* job, int picture, const PictureRipArguments& rip = {});
KERNEL_API bool picisjpeg(const jobstr* job, int picture);
KERNEL_API bool picrefisjpeg(const jobstr* job, int picture);

// The file name behind a paint number: a placed-file paint's picture, or the
// file of a mapped image's first element; empty otherwise.
KERNEL_API std::string GetPictureName(const jobstr* job, int paint);

namespace TivaneLib {
// Marks every PDF and placed-job-file record invalid, then invalidates the
// EPS records.
KERNEL_API void InvalidatePlacedPictures(jobstr* job);
}  // namespace TivaneLib

// What `ComparePictureProperties` orders.
struct PictureProperties {
  int v = 0;
  int h = 0;
  const QorSys::filref* file = nullptr;
};

// A strict ordering of picture properties driven by three switches.
struct KERNEL_API ComparePictureProperties {
  static bool compareXPosition;
  static bool compareYPosition;
  static bool compareFullPath;
  bool operator()(const PictureProperties& first, const PictureProperties& second) const;
};

KERNEL_API void SetColorManagementFolder(const QorSys::FileSpec& folder);
KERNEL_API QorSys::FileSpec GetColorManagementFolder();

// Start-up of the placed pictures: the shared grey pixel and the kinds'
// job-event handlers.
KERNEL_API void picini();
// The shared 1 x 1 grey pixel (0, 128, 128, 128) drawn for the unknown
// picture.
KERNEL_API QorSys::drapix* picpixgrey();
