// The scan converter: renders a window of device pixels of an environment
// into separated lines, one per pixel row, top row first, read through the
// image-line stream interface (one byte per channel per pixel).
#pragma once

#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>

#include <imagelib/image_stream.h>
#include <syslib/geometry.h>

#include <functional>
#include <string>

namespace QorDB {
class Object;
}

namespace SC {

// The lines a render delivers, with the objects it was made from.
class KERNEL_API ConverterStream : public ComStyleRefCounted, public QorSys::QorImageStreamBase {
 public:
  virtual SP<Environment> GetEnvironment() const = 0;
  virtual SP<SeparationTable> GetSeparationTable() const = 0;
  virtual SP<Options> GetOptions() const = 0;
  // The rendered window, in device pixels.
  virtual QorSys::tn_rectangle<int> GetRectangle() const = 0;
  virtual int GetCurrentLine() const = 0;
  // Why the lines ended before the last one: the render engine's message
  // (a placed PDF page it does not rip, with the file and the placed jobs
  // that hold it; a cache file it could not write); empty while none ended
  // them.
  virtual std::string GetFailure() const { return {}; }
};

class KERNEL_API ScanConverter : public ConverterStream {
 public:
  // N x width bytes per line: 1 where a visible object blocks a channel's
  // ink; null unless "CreateBlockingInkMask" was set and nothing is oversampled.
  virtual const uint8_t* GetBlockingInkMaskLine() const = 0;
  // The group alpha and shape of the last line; null when oversampled.
  virtual const uint8_t* GetAlphaLine() const = 0;
  virtual bool GetAlphaLineInto(uint8_t* destination) const = 0;
  virtual const uint8_t* GetShapeLine() const = 0;
  virtual bool GetShapeLineInto(uint8_t* destination) const = 0;
};

// Receives the progress of a render.
using ProgressCallback = std::function<void(const unsigned&)>;

// `window` is in device pixels of the environment; `root` is the object
// whose contents are rendered (usually the job's spatial tree). Throws
// std::invalid_argument when the oversampling factor takes the pixel sizes
// or the window beyond the int range, or for an environment or separation
// table that these factories did not make.
KERNEL_API SP<ScanConverter> ScanConverterFactory(SP<Environment> environment,
                                                  SP<SeparationTable> table,
                                                  const QorSys::tn_rectangle<int>& window,
                                                  QorDB::Object* root, SP<Options> options,
                                                  SP<CacheObject> cache, ProgressCallback progress,
                                                  double weight);

using ScanConverterFactoryFunction = SP<ScanConverter> (*)(SP<Environment>, SP<SeparationTable>,
                                                           const QorSys::tn_rectangle<int>&,
                                                           QorDB::Object*, SP<Options>,
                                                           SP<CacheObject>, ProgressCallback,
                                                           double);

}  // namespace SC

extern "C" KERNEL_API SC::ScanConverterFactoryFunction GetScanConverterFactory();
