// The stroke description of an object: the stroke creator (plain or dashed)
// that made the object from its generator path, what output can make of it,
// and the PostScript / PDF graphics-state operators that draw the generator
// as the same stroke.
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/objectdb_fwd.h>

#include <string>

class crestroke;
namespace TivaneCore {
class genoutfil;
}

// Flavours of the operators written by writeStrokeInfo: 0 long PostScript
// names at scale 1; 1 and 2 short names (J, j, w, M, d) scaled to points;
// 3 short names at scale 0.
enum strokeType { kStrokeLong = 0, kStrokeShort = 1, kStrokeShortPoints = 2, kStrokeZero = 3 };

class KERNEL_API strokeinfo_t {
 public:
  // Finds the creator of the stroke family (0x105xxxx) of `object`.
  explicit strokeinfo_t(QorDB::Object* object);
  strokeinfo_t(const strokeinfo_t&) = default;
  strokeinfo_t& operator=(const strokeinfo_t&) = default;
  ~strokeinfo_t();

  const crestroke* getCreator() const { return mCreator; }
  QorDB::Object* getOutline() const { return mObject; }
  QorDB::Object* getGenerator() const;

  // A stroke creator with a generator.
  bool isStroke() const;
  // isStroke, and the generator's box lies inside the outline's box grown
  // by 2 units, or the stroke is dashed.
  bool isValid() const;
  bool isDashed() const;
  // Side widths differing by at most 1.
  bool isSymmetricStroke() const;
  // A join other than 1 to 4; the join 3. Both expect a creator.
  bool isMitered() const;
  bool isSquare() const;
  // A miter limit below 1, which PostScript cannot express.
  bool hasInvalidMiterlimit() const;
  bool strokeCanBeProcessed(strokeType type) const;
  bool canOuputAsStroke() const;
  // Appends the settings line and the dash line of the stroke to `out`
  // (nothing without a creator).
  void writeStrokeInfo(strokeType type, std::string& out) const;
  // Writes the same lines into a text output file; a failed write shows in
  // the file's `Failed()`.
  void writeStrokeInfo(strokeType type, TivaneCore::genoutfil& out) const;

 private:
  crestroke* mCreator = nullptr;
  QorDB::Object* mObject = nullptr;
};
