// Fuzz target of the file-information extractor of TIFF files (libtiff under the image layer).

#include "fuzz/fileinfo_raster_fuzz.h"

#include <fileinfo/extractor.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSupport::ExtractAll<QorSys::QorFileInfoExtractorTIFF>("fileinfo_tiff_fuzzer", data,
                                                                   size);
}
