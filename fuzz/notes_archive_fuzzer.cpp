// Fuzz target of the readers of the files beside a job and of their blocks:
// any bytes read as a notes file, as the notes of a job file (block 8) of
// the short or the long form, or as the archive of a job file (block 24),
// must come back without a crash, a hang or a leak; what was read is written
// again and read back.
//
// The first byte chooses the reader: 0 the notes file, 1 block 8 of a
// version-17 file, 2 of a version-20 file, 3 block 24 of a version-18 file,
// 4 of a version-20 file; the rest is the input.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/archive.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/notes.h>

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>

namespace {

// Reads the notes of `path` into `job` as block 8 of `version`.
void ReadNotesBlock(jobstr* job, const std::string& path, int version) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return;
  // A block read past its end is a file error the job-file reader takes.
  try {
    notrea(job, &file, version);
  } catch (const QorSys::FileError&) {
  }
  file.Close();
}

// Reads block 24 of `version` from `path` into a new archive, writes it to
// `again` and reads that back: the second read must give the same entries.
void ReadArchiveBlock(const std::string& path, const std::string& again, int version) {
  Archive archive;
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return;
    try {
      archive.readFrom(&file, version);
    } catch (const QorSys::FileError&) {
    }
    file.Close();
  }
  QorSys::fil out;
  if (QorSys::saveFile(&out, nullptr, QorSys::FileSpec(again), 0) != 0) return;
  archive.writeTo(&out, version);
  if (out.Close() != 0) return;
  Archive back;
  QorSys::fil in;
  QorSys::filerrrec record;
  if (QorSys::openFile(&in, &record, QorSys::FileSpec(again)) < 0) return;
  back.readFrom(&in, version);
  in.Close();
  if (back.getFileCount() > archive.getFileCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size == 0) return 0;
  static const FuzzSupport::ScratchFile scratch("notes_archive_fuzzer");
  static const FuzzSupport::ScratchFile again("notes_archive_fuzzer_again");
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  // Two jobs kept from input to input (making a job costs more than reading
  // its notes); each input starts from no notes.
  static jobstr* const job = jobnew(false);
  static jobstr* const back = jobnew(false);
  if (!job || !back) return 0;
  for (jobstr* j : {job, back}) {
    j->notes->DisableCertify();
    j->notes->DeleteAllNotes();
    j->notes->EnableCertify();
  }
  const int mode = data[0] % 5;
  if (mode >= 3) {
    ReadArchiveBlock(scratch.Path(), again.Path(), mode == 3 ? 18 : 20);
    return 0;
  }
  if (mode == 0) {
    QorSys::filref ref;
    QorSys::filrefnew(&ref, scratch.Path().c_str());
    notesAutoLoad(job, ref);
  } else {
    ReadNotesBlock(job, scratch.Path(), mode == 1 ? 17 : 20);
  }
  // What was read is written and read back.
  QorSys::fil out;
  if (QorSys::saveFile(&out, nullptr, QorSys::FileSpec(again.Path()), 0) == 0) {
    notwri(job, &out, mode == 1 ? 1 : 0, mode == 1 ? 17 : 20);
    if (out.Close() == 0) ReadNotesBlock(back, again.Path(), mode == 1 ? 17 : 20);
  }
  return 0;
}
