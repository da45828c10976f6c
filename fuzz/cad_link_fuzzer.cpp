// Fuzz target of the CAD link record (job-file block 43, also the content of
// the job preference): any bytes read as a record must come back without a
// crash, a hang or an allocation sized by an unchecked count, and the angle
// of a record read so lies within 0-359.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/creator/cad_data_services.h>
#include <kernel/job/jobstr.h>

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile scratch("cad_link_fuzzer");
  static jobstr* const job = jobnew(false);
  if (!job || !scratch.Fill(data, size)) return 0;
  TivaneLib::CADData link;
  bool read = false;
  {
    QorSys::fil file;
    QorSys::filerrrec error;
    if (QorSys::openFile(&file, &error, QorSys::FileSpec(scratch.Path())) < 0) return 0;
    try {
      QorSys::FileReadLimit limit(&file, static_cast<long>(size));
      read = link.ReadFromFile(job, &file, static_cast<long>(size));
    } catch (const QorSys::FileError&) {
    }
    file.Close();
  }
  if (!read) return 0;
  // The angle is brought into 0-359 whatever the record says.
  if (link.GetAngle() < 0 || link.GetAngle() > 359) std::abort();
  return 0;
}
