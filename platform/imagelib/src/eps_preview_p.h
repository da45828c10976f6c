// The preview images an EPS file may carry: a TIFF or Windows-metafile part
// behind a DOS EPS binary header, or a hexadecimal EPSI preview among the
// comments of the PostScript section.
#pragma once

#include <imagelib/byte_source.h>
#include <imagelib/image.h>

#include <cstdint>
#include <memory>

namespace QorSys::EpsPreview {

struct DosHeader {
  uint64_t postScriptStart = 0;
  uint64_t postScriptLength = 0;
  uint64_t wmfStart = 0;
  uint64_t wmfLength = 0;
  uint64_t tiffStart = 0;
  uint64_t tiffLength = 0;
};

// The header at the start of `file`; false when there is none.
bool ReadDosHeader(ImageByteSource& file, DosHeader& header);

// The first bitmap of a Windows metafile (uncompressed 1, 4, 8, 24 or 32 bits
// per pixel), scaled to fit; null when it holds none.
std::unique_ptr<QorImage> ReadMetafileBitmap(ImageByteSource& metafile, uint32_t maxSize);

// The EPSI preview of a PostScript section: "%%BeginPreview: w h depth
// lines" and hexadecimal lines up to "%%EndPreview"; 0 is white. Null when
// the header comments hold none.
std::unique_ptr<QorImage> ReadEpsiPreview(ImageByteSource& postScript, uint32_t maxSize);

}  // namespace QorSys::EpsPreview
