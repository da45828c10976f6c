// The body shared by the fuzz targets of the file-information extractors:
// any bytes, written to a scratch file, read by one extractor with every
// request and with the requests the kernel makes, with the smallest and the
// default preview sizes. Nothing may crash, hang, leak or allocate without
// bound.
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
  for (unsigned long flags : {0x7FFFul, 0x44ul, 0x40ul}) {
    Extractor extractor(location, nullptr);
    if (flags == 0x40ul) extractor.SetMaxPreviewSizes(1, 1, 1);
    std::unique_ptr<QorSys::QorFileInfo> info(extractor.ExtractFileInfo(flags));
  }
  return 0;
}

}  // namespace FuzzSupport
