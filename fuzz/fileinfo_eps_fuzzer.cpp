// Fuzz target of the EPS extractor: the preview generator (DOS EPS header with
// its TIFF or metafile part, EPSI) and the comment scan behind it.

#include "fuzz/fileinfo_raster_fuzz.h"

#include <fileinfo/extractor_ps.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSupport::ExtractAll<QorSys::QorFileInfoExtractorEPS>("fileinfo_eps_fuzzer", data,
                                                                  size);
}
