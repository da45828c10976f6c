/*
 * Names a job's picture files, opens them and hands them over one at a time. newFile leaves an
 * open file in mFile and getFile moves it out, so the two calls go in pairs; SelectorOutputFile
 * wraps that pair and deletes a created file that was not kept. mResultName, mResultRef and
 * mRunningNumber carry a numbered series from call to call, and a change of job or base name
 * starts it over. Candidate names are checked against the disk, the open output set and the job's
 * picture archive.
 */
#include <kernel/job/file_selector.h>

#include <kernel/job/archive.h>
#include <kernel/job/run_mode.h>

#include <sysio/file_error.h>
#include <sysio/file_name.h>
#include <sysio/output_set.h>
#include <sysio/sysio.h>
#include <syslib/text.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <utility>

std::shared_ptr<FileSelector> FileSelector::msInstance;

namespace {

// `text` with the bytes [from, to) replaced by `by`.
std::string FileSelectorSplice(const std::string& text, std::size_t from, std::size_t to,
                               const std::string& by) {
  std::string out(text, 0, from);
  out.append(by);
  out.append(text, to, std::string::npos);
  return out;
}

// Puts `insert` before the last full stop of `name`, or at its end.
void FileSelectorInsertBeforeExtension(std::string& name, const std::string& insert) {
  // Without a full stop rfind gives npos, which std::min turns into the size. "a.tif" with "_1"
  // becomes "a_1.tif", and "a" becomes "a_1".
  const std::size_t dot = std::min(name.rfind('.'), name.size());
  name = FileSelectorSplice(name, dot, dot, insert);
}

// Cuts UTF-8 `text` to at most `bytes` bytes, never inside a character.
void FileSelectorCutBytes(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return;
  // text[at] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so it moves back to the lead byte: "aé" (3 bytes) cut to 2 leaves "a".
  std::size_t at = bytes;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
}

// The device and inode of the file at `path`; false when there is none.
bool FileSelectorFileId(const std::string& path,
                        std::pair<unsigned long long, unsigned long long>& id) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  id = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
  return true;
}

// The folder part of `path` (up to its last '/'), and its name after it.
std::pair<std::string, std::string> FileSelectorSplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

FileSelector::FileSelector() = default;

FileSelector::~FileSelector() { RemoveTempFiles(); }

FileSelector& FileSelector::Instance() {
  if (!msInstance) msInstance = std::make_shared<FileSelector>();
  return *msInstance;
}

// The former selector is destroyed here, with its temporary files, unless something else still
// holds it. After a null pointer the next Instance() makes a plain selector.
void FileSelector::SetFileSelector(std::shared_ptr<FileSelector> selector) {
  msInstance = std::move(selector);
}

int FileSelector::BrowseForFile(const std::string& /*name*/, QorSys::fil& /*file*/,
                                int* /*fileType*/, int /*flags*/) {
  return -1;
}

int FileSelector::BrowseForPicture(jobstr* /*job*/, const std::string& /*name*/,
                                   QorSys::filref& /*chosen*/) {
  return -1;
}

int FileSelector::BrowseForStructuralDesignFile(const std::string& /*name*/,
                                                QorSys::FileSpec& /*chosen*/, bool /*flag*/) {
  return -1;
}

int FileSelector::BrowseFileForSave(QorSys::FileSpec& /*chosen*/, const std::string& /*title*/,
                                    const std::string& /*name*/) {
  return -1;
}

int FileSelector::FileType() const {
  return mImageTypeIsJpeg ? QorSys::kFileTypeJpegOutput : QorSys::kFileTypeTiffOutput;
}

// The job, its archive, the replaced files and the temporary files stay. With artque at 2 the
// folder and base name survive as well.
void FileSelector::resetFileSelector() {
  mResultName.clear();
  mRunningNumber = 0;
  mImageTypeIsJpeg = false;
  mUseTempFiles = false;
  mResultRef.clear();
  if (artque != 2) {
    mFolderName.clear();
    mBaseName.clear();
  }
  mPageNumber.clear();
  mOPIName.clear();
}

