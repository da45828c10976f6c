// The trapping engine. A run goes in four steps over a spatial tree whose
// objects carry mix object ids as their paints:
//   ExecuteSee    reads the areas of the tree's objects, bottom to top;
//   ExecuteThink  overlays them into visible regions, makes a colour pair
//                 for every two mix objects whose visible regions touch,
//                 with one segment for their common border, and calls
//                 DecideTrapsSelf;
//   ExecuteBuild  grows, for every segment with a direction, the visible
//                 region of the growing side by the segment's distance and
//                 keeps the part that falls on the other side's visible
//                 region and is reached across their common border (a
//                 side that ends against a third region ends square there,
//                 without reaching round the corner); where two regions
//                 grow into the same place, each keeps the part on its side
//                 of the line halfway between them;
//   ExecutePaint  hands every such region to OutputMixedObject as a
//                 detached object painted with the growing side's mix id.
// Coordinates are object-database units; areas fill even-odd within one
// object.
#pragma once

#include <trapperlib/trapperlib_export.h>

#include <objectdb/objectdb_fwd.h>
#include <syslib/generic_params.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QorSys {
class StatusReporting;
}

namespace QorTrapper {

// Codes of the parameters the engine reads (others are kept for the
// subclass): the corner kind of the offsets ('corn': 1 round, 2 bevelled,
// anything else mitred), the miter limit ('mitr') and the rectangle that
// bounds every region ('ctbx', none when absent or empty).
inline constexpr uint32_t kParamCorner = QorSys::FourCharCode("corn");
inline constexpr uint32_t kParamMiterLimit = QorSys::FourCharCode("mitr");
inline constexpr uint32_t kParamClipBox = QorSys::FourCharCode("ctbx");

// Trap directions of a segment: the first side grows into the second (0),
// both grow by half the distance into each other (1), the second side grows
// into the first (2). Any other value: no trap.
inline constexpr int kTrapNone = -1;
inline constexpr int kTrapFirstIntoSecond = 0;
inline constexpr int kTrapCentred = 1;
inline constexpr int kTrapSecondIntoFirst = 2;

// One paint taking part in a run: the engine numbers it (its id) when it is
// added to the database; the paint id is the subclass's own number for it.
class TRAPPERLIB_API PaintMixObject {
 public:
  PaintMixObject(int combineType, int colorType, int paintType, int value1, int value2, int value3,
                 int value4);
  PaintMixObject(const PaintMixObject&) = delete;
  PaintMixObject& operator=(const PaintMixObject&) = delete;
  virtual ~PaintMixObject();

  // Whether this mix object and the other paint alike (the engine merges
  // nothing; the answer is for the subclass's own use).
  virtual bool IsSamePaintSelf(const PaintMixObject& other) const = 0;
  // The order of two mix objects by paint id: negative, 0 or positive.
  virtual int PropertiesCompareSelf(const PaintMixObject& other) const;
  // Merging another mix object into this one; not done here: false.
  virtual bool MergeWithObjectSelf(const PaintMixObject& other);

  int GetID() const { return mId; }
  int GetPaintID() const { return mPaintId; }
  void SetPaintID(int paint) { mPaintId = paint; }
  int GetCombineType() const { return mCombineType; }
  int GetColorType() const { return mColorType; }
  int GetPaintType() const { return mPaintType; }

 private:
  friend class MixDatabase;
  int mId = 0;
  int mPaintId = 0;
  int mCombineType;
  int mColorType;
  int mPaintType;
  int mValues[4];
};

// Blending settings shared by the mixers of a run; the bleed needs none of
// them, the engine keeps the group with the database.
class TRAPPERLIB_API BlendGroup {
 public:
  BlendGroup();
  virtual ~BlendGroup();
};

// The paints seen on one side of a segment, topmost first: paint ids of
// the mix objects, and their mix ids.
struct TRAPPERLIB_API PaintStack {
  std::vector<int> paintIds;
  std::vector<int> mixIds;
  bool empty() const { return paintIds.empty(); }
};

// The border between the visible regions of two mix objects. Side 0 is the
// upper of the two in the tree, side 1 the lower.
class TRAPPERLIB_API TrapSegment {
 public:
  int GetSideMixID(int side) const { return mSide[side & 1]; }
  int GetTrapDirection() const { return mDirection; }
  void SetTrapDirection(int direction) { mDirection = direction; }
  double GetTrapDistance() const { return mDistance; }
  void SetTrapDistance(double distance) { mDistance = distance; }

