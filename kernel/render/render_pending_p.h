// The least of the render's later pieces that the scan converter needs now:
// the progress monitor and placed-job file buffer. Each says
// what it still lacks.
#pragma once

#include <kernel/render/scan_converter.h>

#include "kernel/render/line_composer_p.h"
#include "kernel/render/paint_data_p.h"

#include <syslib/geometry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class jobstr;
struct paityp;

namespace SC {

class PaintData;
class ScanConverterData;
class ScanConverterImpl;
class ScanLineImpl;

// Pending: reports the percentage of the window's rows done; placed
// artwork is not counted yet.
class ProgressMonitor {
 public:
  ProgressMonitor(ScanConverterData& data, bool countPlaced, ProgressCallback callback,
                  double weight);

 private:
  ProgressCallback mCallback;
  unsigned mLast = ~0U;
};

// Pending: the rip cache files of placed jobs; nothing is ripped yet, so the
// buffer stays empty.
class FileBuffer {
 public:
  FileBuffer() = default;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
};

}  // namespace SC
