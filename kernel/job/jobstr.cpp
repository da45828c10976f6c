#include <kernel/creator/cad_data_services.h>
#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>

#include "kernel/job/job_p.h"
#include <kernel/job/system_info.h>
#include <kernel/output/output_services.h>
#include <kernel/parameters/parameters_services.h>
#include <kernel/screening/screening_services.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/separation_services.h>

#include <appcore/appcore.h>
#include <appcore/localization.h>
#include <appcore/reporters.h>
#include <certifylib/certify.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <xmllib/xml.h>

#include <algorithm>
#include <unordered_set>

namespace {

template <class T>
void DeleteAndClear(T*& pointer) {
  delete pointer;
  pointer = nullptr;
}

void DeleteJobState(JobState*& state) {
  if (!state) return;
  if (state->spatialTree) QorDB::spadel(state->spatialTree);
  state->spatialTree = nullptr;
  if (state->listStack) {
    // The object database must never keep a list stack that is gone.
    if (QorDB::lissta(nullptr) == state->listStack) {
      QorDB::lissta(TivaneLib::JobModel::NoJobListStack());
    }
    QorDB::lisstadel(state->listStack);
  }
  DeleteAndClear(state);
}

}  // namespace

jobstr::jobstr() {
  try {
    parameters = new parstr();
    guides = new guityp[kJobGuideCount]();
    colorProfiles = new TivaneCore::ColorProfileSet();
    jobInfo = new Xml::Document(std::make_unique<Xml::Element>("kvs.job.info"));
    archive = new Archive();
    fontCache = new TivaneCore::FontCaching();
    colorList = new ColorList(this);
    fileState = new filstr(this);
    state = new JobState();
    state->listStack = QorDB::lisstanew();
    state->spatialTree = QorDB::spanew();
    certifiedInfo = new QorCertify::CertifiedPDFInfo(false);
    editHistory = new TivaneCore::EditHistoryList();
    collection = std::make_shared<TivaneCore::Collection>();
    linkInfo = std::make_shared<TivaneLib::QorLinkInfo>();
    messageLog = std::make_shared<TivaneCore::MessageLog>();
  } catch (...) {
    FreeMembers();
    throw;
  }
}

jobstr::~jobstr() { FreeMembers(); }

void jobstr::FreeMembers() {
  DeleteAndClear(fontCache);
  DeleteAndClear(parameters);
  DeleteAndClear(fileState);
  FreeScreenTable(screens);
  screens = nullptr;
  FreeJobDeviceRecord(this);
  DeleteAndClear(colorList);
  DeleteAndClear(systemInfo);
  delete[] guides;
  guides = nullptr;
  DeleteAndClear(colorSyncData);
  DeleteAndClear(colorProfiles);
  DeleteAndClear(archive);
  DeleteJobState(state);
  collection.reset();
  DeleteAndClear(cadData);
  activeLayerHistory.clear();
  trapEngine.reset();  // through the host's delete function captured when it was made
  brisardSettings.reset();
  jobOrderId.clear();
  jobSubOrderId.clear();
  linkInfo.reset();
  messageLog.reset();
  DeleteAndClear(editHistory);
  DeleteAndClear(certifiedInfo);
  DeleteAndClear(jobInfo);
  DeleteAndClear(inkTable);
  DeleteAndClear(colorBook);
}

void jobstr::SetParentJob(jobstr* parent) {
  parentJob = parent;
  if (parent) SetDeviceResolution(this, GetDeviceResolution(parent));
}

jobstr* jobstr::GetRootJob() {
  jobstr* job = this;
  while (job->parentJob) job = job->parentJob;
  return job;
}

const jobstr* jobstr::GetRootJob() const { return const_cast<jobstr*>(this)->GetRootJob(); }

void jobstr::SetJobOrderID(const WideText& id) {
  if (&id != &jobOrderId) jobOrderId = id;
}

void jobstr::SetJobSubOrderID(const WideText& id) {
  if (&id != &jobSubOrderId) jobSubOrderId = id;
}

bool jobstr::HasBrisardSettings() const {
  return brisardSettings && !brisardSettings->settings.empty();
}

std::shared_ptr<TivaneLib::BrisardSettingsWrapper>& jobstr::GetBrisardSettings() {
  if (!brisardSettings) brisardSettings = std::make_shared<TivaneLib::BrisardSettingsWrapper>();
  return brisardSettings;
}

