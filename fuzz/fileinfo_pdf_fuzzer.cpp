// Fuzz target of the PDF extractor: any bytes read as a PDF file, with every
// info type requested (content visitor, image analysis, station number and
// trim/bleed included) and with one page asked alone, must come back without
// a crash, a hang, a leak or an unbounded allocation. The preview is rendered
// small, so that the time goes to the parsing rather than to the pixels.
//
// Allocation-heavy parsing under AddressSanitizer runs about twice as fast
// with ASAN_OPTIONS=quarantine_size_mb=8:max_malloc_fill_size=0.

#include "fuzz/scratch_file.h"

#include <fileinfo/extractor_pdf.h>
#include <fileinfo/file_info.h>
#include <syslib/file_spec.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>

// fontconfig, which the renderer asks for fonts that a file does not embed,
// keeps a few blocks of its start-up for the life of the process.
// The sanitizer runtime looks the hook up by name, so it must be visible.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzSupport::ScratchFile scratch("fileinfo_pdf_fuzzer");
  // A fresh file rather than a truncated one: the file system flushes a file
  // rewritten in place to disk when it is closed.
  ::unlink(scratch.Path().c_str());
  if (!scratch.Fill(data, size)) return 0;
  const QorSys::FileSpec location{std::filesystem::path(scratch.Path())};

  QorSys::QorFileInfoExtractorPDF pdf(location, nullptr);
  pdf.SetMaxPreviewSizes(24, 0, 0);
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
