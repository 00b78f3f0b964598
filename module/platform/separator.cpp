// The decimal separator of the locale that was in force when the module
// loaded, read once by each platform's ReadDecimalSeparator.
#include <atomic>

#include "platform/platform.h"

namespace lobra {
namespace {

// The separator once read; 0 until then.
std::atomic<char16_t> g_separator{0};

}  // namespace

char16_t UserDecimalSeparator() noexcept {
  char16_t separator = g_separator.load(std::memory_order_acquire);
  if (separator != 0) return separator;
  // Of two first calls at once, the one that stores first is kept.
  char16_t unset = 0;
  separator = ReadDecimalSeparator();
  return g_separator.compare_exchange_strong(unset, separator, std::memory_order_acq_rel) ? separator : unset;
}

}  // namespace lobra
