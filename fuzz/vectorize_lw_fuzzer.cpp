// Fuzz target of vectorising Handshake LW line work: a selector byte (bit 0
// aligns the rows to 1024 bytes, bits 1-2 the precision, bits 3-7 the "on"
// colour index, at least 1), then the file. Every row is traced into a new
// job; whatever the bytes, nothing may crash, hang or leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/edit/vectorize.h>
#include <kernel/job/jobstr.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1 || size > 1 << 20) return 0;
  static const FuzzSupport::ScratchFile scratch("vectorize_lw_fuzzer");
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  const uint8_t selector = data[0];
  jobstr* job = jobnew(false);
  if (!job) return 0;
  {
    QorSys::filref ref;
    QorSys::filrefnew(&ref, scratch.Path().c_str());
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, ref) == 0) {
      VectorizeSettings settings;
      const int precision = (selector >> 1) & 3;
      settings.UpdatePrecision(1200, precision);
      float resolution = 0;
      const int colour = (selector >> 3) != 0 ? selector >> 3 : 1;
      vectorize(job, &file, settings, true, precision, resolution, true, (selector & 1) != 0,
                colour);
      file.Close();
    }
  }
  jobClose(job);
  return 0;
}
