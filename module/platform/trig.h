// Cosine and sine as the grid uses them.
//
// On Windows they come straight from the C runtime DLL (msvcrt), whose
// functions are accurate to the last bit or so. mingw-w64's own static
// versions use x87 instructions that are off in many digits for angles near a
// multiple of pi and for large angles, which would move grid points.
#pragma once

#include <cmath>

#if defined(_WIN32)
extern "C" {
// The import slots of msvcrt.dll's cos and sin.
extern double (*__imp_cos)(double);
extern double (*__imp_sin)(double);
}
#endif

namespace lobra {

inline double Cos(double angle) {
#if defined(_WIN32)
  return __imp_cos(angle);
#else
  return std::cos(angle);
#endif
}

inline double Sin(double angle) {
#if defined(_WIN32)
  return __imp_sin(angle);
#else
  return std::sin(angle);
#endif
}

}  // namespace lobra
