#include "kernel/picture/picture_references_p.h"

#include <kernel/job/job_file.h>
#include <kernel/job/relative_references.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kTagEmpty = 0xFFFF;
constexpr int kTagNew = 0;
// The first version that writes the empty tag for an older target, and the
// first that stores the reference body.
constexpr int kEmptyTagVersion = 15;
constexpr int kBodyVersion = 10;

struct PictureWritePass {
  bool open = false;
  bool older = false;
  int relativeFlag = 0;
  int version = 0;
  QorSys::filref base;
};

struct ReadEntry {
  QorSys::filref ref;
  QorSys::filref alternative;
};

struct PictureReadPass {
  bool open = false;
  int version = 0;
  QorSys::filref base;
  std::vector<ReadEntry> entries;
};

PictureWritePass gPictureWrite;
PictureReadPass gPictureRead;

QorSys::filref BaseOf(QorSys::fil* file) {
  QorSys::filref base;
  QorSys::filrefnew(&base, file);
  return base.ResolveNetworkDriveLetter();
}

// Files before version 10 keep an old location record that cannot be
// resolved: one byte, and when it is 1 a length and that many bytes.
void SkipOldLocation(QorSys::fil* file) {
  if (QorSys::FilRead8(file) != 1) return;
  const int32_t length = QorSys::FilRead32(file);
  if (length > 0)
    QorSys::filpos(file, QorSys::filpos(static_cast<const QorSys::fil*>(file)) + length);
}

}  // namespace

void BeginReferenceWritePass(QorSys::fil* file, bool older, int relativeFlag, int version) {
  gPictureWrite = {true, older, relativeFlag, version, BaseOf(file)};
}

void EndReferenceWritePass() { gPictureWrite = {}; }

void BeginReferenceReadPass(QorSys::fil* file, int version) {
  gPictureRead = {};
  gPictureRead.open = true;
  gPictureRead.version = version;
  QorSys::filrefnew(&gPictureRead.base, file);
}

void EndReferenceReadPass() { gPictureRead = {}; }

bool picwriref(QorSys::fil* file, const QorSys::filref& ref, bool older, int version) {
  if (version == -1) version = getWriteFileVersion();
  if (ref.isEmpty()) {
    if (!older || version >= kEmptyTagVersion) QorSys::FilWrite16(file, kTagEmpty);
    return false;
  }
  // Pending: back-references to the references written before in the same
  // file come with the records of placed pictures in the job file; until
  // then every reference is written whole.
  QorSys::FilWrite16(file, kTagNew);
  const QorSys::filref base = gPictureWrite.open ? gPictureWrite.base : BaseOf(file);
  filwrirefrelTn(file, base, ref, gPictureWrite.open ? gPictureWrite.relativeFlag : 0, version);
  return false;
}

void picReadRef(QorSys::fil* file, QorSys::filref& ref, QorSys::filref* alternative) {
  const int tag = QorSys::FilRead16(file);
  if (tag == kTagEmpty) {
    ref.clear();
    if (alternative) alternative->clear();
    return;
  }
  const int version = gPictureRead.open ? gPictureRead.version : getWriteFileVersion();
  if (tag == kTagNew) {
    ReadEntry entry;
    if (version >= kBodyVersion) {
      QorSys::filref base = gPictureRead.base;
      if (!gPictureRead.open) QorSys::filrefnew(&base, file);
      filrearefrelTn(file, base, entry.ref, &entry.alternative, version);
    } else {
      SkipOldLocation(file);
    }
    gPictureRead.entries.push_back(entry);
    ref = entry.ref;
    if (alternative) *alternative = entry.alternative;
    return;
  }
  // A back-reference to the tag-th new reference of the file; one that was
  // never read leaves the reference empty.
  const size_t index = static_cast<size_t>(tag) - 1;
  const ReadEntry entry = index < gPictureRead.entries.size() ? gPictureRead.entries[index] : ReadEntry{};
  ref = entry.ref;
  if (alternative) *alternative = entry.alternative;
  // Pending: folder replacement of read references comes with the picture
  // search.
}
