// Fuzz target of the screen readers: the screen section of the separation
// block in its job-file and tagged forms, screen references with their
// PostScript, QX, Vordo and extended records (kind bytes 2 and 3: the
// screening parameter blocks "8.0" and "8.1" with their item lists), and the
// screening file with the inks it merges into the job. The first byte
// chooses the reader, the second how many separations the file holds and
// its version; the rest is what the reader reads. One job serves every
// input; the screens an input added are dropped after it, so that each input
// starts from the same job. Whatever the bytes, the read must come back
// without a crash, a hang or a leak, with the file position inside the file.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_file.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include "kernel/screening/screening_p.h"

#include <screeningdb/screens_db.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// The separations of the job before any input; a screening file merges its
// inks into them.
const SeparationList& StartingSeparations(const jobstr* job) {
  static const SeparationList saved = *job->separations;
  return saved;
}

jobstr* ScreeningSectionStart() {
  static jobstr* job = nullptr;
  if (job) return job;
  FuzzSupport::UseMemoryScratch();
  FuzzSupport::StartKernelQuietly();
  // A small screening database, so that Vordo records find what they name.
  ScreeningDBContent content;
  content.families.push_back({"Round", {{"Dot", {100.0, 150.0}, {15.0, 75.0, 0.0, 45.0}, 4}}, {}});
  content.families.push_back({"Fine", {{"Ellipse", {120.0, 175.0}, {0.0, 15.0}, 2}}, {10, 20}});
  content.hybrids = {"None", "Hybrid A"};
  content.plateCellPatterns = {"None", "Cells"};
  content.plateCellValues = {{}, {1.0, 2.5, 4.0}};
  content.plateCellValueTexts = {{}, {"4", "2.5"}};
  content.strevinPoints = {0.5, 1.5};
  SetScreeningDatabaseContent("Screens.db", content);
  // The older database that extended records of layout "8.0" are translated
  // through: the same entries in another order.
  ScreeningDBContent older = content;
  std::swap(older.families[0], older.families[1]);
  SetScreeningDatabaseContent("Screen8.db", older);
  ScreensDB::screensDBInitialise(true);
  job = jobnew(false);
  if (job) {
    TivaneLib::AddSeparation(job, "Cyan", 15.0F, 100, 0, 0, 0);
    TivaneLib::AddSeparation(job, "Spot", -360.0F, 0, 50, 0, 0);
    TivaneLib::AddSeparation(job, "Black", 45.0F, 0, 0, 0, 100);
    initSeperationMap(job);
    EnsureDefaultScreen(job);
    StartingSeparations(job);
  }
  return job;
}

// Back to the job as it was before the input: its own separations, screen 0
// only, and no more catalogue rows than the files gave.
void Reset(jobstr* job) {
  *job->separations = StartingSeparations(job);
  ScreenTable* table = job->screens;
  if (table && table->screens.size() > 1) {
    table->screens.erase(table->screens.begin() + 1, table->screens.end());
  }
  if (gDotShapeList.Size() > 400) gDotShapeList.populate();
  // Cutback names read from extended records join the process-wide list.
  if (gCutbackNames.size() > 200) readUserDefinedCutbacks();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jobstr* job = ScreeningSectionStart();
  if (!job || size < 2) return 0;
  static const FuzzSupport::ScratchFile input("screening_section_fuzzer");
  const uint8_t mode = data[0];
  const uint8_t shape = data[1];
  if (!input.Fill(data + 2, size - 2)) return 0;

  if ((mode & 3) == 3) {
    loadScreenings(job, QorSys::FileSpec(input.Path()));
    Reset(job);
    return 0;
  }
  // The file holds (shape & 15) separations, in turn mapped to the slots
  // 2, 0, 1 and none; version 14 to 21.
  sepmapnum = shape & 15;
  for (int i = 0; i < 64; ++i) {
    static constexpr int8_t kSlots[4] = {2, 0, 1, -1};
    sepmap[i] = kSlots[i % 4];
  }
  const int version = 14 + ((shape >> 4) & 7);

  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(input.Path())) < 0) return 0;
  const long end = QorSys::filgeteof(&file);
  try {
    if ((mode & 3) == 2) {
      while (!QorSys::fileofsub(&file)) scrrea(job, &file);
    } else {
      scrreaini(job, &file, version, end, (mode & 3) == 1);
      while (!QorSys::fileofsub(&file)) scrrea(job, &file);
    }
  } catch (const QorSys::FileError&) {
    // A damaged input ends the read.
  }
  if (QorSys::filpos(static_cast<const QorSys::fil*>(&file)) > end) std::abort();
  file.Close();
  GetDefaultScreenFromFile(job);
  Reset(job);
  return 0;
}
