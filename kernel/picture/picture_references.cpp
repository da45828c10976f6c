#include "kernel/picture/picture_references_p.h"

#include <kernel/job/job_file.h>
#include <kernel/job/relative_references.h>
#include <kernel/picture/picture_search.h>

#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

constexpr int kTagEmpty = 0xFFFF;
constexpr int kTagNew = 0;
// Tags 1 to this name the references written before; a later reference is
// written whole again.
constexpr size_t kLastBackReference = 0xFFFE;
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
  // The references written whole, by the tag that names them again.
  std::map<QorSys::filref, int> written;
};

struct PictureReadPass {
  bool open = false;
  int version = 0;
  QorSys::filref base;
  std::vector<PictureReadReference> entries;
};

PictureWritePass gPictureWrite;
PictureReadPass gPictureRead;

QorSys::filref BaseOf(QorSys::fil* file) {
  QorSys::filref base;
  QorSys::filrefnew(&base, file);
  return base.ResolveNetworkDriveLetter();
}

// The end of what may be read: the read limit in force or the end of the
// file.
long PictureReferenceReadableEnd(const QorSys::fil* file) {
  const long eof = QorSys::filgeteof(file);
  const long limit = QorSys::filreadlimit(file);
  return limit < eof ? limit : eof;
}

}  // namespace

void BeginReferenceWritePass(QorSys::fil* file, bool older, int relativeFlag, int version) {
  gPictureWrite = {};
  gPictureWrite.open = true;
  gPictureWrite.older = older;
  gPictureWrite.relativeFlag = relativeFlag;
  gPictureWrite.version = version;
  gPictureWrite.base = BaseOf(file);
}

void EndReferenceWritePass() { gPictureWrite = {}; }

bool ReferenceWritePassOlder() { return gPictureWrite.older; }
int ReferenceWritePassVersion() { return gPictureWrite.open ? gPictureWrite.version : -1; }

void BeginReferenceReadPass(QorSys::fil* file, int version) {
  gPictureRead = {};
  gPictureRead.open = true;
  gPictureRead.version = version;
  QorSys::filrefnew(&gPictureRead.base, file);
}

void EndReferenceReadPass() { gPictureRead = {}; }

const QorSys::filref& ReferenceReadPassBase() { return gPictureRead.base; }

int ReferenceReadPassVersion() { return gPictureRead.open ? gPictureRead.version : -1; }

void SkipOldPictureLocation(QorSys::fil* file) {
  if (QorSys::FilRead8(file) != 1) return;
  const int32_t length = QorSys::FilRead32(file);
  const long at = QorSys::filpos(static_cast<const QorSys::fil*>(file));
  if (length < 0 || length > PictureReferenceReadableEnd(file) - at) {
    QorSys::RaiseFileError(file, QorSys::kFilErrBadRecord);
    return;
  }
  QorSys::filpos(file, at + length);
}

bool picwriref(QorSys::fil* file, const QorSys::filref& ref, bool older, int version) {
  if (version == -1) version = getWriteFileVersion();
  if (ref.isEmpty()) {
    if (!older || version >= kEmptyTagVersion) QorSys::FilWrite16(file, kTagEmpty);
    return false;
  }
  // Back-references name what was written before in the same job file:
  // outside a write pass every reference is written whole.
  const auto found = gPictureWrite.written.find(ref);
  if (gPictureWrite.open && found != gPictureWrite.written.end()) {
    QorSys::FilWrite16(file, found->second);
    return true;
  }
  if (gPictureWrite.open && gPictureWrite.written.size() < kLastBackReference) {
    gPictureWrite.written.emplace(ref, static_cast<int>(gPictureWrite.written.size()) + 1);
  }
  QorSys::FilWrite16(file, kTagNew);
  const QorSys::filref base = gPictureWrite.open ? gPictureWrite.base : BaseOf(file);
  filwrirefrelTn(file, base, ref, gPictureWrite.open ? gPictureWrite.relativeFlag : 0, version);
  return false;
}

void picReadRef(QorSys::fil* file, QorSys::filref& ref, QorSys::filref* alternative) {
  const int tag = QorSys::FilRead16(file);
  PictureReadReference entry;
  if (tag == kTagNew) {
    const int version = gPictureRead.open ? gPictureRead.version : getWriteFileVersion();
    if (version >= kBodyVersion) {
      QorSys::filref base = gPictureRead.base;
      if (!gPictureRead.open) QorSys::filrefnew(&base, file);
      filrearefrelTn(file, base, entry.ref, &entry.alternative, version);
    } else {
      SkipOldPictureLocation(file);
    }
    gPictureRead.entries.push_back(entry);
  } else if (tag != kTagEmpty) {
    // A back-reference to the tag-th new reference of the file; one beyond
    // what was read leaves the reference empty.
    const size_t index = static_cast<size_t>(tag) - 1;
    if (index < gPictureRead.entries.size()) entry = gPictureRead.entries[index];
  }
  if (PictureFolderReplacementOnRead()) {
    if (!entry.ref.isEmpty()) entry.ref = ApplyPictureFolderReplacement(entry.ref);
    if (!entry.alternative.isEmpty()) {
      entry.alternative = ApplyPictureFolderReplacement(entry.alternative);
    }
  }
  ref = entry.ref;
  if (alternative) *alternative = entry.alternative;
}
