// Fuzz target of the paint, gradation and pattern records of the job file:
// any bytes read as such records into a fresh job must come back without a
// crash, a hang or a leak.
//
// Input: a byte choosing the file version (0 to 5: 15 to 20; others: 4 to
// 14), a byte holding the number of gradation records (low two bits), of
// pattern records (next two bits) and of paint records (next three bits),
// then the records: gradations, patterns, then paint records in a pass of
// their own.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_file_services.h>

#include "kernel/paint/paint_records_p.h"

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 2) return 0;
  static const FuzzSupport::ScratchFile scratch("paint_records_fuzzer");
  if (!scratch.Fill(data + 2, size - 2)) return 0;
  const int version = data[0] < 6 ? 15 + data[0] : 4 + data[0] % 11;
  const int gradations = data[1] & 3;
  const int patterns = (data[1] >> 2) & 3;
  const int paints = (data[1] >> 4) & 7;

  jobstr* job = jobnew(false);
  if (!job) return 0;
  // Four separations in the file, mapped onto the first four slots.
  sepmapnum = 4;
  for (int i = 0; i < 4; ++i) sepmap[i] = static_cast<int8_t>(i);
  SetReadVersion(version);
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) >= 0) {
      degreaini();
      patreaini(version);
      ReadOptions options;
      bool damaged = false;
      try {
        for (int i = 0; i < gradations; ++i) degrea(job, &file, version, nullptr, false);
        for (int i = 0; i < patterns; ++i) ReadPattern(job, &file, nullptr, options);
      } catch (const QorSys::FileError&) {
        // Damaged input ends the read; what was read stays with the job.
        damaged = true;
      }
      degreaexi();
      patreaexi();
      if (!damaged) {
        paireaini(job, &file, version, options);
        try {
          for (int i = 0; i < paints; ++i) paintRead(job, nullptr, &file, options, nullptr);
        } catch (const QorSys::FileError&) {
        }
        paireaexi();
      }
      file.Close();
    }
  }
  sepmapnum = 0;
  jobClose(job);
  return 0;
}
