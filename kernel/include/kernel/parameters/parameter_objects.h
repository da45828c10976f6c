// Walkers over a job's artwork that follow parameters: the updater that
// regenerates the objects using a parameter, the finder that collects the
// parameter ids the artwork uses, the remover that detaches every object
// from its parameters; and the whole-job operations built on them.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/kernel_export.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

class jobstr;

namespace Xml {
class Element;
class TreeWriter;
}  // namespace Xml

// Regenerates the objects that use parameter `id` (0: every parameter that
// exists) through their creators, paints and positions. With a target layer
// the objects stay and regenerated copies without parameter links go on top
// of that layer; otherwise each object is replaced in place.
class KERNEL_API ParameterObjectUpdater : public TNObjectVisitor {
 public:
  ParameterObjectUpdater(jobstr* job, int id, bool selectedOnly, QorDB::Layer* layer);

  bool VisitObject(QorDB::Object* object) override;
  bool VisitPath(QorDB::Path* path) override;
  bool VisitText(QorDB::Text* text) override;
  bool VisitLayer(QorDB::Layer* layer) override;

  // Some object was replaced or copied.
  bool Changed() const { return mChanged; }
  // The objects replaced in place, each with its replacement, in walk order.
  const std::vector<std::pair<QorDB::Object*, QorDB::Object*>>& Replaced() const {
    return mReplaced;
  }

 private:
  bool Matches(int field) const;
  QorDB::Object* UpdatePosition(QorDB::Object* object, QorDB::Object* made);
  void Place(QorDB::Object* object, QorDB::Object* made);

  jobstr* mJob;
  int mId;
  QorDB::Layer* mLayer;
  bool mChanged = false;
  std::vector<std::pair<QorDB::Object*, QorDB::Object*>> mReplaced;
};

// Collects the parameter ids that the objects with at least one of the
// filter flags use through their creators and paints.
class KERNEL_API ParameterObjectFinder : public TNObjectVisitor {
 public:
  ParameterObjectFinder(jobstr* job, uint32_t objectMask, uint32_t objectWanted,
                        uint32_t layerMask, uint32_t layerWanted, uint32_t objectFilter);

  bool VisitObject(QorDB::Object* object) override;
  bool VisitText(QorDB::Text* text) override;
  bool VisitLayer(QorDB::Layer* layer) override;

  const std::set<int>& GetParameters() const { return mIds; }
  // Whether the set holds an id within first to last inclusive.
  bool ContainsParameterInRange(int first, int last) const;

 private:
  jobstr* mJob;
  std::set<int> mIds;
  uint32_t mFilter;
};

// Replaces every object that uses parameters through its paint or creator
// by a copy without them.
class KERNEL_API ParameterRemover : public SoftmaskVisitor {
 public:
  explicit ParameterRemover(jobstr* job);
  void ObjectOperations(QorDB::Object* object) override;
  bool Changed() const { return mChanged; }

 private:
  bool mChanged = false;
};

// Removes every parameter link of a job's objects, paints, creators and
// separations in one undo step "MODIFY PARAMETERS".
KERNEL_API void unlinkAllParametersInJob(jobstr* job);

// Writes the job's parameter tree into `root`: the user parameters under
// "UserParameters" (with whether the artwork uses them), the built-in nodes
// by name, the server parameters under "Kexel". A failed walk of the artwork
// leaves `root` unchanged.
KERNEL_API void SaveParameters2XML(const jobstr* job, Xml::Element& root);
// The same written straight into the writer's tree under its root, for a
// document written at once without an element tree of ours.
KERNEL_API void SaveParameters2XML(const jobstr* job, Xml::TreeWriter& writer);
