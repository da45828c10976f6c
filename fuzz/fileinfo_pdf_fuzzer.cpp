// Fuzz target of the PDF extractor: any bytes read as a PDF file, with every
// info type requested (content visitor, image analysis, station number and
// trim/bleed included) and with one page asked alone, must come back without
// a crash, a hang, a leak or an unbounded allocation.

#include "fuzz/scratch_file.h"

#include <fileinfo/extractor_pdf.h>
#include <fileinfo/file_info.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <filesystem>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzSupport::ScratchFile scratch("fileinfo_pdf_fuzzer");
  if (!scratch.Fill(data, size)) return 0;
  const QorSys::FileSpec location{std::filesystem::path(scratch.Path())};

  QorSys::QorFileInfoExtractorPDF pdf(location, nullptr);
  std::unique_ptr<QorSys::QorFileInfo> info(pdf.ExtractFileInfo(0x13F7D));
  float box[4];
  pdf.GetBoundingBox(box[0], box[1], box[2], box[3]);
  // The flags of a placed PDF, on the second page alone, without separated
  // files.
  pdf.SetSupportSeparatedFilesFlag(false);
  pdf.SetAddAdditiveColorSpaces(false);
  info.reset(pdf.ExtractFileInfo(0x11640, 1));
  return 0;
}
