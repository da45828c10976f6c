// The bridge between job objects and the planar geometry mapper: the holder
// of a mapper input stack and of the attributes its elements carry, the walk
// that adds a job's painted objects to that stack (groups, soft masks,
// patterns, texts, clipped pictures), and the walk back over one region's
// graphics components that builds the region's paint stack.
#pragma once

#include <geomaplib/geo_mapper.h>
#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class jobstr;
class QorPaintStack;
namespace CM {
class Engine;
}

namespace TivaneGeo {

// A transparency group of the job (or a stand-in with its own paint).
class KERNEL_API GroupAttribute : public GeoMapper::TGroupAttribute {
 public:
  GroupAttribute(jobstr* job, QorDB::Sequence* group);
  GroupAttribute(jobstr* job, bool neutral, uint16_t paint);
  GroupAttribute(const GroupAttribute&) = default;
  GroupAttribute& operator=(const GroupAttribute&) = default;

  bool IsNeutral() const override;
  bool IsIsolated() const override;
  bool IsKnockout() const override;
  GeoMapper::TLevel BlendLevel() const override;
  GeoMapper::TLevel OpacityLevel() const override;
  GeoMapper::TLevel ShapeLevel() const override;

  jobstr* GetJob() const { return mJob; }
  QorDB::Sequence* GetGroup() const { return mGroup; }
  uint16_t GetPaintIndex() const;

 private:
  jobstr* mJob;
  QorDB::Sequence* mGroup = nullptr;
  bool mHasNeutral = false;
  bool mNeutral = false;
  bool mHasPaint = false;
  uint16_t mPaint = 0;
};

// One painted object (or every object of one paint) of the map.
class KERNEL_API ObjectAttribute : public GeoMapper::TElementAttribute {
 public:
  ObjectAttribute(jobstr* job, uint16_t paint, QorDB::Object* object, unsigned zOrder);
  ObjectAttribute(jobstr* job, uint16_t paint, const QorSys::tn_rectangle<int>& box);
  ObjectAttribute(const ObjectAttribute&) = default;
  ObjectAttribute& operator=(const ObjectAttribute&) = default;

  GeoMapper::TLevel BlendLevel() const override;
  GeoMapper::TLevel OpacityLevel() const override;
  GeoMapper::TLevel ShapeLevel() const override;
  bool IsSameWhenCombinedWith(const GeoMapper::TElementAttribute&) const override { return false; }

  // Widens the box to include the rectangle.
  void GrowBoundingBox(const QorSys::tn_rectangle<int>& box);
  const QorSys::tn_rectangle<int>& GetBoundingBox() const { return mBox; }
  jobstr* GetJob() const { return mJob; }
  uint16_t GetPaintIndex() const { return mPaint; }
  QorDB::Object* GetObject() const { return mObject; }
  unsigned GetZOrder() const { return mZOrder; }

 private:
  jobstr* mJob;
  uint16_t mPaint;
  QorDB::Object* mObject = nullptr;
  unsigned mZOrder = 0;
  QorSys::tn_rectangle<int> mBox{};
};

// The soft mask of a paint.
class KERNEL_API SoftMaskAttribute : public GeoMapper::TSoftMaskAttribute {
 public:
  SoftMaskAttribute(jobstr* job, uint16_t paint) : mJob(job), mPaint(paint) {}
  SoftMaskAttribute(const SoftMaskAttribute&) = default;
  SoftMaskAttribute& operator=(const SoftMaskAttribute&) = default;

  GeoMapper::TLevel ShapeLevelOfEmptyFill() const override;
  GeoMapper::TLevel OpacityLevelOfEmptyFill() const override;
  bool DefinesShape() const override;
  bool DefinesOpacity() const override { return !DefinesShape(); }
  // Equal when both define shape alike and use the same mask pattern.
  bool operator==(const GeoMapper::TSoftMaskAttribute& other) const override;

  jobstr* GetJob() const { return mJob; }
  uint16_t GetPaintIndex() const { return mPaint; }

 private:
  jobstr* mJob;
  uint16_t mPaint;
};

// Owns the mapper input stack of one job, the attributes of its elements and
// the temporary objects made while the stack was filled.
class KERNEL_API StackHolder {
 public:
  explicit StackHolder(jobstr* job);
  ~StackHolder();
  StackHolder(const StackHolder&) = delete;
  StackHolder& operator=(const StackHolder&) = delete;

  jobstr* GetJob() const;
  GeoMapper::Input::TStack& GetStack();

  // A new attribute for the group (one per call).
  GroupAttribute* GetAttributeForGroup(QorDB::Sequence* group);
  // The one attribute of the paint, its box grown by every rectangle.
  ObjectAttribute* GetAttributeForPaint(uint16_t paint, const QorSys::tn_rectangle<int>& box);
  // A new attribute for the object (one per call).
  ObjectAttribute* GetAttributeForObject(QorDB::Object* object, uint16_t paint, unsigned zOrder);
  // The attribute of the paint's soft mask, shared with an equal one.
  SoftMaskAttribute* GetAttributeForSoftMask(uint16_t paint);
  // The object is deleted with the holder.
  void AddTemporaryObject(QorDB::Object* object);

  std::size_t GetGroupAttributeCount() const;
  std::size_t GetObjectAttributeCount() const;
  std::size_t GetSoftMaskAttributeCount() const;