// Setting the same job again keeps the series counting. Unlike a reset, a new job leaves the image
// type and the temporary-file mode alone. mJob must be set before BuildPictureArchive, which reads
// it.
void FileSelector::setJob(jobstr* job) {
  if (job == mJob) return;
  mRunningNumber = 0;
  mResultName.clear();
  mResultRef.clear();
  if (artque != 2) {
    mFolderName.clear();
    mBaseName.clear();
  }
  mPageNumber.clear();
  mOPIName.clear();
  mJob = job;
  BuildPictureArchive();
}

void FileSelector::startNewActivity(jobstr* job) {
  // The reset comes first because setJob returns early for an unchanged job and would leave the
  // old series running.
  resetFileSelector();
  setJob(job);
}

void FileSelector::BuildPictureArchive() {
  mPictureArchive.reset();
  if (mJob) mPictureArchive = std::make_unique<Archive>(mJob, ArchiveFile::ARCHIVE_PICTURE, 0, 0);
}

void FileSelector::setBaseFileName(const std::string& name) {
  if (name == mBaseName) return;
  mRunningNumber = 0;
  mResultName.clear();
  mResultRef.clear();
  mBaseName = name;
}

// Ids and paths stay in step: NameTaken compares the ids, UnusedReplacedFiles walks the paths. The
// ids are those at the time of the call; files that do not exist are skipped, and of several paths
// to one file the first is kept.
void FileSelector::setReplacedFiles(const std::vector<std::string>& paths) {
  mReplacedIds.clear();
  mReplacedPaths.clear();
  for (const std::string& path : paths) {
    std::pair<unsigned long long, unsigned long long> id;
    if (!FileSelectorFileId(path, id)) continue;
    if (std::find(mReplacedIds.begin(), mReplacedIds.end(), id) != mReplacedIds.end()) continue;
    mReplacedIds.push_back(id);
    mReplacedPaths.push_back(path);
  }
}

