// Transparency flattening of a job: the command that replaces the job's
// transparent artwork by opaque objects on a new layer, the handler that
// runs the need test, the pre-pass and the geometry flattener, and the
// geometry flattener itself, which turns each region of the planar map of
// the extracted objects into one opaque path object (or keeps the objects
// of regions that need nothing).
#pragma once

#include <kernel/geometry/flattening_need.h>
#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>
#include <memory>
#include <string>

class jobstr;
class FlattenerPaintHandler;
namespace CM {
class Engine;
}

namespace TivaneGeo {

// Flattens the job's transparency onto a new layer "LAYER FLATTENED" as one
// undo step; the old objects are marked deleted. Nothing happens for a null
// job, a job that needs no flattening, or when the flattening stops: the
// user cancels or a region cannot be made (LastFlattenStatistics tells).
KERNEL_API void Flatten(jobstr* job, const BlendFlattenerSettings& settings);

// The settings of interactive flattening: the dialog model's values over
// the handler's defaults, with the four walk masks.
KERNEL_API BlendFlattenerSettings GetFlattenerSettingsFromUI(int32_t objectFlagsToCheck,
                                                             int32_t objectFlagsWanted,
                                                             int32_t layerFlagsToCheck,
                                                             int32_t layerFlagsWanted);

class KERNEL_API FlattenHandler {
 public:
  explicit FlattenHandler(jobstr* job);
  ~FlattenHandler();
  FlattenHandler(const FlattenHandler&) = delete;
  FlattenHandler& operator=(const FlattenHandler&) = delete;

  void SetSettings(const BlendFlattenerSettings& settings);
  const BlendFlattenerSettings& GetSettings() const { return mSettings; }
  bool HasColorEngine() const { return mEngine != nullptr; }
  bool JobNeedsFlattening() const;
  // Fills the output list with the flattened objects (and copies of the
  // objects that needed nothing); always null. Throws Progress::Cancelled
  // when the user cancels or a region cannot be made, the list then holding
  // what was made before.
  QorDB::SpatialTree* Flatten(QorDB::List* output);

 private:
  jobstr* mJob;
  BlendFlattenerSettings mSettings;
  std::shared_ptr<CM::Engine> mEngine;
};

// What one flattening did, for the host and the tests.
struct FlattenStatistics {
  int regions = 0;     // regions of the planar map
  int kept = 0;        // objects kept whole
  int outputs = 0;     // new path objects (one per group of merged regions)
  int blended = 0;     // of those, painted by an analytic blend
  int rasterised = 0;  // of those, painted by a rasterised picture
  int masksLost = 0;   // opacity masks a rasterised region could not apply (objects left out)
  // The flattening stopped before its end (a region could not be made, or
  // the user cancelled): nothing of the job changed.
  bool stopped = false;
  // Why a region could not be made, with the file and the system's reason
  // when a picture file failed; empty when none failed.
  std::string failure;
};

class KERNEL_API GeoFlattener {
 public:
  GeoFlattener(jobstr* job, const BlendFlattenerSettings& settings, QorDB::List* objects,
               std::shared_ptr<CM::Engine> engine);
  ~GeoFlattener();
  GeoFlattener(const GeoFlattener&) = delete;
  GeoFlattener& operator=(const GeoFlattener&) = delete;

  void Flatten(QorDB::List* output, FlattenerPaintHandler& handler);
  const FlattenStatistics& GetStatistics() const;

  struct State;

 private:
  std::unique_ptr<State> mState;
};

// The statistics of the last flattening run in this process.
KERNEL_API FlattenStatistics LastFlattenStatistics();

}  // namespace TivaneGeo
