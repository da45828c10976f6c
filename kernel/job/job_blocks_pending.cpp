#include "kernel/job/job_blocks_pending_p.h"

#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cstdint>
#include <filesystem>
#include <string>

void CreateCTError() {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CANNOT CREATE TEMPORARY CT FILE"),
                          QorGen::kSeverityError, QorGen::kVolatilityVolatile);
}

namespace TivaneLib::JobFile {

// Block 4 (WriteObjectsBlock, ReadObjectsBlock) is in object_records.cpp.

namespace {

constexpr uint32_t kContoneHasFile = 0x1;
constexpr uint32_t kContoneOffLine = 0x8;
constexpr uint32_t kContoneLowResolution = 0x10;
constexpr int kContoneNameBytes = 256;

QorSys::filref RefOf(const QorSys::FileSpec& location) {
  QorSys::filref ref;
  ref.convertFromFileSpec(location);
  return ref;
}

// The contone file named after `jobFile`, when one is there.
bool ContoneBeside(const QorSys::filref& jobFile, QorSys::filref& found) {
  if (jobFile.isEmpty()) return false;
  found = RefOf(ContoneFileBeside(jobFile.getFullPathAsUtf8()));
  return QorSys::filexist(found);
}

}  // namespace

bool WriteContoneLinkBlocks(const BlockWriteContext& c) {
  const mapstr* store = mapGetStore(c.job);
  if (!store || store->files.size() < 2 || store->files[1].channelCount <= 0) return false;
  const uint32_t ct = c.job->fileState ? c.job->fileState->ctFlags : 0;
  if ((ct & kContoneLowResolution) != 0) WriteFramed(c.file, kTagLowResolution, [] {});
  WriteFramed(c.file, kTagContoneLink, [&] {
    mapfilwri(c.job, c.file, c.olderVersion, c.version);
    QorSys::filwristrnul(c.file, "%s.ct");
    if (c.olderVersion && c.version < 17) return;
    // The contone file of the file being written: the name rule beside it,
    // stored relative to it.
    QorSys::filref written;
    if (QorSys::filrefnew(&written, c.file) != 0) return;
    const QorSys::filref contone = RefOf(ContoneFileBeside(written.getFullPathAsUtf8()));
    QorSys::filwrirefrel(c.file, written, contone, filsavall != 0 ? 1 : 0);
  });
  return true;
}

void ReadContoneLinkBlock(BlockReadContext& r) {
  jobstr* job = r.job;
  mapfilrea(job, r.file);
  char format[kContoneNameBytes] = {};
  QorSys::filreastrnul(r.file, format, kContoneNameBytes);  // not used
  filstr* state = job->fileState;
  QorSys::filref stored;
  if (QorSys::filpos(static_cast<const QorSys::fil*>(r.file)) < r.blockEnd && state) {
    QorSys::filref relative;
    QorSys::filrearefrel(r.file, state->fileRef, &relative, &stored);
  }
  if (!state || !r.options.IsPlainOpen()) {
    // Pending: an inserting read puts the found file's tiles into the job's
    // contone file (`mapfilins`) once that file can be made changeable (the
    // contone work queue); until then the inserted maps are off line and the
    // job's own contone state stays as it is.
    mapfiloff(job);
    return;
  }
  if (r.state.lowResolution) state->ctFlags |= kContoneLowResolution;
  // The candidates: the name beside the job's file, beside the file being
  // read, and in the folder of the stored reference.
  // Pending: the image replacement map and the picture search (placed
  // pictures) and asking the user (file selector) come with those parts.
  QorSys::filref reading;
  QorSys::filrefnew(&reading, r.file);
  QorSys::filref found;
  bool located = ContoneBeside(state->fileRef, found) || ContoneBeside(reading, found);
  if (!located && !stored.isEmpty()) {
    const std::filesystem::path folder =
        std::filesystem::path(stored.getFullPathAsUtf8()).parent_path();
    const std::string readingName =
        reading.isEmpty() ? std::string() : reading.getFullPathAsUtf8();
    if (!readingName.empty()) {
      found = RefOf(ContoneFileBeside(folder / std::filesystem::path(readingName).filename()));
      located = QorSys::filexist(found);
    }
  }
  const bool lowResolution = (state->ctFlags & kContoneLowResolution) != 0;
  if (located && mapfilope(job, found, lowResolution) == 0) {
    state->ctFlags |= kContoneHasFile;
    return;
  }
  state->ctFlags |= kContoneOffLine;
  mapfiloff(job);
}

bool WriteNotesBlock(const BlockWriteContext&) {
  // Pending: notes (block 8).
  return false;
}

void ReadNotesBlock(BlockReadContext&) {
  // Pending: reading notes; the reader makes the default box of kind 4
  // current around it.
}

}  // namespace TivaneLib::JobFile
