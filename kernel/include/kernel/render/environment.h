// The render environment: which job, which rectangle of it (job units) and
// how many pixels it becomes. Job position h lies at pixel column
// (h - left) * width / (right - left), v at row (v - top) * height / (bottom - top).
#pragma once

#include <kernel/render/ref_counted.h>

#include <syslib/geometry.h>

class jobstr;

namespace SC {

class SeparationTable;

// A transform applied to every finished line of a render.
class KERNEL_API ScanLineTransformer {
 public:
  virtual void Transform(jobstr* job, uint8_t* line, int pixels, const SeparationTable& table) = 0;
  virtual ~ScanLineTransformer() = default;
};

// The transformer that leaves lines as they are; one per process.
KERNEL_API ScanLineTransformer* DefaultScanLineTransformer();

class KERNEL_API Environment : public ComStyleRefCounted {
 public:
  virtual jobstr* GetJob() const = 0;
  virtual QorSys::tn_rectangle<int> GetRectangle() const = 0;
  virtual QorSys::tn_rectangle<int> ToDevice(const QorSys::tn_rectangle<int>& job) const = 0;
  virtual QorSys::tn_rectangle<int> ToJob(const QorSys::tn_rectangle<int>& device) const = 0;
  virtual int GetDeviceWidth() const = 0;
  virtual int GetDeviceHeight() const = 0;
  virtual bool operator==(const Environment& other) const = 0;
  virtual bool operator!=(const Environment& other) const = 0;
  virtual void SetScanLineTransformer(ScanLineTransformer* transformer) = 0;
  virtual ScanLineTransformer* GetScanLineTransformer() const = 0;
};

// A rectangle of less than one unit of extent is widened to one unit. Width
// and height must be positive: 0 or less throws std::invalid_argument.
KERNEL_API SP<Environment> EnvironmentFactory(jobstr* job, const QorSys::tn_rectangle<int>& rectangle,
                                              int width, int height);

using EnvironmentFactoryFunction = SP<Environment> (*)(jobstr*, const QorSys::tn_rectangle<int>&,
                                                       int, int);

}  // namespace SC

extern "C" KERNEL_API SC::EnvironmentFactoryFunction GetEnvironmentFactory();
