// A gradation rendered for every separation of a job into a scratch file,
// read back row by row by the colour-managed converters: each row holds one
// block of `width` bytes per separation, in the job's display order.
#pragma once

#include <kernel/paint/gradation_bands.h>

#include <sysio/fil.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class jobstr;
struct envstr;

class GradationRaster {
 public:
  // `settings`: top, left, bottom, right, width in pixels, rows, the band
  // count key, the noise amplitude (0..255).
  GradationRaster(jobstr* job, uint16_t paint, const int settings[8]);
  ~GradationRaster();
  GradationRaster(const GradationRaster&) = delete;
  GradationRaster& operator=(const GradationRaster&) = delete;

  // Reads the next row of every separation; false without a file or after
  // the last row.
  bool ReadRows();
  // The value at a pixel of the current row; 0 for a separation the raster
  // does not hold or a pixel outside the row.
  int GetValue(int slot, int pixel) const;
  const std::vector<int>& Separations() const { return mSeparations; }
  // The largest width and row count a raster is made for.
  static constexpr int kMaxSide = 1 << 16;

 private:
  int LineCallback(envstr& environment, int changed);

  int mTop = 0, mLeft = 0, mBottom = 0, mRight = 0;
  int mWidth = 0, mRows = 0, mKey = 0, mNoise = 0;
  std::map<int, std::vector<uint8_t>> mRowBuffers;
  jobstr* mJob = nullptr;
  int mRow = 0;
  std::vector<int> mSeparations;
  QorSys::fil mFile;  // a scratch file (filscratch)
  bool mHasFile = false;
  bool mFailed = false;
  std::unique_ptr<BandTable> mTable;
};
