// Fuzz target of the placed-PDF reader. Input: a selector byte, then the
// file. Selector bits 0 and 1 choose what reads the file: 0 places a page
// (header, boxes, thumbnail, separation previews, inks, station number, trim
// and bleed, XMP) and reads it again, 1 imports its separations, 2 its ink
// types, 3 its optional content onto the job's layers; bits 2 to 4 give the
// page. Whatever the bytes, nothing may crash, hang or leak. Pages are not
// rendered by poppler here (that is the renderer's own business and far too
// slow to fuzz through): a stand-in makes a blank rendering of the box's
// size at one pixel per 4 points, so that boxes taken from the file still
// size the preview the reader handles.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"
#include "kernel/picture/file_previews_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/picture/pdf_pictures.h>

#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

QorSys::drapix* PictureFuzzRendering(GODocument&, const QorSys::FileSpec&, uint32_t,
                                     const std::array<double, 4>& box, double) {
  const auto side = [](double points) {
    const double pixels = std::abs(points) / 4.0;
    return std::isfinite(pixels) ? static_cast<int>(std::clamp(pixels, 1.0, 64.0)) : 1;
  };
  QorSys::drapix* raster = QorSys::drapixall(side(box[3] - box[1]), side(box[2] - box[0]));
  if (raster) std::fill_n(raster->GetPixels(), raster->GetByteCount(), uint8_t{0x80});
  return raster;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const bool rendering = (QorSys::SetPdfPageRenderer(&PictureFuzzRendering), true);
  (void)rendering;
  if (size < 1 || size > 1 << 20) return 0;
  static const FuzzSupport::ScratchFile scratch("picture_pdf_fuzzer");
  const uint8_t selector = data[0];
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  QorSys::fil file;
  if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(scratch.Path())) != 0) return 0;

  jobstr* job = jobnew(false);
  const std::unique_ptr<jobstr, void (*)(jobstr*)> closer(job, [](jobstr* j) {
    if (j != nullptr) jobClose(j);
  });
  if (!job) return 0;
  const int page = (selector >> 2) & 7;
  switch (selector & 3) {
    case 0: {
      const short index = QorPDF::pdfget(job, &file, page);
      if (index >= 0) {
        QorPDF::pdfRefetch(job, index);
        QorPDF::pdfGetXMPData(job, 40000 + index);
      }
      break;
    }
    case 1:
      TivaneLib::ImportSeparationsFromPDF(job, &file, nullptr);
      break;
    case 2:
      QorPDF::pdfImportSeparationFlagsFromPieceInfo(job, &file);
      break;
    default:
      laynew(job, "Layer 1", 0, nullptr);
      laynew(job, "Hidden", 0, nullptr);
      QorPDF::pdfImportOptionalContent(job, &file, 0, page);
      break;
  }
  return 0;
}
