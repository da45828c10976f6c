// Spreading, choking and stroking of object-database paths with distances
// that differ from side to side: the offsets of each side are made by the
// offset engine (offsetlib) and combined with Clipper.
#pragma once

#include <objectdb/objectdb_fwd.h>
#include <setoplib/setoplib_export.h>

#include <cstdint>

namespace QorSetop {

// What the outline is: 0 the area shrunk (choke), 1 the area grown (spread),
// 2 a band with a distance on each side of the path (stroke), 3 as 2.
enum sproption : int { kSprChoke = 0, kSprSpread = 1, kSprBoth = 2, kSprFourth = 3 };
// Corner kinds: 1 round, 2 bevelled, 0, 3 and 4 pointed (mitred up to the
// miter limit, bevelled beyond it).
enum artcorner : int { kCornerPointed = 0, kCornerRound = 1, kCornerBevel = 2, kCornerPointed3 = 3,
                       kCornerPointed4 = 4 };
// Line caps of open paths: 0 butt, 1 round, 2 square.
enum sprcap : int { kCapButt = 0, kCapRound = 1, kCapSquare = 2 };

class SETOPLIB_API CSpread {
 public:
  CSpread() = default;
  CSpread(const CSpread&) = delete;
  CSpread& operator=(const CSpread&) = delete;

  // The outline of *object (a path, or a compound or group of paths) as a
  // new detached compound of closed paths, or null when it is empty. Choke
  // and spread take the area of the closed paths (even-odd) and `first`.
  // A band takes `first` on the left of each path and `second` on its
  // right (the left of a closed path is its inside when it turns counter-
  // clockwise on the page, v growing downwards); `orientation` 0 or 1 says
  // that the closed paths turn clockwise (0) or counter-clockwise (1)
  // whatever their points say, -1 takes the turn of the first one.
  // Negative distances count as 0. The paints, the two flags and the
  // transformation map are accepted for the callers and not used: the
  // caller paints the outline. *object is not changed.
  QorDB::Sequence* SpreadChoke(QorDB::Object** object, uint16_t paint1, uint16_t paint2,
                               sproption option, int first, int second, artcorner corner,
                               sprcap cap, double miterLimit, int orientation, bool flag1,
                               bool flag2, const void* transformationMap);
};

}  // namespace QorSetop
