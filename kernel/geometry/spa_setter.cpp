// The set-up of one flattening of a job's artwork, and flattening a job in
// place.

#include <kernel/geometry/flatten_setup.h>

#include <kernel/geometry/flattening_visitors.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/geometry/opacity_vectorizer.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/color_sync.h>

#include <appcore/localization.h>
#include <appcore/reporters.h>
#include <appcore/status.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <objectdb/visitor.h>
#include <syslib/localization.h>

namespace {

// Counts the LevelCount objects alive at the moment, copies included. The temporary paints and
// patterns are cleared when it falls back to zero, so every increment needs its matching
// decrement.
int gFlatteningLevel = 0;

// Two bits in one mask. The test against it is for non-zero, so a layer with either bit set
// matches.
constexpr uint32_t kLayerHiddenOrLocked = 0x8800000;

// The job's colour-management data is on.
bool JobColorSyncActive(const jobstr* job) {
  return job && job->colorSyncData && job->colorSyncData->colsynactive();
}

// A new spatial tree holding one empty layer named "LAYER FLATTENED".
QorDB::Layer* NewFlattenedLayer() {
  // Hands back the bare layer. FlattenJobSpa creates the tree itself and puts this layer on it
  // once the flattening has succeeded.
  QorDB::Layer* layer = QorDB::laynew();
  layer->SetName(TivaneCore::GetLocalizedUTF8String("LAYER FLATTENED"));
  return layer;
}

}  // namespace

// A null job is accepted: tree and layer then stay null and FlattenJobSpa returns null. The
// colour-management state is captured here, at construction, because RestoreColorSyncFlag later
// needs to know how the job started out.
SpaSetter::SpaSetter(jobstr* job, bool stepAndRepeat)
    : mJob(job),
      mTree(job ? jobGetSpahan(job) : nullptr),
      mColorSyncActive(JobColorSyncActive(job)),
      mHandler(std::make_shared<TivaneGeo::FlattenHandler>(job)),
      mLayer(job ? laycur(job) : nullptr),
      mStepAndRepeat(stepAndRepeat) {}

SpaSetter::~SpaSetter() = default;

SpaSetter::LevelCount::LevelCount() { ++gFlatteningLevel; }

// A copy has to count as well, because its destructor will decrement too. With one object and its
// copy the level is 2. Destroying the copy leaves 1, so the temporary paints survive for the
// original.
SpaSetter::LevelCount::LevelCount(const LevelCount&) { ++gFlatteningLevel; }

SpaSetter::LevelCount::~LevelCount() {
  // The temporary paints and patterns the copy used go with the outermost
  // set-up, and only while nobody else works in temporary-paint mode.
  if (--gFlatteningLevel == 0) {
    if (!TemporaryPatterns().IsActive()) TemporaryPatterns().Clear();
    if (!TemporaryPaints().IsActive()) TemporaryPaints().Clear();
  }
}

int SpaSetter::GetFlatteningLevel() { return gFlatteningLevel; }

// Call this before JobNeedsFlattening or FlattenJobSpa, which pass mSettings on to the handler. A
// need already worked out is not reset here.
void SpaSetter::PrepareForOldTivaneFileOutput() {
  const FlattenerSettings& model = FlattenerSettings::Instance();
  mSettings.useTempFiles = false;
  mSettings.useColorManager = colsyngui::instance().colsynactive();
  mSettings.noise = model.GetNoise();
  mSettings.noNoiseIntervalStart = model.GetNoNoiseIntervalStart();
  mSettings.noNoiseIntervalEnd = model.GetNoNoiseIntervalEnd();
  mSettings.resolution = model.GetResolution();
  mSettings.maximumResolution = model.GetMaximumResolution();
  mSettings.flattenOverprint = false;
  mSettings.flattenBlackOverprint = false;
  mSettings.flattenOpacityChannels = false;
  mSettings.vectorizeICTs = false;
  mSettings.convertNewImageFormatsToTIFF = true;
}

