// The archive of a job: the outside files a job depends on (the job file, its
// contone file, CAD file, placed pictures and job files with their own files,
// calibration files, imported files). Every job owns one; it is stored in
// block 24 of the job file so that a job read back still knows the files it
// was made from.
#pragma once

#include <kernel/kernel_export.h>
#include <sysio/filref.h>

#include <memory>
#include <string>
#include <vector>

class jobstr;

namespace QorSys {
class fil;
class FileSpec;
}  // namespace QorSys

// One file of an archive.
class KERNEL_API ArchiveFile {
 public:
  // Kinds; the low bits combine into selection masks, the high bits refine a
  // kind.
  static const int ALL;
  static const int ARCHIVE_OTHER;
  static const int ARCHIVE_TIVANE;
  static const int ARCHIVE_PICTURE;
  static const int ARCHIVE_CT;
  static const int ARCHIVE_FONT;  // never stored
  static const int ARCHIVE_COLOUR_PROFILE;
  static const int ARCHIVE_CALIBRATION_FILE;
  static const int ARCHIVE_IMPORTED;
  static const int ARCHIVE_MARKS;
  static const int ARCHIVE_CAD;
  static const int ARCHIVE_TIFF;
  static const int ARCHIVE_PDF;
  static const int ARCHIVE_EPS;
  static const int ARCHIVE_IMPORTED_PDF;
  static const int ARCHIVE_IMPORTED_PS;

  static constexpr int kPathBytes = 1024;  // with the NUL
  static constexpr int kNameBytes = 256;   // with the NUL

  // Keeps the reference, its full path (at most 1023 bytes) and the name (at
  // most 255 bytes); both are cut at a character.
  ArchiveFile(const QorSys::filref& ref, int type, const char* name);
  ArchiveFile(const ArchiveFile&) = default;
  ArchiveFile& operator=(const ArchiveFile&) = default;
  virtual ~ArchiveFile();

  const char* getName() const { return mName; }
  const char* getPath() const { return mPath; }
  const QorSys::filref& getRef() const { return mRef; }
  int getType() const { return mType; }

  // One entry of block 24: the path (with the exported `filsavall` set) or
  // the name, in the platform character set up to version 18, else UTF-8;
  // the type; the name in UTF-8.
  void writeTo(QorSys::fil* file, int version) const;
  void readFrom(QorSys::fil* file, int version);

 private:
  friend class Archive;
  ArchiveFile();

  char mPath[kPathBytes] = {};
  char mName[kNameBytes] = {};
  int mType = 0;
  QorSys::filref mRef;
};

class KERNEL_API Archive {
 public:
  Archive();
  // The files of the job: every kind, objects of any property but deleted.
  explicit Archive(jobstr* job);
  Archive(jobstr* job, int flags, int objMask, int objWanted);
  Archive(const Archive* other, int flags);
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  virtual ~Archive();

  // Appends the file; false for a font, an empty reference or a file that is
  // already there. Without a name the reference's name is taken.
  bool addFile(const QorSys::filref& ref, int type, const char* name = nullptr);
  bool addFile(const QorSys::FileSpec& fileSpec, int type, const char* name = nullptr);
  // Removes the entry of the file; false when there is none.
  bool removeFile(const QorSys::filref& ref);

  // Collects the files of the job whose kinds share a bit with `flags`; the
  // masks select the objects whose pictures count.
  void addFilesFromJob(jobstr* job, int flags, int objMask, int objWanted);

  int getFileCount() const { return static_cast<int>(mFiles.size()); }
  const ArchiveFile* getFileAt(int index) const { return mFiles[static_cast<size_t>(index)].get(); }

  // Block 24: the entry count, then the entries. Reading adds to what is
  // there (duplicates and fonts dropped) and ends at the end of the block.
  void writeTo(QorSys::fil* file, int version) const;
  void readFrom(QorSys::fil* file, int version);

 protected:
  void addFilesFromArchive(const Archive* other, int flags);

 private:
  bool Contains(const QorSys::filref& ref) const;

  std::vector<std::unique_ptr<ArchiveFile>> mFiles;
};

// The kind of a picture file from its first four bytes: ARCHIVE_TIFF for a
// PSD or TIFF file, ARCHIVE_EPS for PostScript, else ARCHIVE_PICTURE (also
// for a file that cannot be opened).
KERNEL_API int ArchivePictureKind(const QorSys::filref& ref);