 private:
  friend class MixDatabase;
  friend class MixTrapper;
  int mSide[2] = {0, 0};
  PaintStack mStacks[2];
  int mDirection = kTrapNone;
  double mDistance = 0.0;
};

// The two mix objects of a border and its segments (numbered from 1).
class TRAPPERLIB_API ColorPair {
 public:
  int GetSegmentCount() const { return static_cast<int>(mSegments.size()); }
  // Segment i, 1 to GetSegmentCount(); null out of range.
  TrapSegment* GetSegment(int i);
  const TrapSegment* GetSegment(int i) const;

  int GetFirstMixID() const { return mFirst; }
  int GetSecondMixID() const { return mSecond; }
  bool GetFirstSideFlag() const { return mFirstSideFlag; }
  bool GetSecondSideFlag() const { return mSecondSideFlag; }
  void SetFirstSideFlag(bool on) { mFirstSideFlag = on; }
  void SetSecondSideFlag(bool on) { mSecondSideFlag = on; }
  int GetFirstMixedPaintID() const { return mMixedPaint[0]; }
  int GetSecondMixedPaintID() const { return mMixedPaint[1]; }
  void SetFirstMixedPaintID(int paint) { mMixedPaint[0] = paint; }
  void SetSecondMixedPaintID(int paint) { mMixedPaint[1] = paint; }

 private:
  friend class MixTrapper;
  int mFirst = 0;
  int mSecond = 0;
  bool mFirstSideFlag = false;
  bool mSecondSideFlag = false;
  int mMixedPaint[2] = {0, 0};
  std::vector<TrapSegment> mSegments;
};

// The mix objects of a run (owned) and the colour pairs found.
class TRAPPERLIB_API MixDatabase {
 public:
  // Takes the blend group (owned from now on; null allowed).
  explicit MixDatabase(BlendGroup* group);
  MixDatabase(const MixDatabase&) = delete;
  MixDatabase& operator=(const MixDatabase&) = delete;
  virtual ~MixDatabase();

  // Takes the object and returns its id (1, 2, ...); -1 and the object
  // deleted when it is null or the ids (which are paints of 16 bits) are
  // used up.
  int AddObject(PaintMixObject* object);
  // The mix object of an id, or null.
  virtual PaintMixObject* GetObjectByID(int id) const;
  int GetObjectCount() const { return static_cast<int>(mObjects.size()); }

  std::vector<ColorPair>::iterator GetColorPairBegin() { return mPairs.begin(); }
  std::vector<ColorPair>::iterator GetColorPairEnd() { return mPairs.end(); }
  const std::vector<ColorPair>& GetColorPairs() const { return mPairs; }

  // The paint stack of side 0 or 1 of a segment.
  virtual const PaintStack& GetPaintStackItem(const TrapSegment& segment, int side) const;

 protected:
  std::vector<ColorPair> mPairs;

 private:
  std::unique_ptr<BlendGroup> mGroup;
  std::vector<std::unique_ptr<PaintMixObject>> mObjects;
};

class TRAPPERLIB_API MixTrapper : public MixDatabase, public QorSys::Parametrized {
 public:
  explicit MixTrapper(BlendGroup* group);
  ~MixTrapper() override;

  // Not owned; polled for cancelling between objects.
  void SetStatusReporting(QorSys::StatusReporting* status) { mStatus = status; }

  // Reads the tree: every path and compound (groups are entered) that has
  // none of the `leaveOut` bits and whose paint (GetObjectPaintID) is the id
  // of a mix object. `options` is kept for the caller and not used. False
  // when the tree is null or holds no such object.
  bool ExecuteSee(QorDB::List* tree, uint32_t leaveOut, int options);
  // Overlays the objects and finds the colour pairs; calls DecideTrapsSelf.
  // False when ExecuteSee found nothing, when cancelled or when
  // DecideTrapsSelf answers false.
  bool ExecuteThink();
  // Makes the trap regions of the segments with a direction. False when
  // cancelled.
  bool ExecuteBuild();
  // Hands each non-empty trap region to OutputMixedObject (the engine
  // deletes the object afterwards) and returns the number handed.
  int ExecutePaint();

  // The visible region's area of a mix object after ExecuteThink, in
  // square units (for reports and tests).
  double GetVisibleArea(int mixId) const;

 protected:
  // A trap region, painted with the growing mix object's id; detached, the
  // engine deletes it after the call. The second argument is null.
  virtual void OutputMixedObject(QorDB::Object* piece, void* unused) = 0;
  // The mix id an object of the tree stands for: its paint here.
  virtual int GetObjectPaintID(QorDB::Object* object);
  // Sets directions and distances on the segments; nothing here.
  virtual bool DecideTrapsSelf();

 private:
  bool Canceled() const;
  struct Work;
  std::unique_ptr<Work> mWork;
  QorSys::StatusReporting* mStatus = nullptr;
};

}  // namespace QorTrapper
