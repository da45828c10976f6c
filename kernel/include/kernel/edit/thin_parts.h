// The thin-part search: finds, in the selected objects of a job, every
// region narrower than a distance, from the medial skeleton of the objects'
// filled area. Each result names the searched object (or the text or
// text-on-path sequence holding it), the found thin part, and on request its
// centre line and a suggested fix (the region widened to the distance).
// Results can be turned into artwork: centre lines stroked into fixes next
// to the searched object, or found parts replaced by their suggested fixes.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/collection.h>
#include <objectdb/objectdb_fwd.h>

#include <memory>
#include <string>
#include <vector>

class jobstr;
namespace QorSys {
class Progress;
}

namespace TivaneLib {

// Object mark of the paths of a centre line while a search builds them.
inline constexpr uint32_t kPropCenterLineMark = 0x10000000;

// The settings of one search: the job and named values.
class KERNEL_API ThinPartSettings {
 public:
  explicit ThinPartSettings(jobstr* job) : mJob(job) {}
  // "cap" and "onlybetweenthicknesses" (any non-zero value is true); other
  // keys go to the double setter.
  void SetValue(const std::string& key, int value);
  // "upscale", "maxbezierdeviation", "thindistance", "anglelimit",
  // "mindistance", "skeletonwidth"; an unknown key changes nothing.
  void SetValue(const std::string& key, double value);

  jobstr* GetJob() const { return mJob; }
  bool GetOnlyBetweenThicknesses() const { return mOnlyBetween; }
  int GetCap() const { return mCap; }
  double GetUpscale() const { return mUpscale; }
  double GetMaxBezierDeviation() const { return mMaxBezierDeviation; }
  double GetThinDistance() const { return mThinDistance; }
  double GetAngleLimit() const { return mAngleLimit; }
  double GetMinDistance() const { return mMinDistance; }
  double GetSkeletonWidth() const { return mSkeletonWidth; }

 private:
  jobstr* mJob;
  bool mOnlyBetween = false;
  int mCap = 2;
  double mUpscale = 1000;
  double mMaxBezierDeviation = 2;
  double mThinDistance = 1;
  double mAngleLimit = 90;
  double mMinDistance = 1;
  double mSkeletonWidth = 1;
};

// One result. The base object is the parent; the suggested fix, the centre
// line and the requested thin part are detached objects the result owns.
// Copies share them: they are freed once, with the last copy.
class KERNEL_API ThinPartObject : public TivaneCore::CollectionObject {
 public:
  ThinPartObject();
  ThinPartObject(QorDB::Object* parent, QorDB::Object* suggestedFix, QorDB::Object* centerLine,
                 QorDB::Object* requestedThinPart);
  ThinPartObject(const ThinPartObject& other);
  ThinPartObject& operator=(const ThinPartObject& other);
  ~ThinPartObject() override;

  // The requested thin part.
  QorDB::Object* GetObject() const override;
  bool IsVirtual() const override { return true; }

  QorDB::Object* GetParentObject() const { return GetBaseObject(); }
  QorDB::Object*& GetSuggestedFix();
  QorDB::Object*& GetCenterLine();
  QorDB::Object*& GetRequestedThinPart();
  // Frees the requested thin part and keeps the object in its place.
  void ReplaceRequestedThinPart(QorDB::Object* object);

  // Strokes the centre line (or, without one, the requested thin part) with
  // the width on each side into a fix and inserts it next to the parent,
  // selected: on top of the fixes group just above the parent, or together
  // with a single fix just above it in a new fixes group.
  void InsertStrokedCenterLines(jobstr* job, double width);

 private:
  // A new group holding the centre line (taken out of its list) and, above
  // it, its stroked outline; null when the stroke has no outline.
  static QorDB::Sequence* StrokeCenterLines(jobstr* job, QorDB::Object* centerLine, double width);
  struct Owned;
  std::shared_ptr<Owned> mOwned;
};

// The creation info the host leaves in a job's collection with the results
// of a search: whether replacing found parts by fixes keeps centre lines.
class KERNEL_API ThinPartCreationInfo : public TivaneCore::CollectionCreationInfo {
 public:
  explicit ThinPartCreationInfo(bool centerLines) : mCenterLines(centerLines) {}
  bool GetCenterLines() const { return mCenterLines; }

 private:
  bool mCenterLines;
};

class KERNEL_API ThinParts {
 public:
  using ResultList = std::vector<std::shared_ptr<TivaneCore::CollectionObject>>;

  ThinParts(jobstr* job, QorSys::Progress& progress);
  ThinParts(const ThinParts& other);
  ThinParts& operator=(const ThinParts&) = delete;
  ~ThinParts();

  // Job units; default 167. A value that is not a positive finite number
  // finds nothing.
  void SetDistance(double distance) { mDistance = distance; }
  void SetShowCenterLine(bool on) { mShowCenterLine = on; }
  void SetSuggestFixes(bool on) { mSuggestFixes = on; }
  void SetCalculateFixes(bool on) { mCalculateFixes = on; }
  void SetOnlyBetweenThickParts(bool on) { mOnlyBetween = on; }
  ResultList& GetResult() { return mResult; }

  // Searches the selected objects; a cancel through the progress skips the
  // objects not reached yet and keeps the results found.
  void Calculate();

 private:
  jobstr* mJob;
  double mDistance = 167;
  bool mShowCenterLine = false;
  bool mSuggestFixes = false;
  bool mCalculateFixes = false;
  bool mOnlyBetween = false;
  ResultList mResult;
  QorSys::Progress& mProgress;
};

// The thin shapes of one path or compound: a new group with, per connected
// thin region, a compound of the band round its centre line (clipped to the
// object unless unclipped) and the centre line's paths (marked when asked).
// Null for other objects and for a thin distance that is not a positive
// finite number.
KERNEL_API QorDB::Sequence* ComputeThinShapes(QorDB::Object* object,
                                              const ThinPartSettings& settings, bool withCenterLine,
                                              bool unclippedBand, bool withBand,
                                              bool markCenterLine);

// Replaces the requested thin part of every result the job's collection
// holds at the current undo level by a group of its suggested fix (under a
// copy of its centre line when the collection's creation info asks for
// centre lines).
KERNEL_API void ReplaceWithSuggestedFixes(jobstr* job);

}  // namespace TivaneLib
