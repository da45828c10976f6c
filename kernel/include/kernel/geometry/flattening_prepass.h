// The flattening pre-pass: copies the objects of a job that take part in
// flattening (those whose paint needs it and everything below them that
// they touch) into a spatial tree of their own, and keeps copies of the
// rest aside, to be put back on top of the flattened result.
#pragma once

#include <kernel/geometry/flattening_need.h>
#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <memory>

class jobstr;
namespace CM {
class Engine;
}

namespace TivaneLib {

class KERNEL_API TNBlendFlattenerPrePass {
 public:
  TNBlendFlattenerPrePass(jobstr& job, const BlendFlattenerSettings& settings,
                          std::shared_ptr<CM::Engine> engine);
  ~TNBlendFlattenerPrePass();
  TNBlendFlattenerPrePass(const TNBlendFlattenerPrePass&) = delete;
  TNBlendFlattenerPrePass& operator=(const TNBlendFlattenerPrePass&) = delete;

  void SetVectorizerSmoothing(bool on);
  void SetClipOpaque(bool on);
  void Run();
  // True before Run; after it, whether any extracted copy needs flattening.
  bool JobNeedsFlattening() const;
  // The tree of extracted copies (the caller deletes it with spadel); null
  // on a second call.
  QorDB::SpatialTree* ExtractSpahanForFlattening();
  // Puts every kept copy, in order, on top of the list.
  void Finalize(QorDB::List* list);
  void AddOnTop(QorDB::Object* object);
  // The number of kept copies (for the tests).
  std::size_t GetKeptCount() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> mImpl;
};

}  // namespace TivaneLib
