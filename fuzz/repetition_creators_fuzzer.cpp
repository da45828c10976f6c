// Fuzz target of the bodies of the repetition creators: any bytes read as a
// fill, table or nested creator body must come back without a crash, a hang
// or a leak.
//
// Input: a byte choosing the creator (low two bits: 0 fill, 1 table, 2
// nested) and the file version (next two bits: 9, 10, 18, 20), then the body.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/creator/repetition_creators.h>
#include <kernel/job/jobstr.h>

#include "kernel/picture/picture_references_p.h"

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1) return 0;
  static const FuzzSupport::ScratchFile scratch("repetition_creators_fuzzer");
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  constexpr int kVersions[4] = {9, 10, 18, 20};
  const int version = kVersions[(data[0] >> 2) & 3];
  // One job for every input: reading a body changes nothing in its job.
  static jobstr* const job = jobnew(false);
  if (!job) return 0;
  std::unique_ptr<Creator> creator;
  switch (data[0] & 3) {
    case 0:
      creator = std::make_unique<crefil>(job);
      break;
    case 1:
      creator = std::make_unique<TabularCreator>(job);
      break;
    default:
      creator = std::make_unique<NestedCreator>(job);
      break;
  }
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) >= 0) {
      BeginReferenceReadPass(&file, version);
      creiotyp context;
      context.end = static_cast<long>(size - 1);
      try {
        creator->ReadFromFile(&file, context);
      } catch (const QorSys::FileError&) {
        // Damaged input ends the read.
      }
      EndReferenceReadPass();
      file.Close();
    }
  }
  return 0;
}
