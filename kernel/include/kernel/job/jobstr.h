// The job record and the list of open jobs.
//
// A job is one open document of the editor. `jobstr` owns, directly or
// through members that other subsystems fill on the job life events, all that
// belongs to the document; its artwork lives in the object database under the
// job's spatial tree. The process-wide list of open jobs is singly linked
// through the job-state records, newest first; `curjob` is the current job.
//
// One calling thread: none of this is guarded.
#pragma once

#include <kernel/kernel_export.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include <boost/iterator/iterator_facade.hpp>

namespace QorDB {
class Layer;
struct ListStack;
class SpatialTree;
}  // namespace QorDB

namespace QorCertify {
class CertifiedPDFInfo;
}

namespace Xml {
class Document;
}

namespace TivaneCore {
class Collection;
class ColorProfileSet;
class EditHistoryList;
class FontCaching;
class MessageLog;
}  // namespace TivaneCore

namespace TivaneGeo {
class TrapEngine;
}

namespace TnLib {
class SystemInfo;
}

namespace TivaneLib {
class CADData;
class QorLinkInfo;

// Colour-technology settings of a job: one narrow text.
struct KERNEL_API BrisardSettingsWrapper {
  std::string settings;
};
}  // namespace TivaneLib

// Records of other subsystems that hang from a job. The job declares them;
// their owners create, use and free them.
class ColorList;
class filstr;
class parstr;
class NoteInfoContainer;
class Archive;
class VaritagUtils;
class JobColorSyncData;
struct SeparationList;
struct PaintStore;
struct PictureList;
struct ScreenTable;
struct rultyp;
struct BoxSet;
struct InkCoverage;
struct GridWarp;
struct PatternTable;
struct JobDeviceRecord;
struct MapSeparations;
class tabtyp;
class seppdftyp;
class seppstyp;

class jobstr;

// Per-job state of the job model: the job's list stack and spatial tree, the
// link of the open-job list and a few flags.
struct KERNEL_API JobState {
  QorDB::ListStack* listStack = nullptr;      // owned
  QorDB::SpatialTree* spatialTree = nullptr;  // owned: the job's root list of artwork
  jobstr* next = nullptr;                     // open-job list, not owning
  uint32_t flags = 0;                         // kJobClosing
  int32_t menuUpdate = 0;                     // negative: menu updates switched off
  int32_t deviceIndex = 0;                    // output device in gDeviceInfoList, 0 none
  bool active = false;

  static constexpr uint32_t kJobClosing = 1;
};

// One ruler guide of a job: three 32-bit words.
struct guityp {
  int32_t flags;     // only the low byte is used; bit 0: a horizontal position
  int32_t position;  // job units; 0 marks an unused slot
  int32_t spare;
};

inline constexpr int kJobGuideCount = 64;
inline constexpr int kJobSlotCount = 9;

class KERNEL_API jobstr {
 public:
  using WideText = QorSys::Uni16String;
  using TrapEngineFunction = std::function<TivaneGeo::TrapEngine*(jobstr*)>;
  using TrapEngineDeleter = std::function<void(TivaneGeo::TrapEngine*)>;

  jobstr();
  ~jobstr();
  jobstr(const jobstr&) = delete;
  jobstr& operator=(const jobstr&) = delete;

  jobstr* GetParentJob() const { return parentJob; }
  // Stores the parent and, for a parent, takes over its output-device
  // resolution without events.
  void SetParentJob(jobstr* parent);
  jobstr* GetRootJob();
  const jobstr* GetRootJob() const;

  const WideText& GetJobOrderID() const { return jobOrderId; }
  const WideText& GetJobSubOrderID() const { return jobSubOrderId; }
  void SetJobOrderID(const WideText& id);
  void SetJobSubOrderID(const WideText& id);

  bool HasBrisardSettings() const;
  std::shared_ptr<TivaneLib::BrisardSettingsWrapper>& GetBrisardSettings();

  // The job's trap engine, made on first use by the host's create function;
  // empty when the host set none.
  std::shared_ptr<TivaneGeo::TrapEngine> GetTrapEngine();

  TivaneLib::CADData* GetCADData() const { return cadData; }
  // Takes ownership of `link` (may be null). With `undoable`, the change is
  // registered on the job's current undo step.
  void SetCADData(TivaneLib::CADData* link, bool undoable);
  void MarkCADAsChanged();

