/*
 * Collects the external files a job depends on, as a list without duplicates, and stores that list
 * in the job file. Collecting starts from the job's own references, takes over the entries of
 * job->archive, then walks the objects and follows their paints to picture files; a placed job
 * file is read into a temporary job and collected the same way, so the two steps call each other.
 * Additions by reference go through one check that refuses fonts, empty references and files
 * already listed. The block reader and saver carry job->archive from and to the file, and a revert
 * replaces it with an empty one.
 */
#include <kernel/creator/cad_data_services.h>
#include <kernel/job/archive.h>

#include <kernel/contone/ict_file.h>
#include <kernel/contone/map_picture_files.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/job_file_format_services.h>
#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/raster_formats_services.h>
#include <kernel/screening/calibration.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_list.h>

#include <genlib/event.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/text.h>

#include <algorithm>
#include <array>
#include <cstring>

// The constants serve both as an entry's type and as filter bits: an entry passes a filter when
// type & flags is not zero. ALL has every bit set, so it lets any nonzero type through.
const int ArchiveFile::ALL = -1;
const int ArchiveFile::ARCHIVE_OTHER = 0x1;
const int ArchiveFile::ARCHIVE_TIVANE = 0x2;
const int ArchiveFile::ARCHIVE_PICTURE = 0x4;
const int ArchiveFile::ARCHIVE_CT = 0x8;
const int ArchiveFile::ARCHIVE_FONT = 0x10;
const int ArchiveFile::ARCHIVE_COLOUR_PROFILE = 0x20;
const int ArchiveFile::ARCHIVE_CALIBRATION_FILE = 0x40;
const int ArchiveFile::ARCHIVE_IMPORTED = 0x80;
const int ArchiveFile::ARCHIVE_MARKS = 0x100;
const int ArchiveFile::ARCHIVE_CAD = 0x200;
// From here on a value combines a bit of its own with general ones. 0x10004 contains
// ARCHIVE_PICTURE (0x4), so a picture filter also takes TIFF entries; the PDF and EPS values
// contain ARCHIVE_OTHER (0x1) instead, and 0x20081 is ARCHIVE_PDF plus ARCHIVE_IMPORTED (0x80).
const int ArchiveFile::ARCHIVE_TIFF = 0x10004;
const int ArchiveFile::ARCHIVE_PDF = 0x20001;
const int ArchiveFile::ARCHIVE_EPS = 0x40001;
const int ArchiveFile::ARCHIVE_IMPORTED_PDF = 0x20081;
const int ArchiveFile::ARCHIVE_IMPORTED_PS = 0x40081;

namespace {

// The version up to which block 24 keeps its first text in the platform's
// character set.
constexpr int kArchivePlatformTextVersion = 18;
// Objects that are walked for pictures: not deleted.
constexpr int kArchiveDeletedMask = 0x20000;

}  // namespace

// Copies UTF-8 text into a fixed field without leaving half a character at its end, and returns
// the bytes written before the closing zero. The capacity must be at least 1. For "aé" (61 C3 A9)
// and capacity 3, count starts at 2, byte A9 is a continuation, so count drops to 1 and "a"
// remains.
std::size_t ArchiveCopyText(std::string_view text, char* out, std::size_t capacity) {
  std::size_t count = std::min(text.size(), capacity - 1);
  // A cut goes back to the start of the character it would split.
  while (count > 0 && count < text.size() &&
         (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) {
    --count;
  }
  // A character that the text itself ends inside (a text cut by its field)
  // is dropped.
  std::size_t lead = count;
  // Steps back over at most three continuation bytes, the most a UTF-8 character can have, so that
  // lead ends just behind the last character's first byte.
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 &&
         count - lead < 3) {
    --lead;
  }
  if (lead > 0) {
    const unsigned char first = static_cast<unsigned char>(text[lead - 1]);
    // The first byte tells how long the character should be. For a text ending in E2 82, the
    // length is 3 but only 2 bytes are there, so both are dropped.
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length > 1 && count - (lead - 1) < length) count = lead - 1;
  }
  // The source may be the output buffer itself, as when readFrom trims a field in place, so the
  // copy must allow overlap.
  std::memmove(out, text.data(), count);
  out[count] = 0;
  return count;
}