std::shared_ptr<TivaneGeo::TrapEngine> jobstr::GetTrapEngine() {
  const auto& create = TivaneLib::JobModel::TrapEngineCreateFunction();
  if (!trapEngine && create) {
    // The engine is freed by the delete function as it was when the engine
    // was made, even if the host changes it later.
    jobstr::TrapEngineDeleter remove = TivaneLib::JobModel::TrapEngineDeleteFunction();
    TivaneGeo::TrapEngine* engine = create(this);
    trapEngine = std::shared_ptr<TivaneGeo::TrapEngine>(engine, [remove](TivaneGeo::TrapEngine* e) {
      if (remove) remove(e);
    });
  }
  return trapEngine;
}

void jobstr::SetCADData(TivaneLib::CADData* link, bool undoable) {
  if (undoable) {
    auto copyOf = [](const TivaneLib::CADData* data) {
      return data ? std::make_shared<TivaneLib::CADData>(*data) : nullptr;
    };
    std::shared_ptr<TivaneLib::CADData> previous = copyOf(cadData);
    std::shared_ptr<TivaneLib::CADData> next = copyOf(link);
    auto install = [this](const std::shared_ptr<TivaneLib::CADData>& data) {
      SetCADData(data ? new TivaneLib::CADData(*data) : nullptr, false);
    };
    AddExtraUndoOperation(
        this, [install, previous] { install(previous); }, [install, next] { install(next); });
  }
  TivaneLib::CADData* old = cadData;
  cadData = link;
  if (old != link) delete old;
  TivaneLib::CADController::Instance().UpdateLink(this);
}

void jobstr::MarkCADAsChanged() {
  if (!cadData) return;
  if (cadData->GetFileType() == 0) {
    cadData->MarkCADAsChanged(this);
    return;
  }
  SetCADData(nullptr, true);
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CAD/CAD LINK INFORMATION REMOVED"),
                          QorGen::kSeverityInformation, QorGen::kVolatilityVolatile);
}

namespace {

// Drops from the history every layer that is no longer in the job: removed
// from the spatial tree, or hidden there by an undoable deletion.
void DropDeletedLayers(std::list<QorDB::Layer*>& history, QorDB::SpatialTree* tree) {
  if (history.empty()) return;
  std::unordered_set<const QorDB::Object*> layers;
  // Layers sit at the top of the tree, never inside one another: the scan
  // does not enter them (their objects are no layers).
  QorDB::ListScan scan(tree, QorDB::kPropLayer, QorDB::kPropDeleted, 0, QorDB::kPropLayer, 0);
  while (QorDB::Object* object = scan.next()) layers.insert(object);
  history.remove_if([&](QorDB::Layer* entry) {
    return !layers.contains(static_cast<const QorDB::Object*>(entry));
  });
}

}  // namespace

QorDB::Layer* jobstr::GetPreviousActiveLayer(QorDB::Layer* layer) {
  DropDeletedLayers(activeLayerHistory, jobGetSpahan(this));
  auto it = std::find(activeLayerHistory.begin(), activeLayerHistory.end(), layer);
  if (it == activeLayerHistory.end() || ++it == activeLayerHistory.end()) return nullptr;
  return *it;
}

void jobstr::AddToActiveLayerHistory(QorDB::Layer* layer) {
  // Deleted layers go first: a new layer may be made where a freed one was.
  DropDeletedLayers(activeLayerHistory, jobGetSpahan(this));
  activeLayerHistory.remove(layer);
  activeLayerHistory.push_front(layer);
}

void jobstr::Revert() {
  // Work on this job's own list stack, whichever is installed: replacing the
  // spatial tree on another job's stack would leave that job's tree popped.
  QorDB::ListStack* previous = QorDB::lissta(state->listStack);
  QorDB::lispop();
  QorDB::spadel(state->spatialTree);
  state->spatialTree = QorDB::spanew();
  QorDB::lispus(state->spatialTree);
  if (previous != state->listStack) QorDB::lissta(previous);
  activeLayerHistory.clear();  // its layers went with the old tree

  ColorList* fresh = new ColorList(this);
  delete colorList;
  colorList = fresh;
  TivaneLib::JobModel::SendJobEvent(kJobEventReverted, this);
}
