// The composite preview of a job: an RGB rendering of a rectangle of the job,
// coded into the job file as block 1 or handed, with a coverage mask, to the
// file layer's platform preview (filpictpreview).
//
// Block 1 after its tag: int32 length, int32 1, int32 H, int32 W, then H
// rows of exactly W pixels each in packets: a signed header h, 0 to 127:
// h + 1 pixels follow; -1 to -127: one pixel standing for 1 - h pixels. A
// pixel is red, green, blue; 255, 255, 255 is unpainted, and a painted
// pixel never holds a 255 (written 254).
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

// Given to the render option "UseTivaneRGBPreview" of every composite
// preview.
KERNEL_API extern int gTivaneRGBPreview;

namespace TivaneLib {

class PreviewWriterImpl;

class KERNEL_API PreviewWriter {
 public:
  struct KERNEL_API Options {
    Options();
    Options(const Options& other);
    Options& operator=(const Options& other);
    ~Options();

    // 0: coded into the stream as block 1; otherwise the picture goes to
    // filpictpreview, with 1 together with a one-bit coverage mask.
    int destination = 0;
    int resolution = 72;            // pixels per inch
    int oversampling = 1;           // samples per pixel along each axis
    bool insertRectangles = false;  // thicken objects of the all-100 paint
    uint32_t queryLayerMask = 0x820000;
    uint32_t queryLayerTarget = 0;
    // One flag per separation slot; empty: every separation renders.
    std::vector<int> separations;
    // Applied to the artwork (about the job's ruler origin) before it is
    // rendered, then moved by the offsets (job units); the job itself stays.
    QorDB::tn_matrixtyp<double> matrix;
    double offsetV = 0.0;
    double offsetH = 0.0;
    bool quiet = false;  // no message for the 3,000,000-pixel limit
  };

  // Fixes the size (lowering the resolution to the limits), then writes the
  // block header or allocates the picture. A failure leaves the writer
  // empty: Execute then does nothing.
  PreviewWriter(jobstr* job, QorSys::fil* stream, const QorSys::tn_rectangle<int>& rectangle,
                const Options& options);
  ~PreviewWriter();
  PreviewWriter(const PreviewWriter&) = delete;
  PreviewWriter& operator=(const PreviewWriter&) = delete;

  // Renders and writes; nothing leaves it. For block 1, a render that fails
  // after the header still codes every row (the rest unpainted) and closes
  // the block, so the file stays readable.
  void Execute();

  // Whether the writer did all its work: every row rendered and, for block
  // 1, the block closed; for a platform preview, the picture handed on.
  bool Succeeded() const;
  // The file layer's error met on the stream (0 for none); the caller hands
  // it on to its own error handling.
  int GetFileError() const;
  // The size and resolution of the preview; 0 for an empty writer.
  int GetWidth() const;
  int GetHeight() const;
  int GetResolution() const;

 private:
  PreviewWriterImpl* mImpl = nullptr;
};

// The composite preview coding of one row of W four-byte pixels (marker,
// red, green, blue). `row` holds W + 1 pixels: the last is room for the
// sentinel, which the call sets. Appends the packets to `out`.
KERNEL_API void CodePreviewRow(uint8_t* row, int width, std::vector<uint8_t>& out);

}  // namespace TivaneLib
