// Creating and adjusting paints. Every creator and adjuster ends in
// `painewrec`, so equal requests give the same paint number and no stored
// record is ever changed; callers put the returned number on their objects.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

class jobstr;
class cliboatyp;
struct TransformOptions;
namespace QorSys {
class filref;
}

// Conversion error bits of the single-separation derivations.
inline constexpr int kConversionMapFailed = 1;
inline constexpr int kConversionOverprintLost = 2;
inline constexpr int kConversionPlacedFailed = 4;
inline constexpr int kConversionDestinationHadValue = 8;

// Creation templates: kind, extra flags, first values, par1, second values
// (or the reference number for kinds 3, 5, 6 and 7), par2, geometry,
// registration, opacity, blend mode, soft mask, screen, fixed numbers.
KERNEL_API uint16_t PaintFromValues(jobstr* job, paiflag kind, paiextraflag extra,
                                    const uint8_t* first, int par1, const uint8_t* second,
                                    int reference, int par2, const int geometry[6],
                                    uint16_t registration, uint16_t opacity, BlendMode blend,
                                    uint16_t softMask, uint16_t screen, bool useFixedNumber);
KERNEL_API uint16_t PaintFromValues16(jobstr* job, paiflag kind, paiextraflag extra,
                                      const uint16_t* first, int par1, const uint16_t* second,
                                      int reference, int par2, const int geometry[6],
                                      uint16_t registration, uint16_t opacity, BlendMode blend,
                                      uint16_t softMask, uint16_t screen, bool useFixedNumber);

// Creators.
KERNEL_API uint16_t painewflat(jobstr* job, paiextraflag extra, const uint8_t values[64],
                               uint16_t opacity, BlendMode blend, uint16_t softMask,
                               uint16_t screen, bool registration);
KERNEL_API uint16_t painewflatpar(jobstr* job, paiextraflag extra, const uint8_t values[64],
                                  int parameter, uint16_t opacity, BlendMode blend,
                                  uint16_t softMask, uint16_t screen, bool registration);
KERNEL_API uint16_t painewflat16(jobstr* job, paiextraflag extra, const uint16_t values[64],
                                 uint16_t opacity, BlendMode blend, uint16_t softMask,
                                 uint16_t screen, bool useFixedNumber);
KERNEL_API uint16_t painewflatpar16(jobstr* job, paiextraflag extra, const uint16_t values[64],
                                    int parameter, uint16_t opacity, BlendMode blend,
                                    uint16_t softMask, uint16_t screen, bool useFixedNumber,
                                    bool registration);
KERNEL_API uint16_t painewlincir(jobstr* job, paiflag kind, paiextraflag extra,
                                 const uint8_t start[64], const uint8_t end[64], int m0, int m1,
                                 int m2, int m3, int m4, int m5, uint16_t registration,
                                 uint16_t opacity, BlendMode blend, uint16_t softMask,
                                 uint16_t screen);
KERNEL_API uint16_t painewlincir16(jobstr* job, paiflag kind, paiextraflag extra,
                                   const uint16_t start[64], const uint16_t end[64], int m0, int m1,
                                   int m2, int m3, int m4, int m5, uint16_t registration,
                                   uint16_t opacity, BlendMode blend, uint16_t softMask,
                                   uint16_t screen);
KERNEL_API uint16_t painewlincirpar(jobstr* job, paiflag kind, paiextraflag extra,
                                    const uint8_t start[64], int startParameter,
                                    const uint8_t end[64], int endParameter, int m0, int m1, int m2,
                                    int m3, uint16_t registration, uint16_t opacity,
                                    BlendMode blend, uint16_t softMask, uint16_t screen);
KERNEL_API uint16_t painewdeg(jobstr* job, paiextraflag extra, uint16_t gradation,
                              const int geometry[6], uint16_t opacity, BlendMode blend,
                              uint16_t softMask, uint16_t screen);
// A placed TIFF or JPEG picture of CMYK (four channels) or grey (one
// channel) as a mapped-image paint of its pixels with the placed paint's
// extra flags, geometry, opacity, blend mode, soft mask and screen; the
// process separations it needs are added. 0 for any other paint or picture.
KERNEL_API uint16_t paigetmapped(jobstr* job, uint16_t paint);
// The mapped-image paint of the file of a placed TIFF or foreign raster
// picture, with the placed paint's extra flags, geometry, opacity, blend
// mode, soft mask and screen; -1 for any other paint or a file that cannot
// be mapped.
KERNEL_API int paimapset(jobstr* job, uint16_t paint);
// Places the raster (TIFF or JPEG) file `ref` and answers a placed-file
// paint of it with `geometry` and `screen`, coloured with the job's default
// inks; 0, with a trace naming the file, when it does not open, and 0 when
// it cannot be placed.
KERNEL_API uint16_t paigettif(jobstr* job, const QorSys::filref& ref, const int geometry[6],
                              uint16_t screen);
KERNEL_API uint16_t painewmap(jobstr* job, paiextraflag extra, uint16_t map, const int geometry[6],
                              uint16_t opacity, BlendMode blend, uint16_t softMask,
                              uint16_t screen);
KERNEL_API uint16_t painewpat(jobstr* job, paiextraflag extra, uint16_t pattern,
                              const int geometry[6], uint16_t registration, uint16_t opacity,
                              BlendMode blend, uint16_t softMask, uint16_t screen);
KERNEL_API uint16_t painewepsf(jobstr* job, paiextraflag extra, uint16_t picture,
                               const int geometry[6], uint16_t registration, uint16_t opacity,
                               BlendMode blend, uint16_t softMask, uint16_t screen, int pageBox);
