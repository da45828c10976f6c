// Fuzz target of the file-information extractor of Photoshop documents (the image layer's own
// reader).

#include "fuzz/fileinfo_raster_fuzz.h"

#include <fileinfo/extractor.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSupport::ExtractAll<QorSys::QorFileInfoExtractorPSD>("fileinfo_psd_fuzzer", data,
                                                                  size);
}