void SpaSetter::PrepareForInteractiveFlattening(const InteractiveFlatteningSettings& settings) {
  const FlattenerSettings& model = FlattenerSettings::Instance();
  mSettings.useTempFiles = false;
  mSettings.noise = model.GetNoise();
  mSettings.resolution = model.GetResolution();
  mSettings.maximumResolution = model.GetMaximumResolution();
  // While the interval is switched off, the two bounds keep whatever mSettings held before.
  if (model.GetUseNoNoiseInterval() != 0) {
    mSettings.noNoiseIntervalStart = model.GetNoNoiseIntervalStart();
    mSettings.noNoiseIntervalEnd = model.GetNoNoiseIntervalEnd();
  }
  mSettings.useColorManager = colsyngui::instance().colsynactive();
  mSettings.flattenOverprint = settings.flattenOverprint != 0;
  // Black overprint has no switch of its own here and follows the general overprint choice.
  mSettings.flattenBlackOverprint = settings.flattenOverprint != 0;
  mSettings.flattenOpacityChannels = true;
  mSettings.vectorizeICTs = model.GetVectorizePictures() != 0;
}

// Returns true when there is flattening or colour conversion to do, but mNeedsFlattening records
// the handler's answer alone. If the handler says no and the colour manager is on, the cache holds
// 0 and the result is true, which sends FlattenJobSpa to its conversion branch. Opacity
// vectorising does not count as a need here.
bool SpaSetter::JobNeedsFlattening() {
  if (mFlattenerDisabled) return mSettings.useColorManager;
  mHandler->SetSettings(mSettings);
  const bool needs = mHandler->JobNeedsFlattening();
  mNeedsFlattening = needs ? 1 : 0;
  return needs || mSettings.useColorManager;
}

// Takes the first way that applies: flattening, colour conversion, or vectorising opacity. The
// job's own tree is not replaced here. The tree returned is a separate one that the caller must
// free, as doFlattenJob does with spadel. Null means there was nothing to do or no tree could be
// made, and mCancelled tells a cancel apart from those cases.
QorDB::SpatialTree* SpaSetter::FlattenJobSpa() {
  mCancelled = false;
  if (!mJob) return nullptr;
  if (mFlattenerDisabled) {
    // Overrides an answer of 1 cached before the flattener was disabled.
    mNeedsFlattening = 0;
  } else {
    mHandler->SetSettings(mSettings);
    // A negative value means not yet known. After JobNeedsFlattening has run, its answer is reused
    // and the handler is not asked a second time.
    if (mNeedsFlattening < 0) mNeedsFlattening = mHandler->JobNeedsFlattening() ? 1 : 0;
  }
  if (mNeedsFlattening == 1) {
    TivaneLib::ProcessingMode scope(true);
    scope.SetReporterID(mJob, TivaneCore::RegisterReporter(
                                  TivaneCore::GetLocalizedUni16String("FLATTENER/REPORTER")));
    TivaneCore::Status status(
        1.0, QorSys::Localization::GetString("FLATTENING/FLATTENING", "TivaneGeo", nullptr));
    // This merely informs the user; the flattening goes on regardless.
    if (mSettings.flattenOverprint && mStepAndRepeat) {
      QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("FLATTENING OVERPRINTS IN SR"), 2,
                              1);
    }
    mFlattened = true;
    // Tree and layer stay apart until Flatten has returned, which is why the cancel path has to
    // free each of them.
    QorDB::SpatialTree* tree = QorDB::spanew();
    QorDB::Layer* layer = NewFlattenedLayer();
    try {
      mHandler->Flatten(layer);
    } catch (const TivaneGeo::Progress::Cancelled&) {
      // Nothing half-made reaches the caller: a cancelled copy is no copy.
      QorDB::objrem(layer);
      QorDB::spadel(tree);
      mCancelled = true;
      mNeedsFlattening = -1;
      return nullptr;
    }
    QorDB::addontop(tree, layer);
    // Forget the answer, since the artwork may change before the next call, for instance when
    // doFlattenJob replaces it with this copy.
    mNeedsFlattening = -1;
    return tree;
  }
  if (mSettings.useColorManager) {
    CM::Converter::Settings settings;
    if (!colsyngui::instance().convGetSettings(settings, mJob)) return nullptr;
    // The caller fields carry the rasterising resolution and noise.
    settings.callerFirst = static_cast<int>(mSettings.resolution);
    settings.callerSecond = mSettings.noise;
    CM::ConverterImpl converter(settings, true);
    // The state is built from the converter's IsNewTree answer, so the converter has to exist
    // first.
    CM::ConverterState state(mJob, converter.IsNewTree());
    FileSelector& files = FileSelector::Instance();
    files.startNewActivity(mJob);
    files.setUseTempFiles(mSettings.useTempFiles);
    // A job without a file name gives the base name ".Converted"; one named "A" gives
    // "A.Converted".
    files.setBaseFileName(std::string(filnam(mJob) ? filnam(mJob) : "") + ".Converted");
    converter.ConvertObjects(mJob, state);
    state.GetInserter().Finish();
    return state.GetInserter().GetTree();
  }
  if (mVectorizeOpacity) {
    // Nothing to flatten, but opacity that is only a shape is cut into
    // plain objects in a copy of the artwork.
    QorDB::SpatialTree* copy = QorDB::spadup(jobGetSpahan(mJob));
    if (copy) {
      TivaneLib::VectorizeOpacityVisitor vectorizer(mJob);
      QorDB::AcceptVisitor(vectorizer, copy);
    }
    mCancelled = false;
    return copy;
  }
  return nullptr;
}