 private:
  struct State;
  std::unique_ptr<State> mState;
};

// Adds the painted objects it visits to the holder's stack: one mapper path
// per object (glyph outlines of one paint share a path while they do not
// overlap), transparency groups as mapper groups, soft masks as mapper soft
// masks, pattern fills expanded, mapped pictures clipped to their extent.
class KERNEL_API TivaneToGeoMapper : public TNObjectVisitor {
 public:
  TivaneToGeoMapper(StackHolder& holder, uint32_t objectFlagsToCheck, uint32_t objectFlagsWanted,
                    uint32_t layerFlagsToCheck, uint32_t layerFlagsWanted);
  TivaneToGeoMapper(GeoMapper::Input::TGroup* first, StackHolder& holder,
                    uint32_t objectFlagsToCheck, uint32_t objectFlagsWanted,
                    uint32_t layerFlagsToCheck, uint32_t layerFlagsWanted);
  TivaneToGeoMapper(const TivaneToGeoMapper&) = default;
  ~TivaneToGeoMapper() override;

  void SetClipBox(const QorSys::tn_rectangle<int>& box);
  void SetDifferenciateByObject(bool on) { mByObject = on; }
  void SetIgnoreVarnishAndTechnicalInks(bool on) { mIgnoreVarnish = on; }
  void SetIgnorePlacedArt(bool on) { mIgnorePlacedArt = on; }
  void SetIgnoreUnknownPictures(bool on) { mIgnoreUnknownPictures = on; }
  // The next z-order given by object.
  int GetObjectCounter() const { return mCounter; }

  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitGroup(QorDB::Sequence* group) override;
  void EndVisitGroup(QorDB::Sequence* group) override;
  bool VisitPath(QorDB::Path* path) override;
  bool VisitText(QorDB::Text* text) override;

 private:
  struct Entry {
    QorDB::Sequence* group = nullptr;
    GeoMapper::Input::TGroup* mapperGroup = nullptr;
    bool passThrough = false;
  };
  bool CanAddObject(QorDB::Object* object, uint16_t paint) const;
  GeoMapper::Input::TGroup* GetStack(std::size_t index);
  GeoMapper::Input::TGroup* Current() { return GetStack(mEntries.size() - 1); }
  const GeoMapper::TElementAttribute* AttributeFor(QorDB::Object* object, uint16_t paint,
                                                   const QorSys::tn_rectangle<int>& box);
  void AddObject(QorDB::Object* object);
  void AddOutline(QorDB::Object* path, GeoMapper::Input::TPath& mapperPath);
  void AddSoftMask(GeoMapper::Input::TGraphicsObject* target, uint16_t paint);
  void AddPattern(QorDB::Object* object);

  uint32_t mOwnCheck;
  uint32_t mOwnWanted;
  StackHolder& mHolder;
  std::vector<Entry> mEntries;
  bool mByObject = false;
  int mCounter = 0;
  bool mHasClipBox = false;
  QorSys::tn_rectangle<int> mClipBox{};
  bool mIgnoreVarnish = false;
  bool mIgnorePlacedArt = false;
  bool mIgnoreUnknownPictures = false;
  // The soft masks being walked: a mask whose content uses it again is not
  // entered a second time.
  std::set<uint16_t> mMasksInWalk;
};

// Walks the graphics components of a region's fill: groups, objects and the
// soft masks on them (a mask before what it masks).
class KERNEL_API AttributeVisitor {
 public:
  AttributeVisitor() = default;
  AttributeVisitor(const AttributeVisitor&) = default;
  AttributeVisitor& operator=(const AttributeVisitor&) = default;
  virtual ~AttributeVisitor();
  virtual bool VisitGroupAttribute(const GroupAttribute* group, const SoftMaskAttribute* mask);
  virtual void EndVisitGroupAttribute(const GroupAttribute* group, const SoftMaskAttribute* mask);
  virtual bool VisitObjectAttribute(const ObjectAttribute* object, const SoftMaskAttribute* mask);
  virtual void EndVisitObjectAttribute(const ObjectAttribute* object,
                                       const SoftMaskAttribute* mask);
  virtual bool VisitSoftMaskAttribute(const SoftMaskAttribute* mask);
  virtual void EndVisitSoftMaskAttribute(const SoftMaskAttribute* mask);
  virtual void AcceptTrap(const GeoMapper::TGraphicsComponent* element);

  void Accept(GeoMapper::TFill::TGraphicsComponentIterator iterator);

 private:
  void AcceptComponent(const GeoMapper::TGraphicsComponent& component);
  const SoftMaskAttribute* AcceptForSoftMask(const GeoMapper::TGraphicsComponent& component);
};

// Builds the paint stack of one region from the walk of its components.
class KERNEL_API PaintStackCreator : public AttributeVisitor {
 public:
  PaintStackCreator(QorPaintStack& stack, std::shared_ptr<CM::Engine> engine);
  PaintStackCreator(const PaintStackCreator&) = default;
  PaintStackCreator& operator=(const PaintStackCreator&) = default;
  ~PaintStackCreator() override;

  bool VisitGroupAttribute(const GroupAttribute* group, const SoftMaskAttribute* mask) override;
  void EndVisitGroupAttribute(const GroupAttribute* group, const SoftMaskAttribute* mask) override;
  bool VisitObjectAttribute(const ObjectAttribute* object, const SoftMaskAttribute* mask) override;
  bool VisitSoftMaskAttribute(const SoftMaskAttribute* mask) override;
  void EndVisitSoftMaskAttribute(const SoftMaskAttribute* mask) override;

 private:
  QorPaintStack& GetStack() { return *mTargets.back(); }
  void AddPaintToStack(jobstr* job, uint16_t paint);

  std::vector<QorPaintStack*> mTargets;
  std::map<const SoftMaskAttribute*, std::shared_ptr<QorPaintStack>> mMaskStacks;
  std::shared_ptr<CM::Engine> mEngine;
};

}  // namespace TivaneGeo
