// Fuzz target of the screening readers: the job-file dot-gain list and its
// older form, and the text and XML dot-gain files. The first byte chooses
// the reader (and, for the list, how many separations the file holds); the
// rest is what it reads. Whatever the bytes, the read and the transfer
// tables built from what was read must come back without a crash, a hang or
// a leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/screening/dotgain.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_file_services.h>

#include <genlib/message.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

jobstr* ScreeningStart() {
  static jobstr* job = nullptr;
  if (job) return job;
  FuzzSupport::UseMemoryScratch();
  FuzzSupport::StartKernelQuietly();
  job = jobnew(false);
  if (job) {
    TivaneLib::AddSeparation(job, "Cyan", 15.0F, 100, 0, 0, 0);
    TivaneLib::AddSeparation(job, "Spot", -360.0F, 0, 50, 0, 0);
  }
  return job;
}

void UseCurves(const dotjob* set) {
  double table[256];
  for (int s = 0; s < kDotCurves; ++s) {
    dotmake(set, table, s);
    Dotgain2PDF(set, s, table);
    HasDotgain(set, s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jobstr* job = ScreeningStart();
  if (!job || size == 0) return 0;
  static const FuzzSupport::ScratchFile input("screening_fuzzer");
  const uint8_t mode = data[0];
  if (!input.Fill(data + 1, size - 1)) return 0;

  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(input.Path())) < 0) return 0;
  // The curve sets are made once and cleaned for every input.
  static const std::unique_ptr<dotjob> readSet = CreateDotJob();
  static const std::unique_ptr<dotjob> other = CreateDotJob();
  dotjob* const set = readSet.get();
  CleanDotJob(set);
  CleanDotJob(other.get());
  try {
    switch (mode & 3) {
      case 0:
        // The file holds (mode >> 2) separations, mapped to slots in turn
        // with every third one dropped.
        sepmapnum = mode >> 2;
        for (int i = 0; i < 64; ++i) sepmap[i] = static_cast<int8_t>(i % 3 == 2 ? -1 : i);
        DotgainRead(set, &file);
        break;
      case 1:
        DotgainReadOld(set, &file);
        break;
      case 2: {
        int count = 0;
        dotLoadFile(&file, &count, &set->keepZero[0], &set->keepHundred[0], set->film[0],
                    set->printed[0], &set->names[0], &set->changed[0]);
        break;
      }
      default:
        if (IsDotGainFile(&file)) {
          set->common = false;
          loadAllCurves(&file, job, set, (mode & 4) ? -1 : 1);
        }
        break;
    }
  } catch (const QorSys::FileError&) {
    // A damaged input ends the read; what the set holds is still used.
  }
  file.Close();
  UseCurves(set);
  DotgainEqual(set, other.get(), 64);
  DotgainMix(other.get(), set, 64);
  return 0;
}
