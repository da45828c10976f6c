// Layers of a job: the layer state beside the spatial tree, creating,
// finding and making layers current, the layer record of the job file and
// the layers controller.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/event_dispatcher.h>

#include <cstdint>
#include <vector>

class jobstr;
struct ReadOptions;

namespace QorDB {
class Layer;
}
namespace QorSys {
class fil;
}

// The layer state of a job (slot 5 of the job).
struct LayerState {
  int32_t nextNumber = 0;
  int32_t count = 0;
  std::vector<int32_t> order;           // layer numbers, topmost first
  std::vector<QorDB::Layer*> byNumber;  // not owning
  QorDB::Layer* current = nullptr;
};

// Layer names in the job file hold at most this many bytes with their NUL.
inline constexpr int kMaxLayerNameBytes = 256;

KERNEL_API void layini();
KERNEL_API LayerState* GetLayerState(const jobstr* job);
KERNEL_API QorDB::Layer* laynew(jobstr* job, const char* name, int selector, QorDB::Layer* before);
KERNEL_API void laysetcur(jobstr* job, QorDB::Layer* layer);
KERNEL_API void layrecalc(jobstr* job, QorDB::Layer* layer);
KERNEL_API QorDB::Layer* laycur(const jobstr* job);
KERNEL_API bool isCurrentLayerLocked(const jobstr* job);
KERNEL_API bool IsCurrentLayerLockedOrHidden(const jobstr* job);
KERNEL_API void layflamod(jobstr* job, QorDB::Layer* layer, uint32_t flags, bool set);
KERNEL_API void layflaset(QorDB::Layer* layer, uint32_t flags, bool set, bool recurse);
// Deletes the layers that hold nothing (or that are non-printing); at
// least one layer always remains.
KERNEL_API void deleteUnusedLayers(jobstr* job);
KERNEL_API void deleteNonPrintingLayers(jobstr* job);
// Moves the highest selected objects onto the top of `target`.
KERNEL_API void moveSelectionsToLayer(jobstr* job, QorDB::Layer* target);
KERNEL_API void WriteLayer(const jobstr* job, QorSys::fil* file, const QorDB::Layer* layer,
                           int older, int version);
KERNEL_API QorDB::Layer* readLayer(jobstr* job, QorSys::fil* file, int kindFlag, int version,
                                   const ReadOptions& options);

namespace TivaneLib {
KERNEL_API QorDB::Layer* FindLayer(const jobstr* job, const char* name);
KERNEL_API bool IsTrapLayer(QorDB::Layer* layer);
KERNEL_API bool IsStructuredCADLayer(const jobstr* job, const QorDB::Layer* layer);
}  // namespace TivaneLib

class KERNEL_API LayersController : public TivaneCore::EventDispatcher {
 public:
  static constexpr uint32_t kCurrentLayerChanged = TivaneCore::FourCharCode("lacc");
  static constexpr uint32_t kLayerCreated = TivaneCore::FourCharCode("lasx");
  static constexpr uint32_t kLayersPreferencesChanged = TivaneCore::FourCharCode("layP");

  static LayersController& Instance();
  void SetLayerLocked(jobstr* job, QorDB::Layer* layer, bool locked, bool recurse);
  QorDB::Layer* GetCurrentLayer(const jobstr* job) const;
  void SetCurrentLayer(jobstr* job, QorDB::Layer* layer);
  int GetLayersCount(const jobstr* job) const;
  QorDB::Layer* GetNthLayer(const jobstr* job, int i) const;

 private:
  LayersController() = default;
  void SetPreviousActiveLayerActive(jobstr* job, QorDB::Layer* layer);
};
