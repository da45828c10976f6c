// The CAD link of a job and the controller that announces its changes.
#pragma once

#include <appcore/event_dispatcher.h>

#include <boost/filesystem/path.hpp>

#include <cstdint>

class jobstr;

namespace TivaneLib {

class CADData {
 public:
  CADData() = default;
  explicit CADData(boost::filesystem::path path) : mPath(std::move(path)) {}
  virtual ~CADData();

  const boost::filesystem::path& GetPath() const { return mPath; }
  // 1 for ".bag", 2 for ".dae" and ".zae", 0 for ".dml" and any other
  // extension, compared without regard to case.
  int GetFileType() const;
  bool IsMarkedChanged() const { return mChanged; }
  // Sets the mark alone (undo and redo of MarkCADAsChanged).
  void SetMarkedChanged(bool changed) { mChanged = changed; }
  // Marks the link as out of sync with its file (once), lets the controller
  // update the job's link and tells the user.
  void MarkCADAsChanged(jobstr* job);

 private:
  // Pending: the rest of the CAD link record (block 43) comes with creators.
  boost::filesystem::path mPath;
  bool mChanged = false;
};

class CADController : public TivaneCore::EventDispatcher {
 public:
  static constexpr uint32_t kLinkChanged = TivaneCore::FourCharCode("Link");

  static CADController& Instance();
  void Initialize();
  // Sends 'Link' with the job; nothing for a null job.
  void UpdateLink(jobstr* job);

 private:
  CADController() = default;
};

}  // namespace TivaneLib
