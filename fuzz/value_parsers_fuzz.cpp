// The value parsers on arbitrary UTF-16 text, as the module calls them
// (ReadSettingValue): a successful read gives the same value whatever the
// field held before and touches no other field, a failed one leaves every
// field alone, and a read Depth is always a finite number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings.h"

namespace {

using lobra::GeneratorSettings;
using lobra::SettingIndex;

// `settings` with the field of `index` set to that of `from`.
GeneratorSettings withField(GeneratorSettings settings, const GeneratorSettings& from, SettingIndex index) {
  switch (index) {
    case SettingIndex::kType:
      settings.Type = from.Type;
      break;
    case SettingIndex::kAspectRate:
      settings.AspectRate = from.AspectRate;
      break;
    case SettingIndex::kCount:
      settings.Count = from.Count;
      break;
    case SettingIndex::kDepth:
      settings.Depth = from.Depth;
      break;
    case SettingIndex::kCrystallized:
      settings.Crystallized = from.Crystallized;
      break;
  }
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);

  const GeneratorSettings first{1, 1, 1, 1.5, false}, second{2, 2, 2, 2.5, true};
  for (char16_t separator : {u'.', u','})
    for (int k = 0; k < lobra::kSettingCount; ++k) {
      const auto index = static_cast<SettingIndex>(k);
      GeneratorSettings a = first, b = second;
      const lobra::ValueReading reading = lobra::ReadSettingValue(a, index, text, separator);
      if (lobra::ReadSettingValue(b, index, text, separator) != reading) std::abort();
      if (reading != lobra::ValueReading::kRead) {
        if (a != first || b != second) std::abort();
        continue;
      }
      if (withField(first, a, index) != a || withField(second, b, index) != b) std::abort();
      const GeneratorSettings b_read = withField(a, b, index);
      if (b_read != a || std::memcmp(&a.Depth, &b_read.Depth, sizeof a.Depth) != 0) std::abort();
      if (!std::isfinite(a.Depth)) std::abort();
    }
  return 0;
}
