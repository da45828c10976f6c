// The separated preview of a job: one 8-bit raster per separation of a
// rectangle of the job (0 unpainted, else the ink value, at least
// `minimumInk` where something paints), rendered in one pass into a temporary
// file, handed out row by row and written into the job file as the body of
// block 11.
//
// Block 11 after its tag and length: int32 1, the byte of the output
// position (both written by the job-file writer), then int32 resolution,
// int32 H, int32 W and H rows of exactly W bytes in packets: a signed header
// h, 1 to 127: h bytes follow; -1 to -127: one byte standing for -h bytes.
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/matrix.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <vector>

class jobstr;

namespace QorSys {
class fil;
}

namespace TivaneLib {

class SeparatedPreviewImpl;

class KERNEL_API SeparatedPreview {
 public:
  struct KERNEL_API Options {
    Options();
    Options(const Options& other);
    Options& operator=(const Options& other);
    ~Options();

    int resolution = 72;   // pixels per inch
    int oversampling = 1;  // samples per pixel along each axis
    uint32_t queryLayerMask = 0x820000;
    uint32_t queryLayerTarget = 0;
    // Applied to the artwork before it is rendered (see PreviewWriter).
    QorDB::tn_matrixtyp<double> matrix;
    double offsetV = 0.0;
    double offsetH = 0.0;
    uint8_t minimumInk = 1;  // a painted pixel of ink 0
  };

  // Renders every plane into a scratch file (`filscratch`: no name, gone
  // with the preview or the process). Render and file errors propagate
  // (std::exception, QorSys::FileError); the scratch file goes with them.
  SeparatedPreview(jobstr* job, const QorSys::tn_rectangle<int>& rectangle, const Options& options);
  ~SeparatedPreview();
  SeparatedPreview(const SeparatedPreview&) = delete;
  SeparatedPreview& operator=(const SeparatedPreview&) = delete;

  int GetHorizontalPixels() const;
  int GetVerticalPixels() const;
  int GetSeparationCount() const;
  // W bytes of `row` of the plane of job separation `separation`; null for a
  // row outside 0..H-1 or a separation without plane. Valid until the next
  // GetScanLine or WriteOut.
  const uint8_t* GetScanLine(int row, int separation);
  // Writes resolution, H, W and the H coded rows of the separation. A
  // separation without plane, and the rows left after a cancel, are coded as
  // unpainted rows: the block always holds the H rows it announces.
  void WriteOut(QorSys::fil* file, int separation);
  // Whether the last WriteOut coded every row of a rendered plane (false
  // after a cancel or for a separation without plane).
  bool LastWriteComplete() const;

 private:
  SeparatedPreviewImpl* mImpl = nullptr;
};

// The separation preview coding of one row of `width` bytes. `row` holds
// width + 1 bytes: the last is room for the sentinel, which the call sets.
// Appends the packets to `out`.
KERNEL_API void CodeSeparatedRow(uint8_t* row, int width, std::vector<uint8_t>& out);

}  // namespace TivaneLib
