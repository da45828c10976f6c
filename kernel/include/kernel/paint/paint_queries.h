// Read-only questions about paints: which separations a paint paints and
// with what value, whether it is transparent, white, masking or invisible,
// how its geometry decomposes, and a few colour-to-grey conversions. None of
// them changes a paint; invalid paint numbers answer for paint 0 (`paipoi`).
//
// "Separations in use" are the display positions 0 .. count - 1 turned into
// slots by `sepsoruse`, skipping positions without an enabled separation
// (disabled ones count where a query takes an include-disabled flag). Values
// are those of the colour list: 8-bit percent with 255 not painted, 16-bit
// percent x 256 with 0xFF00 not painted.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>
#include <objectdb/matrix.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

class jobstr;

// Whether a placed picture uses a separation slot (`picsepuse` not 0).
KERNEL_API bool PlacedPictureUsesSeparation(const jobstr* job, int picture, int slot);

// Separation values.
KERNEL_API int paisep(const jobstr* job, uint16_t paint, int slot);
KERNEL_API int paisep16(const jobstr* job, uint16_t paint, int slot);
// The 64 values of a flat paint's colour (colour 0's for other kinds, with a
// trace). The arrays belong to the colour list.
KERNEL_API const uint8_t* paisep(const jobstr* job, uint16_t paint);
KERNEL_API const uint16_t* paisep16(const jobstr* job, uint16_t paint);
KERNEL_API bool paintSeparationIsUsed(const jobstr* job, uint16_t paint, int slot);
KERNEL_API bool patternPaintSeparationIsUsed(const jobstr* job, uint16_t paint, int slot);
KERNEL_API int paieps(const jobstr* job, uint16_t paint, int slot);
KERNEL_API bool paisepwhi(const jobstr* job, int number, int slot);
KERNEL_API void sepmix(const jobstr* job, uint8_t out[64], const uint8_t a[64],
                       const uint8_t b[64]);
KERNEL_API int paiisscieps(const jobstr* job, uint16_t paint);
KERNEL_API int paintGetSeparationForPlacedPicture(const jobstr* job, int picture, bool flag);
KERNEL_API int paisepget(const jobstr* job, const QorDB::Object* object);

// Colour tests on colour numbers (0 all 0 %, 1 all 100 %, 2 not painted).
KERNEL_API bool colisalltrans(const jobstr* job, uint16_t color, bool includeDisabled);
KERNEL_API bool colisalltransorzero(const jobstr* job, uint16_t color);
KERNEL_API bool colistra(const jobstr* job, uint16_t color);

// Paint tests.
KERNEL_API bool paiisalltra(const jobstr* job, uint16_t paint, bool includeDisabled);
KERNEL_API bool paiisalltraorzero(const jobstr* job, uint16_t paint);
KERNEL_API bool paiistra(const jobstr* job, uint16_t paint);
KERNEL_API bool paiistra(const jobstr* job, uint16_t paint, int slot);
KERNEL_API bool paintHasTransparency(const jobstr* job, uint16_t paint);
KERNEL_API bool paintHasBlendmodeOrOverprint(const jobstr* job, uint16_t paint);
KERNEL_API bool paintHasNonseparableBlendmode(const jobstr* job, uint16_t paint);
KERNEL_API bool paintHasNonWhitePreservingBlendmode(const jobstr* job, uint16_t paint);
KERNEL_API bool paintIsBlackOverprint(const jobstr* job, uint16_t paint);
KERNEL_API bool paintIsWhite(const jobstr* job, uint16_t paint);
KERNEL_API bool paintIsMasking(const jobstr* job, uint16_t paint);
KERNEL_API int paimas(const jobstr* job, uint16_t paint, const QorDB::Object* object);

namespace TivaneLib {
KERNEL_API bool ObjectIsNonWhitePreservingBlended(const jobstr* job, const QorDB::Object* object);
KERNEL_API bool PaintsHaveEqualTransparency(const jobstr* job, int first, int second);
KERNEL_API bool PaintsHaveEqualMatrix(const jobstr* job, int first, int second);
KERNEL_API bool InsideKnockoutGroup(const jobstr* job, const QorDB::Object* parent);
KERNEL_API bool MappedPaintIsInvisible(const jobstr* job, int map, bool checkDisabled);
// `paint` -1 takes the object's own paint.
KERNEL_API bool ObjectIsInvisible(const jobstr* job, const QorDB::Object* object, int paint,
                                  bool includeDisabled);
}  // namespace TivaneLib

// Geometry of a paint: the three points of `mat`, axes in units of 10000.
struct PaintMatrixParameters {
  int32_t originFirst = 0;
  int32_t originSecond = 0;
  double scale = 0.0;
  double secondScale = 0.0;
  double angle = 0.0;
  double shear = 0.0;
};
KERNEL_API void paintGetMatrixParameters(const paityp& record, PaintMatrixParameters& out);
KERNEL_API void paigetangpos(const jobstr* job, const QorDB::Object* object, double& a, double& b,
                             int& first, int& second);
KERNEL_API void paigetangcen(const jobstr* job, const QorDB::Object* object, double& a, double& b,
                             int& first, int& second);
KERNEL_API double paipicang(const jobstr* job, const QorDB::Object* object);
KERNEL_API bool paintIsSheared(const jobstr* job, uint16_t paint);
KERNEL_API QorDB::mattyp paiGetMatrix(const jobstr* job, const QorDB::Object* object);

// Grey conversions.
KERNEL_API int cmyktogray(int c, int m, int y, int k);
KERNEL_API int rgbtogray(int r, int g, int b);
KERNEL_API int paitogray(const jobstr* job, uint16_t paint);

// Whether a soft mask is the alpha channel of the painted image's own file:
// an opacity mask holding one opaque mapped image, both maps external, that
// paints only the black process separation at 100 % from a transparency
// channel of the same file. Its channel type and element go to the outputs
// when given.
KERNEL_API bool softmaskHasCompatibleAlphaChannel(const jobstr* job, int map, uint16_t mask,
                                                  int* channelType, int* element);

// Whether a multistep gradation on the object can be output as a shading:
// a line gradation whose outline matches the object's box once the paint's
// 2 x 2 matrix is undone, or a circular one of a square shape.
KERNEL_API bool multistepIsConvertibleToShading(jobstr* job, uint16_t paint,
                                                const QorDB::Object* object);
// Whether a mapped image's soft mask can be written as the image's own alpha
// channel (its channel type goes to `channelType`).
KERNEL_API bool CanOutputAsSoftmaskImage(jobstr* job, QorDB::Object* object, const paityp& record,
                                         int* channelType);

// The first object of a soft mask's group; null for no mask.
KERNEL_API QorDB::Object* paintGetFirstSoftmaskObject(const jobstr* job, uint16_t paint);
KERNEL_API QorDB::Object* paintGetFirstSoftmaskObjectFromRef(const jobstr* job, uint16_t mask);
