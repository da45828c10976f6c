// Fuzz target of the file-information extractor of job files (the extractor's own reader of the
// header and blocks 0 and 19).

#include "fuzz/fileinfo_raster_fuzz.h"

#include <fileinfo/extractor.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzSupport::ExtractAll<QorSys::QorFileInfoExtractorTivane>("fileinfo_job_fuzzer", data,
                                                                     size);
}
