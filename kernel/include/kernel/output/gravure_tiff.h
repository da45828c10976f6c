// Gravure TIFF export: a job, or a rectangle of it, rendered row by row and
// streamed into TIFF images for cylinder engraving: one grey image per
// separation, one image interleaving all separations, or one grey image in
// which all separations are added up. Beside each image a text file can list
// the long runs of rows without ink. A job with a paint whose blend mode does
// not preserve white is refused before anything is rendered.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/tiff_writer.h>
#include <syslib/file_spec.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <string>

namespace QorSys {
class fil;
}
class jobstr;

namespace TivaneLib {

// What the host supplies to an export: where each image goes, its blank-row
// text file and its description text.
class KERNEL_API TiffWriterFileInterface {
 public:
  virtual ~TiffWriterFileInterface();
  // The file of the image of separation slot `separation` (0 to 63), whose
  // 1-based position in the export's separation table is `number`; both are
  // -1 for the one combined or interleaved image. Throwing the int -3 stops
  // the export (result 1).
  virtual QorSys::FileSpec GetOutputFileSpec(jobstr* job, int separation, int number) = 0;
  // Opens the blank-row text file of the same image into `file`.
  virtual void OpenBlankRowFile(QorSys::fil* file, jobstr* job, int separation, int number) = 0;
  // The text that goes into the image's description tag.
  virtual void GetDescription(jobstr* job, int number, std::string& text) = 0;
  // Told, before the export fails for it, why the render ended before its
  // last line: the render engine's reason (a placed PDF page, which it does
  // not rip, named with the placed jobs that hold it). Does nothing unless
  // the host overrides it.
  virtual void RenderFailed(jobstr* job, const std::string& reason);
};

// Writes the job (or `area`, in job units) as gravure TIFF images through
// `files`. Every int flag means true when not 0:
// - `resolution` pixels per inch, or per centimetre with `metric`;
// - `placedOversampling`, `oversampleAll`: the render's oversampling of
//   placed job files and of everything;
// - `noisePercent`: gradation noise (none with `oneBit`);
// - `compress`: PackBits strips when `allowPackBits`, `placedOversampling`
//   is 1 and the resolution is at least 600 per inch (236 per cm), else LZW;
//   uncompressed strips without `compress`;
// - `byteOrder`: 0 big-endian, else little-endian files;
// - `oneBit`: 1 bit per pixel (the top bit of the grey value);
// - `blankRowFile`, `minBlankRun`: list the runs of at least `minBlankRun`
//   rows without ink as "first last\r" lines (not for the interleaved image);
// - `byOutputNeed`, `searchPlacedSeparations`: separations chosen by the
//   placed-file remapping instead of by their use;
// - `singleFile`: one interleaved image (CMYK for exactly four separations,
//   ink values as they are; else complemented inks); `combineGray`: one grey
//   image of all separations added up (overlaps are reported);
// - `layerQueryMask`, `layerQueryTarget`, `tableFlag`: passed to the render.
// 0 when every image was written whole; 1 when the job was refused (a blend
// mode, or a pixel size of 0 or beyond 2^31 - 1), a line failed to render, an
// image failed to open or to write, or the export was cancelled or stopped
// by the host. Every image and blank-row file is written to a temporary
// file (a safe save) and gets its name only when the export succeeded, all
// of them whole; otherwise none is named, nothing is left behind, and files
// already under those names stay as they were.
KERNEL_API int WriteGravureTiff(jobstr* job, TiffWriterFileInterface& files, int resolution,
                                int placedOversampling, int oversampleAll, int metric,
                                int noisePercent, int compress, int allowPackBits, int byteOrder,
                                int oneBit, int blankRowFile, int minBlankRun, int byOutputNeed,
                                int singleFile, int combineGray, bool searchPlacedSeparations,
                                const QorSys::tn_rectangle<int>* area, int layerQueryMask,
                                int layerQueryTarget, bool tableFlag);

// Whether the artwork of `job` uses a separation, which an export of the
// separations in use (not `byOutputNeed`, not `combineGray`) writes: without
// one `WriteGravureTiff` fails ("No separation to export").
KERNEL_API bool gravureHasUsedSeparation(jobstr* job);

// True when no object of the job (soft masks and text paints included) has a
// paint whose blend mode does not preserve white.
KERNEL_API bool checkGravureBlendModes(jobstr* job);

// The image size in pixels of `area` (or of the job border when null):
// extent × resolution / ppi, or extent × resolution × 254 / (ppi × 100) with
// `metric`, truncated, in 64 bits; 0 for a non-positive resolution.
KERNEL_API int64_t gravurePixelWidth(const jobstr* job, int resolution, int metric,
                                     const QorSys::tn_rectangle<int>* area);
KERNEL_API int64_t gravurePixelHeight(const jobstr* job, int resolution, int metric,
                                      const QorSys::tn_rectangle<int>* area);

// The render's "GradationNoise" setting for `noisePercent`: 0 for 1-bit
// output, else (noisePercent × 4095 + 50) / 100.
KERNEL_API int gravureGradationNoise(int noisePercent, bool oneBit);

// The strip filter of a gravure image on `stream`: none without `compress`;
// PackBits when `allowPackBits`, `placedOversampling` is 1 and `resolution`
// reaches 600 per inch (iround(600 / 2.54) per cm with `metric`); else LZW.
KERNEL_API std::shared_ptr<TivaneCore::TiffFilter> MakeGravureStripFilter(
    std::unique_ptr<TivaneCore::TiffOutStream> stream, bool compress, bool allowPackBits,
    int placedOversampling, int resolution, bool metric);

}  // namespace TivaneLib
