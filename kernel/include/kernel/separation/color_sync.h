// Colour-management settings of the process and of each job, the links from
// picture profiles to the CMYK working space, and the working spaces the host
// sets.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/separation/cm_converter_settings.h>

#include <appcore/color_sync.h>
#include <appcore/event_dispatcher.h>
#include <sysio/filref.h>

#include <memory>

class jobstr;

namespace QorGen {
class Event;
}
namespace QorSys {
class fil;
}
namespace TivaneCore {
struct prfpartyp;
}

class JobColorSyncData;

// The process-wide colour-management settings that the host edits.
class KERNEL_API colsyngui : public TivaneCore::ColorSyncData, public TivaneCore::EventDispatcher {
 public:
  // Preference group of the colour-management-on switch and of the chunk.
  static constexpr int kSwitchGroup = 72;
  static constexpr int kChunkGroup = 59;
  static constexpr int kChunkSection = 9571;

  static colsyngui& instance();

  // While true, changes do not mark the job modified.
  static bool msIsLoadingFromFile;
  // Non-zero: a new job starts from the default settings.
  static int msUseDefaultForNewJob;
  // Non-zero: a job whose colour management differs is reported as an error.
  static int msVordoStopDifferentWS;

  ~colsyngui() override;

  void colsynresetgui();
  void colsynsynchronize();
  void setGui();
  // Takes the job's colour-sync data and updates the job's display colours.
  void select(jobstr* job);
  static void NotifyChange(jobstr* job);
  // Fills converter settings; false when the conversion link is not a valid
  // CMYK-to-CMYK link (it is then cleared).
  bool convGetSettings(CM::Converter::Settings& settings, jobstr* job);
  static int colsynevegen(const QorGen::Event& event);
  // The preference callback of the chunk (see the source for its layout).
  static int colsynfile(QorSys::fil* file, int read, int length, TivaneCore::prfpartyp& parameter);

  // The default settings for new jobs.
  const std::shared_ptr<JobColorSyncData>& GetDefaultSettings() const { return mDefault; }
  // A copy of the current settings for a job.
  JobColorSyncData createJobColorSyncData();

 private:
  colsyngui();

  std::shared_ptr<JobColorSyncData> mDefault;
};

// The colour-management settings that travel with one job.
class KERNEL_API JobColorSyncData : public TivaneCore::ColorSyncData {
 public:
  JobColorSyncData();
  JobColorSyncData(const JobColorSyncData&);
  JobColorSyncData& operator=(const JobColorSyncData&);
  ~JobColorSyncData() override;

  // Builds `link` from `profile` (or, without one, a default profile of the
  // colour space `type`) to the CMYK working space: 1 ready, 0 none.
  int colsynimgini(jobstr* job, TivaneCore::ColorProfile* profile, QorGen::colsynlnk* link,
                   int type);
  // No CMYK-to-screen link is handed out: always null.
  QorGen::colsynlnk* colsynscrlnk() { return nullptr; }
  // Reads the colour-profile block of a job file into `set`.
  void colsynread(QorSys::fil* file, TivaneCore::ColorProfileSet& set, int version);
  // Remembers the file being written (base of relative profile references).
  void colsynwriini(QorSys::fil* file);
  void enableColorSync(jobstr* job);
  static int colsynuseupd(jobstr* job);

  const QorSys::filref& GetLastWrittenFile() const { return mLastWritten; }

 private:
  QorSys::filref mLastWritten;
};

namespace TivaneLib {

// The CMYK and RGB working-space profiles the host sets.
class KERNEL_API WorkingSpaces {
 public:
  static WorkingSpaces& Instance();
  QorSys::filref& GetCMYKProfile() { return mCMYK; }
  void SetRGBProfile(const QorSys::filref& ref) { mRGB = ref; }
  void ClearRGBProfile() { mRGB.clear(); }
  QorSys::filref& GetRGBProfile() { return mRGB; }

 private:
  WorkingSpaces() = default;
  QorSys::filref mCMYK;
  QorSys::filref mRGB;
};

}  // namespace TivaneLib
