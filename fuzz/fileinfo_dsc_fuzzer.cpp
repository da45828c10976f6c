// Fuzz target of the PostScript comment scan: any bytes read as a PostScript
// file and as an EPS file (with or without a DOS binary header) must come
// back without a crash, a hang, a leak or an unbounded allocation.

#include "fuzz/scratch_file.h"

#include <fileinfo/extractor_ps.h>
#include <fileinfo/file_info.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <filesystem>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzSupport::ScratchFile scratch("fileinfo_dsc_fuzzer");
  if (!scratch.Fill(data, size)) return 0;
  const QorSys::FileSpec location{std::filesystem::path(scratch.Path())};

  // Everything requested: the scan reads to the end. Then the flags of a
  // placed EPS, which let it stop early, and a scan counting pages by the
  // %%Pages comment alone.
  QorSys::QorFileInfoExtractorPS ps(location, nullptr);
  std::unique_ptr<QorSys::QorFileInfo> info(ps.ExtractFileInfo(0x3F7D));
  ps.SetSupportSeparatedFilesFlag(false);
  info.reset(ps.ExtractFileInfo(0x44));
  float box[4];
  ps.GetBoundingBox(box[0], box[1], box[2], box[3]);

  QorSys::QorFileInfoExtractorEPS eps(location, nullptr);
  info.reset(eps.ExtractFileInfo(0x3F7D));
  return 0;
}
