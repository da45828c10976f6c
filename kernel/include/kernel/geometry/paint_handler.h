// The paint-handler interface of the paint blender: it turns the colour
// arrays the blender works out into job paints, and tells the blender how
// pairs of paints combine.
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <cstdint>

class jobstr;
class TNBlenderPaint;
struct degtyp;

// How a source paint combines with its backdrop.
enum PaintPair : int32_t {
  cSourceOnly = 0,
  cBackdropOnly = 1,
  cCombine = 2,
  cRip = 3,
};

// Paint numbers are answered as int: -1 a failure, -3 a result the handler
// does not turn into a paint.
inline constexpr int kHandlerFailed = -1;
inline constexpr int kHandlerNotRepresented = -3;

class KERNEL_API PaintHandler {
 public:
  PaintHandler() = default;
  PaintHandler(const PaintHandler&) = default;
  PaintHandler& operator=(const PaintHandler&) = default;
  virtual ~PaintHandler();
  virtual int handlePaint(jobstr* job, int paint) = 0;
  virtual int handleFlatPaint(jobstr* job, const uint16_t values[64], uint16_t opacity,
                              uint16_t screen) = 0;
  virtual int handleLincirPaint(jobstr* job, const uint16_t first[64], const uint16_t second[64],
                                uint16_t opacity, uint16_t gradationPaint, uint16_t screen) = 0;
  virtual int handleMultistepPaint(jobstr* job, const uint8_t (*steps)[64], uint16_t opacity,
                                   uint16_t gradationPaint, const degtyp* record,
                                   uint16_t screen) = 0;
  virtual int handlePicturePaint(jobstr* job, int paint) = 0;
  virtual int handlePaintStack(jobstr* job, QorDB::List* objects,
                               const QorSys::tn_rectangle<int>& region, double resolution) = 0;
  // The pair as the blender holds it (paint, alpha, shape, conversion).
  virtual PaintPair analyzeFlatPaints(jobstr* job, const TNBlenderPaint& source,
                                      const TNBlenderPaint& backdrop, bool knockout) = 0;
  virtual PaintPair analyzeComplexPaintCombinations(jobstr* job, const TNBlenderPaint& source,
                                                    const TNBlenderPaint& backdrop,
                                                    bool knockout) = 0;
  virtual double GetRipResolution(jobstr* job, const uint16_t* paints, int count) = 0;
  virtual bool FlattenOpacityChannels() = 0;
  virtual bool ConvertNewImageFormatsToTIFF();
};
