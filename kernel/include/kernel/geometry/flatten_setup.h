// Flattening tied to the job: the set-up around a save in an older job-file
// version or an output copy (a flattened, colour-converted or
// opacity-vectorised copy of the artwork), flattening a job in place as one
// undo step, and the cache of flattened copies written for output.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/geometry/flattening_need.h>
#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>
#include <sysio/filref.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
struct InteractiveFlatteningSettings;
namespace TivaneGeo {
class FlattenHandler;
}

// The set-up of one flattening: remembers the job's spatial tree and current
// layer and whether the job's colour management was active, carries the
// flattener settings and a flatten handler, and makes the copy of the
// artwork. It never puts the job's tree back: the caller does that with
// GetOriginalSpa and GetOriginalLayer when it replaced it.
class KERNEL_API SpaSetter {
 public:
  SpaSetter(jobstr* job, bool stepAndRepeat);
  SpaSetter(const SpaSetter&) = default;
  SpaSetter& operator=(const SpaSetter&) = default;
  // Discards the temporary paints and patterns the copy used and releases
  // the handler.
  virtual ~SpaSetter();

  jobstr* GetJob() const { return mJob; }
  QorDB::SpatialTree* GetOriginalSpa() const { return mTree; }
  QorDB::Layer* GetOriginalLayer() const { return mLayer; }
  bool FlatteningWasCancelled() const { return mCancelled; }
  int32_t getLayerFlagsToCheck() const { return mSettings.layerFlagsToCheck; }
  int32_t getLayerFlagsWanted() const { return mSettings.layerFlagsWanted; }
  int32_t getObjectFlagsToCheck() const { return mSettings.objectFlagsToCheck; }
  int32_t getObjectFlagsWanted() const { return mSettings.objectFlagsWanted; }
  const BlendFlattenerSettings& GetSettings() const { return mSettings; }
  const std::shared_ptr<TivaneGeo::FlattenHandler>& GetHandler() const { return mHandler; }
  // -1 not known, 0 nothing to flatten, 1 transparency to flatten.
  int32_t GetNeedsFlatteningCache() const { return mNeedsFlattening; }
  bool WasFlattened() const { return mFlattened; }
  // The number of set-ups alive.
  static int GetFlatteningLevel();

  // Settings for a save in a job-file version that cannot hold transparency.
  void PrepareForOldTivaneFileOutput();
  // Settings for flattening a job in place on the user's request.
  void PrepareForInteractiveFlattening(const InteractiveFlatteningSettings& settings);

  // Whether the job has transparency to flatten (remembered until the next
  // flattening), or'ed with colour conversion.
  bool JobNeedsFlattening();
  // A new spatial tree with the flattened (or colour-converted, or
  // opacity-vectorised) copy of the artwork, or null when there is nothing
  // to do or the user cancelled (FlatteningWasCancelled). The caller owns it;
  // the job's own tree is left as it is.
  QorDB::SpatialTree* FlattenJobSpa();
  // Switches the job's colour management on again when it was on at
  // construction.
  void RestoreColorSyncFlag();

  void setUseTempFiles(bool on) { mSettings.useTempFiles = on; }
  void setNoise(int percent) { mSettings.noise = percent; }
  void setNoNoiseInterval(double start, double end) {
    mSettings.noNoiseIntervalStart = start;
    mSettings.noNoiseIntervalEnd = end;
  }
  void setResolution(double ppi) { mSettings.resolution = ppi; }
  void setMaximumResolution(double ppi) { mSettings.maximumResolution = ppi; }
  void setUseColorManager(bool on) { mSettings.useColorManager = on; }
  void setFlattenOverprint(bool on) { mSettings.flattenOverprint = on; }
  void setFlattenBlendMode(FlattenBlendMode mode) { mSettings.flattenBlendMode = mode; }
  void setFlattenBlackOverprint(bool on) { mSettings.flattenBlackOverprint = on; }
  void setFlattenOpacityChannels(bool on) { mSettings.flattenOpacityChannels = on; }
  void setConvertNewImageFormatsToTIFF(bool on) { mSettings.convertNewImageFormatsToTIFF = on; }
  void setIgnoreOverprintOnPlacedArt(bool on) { mSettings.ignoreOverprintOnPlacedArt = on; }
  void setLayerFlagsToCheck(int32_t flags) { mSettings.layerFlagsToCheck = flags; }
  void setLayerFlagsWanted(int32_t flags) { mSettings.layerFlagsWanted = flags; }
  void setObjectFlagsToCheck(int32_t flags) { mSettings.objectFlagsToCheck = flags; }
  void setObjectFlagsWanted(int32_t flags) { mSettings.objectFlagsWanted = flags; }
  void setVectorizeICTs(bool on) { mSettings.vectorizeICTs = on; }
  void setSimulateKnockoutEffect(bool on) { mSettings.simulateKnockoutEffect = on; }
  void setVectorizeOpacity(bool on) { mVectorizeOpacity = on; }
  void setSeparatedOutput(bool on) { mSeparatedOutput = on; }
  void disableFlattener() { mFlattenerDisabled = true; }