// Switches the flag back on if it was on when the set-up was built. A job that started with it off
// is left alone.
void SpaSetter::RestoreColorSyncFlag() {
  if (mColorSyncActive && mJob && mJob->colorSyncData) {
    mJob->colorSyncData->mColorManagementOn = 1;
  }
}

bool VisitorFindHiddenOrLockedLayers::VisitLayer(QorDB::Layer* layer) {
  if (layer && (layer->getProperties() & kLayerHiddenOrLocked) != 0) mFound = true;
  return false;
}

// Replaces the job's artwork by its flattened or converted copy, as one undoable action.
void doFlattenJob(jobstr* job, SpaSetter& setup) {
  if (!job || !setup.JobNeedsFlattening()) return;
  VisitorFindHiddenOrLockedLayers finder;
  QorDB::AcceptVisitor(finder, jobGetSpahan(job));
  if (finder.Found()) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("FLATTENING HIDDEN OR LOCKED LAYERS"), 2, 1);
  }
  // The copy is made before anything of the job changes: a cancel leaves the
  // job as it was and records no undo step.
  QorDB::SpatialTree* tree = setup.FlattenJobSpa();
  if (!tree) return;
  TivaneLib::ProcessingMode scope(job, GetActionString("FLATTEN"), 5, true);
  // The deleter gets the set-up's own object and layer filters. It runs before the target layer is
  // made, so the new layer is not among what it visits.
  VisitorDeleteAll deleter(static_cast<uint32_t>(setup.getObjectFlagsToCheck()),
                           static_cast<uint32_t>(setup.getObjectFlagsWanted()),
                           static_cast<uint32_t>(setup.getLayerFlagsToCheck()),
                           static_cast<uint32_t>(setup.getLayerFlagsWanted()));
  QorDB::AcceptVisitor(deleter, jobGetSpahan(job));
  QorDB::Layer* target =
      laynew(job, TivaneCore::GetLocalizedUTF8String("LAYER FLATTENED").c_str(), 0, nullptr);
  layrecalc(job, target);
  QorDB::ListScan layers(tree, QorDB::kPropLayer);
  while (QorDB::Object* layer = layers.nexhig()) {
    if (!layer->isLayer()) continue;
    // The head is read afresh each time, because objext has just taken the previous one out.
    // Taking from the head and adding on top keeps the stacking: A, B, C arrive as A, B, C.
    while (QorDB::Object* object = layer->asLayer()->getHeader()) {
      QorDB::objext(object);
      QorDB::addontop(target, object);
    }
  }
  filmod(job, 0, false);
  // The objects now belong to the job, so this frees just the emptied layers and whatever the scan
  // skipped.
  QorDB::spadel(tree);
}
