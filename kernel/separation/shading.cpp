/*
 * Holds the geometry, colours and colour space of a shading and gives it value-like copying and
 * comparison. A shading owns its colour space, so copying clones it, while the arrays of colour
 * values stay outside and only their pointers are held. Copies therefore share those arrays, which
 * must outlive each shading that points at them. Comparison follows the same split: colour spaces
 * by content, colour arrays by address.
 */
#include <kernel/separation/color_spaces.h>

#include <algorithm>

namespace TivaneLib {

namespace {

// A null space stays null in the copy, so a shading without a colour space can be copied and
// assigned too.
std::unique_ptr<ColorSpace> CloneShadingSpace(const ColorSpace* space) {
  return std::unique_ptr<ColorSpace>(space ? space->Clone() : nullptr);
}

// Reals compare as numbers: a NaN equals nothing.
bool SameShadingPoint(const Coord& a, const Coord& b) { return a.v == b.v && a.h == b.h; }

}  // namespace

// Takes ownership of colorSpace, so the caller must not delete it. This two-colour form leaves
// mFirstReals empty and gives mSecondReals the single value 1.0.
Shading::Shading(int type, const Coord& start, const Coord& end, ColorSpace* colorSpace,
                 const uint16_t* first, const uint16_t* second)
    : mType(type),
      mStart(start),
      mEnd(end),
      mColorSpace(colorSpace),
      mColors{first, second},
      mSecondReals{1.0} {}

Shading::Shading(int type, const Coord& start, const Coord& end, ColorSpace* colorSpace,
                 const std::vector<const uint16_t*>& colors, const std::vector<double>& firstReals,
                 const std::vector<double>& secondReals)
    : mType(type),
      mStart(start),
      mEnd(end),
      mColorSpace(colorSpace),
      mColors(colors),
      mFirstReals(firstReals),
      mSecondReals(secondReals) {}

Shading::Shading(const Shading& other)
    : mType(other.mType),
      mStart(other.mStart),
      mEnd(other.mEnd),
      mColorSpace(CloneShadingSpace(other.mColorSpace.get())),
      mColors(other.mColors),
      mFirstReals(other.mFirstReals),
      mSecondReals(other.mSecondReals) {}

Shading& Shading::operator=(const Shading& other) {
  // The clone below is complete before the old space is released, so a Clone that throws leaves
  // this shading as it was.
  if (this == &other) return *this;
  // Each shading owns its own colour space: the other's is cloned.
  mColorSpace = CloneShadingSpace(other.mColorSpace.get());
  mType = other.mType;
  mStart = other.mStart;
  mEnd = other.mEnd;
  mColors = other.mColors;
  mFirstReals = other.mFirstReals;
  mSecondReals = other.mSecondReals;
  return *this;
}

Shading::~Shading() = default;

// Two missing spaces are equal, one missing space makes the shadings differ. The real lists must
// match in length as well as in values.
bool Shading::isEqual(const Shading& other) const {
  const bool spacesEqual = mColorSpace && other.mColorSpace
                               ? mColorSpace->IsEqual(*other.mColorSpace)
                               : !mColorSpace && !other.mColorSpace;
  // The colour arrays are compared by identity, not by their values.
  return spacesEqual && mType == other.mType && SameShadingPoint(mStart, other.mStart) &&
         SameShadingPoint(mEnd, other.mEnd) && mColors == other.mColors &&
         std::equal(mFirstReals.begin(), mFirstReals.end(), other.mFirstReals.begin(),
                    other.mFirstReals.end()) &&
         std::equal(mSecondReals.begin(), mSecondReals.end(), other.mSecondReals.begin(),
                    other.mSecondReals.end());
}

}  // namespace TivaneLib
