// Interactive trim and bleed: the selected placed pictures (outlines) are to
// bleed by a distance; where the grown outlines of two pictures overlap, an
// overlap resolver decides whether the first or the second gives way (is
// trimmed), whether the overlap stays, is split into smaller pieces that
// are asked about again, or whether everything stops. Afterwards the
// outlines are bled into the free background (BleedSelection).
//
// Rectangles are top, left, bottom, right in job units. The "own frame" of
// an object placed with a picture has the picture box's centre at the
// workspace centre (5,000,000, 5,000,000) and the picture's rotation turned
// back, so that copies of one picture anywhere on the sheet, turned or not,
// compare alike.
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <syslib/geometry.h>

#include <memory>
#include <vector>

class jobstr;
namespace QorDB {
class Object;
class Sequence;
}  // namespace QorDB

namespace StepRepeat {
// The centre of the workspace on both axes.
inline constexpr int kWorkspaceCentre = 5000000;
// The bounding rectangle of `object` in the own frame of `frame` (a placed
// picture object); the object's own rectangle when the frame is null.
STEPREPEAT_API QorSys::tn_rectangle<int> RectangleInFrame(jobstr* job, QorDB::Object* object,
                                                          QorDB::Object* frame);
}  // namespace StepRepeat

class STEPREPEAT_API InteractiveTrimAndBleed {
 public:
  // One placed-picture object taking part.
  class STEPREPEAT_API Outline {
   public:
    Outline(jobstr& job, QorDB::Object* outline, int id);
    // A copy has the same object, id and job and no spread cache.
    Outline(const Outline& other);
    Outline& operator=(const Outline& other);
    ~Outline();

    // Cuts the piece, grown by twice the bleed distance less its overlap
    // distance, out of the outline object; the difference replaces the
    // object in the job and becomes the outline.
    void trim(QorDB::Object* piece, int distance);
    // The outline grown by `distance`, cached (owned by the outline); null
    // when the spread gives nothing. The spread of the distance asked for
    // before is kept too, since the pairs are checked at two spreads in
    // turn. Trimming the outline grows it again at the spread in use and
    // drops the other.
    QorDB::Sequence* getSpreadOutline(int distance) const;
    QorDB::Object* getOutline() const { return mOutline; }
    int getOutlineID() const { return mId; }
    // The picture number the outline's paint refers to.
    int getPicture() const;
    int getSpreadDistance() const { return mSpreadDistance; }

   private:
    void DropSpread() const;
    void Regrow();
    QorDB::Object* mOutline;
    int mId;
    mutable QorDB::Sequence* mSpread = nullptr;
    mutable int mSpreadDistance = 0;
    mutable QorDB::Sequence* mPreviousSpread = nullptr;
    mutable int mPreviousDistance = 0;
    mutable bool mHasPrevious = false;
    jobstr* mJob;
  };

  // Decides what happens to a piece where two outlines overlap.
  class STEPREPEAT_API OverlapResolver {
   public:
    enum Action {
      TrimFirst = 0,
      TrimSecond = 1,
      Skip = 2,
      Replace = 3,
      ReplaceRepeatedly = 4,
      Stop = 5,
    };
    OverlapResolver() = default;
    OverlapResolver(const OverlapResolver&) = default;
    OverlapResolver& operator=(const OverlapResolver&) = default;
    virtual ~OverlapResolver();
    virtual Action getAction(QorDB::Object* piece, const Outline& first, const Outline& second) = 0;
  };

  InteractiveTrimAndBleed(jobstr& job, int distance);
  // Copies share the resolver slot: a resolver set through any of them is
  // the resolver of all, and the one it replaces is deleted once.
  InteractiveTrimAndBleed(const InteractiveTrimAndBleed& other);
  InteractiveTrimAndBleed& operator=(const InteractiveTrimAndBleed& other);
  // Does not delete the resolver set at that time: its maker releases it
  // (or sets a null resolver first).
  ~InteractiveTrimAndBleed();

  // Deletes the current resolver, if any, and keeps the new one (null
  // allowed).
  void setOverlapResolver(OverlapResolver* resolver);
  OverlapResolver* getOverlapResolver() const;

  // The whole operation: find the outlines, check every pair at one or two
  // spreads, and bleed the outlines unless a resolver stopped.
  void execute();

  const std::vector<Outline>& getOutlines() const { return mOutlines; }
  int getDistance() const { return mDistance; }

  // The steps of execute, public for the host's own drivers and the tests.
  void addOutline(QorDB::Object* object);
  void findOutlines();
  // False when the resolver stopped.
  bool checkOutlines(Outline& first, Outline& second, int spread);
  void bleedOutlines(int distance);
  // Replaces the piece by the members of its half choke, each carrying the
  // overlap distance left; returns their count (0 when the piece's distance
  // is not above `minimum`).
  int replaceOverlap(QorDB::Object* piece, int distance, int minimum);

 private:
  jobstr* mJob;
  int mDistance;
  std::vector<Outline> mOutlines;
  int mNextId = 0;
  // The own-frame rectangle of each outline when it was added.
  std::vector<QorSys::tn_rectangle<int>> mOwnRects;
  std::shared_ptr<OverlapResolver*> mResolver;
};

namespace StepRepeat {
// The overlap distance left on a piece made by replaceOverlap, or -1 when
// the piece carries none.
STEPREPEAT_API int OverlapDistanceOf(const QorDB::Object* piece);
}  // namespace StepRepeat
