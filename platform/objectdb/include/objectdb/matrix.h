// 2 x 2 matrices of the object database and the creator transformation.
//
// A matrix (a, b, c, d) maps a point (v, h), vertical first like every point
// of the database, to (a v + b h, c v + d h): matv gives the first
// coordinate, math the second. The identity is (1, 0, 0, 1).
#pragma once

#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>

namespace QorDB {

template <class T>
struct tn_matrixtyp {
  T a = 1;
  T b = 0;
  T c = 0;
  T d = 1;
  friend bool operator==(const tn_matrixtyp&, const tn_matrixtyp&) = default;
};

using mattyp = tn_matrixtyp<double>;

// The identity.
QORDB_API void matone(mattyp& matrix);
QORDB_API void matset(mattyp& matrix, double a, double b, double c, double d);
// result = first x second: the map that applies `second`, then `first`.
// `result` may be either operand.
QORDB_API void matmul(mattyp& result, const mattyp& first, const mattyp& second);
// The inverse of the matrix into `result` (which may be the matrix itself).
// A singular matrix, or one with a non-finite value, has none: false is
// answered and `result` is left unchanged.
QORDB_API bool matinv(mattyp& result, const mattyp& matrix);
// The first (v) and second (h) coordinate of the mapped point.
QORDB_API double matv(const mattyp& matrix, double v, double h);
QORDB_API double math(const mattyp& matrix, double v, double h);
// Whether the matrix is exactly the identity.
QORDB_API bool matisone(const mattyp& matrix);

// The creator transformation of an object: position (v, h) and the matrix
// (a, b, c, d). A default one is the identity at (0, 0).
struct CreatorMatrix {
  int v = 0;
  int h = 0;
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  mattyp matrix() const { return {a, b, c, d}; }
  friend bool operator==(const CreatorMatrix&, const CreatorMatrix&) = default;
};

// The object's creator transformation (Object::getCreatorTransformation);
// the identity for null and for objects without one.
QORDB_API CreatorMatrix getCreatorMatrix(const Object* object);
// Sets it (Object::setCreatorTransformation); null is ignored.
QORDB_API void setCreatorMatrix(Object* object, const CreatorMatrix& matrix);

}  // namespace QorDB
