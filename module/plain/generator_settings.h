// The five settings that drive one generation, and the keys under which the
// settings file (section "Setup") holds them. Every host takes the keys from
// here; this header needs nothing but the C++ library.
//
//   key            field         read as              default
//   Type           Type          integer              0
//   Aspect rate    AspectRate    integer              0
//   Count          Count         integer              1
//   Depth          Depth         decimal number       20.0
//   Crystallized   Crystallized  integer, 0 = false   true
#pragma once

// The C++ interface is C++20; lobra_c.h serves C and older C++.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) <= 201703L
#error "lobra needs C++20 (-std=c++20); from C or an older C++, include lobra/lobra_c.h"
#endif

#include <cstdint>
#include <string_view>

namespace lobra {

struct GeneratorSettings {
  std::int32_t Type = 0;
  std::int32_t AspectRate = 0;
  std::int32_t Count = 1;
  double Depth = 20.0;
  bool Crystallized = true;

  friend bool operator==(const GeneratorSettings&, const GeneratorSettings&) = default;
};

// The settings in the order the module reads them; the index of a setting is
// its place here.
enum class SettingIndex : int { kType, kAspectRate, kCount, kDepth, kCrystallized };
inline constexpr int kSettingCount = 5;

inline constexpr std::string_view kSettingsSection = "Setup";
inline constexpr std::string_view kSettingKeys[kSettingCount] = {"Type", "Aspect rate", "Count", "Depth",
                                                                 "Crystallized"};

// How the text of one key was read.
enum class ValueReading {
  kRead,          // the text parsed; its value is used
  kNoText,        // no text at all: the default stays, as it should
  kNotAnInteger,  // an integer key whose text does not parse: the default stays
  kNotANumber,    // "Depth" with a text that does not parse here: the default stays
};

}  // namespace lobra
