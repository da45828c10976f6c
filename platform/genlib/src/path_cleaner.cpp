#include <genlib/path_cleaner.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

namespace QorGen {

namespace {

std::mutex gCleanMutex;
CleanParameters gClean;

}  // namespace

void cleanpar(int mode, int tolerance, double pixelSize) {
  if (!std::isfinite(pixelSize) || pixelSize <= 0)
    throw std::invalid_argument("cleanpar: the pixel size must be above 0");
  const std::lock_guard<std::mutex> lock(gCleanMutex);
  gClean = {mode, tolerance, pixelSize};
}

CleanParameters GetCleanParameters() {
  const std::lock_guard<std::mutex> lock(gCleanMutex);
  return gClean;
}

}  // namespace QorGen
