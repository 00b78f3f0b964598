// The integer, boolean and decimal parsers on arbitrary UTF-16 text: a
// successful parse never depends on the fallback, and a parsed decimal is
// always a finite number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);

  const std::int32_t a = lobra::ParseInteger(text, 1), b = lobra::ParseInteger(text, 2);
  if (a != b && !(a == 1 && b == 2)) std::abort();
  if (lobra::ParseBoolean(text, true) != lobra::ParseBoolean(text, false) && !(a == 1 && b == 2))
    std::abort();

  for (char16_t separator : {u'.', u','}) {
    const double x = lobra::ParseFloat(text, 1.5, separator), y = lobra::ParseFloat(text, 2.5, separator);
    const bool failed = x == 1.5 && y == 2.5;
    if (!failed && std::memcmp(&x, &y, sizeof x) != 0) std::abort();
    if (!std::isfinite(x)) std::abort();
  }
  return 0;
}
