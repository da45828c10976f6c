/*
 * Turns the path records of an image resource into a compound of closed Bezier paths in database
 * units. ClippingPathFromResources finds the path with the clipping path's name and
 * AppendClippingPathRecords feeds its records, in file order, to a ClipPathBuilder. The builder
 * keeps one subpath open at a time, since a curve can only be drawn once the next knot is known,
 * and hands each closed path to the compound.
 */
#include <appcore/image_clipping_path.h>

#include <imagelib/image_resources.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TivaneCore {

namespace {

// A two-byte selector followed by three points of eight bytes each: 2 + 3 * 8 = 26.
constexpr size_t kClipRecordBytes = 26;
constexpr double kClipOrigin = 5000000.0;
// Coordinates are fixed-point fractions of the picture's size: the word 0x00800000 is 8388608, and
// 8388608 / 16777216 = 0.5, the middle.
constexpr double kClipFraction = 1.0 / 16777216.0;  // 2^-24

// Reads a big-endian signed word; points above or left of the picture come out negative. Widening
// each byte to uint32_t first keeps the shift by 24 out of the sign bit of an int.
int32_t ClipPathWord(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                              p[3]);
}

// Truncated to units; a point far outside the picture is kept inside the
// range of units.
int ClipUnits(double value) {
  // The clamp must come before the cast, because converting a double outside the range of int is
  // undefined.
  return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

struct ClipPoint {
  int v = 0;
  int h = 0;
};

// One knot: preceding control, anchor, leaving control.
struct ClipKnot {
  ClipPoint before;
  ClipPoint anchor;
  ClipPoint after;
};

// Builds the subpaths of one path resource into a compound.
class ClipPathBuilder {
 public:
  ClipPathBuilder(QorDB::Sequence* compound, double verticalScale, double horizontalScale)
      : mCompound(compound), mVertical(verticalScale), mHorizontal(horizontalScale) {}
  // Frees a subpath that was begun but never closed, for example when an exception ends the work
  // early.
  ~ClipPathBuilder() { QorDB::objrem(mPath); }
  ClipPathBuilder(const ClipPathBuilder&) = delete;
  ClipPathBuilder& operator=(const ClipPathBuilder&) = delete;

  void Record(const uint8_t* record) {
    const uint16_t selector = static_cast<uint16_t>(record[0] << 8 | record[1]);
    switch (selector) {
      // The rest of this record is not read: a subpath lasts until the next such record or the
      // final Close().
      case 0:
      case 3:
        Close();
        mPath = QorDB::patbeg();
        return;
      case 1:
      case 2:
      case 4:
      case 5:
        Knot(ClipKnot{Point(record + 2), Point(record + 10), Point(record + 18)});
        return;
      default:
        return;  // fill rule, clipboard and initial-fill records
    }
  }

  // Closes the subpath in progress with a last curve back to its first
  // anchor and puts it into the compound.
  void Close() {
    if (!mPath) return;
    if (mHasKnot) {
      QorDB::patbez(mPath, mLast.after.v, mLast.after.h, mFirst.before.v, mFirst.before.h,
                    mFirst.anchor.v, mFirst.anchor.h);
    }
    QorDB::patendclo(mPath);
    QorDB::Path* done = mPath;
    // Cleared before the insertion so that the destructor can't remove a path the compound has
    // taken.
    mPath = nullptr;
    mHasKnot = false;
    QorDB::objins(mCompound, done);
  }

 private:
  ClipPoint Point(const uint8_t* p) const {
    // The vertical word comes first. With 600 rows, resolution 300 and 1200 units per inch, a word
    // of 0.5 gives 0.5 * 2400 + 5000000 = 5001200.
    return ClipPoint{ClipUnits(ClipPathWord(p) * mVertical + kClipOrigin),
                     ClipUnits(ClipPathWord(p + 4) * mHorizontal + kClipOrigin)};
  }

  void Knot(const ClipKnot& knot) {
    // A knot before any subpath record begins a path.
    if (!mPath) mPath = QorDB::patbeg();
    // The first knot only sets the starting point; its preceding control waits in mFirst for the
    // closing curve.
    if (!mHasKnot) {
      QorDB::patlin(mPath, knot.anchor.v, knot.anchor.h);
      mFirst = knot;
      mHasKnot = true;
    } else {
      QorDB::patbez(mPath, mLast.after.v, mLast.after.h, knot.before.v, knot.before.h,
                    knot.anchor.v, knot.anchor.h);
    }
    mLast = knot;
  }

  QorDB::Sequence* mCompound;
  double mVertical;
  double mHorizontal;
  QorDB::Path* mPath = nullptr;
  bool mHasKnot = false;
  ClipKnot mFirst;
  ClipKnot mLast;
};

}  // namespace

void AppendClippingPathRecords(QorDB::Sequence* compound, const uint8_t* records, size_t size,
                               int rows, int columns, double resolution) {
  // Writing the test as !(resolution > 0.0) also turns away NaN, which a plain <= 0.0 would let
  // through.
  if (!compound || !records || rows < 1 || columns < 1 || !(resolution > 0.0) ||
      !std::isfinite(resolution)) {
    return;
  }
  const double ppi = QorDB::getppi();
  ClipPathBuilder builder(compound, ppi * rows * kClipFraction / resolution,
                          ppi * columns * kClipFraction / resolution);
  // An incomplete record at the end is ignored: 60 bytes give two records and leave 8 unread.
  for (size_t at = 0; at + kClipRecordBytes <= size; at += kClipRecordBytes) {
    builder.Record(records + at);
  }
  // No record marks the end of the last subpath, so it is closed here.
  builder.Close();
}

QorDB::Sequence* ClippingPathFromResources(const QorSys::ImageResources& resources, int rows,
                                           int columns, double resolution) {
  if (!resources.hasClippingPathName || rows < 1 || columns < 1 || !(resolution > 0.0) ||
      !std::isfinite(resolution)) {
    return nullptr;
  }
  // From here on the result is never a null return: if no path has the name, the caller gets the
  // compound with nothing appended.
  QorDB::Sequence* compound = QorDB::comnew();
  for (const QorSys::ImageResources::Path& path : resources.paths) {
    if (path.name != resources.clippingPathName) continue;
    AppendClippingPathRecords(compound, path.records.data(), path.records.size(), rows, columns,
                              resolution);
    break;
  }
  return compound;
}

}  // namespace TivaneCore