ArchiveFile::ArchiveFile() = default;

// The path text may be cut to its field while mRef keeps the whole reference; comparisons of
// entries use mRef. A null name is stored as an empty one.
ArchiveFile::ArchiveFile(const QorSys::filref& ref, int type, const char* name)
    : mType(type), mRef(ref) {
  ArchiveCopyText(ref.getFullPathAsUtf8(), mPath, sizeof mPath);
  ArchiveCopyText(name ? name : "", mName, sizeof mName);
}

ArchiveFile::~ArchiveFile() = default;

// Writes path or name, then the type, then the name; readFrom must take them in the same order and
// switch at the same version. With filsavall zero the first text is the bare name, so a reader
// builds its reference from that alone.
void ArchiveFile::writeTo(QorSys::fil* file, int version) const {
  const char* first = filsavall != 0 ? mPath : mName;
  if (version <= kArchivePlatformTextVersion) {
    // One byte a character in the platform's set: a plain cut to the field.
    std::string platform = QorSys::utf8ToPlatformCString(first);
    // One byte less than the field, to leave room for the closing zero when it is read back.
    if (platform.size() >= static_cast<std::size_t>(kPathBytes)) platform.resize(kPathBytes - 1);
    QorSys::filwristrnul(file, platform.c_str());
  } else {
    QorSys::filwristrnul(file, first);
  }
  QorSys::FilWrite32(file, mType);
  QorSys::filwristrnul(file, mName);
}

void ArchiveFile::readFrom(QorSys::fil* file, int version) {
  QorSys::filreastrnul(file, mPath, sizeof mPath);
  if (version <= kArchivePlatformTextVersion) {
    // The conversion can lengthen the text, since a single platform character may take several
    // UTF-8 bytes, so the result is cut to the field again.
    ArchiveCopyText(QorSys::platformCStringToUtf8(mPath), mPath, sizeof mPath);
  } else {
    // A text from a file may end inside a character: it is cut before it.
    ArchiveCopyText(mPath, mPath, sizeof mPath);
  }
  mRef.clear();
  QorSys::filrefnew(&mRef, mPath);
  mType = QorSys::FilRead32(file);
  // The name is not converted for old versions either, because writeTo writes it unconverted in
  // each version.
  QorSys::filreastrnul(file, mName, sizeof mName);
  ArchiveCopyText(mName, mName, sizeof mName);
}

// Tells the type of a picture by its first bytes, not by its file name: a file starting with "II"
// or "MM" counts as a TIFF. A file that cannot be opened, or gives no four bytes, is still
// archived, as a plain picture.
int ArchivePictureKind(const QorSys::filref& ref) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::filope(&file, &record, ref) != 0) return ArchiveFile::ARCHIVE_PICTURE;
  std::array<char, 4> head{};
  bool read = false;
  try {
    read = QorSys::filrea(&file, head.data(), 4) == 0;
  } catch (const QorSys::FileError&) {
  }
  file.Close();
  if (!read) return ArchiveFile::ARCHIVE_PICTURE;
  const std::string_view bytes(head.data(), head.size());
  if (bytes == "8BPS" || bytes.substr(0, 2) == "II" || bytes.substr(0, 2) == "MM") {
    return ArchiveFile::ARCHIVE_TIFF;
  }
  if (bytes == "%!PS") return ArchiveFile::ARCHIVE_EPS;
  return ArchiveFile::ARCHIVE_PICTURE;
}

Archive::Archive() = default;

Archive::Archive(jobstr* job) { addFilesFromJob(job, ArchiveFile::ALL, kArchiveDeletedMask, 0); }

Archive::Archive(jobstr* job, int flags, int objMask, int objWanted) {
  addFilesFromJob(job, flags, objMask, objWanted);
}

Archive::Archive(const Archive* other, int flags) { addFilesFromArchive(other, flags); }

Archive::~Archive() = default;

bool Archive::Contains(const QorSys::filref& ref) const {
  return std::any_of(mFiles.begin(), mFiles.end(),
                     [&](const auto& entry) { return entry->getRef() == ref; });
}