// Finds replaced files that belong to the current series but got no new content, such as leftovers
// of a longer earlier run. With '_' as delimiter and "plan_3.tif" given out last, "plan_7.tif" in
// the same folder is returned unless the output set holds it; "plan_x.tif" is not.
std::vector<std::string> FileSelector::UnusedReplacedFiles() const {
  std::vector<std::string> unused;
  if (mUseTempFiles || mRunningNumber == 0 || mResultRef.isEmpty()) return unused;
  // The series is the last name given out with its number left open.
  const auto [folder, last] = FileSelectorSplitPath(mResultRef.getFullPathAsUtf8());
  const std::size_t delimiter = last.rfind(mDelimiter);
  if (delimiter == std::string::npos) return unused;
  const std::size_t numberEnd = last.find_first_not_of("0123456789", delimiter + 1);
  if (numberEnd == delimiter + 1) return unused;
  const std::string start = last.substr(0, delimiter + 1);
  const std::string end = numberEnd == std::string::npos ? std::string() : last.substr(numberEnd);
  std::pair<unsigned long long, unsigned long long> folderId;
  // A path without a folder part lies in the current folder, hence ".". Folders are compared by
  // device and inode, so different spellings of one folder match.
  if (!FileSelectorFileId(folder.empty() ? "." : folder, folderId)) return unused;
  for (const std::string& path : mReplacedPaths) {
    const auto [itsFolder, name] = FileSelectorSplitPath(path);
    // The size test demands at least one character between start and end. It also keeps the two
    // from overlapping in a short name, which would wrap the length of the view below.
    if (name.size() <= start.size() + end.size() || !name.starts_with(start) ||
        !name.ends_with(end)) {
      continue;
    }
    const std::string_view number(name.data() + start.size(),
                                  name.size() - start.size() - end.size());
    if (number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::pair<unsigned long long, unsigned long long> itsFolderId;
    if (!FileSelectorFileId(itsFolder.empty() ? "." : itsFolder, itsFolderId) ||
        itsFolderId != folderId) {
      continue;
    }
    // A name given out again holds the new file.
    if (QorSys::OutputSet::Holds(path)) continue;
    unused.push_back(path);
  }
  return unused;
}

// A replaced file on disk counts as free. The output set is asked first because a replaced file
// already rewritten in this run is still in mReplacedIds and would otherwise be given out twice.
bool FileSelector::NameTaken(const QorSys::filref& ref) const {
  if (ref.isEmpty()) return false;
  const std::string path = ref.getFullPathAsUtf8();
  // A file written in this run waits in the output set until it commits.
  if (QorSys::OutputSet::Holds(path)) return true;
  std::pair<unsigned long long, unsigned long long> id;
  if (!FileSelectorFileId(path, id)) return false;
  return std::find(mReplacedIds.begin(), mReplacedIds.end(), id) == mReplacedIds.end();
}

// The name serves for one file: MakeFirstFilename prefers it to the base name, and
// GetFileForTivane clears it once a name has been made from it.
void FileSelector::setOPIFileName(const std::string& name) {
  mOPIName = name;
  FileSelectorCutBytes(mOPIName, 256);
}

// Keeps a running series in step with the new type: "plan_2.tif" becomes "plan_2.jpg". mResultRef
// still names the last file; the next one is built from mResultName.
void FileSelector::setImageTypeIsJpeg(bool jpeg) {
  if (!mResultName.empty() && jpeg != mImageTypeIsJpeg) {
    const char* from = jpeg ? "tif" : "jpg";
    const std::size_t at = mResultName.rfind(from);
    if (at != std::string::npos && at > 1) {
      mResultName = FileSelectorSplice(mResultName, at, at + 3, jpeg ? "jpg" : "tif");
    }
  }
  mImageTypeIsJpeg = jpeg;
}

int FileSelector::newFile(QorSys::filref& /*ref*/) { return GetFileForTivane(); }

void FileSelector::getFile(QorSys::fil* file) {
  if (!file) return;
  *file = std::move(mFile);
  mFile.filini();
}

bool FileSelector::PlaceResultName() {
  // Built in a local so that a failure leaves mResultRef, which is also the starting point for the
  // new reference, as it was.
  QorSys::filref placed;
  if (QorSys::filrefnew(&placed, mResultRef, mResultName.c_str(), 0) != 0) return false;
  mResultRef = placed;
  return true;
}

// Opens the next file into mFile. mRunningNumber 0 means that no series has begun, so
// MakeFirstFilename runs; later calls count on from the last name. mCreateFailure is filled only
// when opening a file fails, so it stays empty after a naming error or a cancel.
int FileSelector::GetFileForTivane() {
  mCreateFailure.clear();
  if (mUseTempFiles) {
    if (const int code = QorSys::filsavtem(&mFile, nullptr, nullptr, 0, nullptr); code != 0) {
      mCreateFailure = "a temporary file in " + QorSys::TemporaryFolder() + ": " +
                       QorSys::GetFileErrorReason(code);
      return cIoError;
    }
    auto ref = std::make_unique<QorSys::filref>();
    QorSys::filrefnew(ref.get(), &mFile);
    mTempFiles.push_back(std::move(ref));
    return cNoError;
  }
  if (mRunningNumber == 0 || !mOPIName.empty()) {
    const int r = MakeFirstFilename();
    if (r != 0) return r == -2 ? cCancelled : cIoError;
    mOPIName.clear();
  } else {
    MakeNextFilename();
    QorSys::filref next;
    if (QorSys::filrefnew(&next, mResultRef, mResultName.c_str(), 0) != 0) return cIoError;
    // A file already under the name is never replaced: the number counts on.
    while (NameTaken(next)) {
      // Counting past INT_MAX would overflow, so the search gives up there.
      if (mRunningNumber == INT_MAX) return cIoError;
      ++mRunningNumber;
      MakeNextFilename();
      if (QorSys::filrefnew(&next, mResultRef, mResultName.c_str(), 0) != 0) return cIoError;
    }
    if (CancelIfNeeded(next)) return cCancelled;
    mResultRef = next;
  }
  if (const int code =
          QorSys::saveFile(&mFile, nullptr, mResultRef.convertToFileSpec(), FileType());
      code != 0) {
    mCreateFailure = mResultRef.getFullPathAsUtf8() + ": " + QorSys::GetFileErrorReason(code);
    return cIoError;
  }
  // Counted only once the file is open, so mRunningNumber is the number for the next file: after
  // "plan_1.tif" it is 2. deleteFile relies on this.
  ++mRunningNumber;
  // The result is ignored, since SearchJobArchive may already have added this name.
  if (mPictureArchive) mPictureArchive->addFile(mResultRef, ArchiveFile::ARCHIVE_PICTURE);
  return cNoError;
}

// Takes the OPI name, else the base name, else the previous result, else "default". An OPI name
// gets a number only if it is taken; the others start at 1. Returns 0 on success, and
// GetFileForTivane reads -2 as a cancel.
int FileSelector::MakeFirstFilename() {
  const bool opi = !mOPIName.empty();
  // Leaves space for the page mark: page "12" gives 246, and "_p12" brings the name back to 250.
  const int room =
      mPageNumber.empty() ? 250 : 248 - static_cast<int>(mPageNumber.size());
  if (opi) {
    mResultName = mOPIName;
    if (mResultRef.isEmpty() && SelectFolder() != 0) return 1;
  } else if (!mBaseName.empty()) {
    mResultName = mBaseName;
  } else if (mResultName.empty()) {
    mResultName = "default";
  }
  resizeResultName(room);

  std::string delimiterOne(1, mDelimiter);
  delimiterOne.push_back('1');
  if (!opi) {
    std::string suffix;
    if (!mPageNumber.empty()) suffix = "_p" + mPageNumber;
    suffix += delimiterOne;
    mResultName = QorSys::createFileName(mResultName, FileType(), suffix, 1, std::string());
  }

  if (!mFolderName.empty()) {
    const QorSys::FileSpec file = QorSys::FileSpec(mFolderName).ToFile(mResultName);
    if (const int error = mResultRef.convertFromFileSpec(file); error != 0) return error;
  } else if (opi) {
    if (!PlaceResultName()) return 1;
    // With '_' as delimiter a taken "logo.tif" becomes "logo_1.tif", then "logo_2.tif", until a
    // name is free.
    while (NameTaken(mResultRef)) {
      if (mResultName.find(mDelimiter) == std::string::npos) {
        FileSelectorInsertBeforeExtension(mResultName, delimiterOne);
        mRunningNumber = 1;
      } else {
        ++mRunningNumber;
        MakeNextFilename();
      }
      if (!PlaceResultName()) return 1;
    }
  } else if (const int r = GetFileRefFromUser(); r != 0) {
    return r;
  }

  if (!opi) {
    // The reference may carry another name than the one proposed, so it is read back and given the
    // first number if it lacks one. The cut to 254 bytes leaves room for the two inserted.
    mResultName = mResultRef.getNameAsUtf8();
    if (mResultName.find(delimiterOne) == std::string::npos) {
      FileSelectorCutBytes(mResultName, 254);
      FileSelectorInsertBeforeExtension(mResultName, delimiterOne);
      if (!PlaceResultName()) return 1;
    }
    mRunningNumber = 1;
    if (SearchJobArchive() != 0) return 1;
    mResultName = mResultRef.getNameAsUtf8();
  }
  return 0;
}

// Rewrites the number after the last delimiter, then the page, without checking whether the name
// is free; callers do that. With '_' as delimiter, number 10 and page "3", "plan_p2_9.tif" becomes
// "plan_p2_10.tif", then "plan_p3_10.tif".
void FileSelector::MakeNextFilename() {
  std::string suffix(1, mDelimiter);
  suffix.append(std::to_string(mRunningNumber));
  const std::size_t last = mResultName.rfind(mDelimiter);
  if (last == std::string::npos) {
    if (mResultName.size() + suffix.size() >= 256) {
      resizeResultName(255 - static_cast<int>(suffix.size()));
    }
    mResultName += suffix;
  } else {
    std::size_t end = mResultName.find_first_not_of("0123456789", last + 1);
    if (end == std::string::npos) end = mResultName.size();
    mResultName = FileSelectorSplice(mResultName, last, end, suffix);
  }
  if (!mPageNumber.empty()) {
    const std::size_t page = mResultName.rfind("_p");
    if (page != std::string::npos) {
      const std::size_t from = page + 2;
      std::size_t to = mResultName.find(mDelimiter, from);
      if (to == std::string::npos) to = mResultName.size();
      mResultName = FileSelectorSplice(mResultName, from, to, mPageNumber);
    }
  }
}

// A name is taken when a file is there (one of the user's, or another job's
// picture) that the outputs do not replace, the open output set holds a new
// file for it, or the job's picture archive holds it already.
int FileSelector::SearchJobArchive() {
  // The order matters: addFile records the name as well as testing it, so it must run only for
  // names that are not taken otherwise.
  const auto free = [this](const QorSys::filref& ref) {
    return !NameTaken(ref) &&
           (!mPictureArchive || mPictureArchive->addFile(ref, ArchiveFile::ARCHIVE_PICTURE));
  };
  if (free(mResultRef)) return 0;
  for (;;) {
    if (mRunningNumber == INT_MAX) return 1;
    ++mRunningNumber;
    MakeNextFilename();
    QorSys::filref next;
    if (QorSys::filrefnew(&next, mResultRef, mResultName.c_str(), 0) != 0) return 1;
    if (free(next)) {
      mResultRef = next;
      return 0;
    }
  }
}

// The length counts UTF-16 units, not bytes; a negative one counts as 0.
void FileSelector::resizeResultName(int length) {
  if (length < 0) length = 0;
  QorSys::Uni16String wide = QorSys::UTF8ToUni16String(mResultName);
  if (wide.size() <= static_cast<std::size_t>(length)) return;
  std::size_t cut = static_cast<std::size_t>(length);
  // A cut between the halves of a surrogate pair drops the pair.
  if (cut > 0 && wide[cut - 1] >= 0xD800 && wide[cut - 1] <= 0xDBFF) --cut;
  wide.resize(cut);
  mResultName = QorSys::Uni16ToUTF8String(wide);
}

// Removes the picture from the archive and gives its number back if it was the last one; the file
// itself is not deleted here. With mRunningNumber at 5, "plan_4.tif" sets it back to 4, while
// "plan_2.tif" leaves it. With check set, a file still on disk keeps its number.
void FileSelector::deleteFile(const QorSys::filref& ref, bool check) {
  if (mPictureArchive) mPictureArchive->removeFile(ref);
  const std::string name = QorSys::utf8ToPlatformCString(ref.getNameAsUtf8());
  const std::size_t last = name.rfind(mDelimiter);
  if (last == std::string::npos) return;
  const std::size_t end = name.find_first_not_of("0123456789", last + 1);
  if (end == std::string::npos || end == last + 1) return;
  if (end - last - 1 > 9) return;  // a number too long to read changes nothing
  // At most nine digits get here, and 999999999 fits an int, so std::stoi cannot go out of range.
  const int number = std::stoi(name.substr(last + 1, end - last - 1));
  if (number + 1 != mRunningNumber) return;
  if (check && !ref.isEmpty() && QorSys::filexist(ref)) return;
  --mRunningNumber;
}

void FileSelector::RemoveTempFiles() {
  for (const auto& ref : mTempFiles) {
    if (ref) QorSys::fildel(*ref);
  }
  mTempFiles.clear();
}

SelectorOutputFile::~SelectorOutputFile() {
  if (!mCreated || mKept) return;
  // The file is closed and deleted before the selector takes its number back; check is false, so
  // the disk is not asked again.
  mFile.Close();
  QorSys::fildel(mRef);
  FileSelector::Instance().deleteFile(mRef, false);
}

int SelectorOutputFile::Create(QorSys::filref& requested) {
  FileSelector& selector = FileSelector::Instance();
  const int answer = selector.newFile(requested);
  if (answer != FileSelector::cNoError) {
    return answer == FileSelector::cCancelled ? FileSelector::cCancelled : FileSelector::cIoError;
  }
  selector.getFile(&mFile);
  if (QorSys::filrefnew(&mRef, &mFile) != 0) {
    mFile.Close();
    return FileSelector::cIoError;
  }
  // Set last because the destructor deletes through mRef, which must name the file by then.
  mCreated = true;
  return FileSelector::cNoError;
}