  QorDB::Layer* GetPreviousActiveLayer(QorDB::Layer* layer);
  void AddToActiveLayerHistory(QorDB::Layer* layer);

  std::shared_ptr<TivaneCore::Collection> GetCollection() { return collection; }

  // Empties the artwork and the colour list and sends event 28.
  void Revert();

  // Members, in the order of the record. Pointers are owning unless noted;
  // members marked (owner) are created and freed by their subsystem.
  SeparationList* separations = nullptr;  // (owner) separation table
  PaintStore* paints = nullptr;           // (owner) gradations and paint table
  ColorList* colorList = nullptr;         // colour list bound to this job
  PictureList* epsPictures = nullptr;     // (owner) placed EPS and PostScript pictures
  PictureList* rasterPictures = nullptr;  // (owner) placed raster pictures
  PictureList* jobPictures = nullptr;     // (owner) placed job files
  filstr* fileState = nullptr;            // file state, owner this job
  ScreenTable* screens = nullptr;         // screen table
  rultyp* originalOrigin = nullptr;       // (owner) ruler record with the original origin
  JobState* state = nullptr;              // job-state record
  NoteInfoContainer* notes = nullptr;     // (owner) notes
  BoxSet* boxes = nullptr;                // (owner) page boxes; slot 0 holds the border
  parstr* parameters = nullptr;           // parameter root
  int32_t currentBoxType = 0;
  void* slots[kJobSlotCount] = {};          // per-subsystem slots; see kSlot*
  guityp* guides = nullptr;                 // kJobGuideCount guides, all words 0 at start
  InkCoverage* inkCoverage = nullptr;       // (owner)
  PictureList* foreignPictures = nullptr;   // (owner) placed foreign raster pictures
  GridWarp* gridWarp = nullptr;             // (owner)
  PatternTable* patterns = nullptr;         // (owner) patterns and opacity masks
  PictureList* pdfPictures = nullptr;       // (owner) placed PDF pictures
  JobDeviceRecord* outputDevice = nullptr;  // (owner) output-device record
  tabtyp* colorBook = nullptr;              // colour book
  tabtyp* inkTable = nullptr;               // ink table
  int32_t versionCounter = 0;
  TivaneCore::ColorProfileSet* colorProfiles = nullptr;
  JobColorSyncData* colorSyncData = nullptr;  // (owner) null after construction
  Xml::Document* jobInfo = nullptr;           // root "kvs.job.info"
  Archive* archive = nullptr;
  QorCertify::CertifiedPDFInfo* certifiedInfo = nullptr;
  TivaneCore::EditHistoryList* editHistory = nullptr;
  TnLib::SystemInfo* systemInfo = nullptr;   // writer information; null until read or written
  MapSeparations* mapSeparations = nullptr;  // (owner)
  TivaneCore::FontCaching* fontCache = nullptr;
  std::shared_ptr<TivaneCore::MessageLog> messageLog;
  int32_t maskDepth = 0;                  // opacity-mask depth while writing
  int32_t height = 0;                     // job height (vertical extent), job units
  int32_t width = 0;                      // job width, job units
  VaritagUtils* textVariables = nullptr;  // (owner) text-variable service
  std::shared_ptr<TivaneLib::QorLinkInfo> linkInfo;
  WideText jobOrderId;
  WideText jobSubOrderId;
  std::shared_ptr<TivaneLib::BrisardSettingsWrapper> brisardSettings;
  std::shared_ptr<TivaneGeo::TrapEngine> trapEngine;
  std::list<QorDB::Layer*> activeLayerHistory;  // most recent first, not owning
  TivaneLib::CADData* cadData = nullptr;
  jobstr* parentJob = nullptr;  // not owning
  std::shared_ptr<TivaneCore::Collection> collection;
  std::shared_ptr<seppdftyp> pdfRemapper;  // separation remapping of placed PDF files
  std::shared_ptr<seppstyp> psRemapper;    // of placed PostScript and EPS files

  // Slots of `slots`; the others stay null.
  static constexpr int kSlotCurrentBox = 0;
  static constexpr int kSlotMapParameters = 1;  // the map parameter sets (map access)
  static constexpr int kSlotLayers = 5;
  static constexpr int kSlotMaps = 6;
  static constexpr int kSlotDotGain = 7;
  static constexpr int kSlotUndo = 8;

