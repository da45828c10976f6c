// Fuzz target of job files placed as pictures: any bytes placed into a job
// with `artget` must come back without a crash, a hang or a leak, and the
// record then answers every query (sizes, boxes, origin, separation use)
// and sets up the drawing of its composite and separation previews. The
// file is then placed again after invalidation (a second read of the same
// record).
//
// The first byte chooses the separation whose preview is drawn; the rest
// is the file.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/placed_job_files.h>

#include "kernel/picture/picture_tables_p.h"

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>

namespace {

void PlacedJobQueries(jobstr* job, int index, int separation) {
  const int picture = kJobPictureBase + index;
  int height = 0;
  int width = 0;
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  for (int box = 0; box <= 4; ++box) {
    picsiz(job, picture, box, 0.5, &height, &width);
    picboxdefault(job, picture, box, 1.0, &top, &bottom, &left, &right);
  }
  picorigin(job, picture, &top, &left);
  artsepuse(job, index, separation);
  pixenv environment;
  picpixini(job, picture, &environment, 0, 0, 1.0, 0.0, 0.0, 1.0, 1.0, 0, 0);
  picpixsep(job, picture, &environment, separation, 0, 0, 1.0, 0.0, 0.0, 1.0, 1.0, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1) return 0;
  static const FuzzSupport::ScratchFile scratch("placed_job_fuzzer");
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  // Making a job costs far more than placing a file: one job serves 64
  // inputs, its placed files dropped before each (the separations the files
  // merged in stay until the job is made again).
  static jobstr* job = nullptr;
  static int uses = 0;
  if (job && ++uses % 64 == 0) {
    jobClose(job);
    job = nullptr;
  }
  if (!job) job = jobnew(false);
  if (!job) return 0;
  if (PictureList* table = getTivaneVector(job)) table->records.clear();
  const int separation = data[0] % 64;
  for (int pass = 0; pass < 2; ++pass) {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) != 0) break;
    const int index = artget(job, &file);
    file.Close();
    if (index >= 0) PlacedJobQueries(job, index, separation);
    TivaneLib::InvalidatePlacedPictures(job);
  }
  return 0;
}