KERNEL_API uint16_t painewepsf(jobstr* job, paiextraflag extra, uint16_t picture,
                               const uint8_t values[64], const int geometry[6],
                               uint16_t registration, uint16_t screen, int pageBox);
KERNEL_API uint16_t painewepsfpar(jobstr* job, paiextraflag extra, uint16_t picture, int parameter,
                                  const uint8_t values[64], const int geometry[6],
                                  uint16_t registration, uint16_t opacity, BlendMode blend,
                                  uint16_t softMask, uint16_t screen, int pageBox);
KERNEL_API uint16_t painewEmpty(jobstr* job, paiextraflag extra, uint16_t opacity, BlendMode blend,
                                uint16_t softMask);
KERNEL_API uint16_t paiNewVirtual(jobstr* job, const uint8_t first[64], const uint8_t second[64],
                                  const uint8_t third[64]);

// Adjusters: the paint with one field (or a few) changed; the same number
// when nothing changes.
KERNEL_API uint16_t paintAdjustScreen(jobstr* job, uint16_t paint, uint16_t screen);
KERNEL_API uint16_t paintAdjustMatrix(jobstr* job, uint16_t paint, int m0, int m1, int m2, int m3,
                                      int m4, int m5);
KERNEL_API uint16_t paintAdjustMatrix(jobstr* job, uint16_t paint, uint16_t other);
KERNEL_API uint16_t paintAdjustBlendMode(jobstr* job, uint16_t paint, BlendMode blend);
KERNEL_API uint16_t paintAdjustOpacity(jobstr* job, uint16_t paint, uint16_t opacity);
KERNEL_API uint16_t paintAdjustBlendModeAndOpacity(jobstr* job, uint16_t paint, BlendMode blend,
                                                   uint16_t opacity);
KERNEL_API uint16_t paintAdjustSoftMask(jobstr* job, uint16_t paint, uint16_t softMask);
KERNEL_API uint16_t paintAdjustFlag(jobstr* job, uint16_t paint, int kind);
KERNEL_API uint16_t paintAdjustExtraflag(jobstr* job, uint16_t paint, paiextraflag extra);
KERNEL_API uint16_t paintAdjustColor(jobstr* job, uint16_t paint, uint16_t color,
                                     uint16_t reference);
KERNEL_API uint16_t paintAdjustRef(jobstr* job, uint16_t paint, uint16_t reference);
KERNEL_API uint16_t paintAdjustRegistration(jobstr* job, uint16_t paint, uint16_t registration);
KERNEL_API uint16_t paintAdjustParameters(jobstr* job, uint16_t paint, uint16_t reference, int par1,
                                          int par2);
KERNEL_API uint16_t paintAdjustTransparency(jobstr* job, uint16_t paint, uint16_t other);

// Whether placed files rip from their separated previews (on at start).
KERNEL_API extern bool paiRipUsePreview;
// The paint to rip with: every paint but a placed file as it is; a placed
// file as it is when its picture has separated pixels and either previews
// are ripped or it is neither a PDF nor an EPS (an EPS marked by
// `epsIsVordo` counts as none); otherwise the flat paint of its colour with
// its extra flags, opacity, blend mode, soft mask and screen.
KERNEL_API uint16_t pairipink(jobstr* job, uint16_t paint);
KERNEL_API uint16_t paintAdjustStyle(jobstr* job, uint16_t paint, uint16_t other);

KERNEL_API uint16_t paintGet100PercentOfDarkestColor(jobstr* job);

// Transformation: x' = a + c + (x - a)·e + (y - b)·f, y' = b + d + (x - a)·g
// + (y - b)·h, x the first (vertical) coordinate.
KERNEL_API uint16_t pailintra(jobstr* job, uint16_t paint, int a, int b, int c, int d, double e,
                              double f, double g, double h, const TransformOptions& options);
// Copies a paint into another job; 1 when a picture could not be copied.
KERNEL_API int paitopai(jobstr* destination, const jobstr* source, uint16_t paint,
                        cliboatyp* context, uint16_t* out);

// Single-separation derivations.
KERNEL_API uint16_t paisepone(jobstr* job, uint16_t paint, int slot);
KERNEL_API uint16_t paiseponeval(jobstr* job, uint16_t paint, int slot, int value, bool flag);
KERNEL_API void paisepdel(jobstr* job, int slot, int value);
// The separation values derived for one slot (8-bit and 16-bit forms); the
// conversion error bits raised are OR-ed into `errors`.
KERNEL_API void SeparationDerive8(jobstr* job, uint8_t values[64], int slot, int value, bool flag,
                                  int& errors);
KERNEL_API void SeparationDerive16(jobstr* job, uint16_t values[64], int slot, int value, bool flag,
                                   int& errors);
KERNEL_API int paiseterr(int flags);
KERNEL_API void ShowPaintConversionError(int flags);

// Mapping points and objects through a paint geometry (unit 10000).
KERNEL_API void paipoitra(int& x, int& y, int a, int b, int c, int d, int e, int f, int g, int h);
KERNEL_API QorDB::Path* paipattra(const QorDB::Path* path, int a, int b, int c, int d, int e, int f,
                                  int g, int h);
KERNEL_API QorDB::Object* paigrotra(const QorDB::Object* group, int a, int b, int c, int d, int e,
                                    int f, int g, int h);
KERNEL_API QorDB::Object* paiobjtra(const QorDB::Object* object, int a, int b, int c, int d, int e,
                                    int f, int g, int h);
