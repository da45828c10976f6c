// The body shared by the fuzz targets of the file-information extractors:
// any bytes, written to a scratch file, read by one extractor. The first byte
// picks the request (everything, or the sizes and separations the kernel asks
// for) and the preview size, so that both ways are fuzzed at the cost of one
// extraction. Nothing may crash, hang, leak or allocate without bound.
#pragma once

#include "fuzz/scratch_file.h"

#include <fileinfo/extractor.h>
#include <fileinfo/file_info.h>
#include <syslib/file_spec.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace FuzzSupport {

template <typename Extractor>
int ExtractAll(const char* prefix, const uint8_t* data, size_t size) {
  static const ScratchFile scratch(prefix);
  if (!scratch.Fill(data, size)) return 0;
  const QorSys::FileSpec location{std::filesystem::path(scratch.Path())};
  const uint8_t pick = size > 0 ? data[0] : 0;
  Extractor extractor(location, nullptr);
  extractor.SetMaxPreviewSizes((pick & 0x0F) + 1, 0, 0);
  std::unique_ptr<QorSys::QorFileInfo> info(
      extractor.ExtractFileInfo((pick & 0x10) != 0 ? 0x44ul : 0x7FFFul));
  return 0;
}

}  // namespace FuzzSupport