// Returns true only when a new entry was made; AddPlacedFile relies on this. Entries are compared
// by reference alone, so a file found again under another type keeps the type and name it was
// first added with.
bool Archive::addFile(const QorSys::filref& ref, int type, const char* name) {
  if ((type & ArchiveFile::ARCHIVE_FONT) != 0 || ref.isEmpty()) return false;
  // Held in a local so that the pointer handed to the entry stays valid until the entry has copied
  // the text.
  const std::string ownName = name ? std::string() : ref.getNameAsUtf8();
  if (Contains(ref)) return false;
  mFiles.push_back(std::make_unique<ArchiveFile>(ref, type, name ? name : ownName.c_str()));
  return true;
}

bool Archive::addFile(const QorSys::FileSpec& fileSpec, int type, const char* name) {
  QorSys::filref ref;
  ref.convertFromFileSpec(fileSpec);
  return addFile(ref, type, name);
}

bool Archive::removeFile(const QorSys::filref& ref) {
  const auto at = std::find_if(mFiles.begin(), mFiles.end(),
                               [&](const auto& entry) { return entry->getRef() == ref; });
  if (at == mFiles.end()) return false;
  mFiles.erase(at);
  return true;
}

// Copies the entries, so the other archive may be deleted afterwards. A null archive, as of a job
// that has none, adds nothing.
void Archive::addFilesFromArchive(const Archive* other, int flags) {
  if (!other || other == this) return;
  for (const auto& entry : other->mFiles) {
    const int type = entry->getType();
    if ((type & flags) == 0 || (type & ArchiveFile::ARCHIVE_FONT) != 0) continue;
    if (entry->getRef().isEmpty() || Contains(entry->getRef())) continue;
    mFiles.push_back(std::make_unique<ArchiveFile>(*entry));
  }
}

void Archive::writeTo(QorSys::fil* file, int version) const {
  QorSys::FilWrite32(file, static_cast<int32_t>(mFiles.size()));
  for (const auto& entry : mFiles) entry->writeTo(file, version);
}

void Archive::readFrom(QorSys::fil* file, int version) {
  // The count comes from the file: the entries are read one by one while the
  // block has bytes left, never sized by the count.
  const int32_t count = QorSys::FilRead32(file);
  for (int32_t i = 0; i < count && !QorSys::fileofsub(file); ++i) {
    ArchiveFile entry;
    entry.readFrom(file, version);
    // Adds to what the archive already holds. Refused entries are still read in full, which keeps
    // the file position right, so the archive may gain fewer entries than the count.
    addFile(entry.getRef(), entry.getType(), entry.getName());
  }
}

namespace {

// Reads a placed job file into a temporary child of `job` and adds the
// files it depends on.
void ArchiveAddPlacedJob(Archive& archive, jobstr* job, const QorSys::filref& ref, int flags) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::filope(&file, &record, ref) != 0) return;
  // The job that was current is deactivated while the temporary one is in use and is made active
  // and current again at the end, also when reading fails.
  jobstr* previous = jobsetcur(job);
  if (previous) jobdea(previous);
  jobstr* temporary = jobope(false);
  if (temporary) {
    temporary->SetParentJob(job);
    jobsetupdmen(temporary, -1);
    jobact(temporary, true);
    jobsetupdmen(temporary, 0);
    jobsetcur(temporary);
    TivaneReadInfo info;
    ReadOptions options = ReadOptions::AllClear();
    options.keepLayers = 1;
    options.checkerOption = 1;
    options.stationNumberOption = 1;
    options.applyLayerFlags = 1;
    options.insertWithInkCoverage = 1;
    options.resetCancelAll = 1;
    // Stays nonzero when reading throws, so a partly read job adds no files, while the closing
    // steps below still run.
    int result = -1;
    try {
      result = ReadTivaneFile(temporary, &file, info, options, nullptr);
    } catch (const QorSys::FileError&) {
    }
    // Must come before the temporary job is closed, as its objects are walked here. This may lead
    // to further placed jobs, one level deeper.
    if (result == 0) archive.addFilesFromJob(temporary, flags, kArchiveDeletedMask, 0);
    file.Close();
    jobdea(temporary);
    jobclo(temporary);
  } else {
    file.Close();
  }
  if (previous) {
    if (jobupdmen(previous) == 0) jobsetupdmen(previous, -1);
    jobact(previous, true);
    jobsetcur(previous);
  }
}