 private:
  // Counts the set-ups alive (copies too); the last one to go discards the
  // temporary paints and patterns.
  struct KERNEL_API LevelCount {
    LevelCount();
    LevelCount(const LevelCount&);
    LevelCount& operator=(const LevelCount&) { return *this; }
    ~LevelCount();
  };

  LevelCount mLevel;
  jobstr* mJob;
  QorDB::SpatialTree* mTree;
  bool mColorSyncActive = false;
  bool mFlattened = false;
  bool mCancelled = false;
  std::shared_ptr<TivaneGeo::FlattenHandler> mHandler;
  BlendFlattenerSettings mSettings;
  QorDB::Layer* mLayer;
  int32_t mNeedsFlattening = -1;
  bool mFlattenerDisabled = false;
  bool mStepAndRepeat;
  bool mVectorizeOpacity = false;
  bool mSeparatedOutput = false;
};

// Finds a hidden or locked layer; does not walk into layers.
class KERNEL_API VisitorFindHiddenOrLockedLayers : public TNObjectVisitor {
 public:
  VisitorFindHiddenOrLockedLayers() : TNObjectVisitor(0x20000, 0, 0x20000, 0) {}
  bool VisitLayer(QorDB::Layer* layer) override;
  bool Found() const { return mFound; }

 private:
  bool mFound = false;
};

// Flattens the job in place as one undo step: the visible objects are marked
// deleted and the flattened copy goes onto a new layer "LAYER FLATTENED".
// Nothing happens when the job needs no flattening or the user cancels.
KERNEL_API void doFlattenJob(jobstr* job, SpaSetter& setup);

// Flattened copies of job files written for output, one per source file.
class KERNEL_API FlattenerCache {
 public:
  static FlattenerCache& instance();
  FlattenerCache() = default;
  FlattenerCache(const FlattenerCache&) = default;
  FlattenerCache& operator=(const FlattenerCache&) = default;
  virtual ~FlattenerCache();

  // Writes the job as it stands (the host first makes the flattened copy its
  // spatial tree) into a temporary job file, with its contone file, unless
  // a copy of `source` is cached. The job keeps its own file reference,
  // name and tile file. 0 on success (or when cached), else the error.
  int add(jobstr* job, const QorSys::filref& source, const SpaSetter& setup);
  bool hasFlattenedJob(const QorSys::filref& source) const;
  // The flattened job file of `source`, or null.
  const QorSys::filref* getFlattenedJobFilref(const QorSys::filref& source) const;
  // The contone file written beside it (empty when the job had none), or
  // null.
  const QorSys::filref* getFlattenedContoneFilref(const QorSys::filref& source) const;
  bool hasFlattener(const std::shared_ptr<TivaneGeo::FlattenHandler>& handler) const;
  // Deletes every entry's files and forgets the entries.
  void clear();

  // True only while `add` writes; the paint writer then writes no previews
  // and no original pictures of mapped paints.
  bool outputtingFlattenedJob = false;

 private:
  struct Entry {
    QorSys::filref job;
    QorSys::filref contone;
    std::shared_ptr<TivaneGeo::FlattenHandler> handler;
    std::shared_ptr<QorSys::filref> source;
  };
  std::vector<Entry> mEntries;
};