 private:
  // Frees what the record owns, in the order the job model fixes; safe on a
  // partly constructed record.
  void FreeMembers();
};

// Job life events.
inline constexpr int kJobEventCreated = 0;
inline constexpr int kJobEventClosing = 3;
inline constexpr int kJobEventActivated = 4;
inline constexpr int kJobEventDeactivated = 6;
inline constexpr int kJobEventCreatedFromJob = 26;
inline constexpr int kJobEventReverted = 28;

extern "C" {
// The current job.
KERNEL_API extern jobstr* curjob;
// The current view; `jobnew` clears it.
KERNEL_API extern void* curvie;
}

// Open-job list and current job.
//
// jobnew and jobope give null when memory runs out anywhere on the way; they
// then leave the list, the current job and every job's state as they were.
// jobclo and jobdel free a job that is not in the open-job list (a child job
// made by jobope(false)) and clear curjob when it was that job; for a job in
// the list they throw std::invalid_argument and change nothing (close it with
// jobClose).
KERNEL_API jobstr* jobnew(bool unused);
KERNEL_API jobstr* jobope(bool link);
KERNEL_API jobstr* jobopewin();
KERNEL_API void jobnewwin(jobstr* job);
KERNEL_API void AbortNewJob(jobstr* job, bool unused);
KERNEL_API void jobact(jobstr* job, bool makeCurrent);
KERNEL_API void jobdea(jobstr* job);
KERNEL_API jobstr* jobsetcur(jobstr* job);
KERNEL_API int jobClose(jobstr* job);
KERNEL_API void jobclo(jobstr* job);
KERNEL_API void jobdel(jobstr* job);
KERNEL_API jobstr* jobgetnex(const jobstr* job);
KERNEL_API jobstr* jobGetFirstJob();
KERNEL_API jobstr* jobGetNextJobNonCircular(jobstr* job);
KERNEL_API bool jobIsActive(const jobstr* job);
KERNEL_API bool JobIsClosing(const jobstr* job);
KERNEL_API void jobsetupdmen(jobstr* job, int value);
KERNEL_API int jobupdmen(const jobstr* job);
KERNEL_API QorDB::SpatialTree* jobGetSpahan(const jobstr* job);
KERNEL_API void jobSetSpahan(jobstr* job, QorDB::SpatialTree* tree);
KERNEL_API int jobUpdateDatabase(jobstr* job);
KERNEL_API void winupd(jobstr* job);
KERNEL_API void winfilupd(jobstr* job);
KERNEL_API void winfilupdall(jobstr* job);
KERNEL_API void winupdvie(jobstr* job);
KERNEL_API void SetCreateTrapEngineFunction(jobstr::TrapEngineFunction create);
KERNEL_API void SetDeleteTrapEngineFunction(jobstr::TrapEngineDeleter remove);

// Start-up of the job model: records the object database's list stack of the
// time as the one to install while no job is open.
void jobini();

namespace TivaneLib {

// Scope of an action that cannot be undone: dispatches 'nuas' on construction
// and 'nuap' on destruction through the job controller.
class KERNEL_API ScopedUnUndoableActionIndicator {
 public:
  explicit ScopedUnUndoableActionIndicator(jobstr* job);
  ~ScopedUnUndoableActionIndicator();
  ScopedUnUndoableActionIndicator(const ScopedUnUndoableActionIndicator&) = default;
  ScopedUnUndoableActionIndicator& operator=(const ScopedUnUndoableActionIndicator&) = default;

 private:
  jobstr* mJob;
};

// Forward iterator over the open jobs, newest first.
class KERNEL_API JobIterator
    : public boost::iterator_facade<JobIterator, jobstr, boost::forward_traversal_tag, jobstr&> {
 public:
  static JobIterator Begin();
  static JobIterator End();

  void advance(int n);
  void decrement() {}  // a forward iterator: does nothing

 private:
  friend class boost::iterator_core_access;
  explicit JobIterator(bool atEnd);

  jobstr& dereference() const { return *mJob; }
  bool equal(const JobIterator& other) const { return mJob == other.mJob; }
  void increment();

  jobstr* mJob;
};

}  // namespace TivaneLib