// Walks the objects of a job (and of the soft masks of their paints) and adds
// the files behind their paints.
class ArchiveVisitor : public SoftmaskVisitor {
 public:
  ArchiveVisitor(jobstr* job, Archive& archive, int flags, int objMask, int objWanted)
      : SoftmaskVisitor(job, objMask, objWanted, nullptr, kArchiveDeletedMask, 0),
        mArchive(archive),
        mFlags(flags) {}

  bool VisitText(QorDB::Text*) override { return false; }

  // The meaning of paint->ref depends on paint->fla: a map number for a mapped paint, a picture
  // number for a placed one. Calibration files are looked up for other paints too, but not for a
  // placed picture without a file.
  void ObjectOperations(QorDB::Object* object) override {
    const paityp* paint = paipoi(mJob, object->getPaint());
    if (!paint) return;
    if (paint->fla == kPaintMapped) {
      AddMappedFiles(paint->ref);
    } else if (paint->fla == kPaintPlaced && !AddPlacedFile(paint->ref)) {
      return;
    }
    if ((mFlags & ArchiveFile::ARCHIVE_CALIBRATION_FILE) != 0) {
      for (auto get : {&getMainCalibrationFilRef, &getCTCalibrationFilRef,
                       &getHybridCalibrationFilRef}) {
        QorSys::filref ref;
        if (get(mJob, paint->scr, &ref)) mArchive.addFile(ref, ArchiveFile::ARCHIVE_CALIBRATION_FILE);
      }
    }
  }

 private:
  void AddMappedFiles(int map) {
    const QorSys::filref* last = nullptr;
    for (int separation = 0; separation < 64; ++separation) {
      if (GetSeparationName(mJob, separation).empty()) continue;
      int channel = 0, tint = 0, minimum = 0, element = 0, spare = 0;
      bool direct = false;
      const QorSys::filref* ref =
          mapref(mJob, map, separation, &channel, &tint, &direct, &minimum, &element, &spare);
      // Neighbouring separations often share one file. If four in a row do, it is opened once to
      // find its kind, not four times.
      if (!ref || (last && *last == *ref)) continue;
      last = ref;
      mArchive.addFile(*ref, ArchivePictureKind(*ref));
    }
  }

  // False when the picture has no file (the object is then done).
  bool AddPlacedFile(int picture) {
    const QorSys::filref* ref = picfilref(mJob, picture);
    if (!ref || ref->isEmpty()) return false;
    if (picisart(picture)) {
      // A job file is opened only when its entry is new. This ends the recursion when jobs place
      // each other: if A places B and B places A, the second meeting with A adds nothing and is
      // not followed.
      if ((mFlags & ArchiveFile::ARCHIVE_TIVANE) != 0 &&
          mArchive.addFile(*ref, ArchiveFile::ARCHIVE_TIVANE)) {
        ArchiveAddPlacedJob(mArchive, mJob, *ref, mFlags);
      }
    } else if (picisxfo(picture)) {
      // A final page goes with the sub-files it was read with.
      mArchive.addFile(*ref, ArchiveFile::ARCHIVE_PICTURE);
      QorSys::filref* subFiles[3] = {nullptr, nullptr, nullptr};
      if (xfogetfilrefs(mJob, *ref, &subFiles[0], &subFiles[1], &subFiles[2]) == 1) {
        for (const QorSys::filref* sub : subFiles) {
          if (sub && !sub->isEmpty()) mArchive.addFile(*sub, ArchiveFile::ARCHIVE_PICTURE);
        }
      }
    } else if (picistif(picture)) {
      mArchive.addFile(*ref, ArchiveFile::ARCHIVE_TIFF);
    } else if (piciseps(picture)) {
      mArchive.addFile(*ref, ArchiveFile::ARCHIVE_EPS);
    } else if (picispdf(picture)) {
      mArchive.addFile(*ref, ArchiveFile::ARCHIVE_PDF);
    } else {
      mArchive.addFile(*ref, ArchiveFile::ARCHIVE_PICTURE);
    }
    return true;
  }

