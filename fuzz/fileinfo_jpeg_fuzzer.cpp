// Fuzz target of the file-information extractor of JPEG files (libjpeg-turbo under the image
// layer).

#include "fuzz/fileinfo_raster_fuzz.h"

#include <fileinfo/extractor.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSupport::ExtractAll<QorSys::QorFileInfoExtractorJPEG>("fileinfo_jpeg_fuzzer", data,
                                                                   size);
}
