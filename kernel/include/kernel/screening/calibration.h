// The calibration files that a screen names (main curve, contone, hybrid)
// and where they are found.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <string>

class jobstr;
namespace QorSys {
class filref;
}  // namespace QorSys

// Kept for the host; the kernel does not call it.
class CalibrationPathResolverInterface {
 public:
  virtual ~CalibrationPathResolverInterface() = default;
};

// False for a null job, screen 0xFFFE or an unused calibration file; else the
// reference made from the stored Windows path.
KERNEL_API bool getMainCalibrationFilRef(const jobstr* job, uint32_t screen, QorSys::filref* ref);
KERNEL_API bool getCTCalibrationFilRef(const jobstr* job, uint32_t screen, QorSys::filref* ref);
KERNEL_API bool getHybridCalibrationFilRef(const jobstr* job, uint32_t screen, QorSys::filref* ref);
KERNEL_API void SetCalibrationPathResolver(CalibrationPathResolverInterface* resolver);
KERNEL_API CalibrationPathResolverInterface* GetCalibrationPathResolver();
// Finds the file of a stored path: the path itself, else the same file name
// in the folder of `base`. An empty stored path answers true and empty.
KERNEL_API bool resolveCalibrationFilePath(std::string* path, const std::string& stored,
                                           const QorSys::filref& base);
// The resolved path of a screen's calibration file of `index` (0 main, 1
// contone, 2 hybrid); a file not found is reported and gives an empty path.
KERNEL_API void acquireCalibrationFilePath(const jobstr* job, uint32_t screen, int index,
                                           std::string* path, const QorSys::filref& base);
KERNEL_API std::string GetCalibrationErrorFormat(int index);
