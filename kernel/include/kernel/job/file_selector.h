// The process-wide file selector: the operations that ask the user for a
// file. The host replaces the instance with a subclass of its own that
// shows its dialogs; the base class answers every question as not done.
#pragma once

#include <kernel/kernel_export.h>
#include <syslib/file_spec.h>

#include <memory>
#include <string>

class jobstr;

namespace QorSys {
class fil;
class filref;
}  // namespace QorSys

class KERNEL_API FileSelector {
 public:
  static constexpr int cNoError = 0;
  static constexpr int cIoError = 1;
  static constexpr int cCancelled = 2;

  FileSelector() = default;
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

  // Pending: naming and creating output files beside a job (newFile,
  // deleteFile, temporary files, the job's picture archive) come with the
  // job archive.

 protected:
  // Replaces the instance (the host's subclass); null goes back to a base
  // selector.
  static void SetFileSelector(std::shared_ptr<FileSelector> selector);

 private:
  static std::shared_ptr<FileSelector> msInstance;
};
