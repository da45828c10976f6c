// Exact integer helpers of the system layer: rounding and scaling of job
// coordinates without overflow. Every function here is total: no argument
// makes it crash or invoke undefined behaviour.
#pragma once

#include <syslib/syslib_export.h>

namespace QorSys {

// Rounds to the nearest integer, halves away from zero (2.5 gives 3, -2.5
// gives -3). Values beyond the int range give INT_MIN or INT_MAX; NaN gives 0.
SYSLIB_API int iround(double value);

// a * b / c with an exact 64-bit product, the quotient truncated toward zero.
// c == 0 gives 0. A quotient outside the int range is clamped to INT_MIN or
// INT_MAX.
SYSLIB_API int muldiv(int a, int b, int c);

// (a * b + c * d) / e: a sum of two exact products divided once, truncated
// toward zero; used to map points through a geometry whose unit is e. e == 0
// gives 0; a quotient outside the int range is clamped.
SYSLIB_API int muldiv(int a, int b, int c, int d, int e);

// The length of the vector (a, b), sqrt(a * a + b * b), rounded as iround
// does (clamped to INT_MAX).
SYSLIB_API int mulsqrt(int a, int b);

}  // namespace QorSys
