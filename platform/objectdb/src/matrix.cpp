/*
 * Does 2x2 matrix arithmetic and carries an object's creator transformation in and out as a plain
 * struct. matone and matisone both go by the default value of mattyp, so they agree with each
 * other.
 */
#include <objectdb/matrix.h>

#include <objectdb/object.h>

#include <cmath>

namespace QorDB {

void matone(mattyp& matrix) { matrix = mattyp{}; }

void matset(mattyp& matrix, double a, double b, double c, double d) { matrix = {a, b, c, d}; }

void matmul(mattyp& result, const mattyp& first, const mattyp& second) {
  // Copied first, so result may be the same matrix as either operand. Applying the product through
  // matv and math equals applying second and then first.
  const mattyp x = first;
  const mattyp y = second;
  result.a = x.a * y.a + x.b * y.c;
  result.b = x.a * y.b + x.b * y.d;
  result.c = x.c * y.a + x.d * y.c;
  result.d = x.c * y.b + x.d * y.d;
}

bool matinv(mattyp& result, const mattyp& matrix) {
  const double determinant = matrix.a * matrix.d - matrix.b * matrix.c;
  // The finite test also rejects a determinant that overflowed or is not a number.
  if (determinant == 0.0 || !std::isfinite(determinant)) return false;
  const mattyp inverse{matrix.d / determinant, -matrix.b / determinant, -matrix.c / determinant,
                       matrix.a / determinant};
  // A tiny determinant can still overflow the quotients: a = 1, d = 1e-310 and b = c = 0 gives an
  // infinite inverse.d. On failure result keeps its old value.
  if (!std::isfinite(inverse.a) || !std::isfinite(inverse.b) || !std::isfinite(inverse.c) ||
      !std::isfinite(inverse.d)) {
    return false;
  }
  result = inverse;
  return true;
}

double matv(const mattyp& matrix, double v, double h) { return matrix.a * v + matrix.b * h; }

double math(const mattyp& matrix, double v, double h) { return matrix.c * v + matrix.d * h; }

bool matisone(const mattyp& matrix) { return matrix == mattyp{}; }

CreatorMatrix getCreatorMatrix(const Object* object) {
  CreatorMatrix result;
  if (object == nullptr) return result;
  double m[4];
  object->getCreatorTransformation(result.v, result.h, m);
  result.a = m[0];
  result.b = m[1];
  result.c = m[2];
  result.d = m[3];
  return result;
}

void setCreatorMatrix(Object* object, const CreatorMatrix& matrix) {
  if (object == nullptr) return;
  object->setCreatorTransformation(matrix.v, matrix.h, matrix.a, matrix.b, matrix.c, matrix.d);
}

}  // namespace QorDB