  Archive& mArchive;
  int mFlags;
};

}  // namespace

// The order of the steps decides the type of a file reached in two ways, since the first entry
// stays. The temporary jobs of placed files come through here as well, with the caller's flags but
// always with the mask for objects that are not deleted.
void Archive::addFilesFromJob(jobstr* job, int flags, int objMask, int objWanted) {
  if (!job) return;
  if ((flags & ArchiveFile::ARCHIVE_TIVANE) != 0) {
    if (const QorSys::filref* root = filrefroo(job)) {
      addFile(*root, ArchiveFile::ARCHIVE_TIVANE, filnam(job));
    }
  }
  if ((flags & ArchiveFile::ARCHIVE_CT) != 0) {
    QorSys::filref ct;
    mapgetfilref(job, ct);
    // A reference left empty is refused by addFile, so no test is needed here.
    addFile(ct, ArchiveFile::ARCHIVE_CT);
  }
  if ((flags & ArchiveFile::ARCHIVE_CAD) != 0) {
    if (const TivaneLib::CADData* cad = job->GetCADData()) {
      QorSys::filref ref;
      if (QorSys::filrefnew(&ref, cad->GetPath().string().c_str()) == 0) {
        addFile(ref, ArchiveFile::ARCHIVE_CAD);
      }
    }
  }
  addFilesFromArchive(job->archive, flags);
  if ((flags & ArchiveFile::ARCHIVE_COLOUR_PROFILE) != 0 && job->colorSyncData) {
    // The profile files of the job's colour management, working space
    // first; a slot without a file adds nothing.
    static constexpr uint32_t kSlots[] = {
        TivaneCore::kProfileWorkingSpace, TivaneCore::kProfileRGBSource,
        TivaneCore::kProfileGraySource,   TivaneCore::kProfileCMYKSource,
        TivaneCore::kProfileProof,        TivaneCore::kProfilePress,
        TivaneCore::kProfileTarget,       TivaneCore::kProfileScreen};
    const TivaneCore::ColorSyncManager& manager = job->colorSyncData->mManager;
    for (const uint32_t slot : kSlots) {
      if (const TivaneCore::ColorProfile* profile = manager.GetProfileWithIdentifier(slot)) {
        addFile(profile->GetFileRef(), ArchiveFile::ARCHIVE_COLOUR_PROFILE);
      }
    }
  }
  // The walk depends on the picture bit alone: without it, neither placed job files nor
  // calibration files are found, even if their own bits are set.
  if ((flags & ArchiveFile::ARCHIVE_PICTURE) != 0) {
    if (QorDB::SpatialTree* tree = jobGetSpahan(job)) {
      ArchiveVisitor visitor(job, *this, flags, objMask, objWanted);
      QorDB::AcceptVisitor(visitor, tree);
    }
  }
}

namespace {

class ArchiveBlockLoader : public TivaneReadBlockCallBack {
 public:
  void Read(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap*, int version) override {
    if (job && job->archive) job->archive->readFrom(file, version);
  }
};

class ArchiveBlockSaver : public TivaneSaveBlockCallBack {
 public:
  // Save uses job->archive without a test, so it may be called only after this has answered true.
  // An archive without entries still counts as data and is written as a zero count.
  bool HasData(jobstr* job) override { return job && job->archive; }
  void Save(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap*, int version) override {
    job->archive->writeTo(file, version);
  }
};

}  // namespace

void archiveini() {
  // Static because they are registered by address and have to outlive this call.
  static ArchiveBlockLoader loader;
  static ArchiveBlockSaver saver;
  registerTivaneBlockReader(TivaneLib::JobFile::kTagArchive, &loader);
  registerTivaneBlockSaver(TivaneLib::JobFile::kTagArchive, &saver);
  QorGen::AddEventHandler([](const QorGen::Event& event) {
    jobstr* job = event.GetJob();
    if (!job || event.GetID() != kJobEventReverted) return;
    // The job owns its archive. Pointers to the old archive or its entries are invalid after a
    // revert, and the job has an archive then even if it had none before.
    delete job->archive;
    job->archive = new Archive();
  });
}
