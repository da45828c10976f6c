// The process-wide file selector: the operations that ask the user for a
// file. The host replaces the instance with a subclass of its own that
// shows its dialogs; the base class answers every question as not done.
#pragma once

#include <kernel/kernel_export.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Archive;
class jobstr;

class KERNEL_API FileSelector {
 public:
  static constexpr int cNoError = 0;
  static constexpr int cIoError = 1;
  static constexpr int cCancelled = 2;

  FileSelector();
  FileSelector(const FileSelector&) = delete;
  FileSelector& operator=(const FileSelector&) = delete;
  virtual ~FileSelector();

  // The instance, a base selector until the host sets its own.
  static FileSelector& Instance();

  // Asks the user for the file `name` of `*fileType` and opens the chosen
  // file for reading in `file`; 0 or more when a file was chosen, -1 in the
  // base class.
  virtual int BrowseForFile(const std::string& name, QorSys::fil& file, int* fileType, int flags);
  virtual int BrowseForPicture(jobstr* job, const std::string& name, QorSys::filref& chosen);
  virtual int BrowseForStructuralDesignFile(const std::string& name, QorSys::FileSpec& chosen,
                                            bool flag);
  virtual int BrowseFileForSave(QorSys::FileSpec& chosen, const std::string& title,
                                const std::string& name);
  // Cancelling a series of files; the base class never cancels.
  virtual bool GetCanceledAll() { return false; }
  virtual void SetCancelAll() {}
  virtual void ResetCancelAll() {}
  virtual bool CancelIfNeeded(const QorSys::filref& /*next*/) { return false; }

  // Output files beside a job. An activity (a series of files for one job)
  // starts with `startNewActivity`; names count up within it: the base
  // name, "_p" and the page number when one is set, the delimiter and a
  // running number, the extension of the image type. The first name is
  // kept unique within the job's picture archive; no name is one of a file
  // already there, nor one the open output set holds a new file for (the
  // number counts on past it).
  void startNewActivity(jobstr* job);
  void setJob(jobstr* job);
  void setBaseFileName(const std::string& name);
  void setOPIFileName(const std::string& name);
  void setFolderName(const std::string& name) { mFolderName = name; }
  const std::string& getFolderName() const { return mFolderName; }
  void setPageNumber(const std::string& page) { mPageNumber = page; }
  void setImageTypeIsJpeg(bool jpeg);
  void setUseTempFiles(bool use) { mUseTempFiles = use; }
  // Earlier files that the outputs being made replace together with the job
  // naming them (the pictures of an earlier output of the same name, while an
  // output set holds the new files): their names count as free, so that a
  // run over an earlier output names its files as a run into an empty
  // folder does. Kept across activities until set again; empty: none.
  void setReplacedFiles(const std::vector<std::string>& paths);
  // Of the replaced files, those whose names were not given out again but
  // belong to the series of the last activity (its name, the delimiter and
  // another number): pictures an earlier run of the same work made, which
  // the new job does not name. None when the activity made no named file.
  std::vector<std::string> UnusedReplacedFiles() const;
  char getDelimiter() const { return mDelimiter; }
  // Makes the next output file and opens it for writing: cNoError,
  // cIoError (it cannot be named or created) or cCancelled. `ref` is not
  // used by the base class.
  virtual int newFile(QorSys::filref& ref);
  // Why the last output file could not be created: the file (for a
  // temporary one, the folder it was to go in) and the system's reason;
  // empty when it was made, or when it failed for want of a name.
  const std::string& GetCreateFailure() const { return mCreateFailure; }
  // Hands the open output file over to `file`; the selector's handle is
  // left empty.
  void getFile(QorSys::fil* file);
  // Forgets a file handed out: it leaves the picture archive, and when it
  // carries the last number given out, that number is given out again
  // (with `check`, not while the file still exists).
  virtual void deleteFile(const QorSys::filref& ref, bool check);
  // Deletes every temporary file handed out.
  void RemoveTempFiles();
  virtual void resetFileSelector();

  // The name of the last file made (or being built) and its number.
  const std::string& GetResultName() const { return mResultName; }
  const QorSys::filref& GetResultRef() const { return mResultRef; }
  int GetRunningNumber() const { return mRunningNumber; }

 protected:
  // Replaces the instance (the host's subclass); null goes back to a base
  // selector.
  static void SetFileSelector(std::shared_ptr<FileSelector> selector);

  // The user chooses the first output file into the result reference; the
  // base class answers 1 (not done).
  virtual int GetFileRefFromUser() { return 1; }
  // The user chooses the folder of an OPI file into the result reference;
  // the base class answers 1.
  virtual int SelectFolder() { return 1; }
  int GetFileForTivane();
  int MakeFirstFilename();
  void MakeNextFilename();
  int SearchJobArchive();
  // Whether the name of `ref` is taken: a file is there that is not one of
  // the replaced files, or the open output set holds a new file for it.
  bool NameTaken(const QorSys::filref& ref) const;
  void BuildPictureArchive();
  // Cuts the result name to `length` UTF-16 code units, never inside a
  // character.
  void resizeResultName(int length);

  jobstr* mJob = nullptr;
  int mRunningNumber = 0;
  bool mImageTypeIsJpeg = false;
  bool mUseTempFiles = false;
  QorSys::fil mFile;
  QorSys::filref mResultRef;
  std::string mFolderName;
  std::string mResultName;
  std::string mBaseName;
  std::string mOPIName;
  std::string mPageNumber;
  std::vector<std::unique_ptr<QorSys::filref>> mTempFiles;
  std::unique_ptr<Archive> mPictureArchive;
  char mDelimiter = '_';
  std::string mCreateFailure;
  // The replaced files by their device and inode, which any spelling of
  // their paths shares, and by their paths.
  std::vector<std::pair<unsigned long long, unsigned long long>> mReplacedIds;
  std::vector<std::string> mReplacedPaths;

 private:
  int FileType() const;
  // Builds the result name in the folder of the result reference into it;
  // false when that fails.
  bool PlaceResultName();

  static std::shared_ptr<FileSelector> msInstance;
};

// One output file of the selector, open for writing from Create until the
// caller closes it; deleted (and its number given back to the selector)
// unless kept.
class KERNEL_API SelectorOutputFile {
 public:
  SelectorOutputFile() = default;
  SelectorOutputFile(const SelectorOutputFile&) = delete;
  SelectorOutputFile& operator=(const SelectorOutputFile&) = delete;
  ~SelectorOutputFile();
  // Makes the selector's next output file (`requested` goes to newFile):
  // FileSelector::cNoError, cCancelled or cIoError.
  int Create(QorSys::filref& requested);
  QorSys::fil* File() { return &mFile; }
  const QorSys::filref& Ref() const { return mRef; }
  void Keep() { mKept = true; }

 private:
  QorSys::fil mFile;
  QorSys::filref mRef;
  bool mCreated = false;
  bool mKept = false;
};
