// The value parsers of the settings file, as the module calls them
// (ReadSettingValue): integer (with hexadecimal forms) for Type, Aspect rate
// and Count, an integer read as on or off for Crystallized, and a decimal
// number for Depth.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "settings/settings.h"
#include "test_support.h"

namespace lobra {
namespace {

using test::Widen;

constexpr SettingIndex kIntegerKeys[] = {SettingIndex::kType, SettingIndex::kAspectRate,
                                         SettingIndex::kCount};

std::int32_t& fieldOf(GeneratorSettings& settings, SettingIndex index) {
  return index == SettingIndex::kType         ? settings.Type
         : index == SettingIndex::kAspectRate ? settings.AspectRate
                                              : settings.Count;
}

// What the module reads from `text` for an integer key whose field held
// `before`; the three integer keys must read it alike.
std::int32_t ReadInteger(std::u16string_view text, std::int32_t before) {
  std::int32_t read[3];
  for (int k = 0; k < 3; ++k) {
    GeneratorSettings settings;
    fieldOf(settings, kIntegerKeys[k]) = before;
    ReadSettingValue(settings, kIntegerKeys[k], text, u'.');
    read[k] = fieldOf(settings, kIntegerKeys[k]);
  }
  EXPECT_EQ(read[0], read[1]);
  EXPECT_EQ(read[0], read[2]);
  return read[0];
}

// What the module reads for Crystallized.
bool ReadCrystallized(std::u16string_view text, bool before) {
  GeneratorSettings settings;
  settings.Crystallized = before;
  ReadSettingValue(settings, SettingIndex::kCrystallized, text, u'.');
  return settings.Crystallized;
}

// What the module reads for Depth with `separator`.
double ReadDepth(std::u16string_view text, double before, char16_t separator) {
  GeneratorSettings settings;
  settings.Depth = before;
  ReadSettingValue(settings, SettingIndex::kDepth, text, separator);
  return settings.Depth;
}

struct IntegerCase {
  const char* text;
  std::int32_t expected;  // with fallback 77
};

constexpr std::int32_t kFallback = 77;

std::ostream& operator<<(std::ostream& out, const IntegerCase& c) { return out << '\'' << c.text << '\''; }

class IntegerParse : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerParse, GivesValueOrFallback) {
  EXPECT_EQ(ReadInteger(Widen(GetParam().text), kFallback), GetParam().expected)
      << "text '" << GetParam().text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntegerParse,
    testing::Values(
        IntegerCase{"", kFallback}, IntegerCase{"0", 0}, IntegerCase{"2", 2}, IntegerCase{"007", 7},
        IntegerCase{" 2", 2}, IntegerCase{"   +7", 7}, IntegerCase{"-7", -7},
        // Nothing may follow the digits, not even a blank; tabs are not spaces.
        IntegerCase{"2 ", kFallback}, IntegerCase{"2a", kFallback}, IntegerCase{"\t5", kFallback},
        IntegerCase{"1 2", kFallback}, IntegerCase{"+", kFallback}, IntegerCase{"-", kFallback},
        IntegerCase{"--1", kFallback}, IntegerCase{"+-1", kFallback}, IntegerCase{"1.0", kFallback},
        IntegerCase{"- 1", kFallback},
        // The signed 32-bit range, exactly.
        IntegerCase{"2147483647", INT_MAX}, IntegerCase{"-2147483648", INT_MIN},
        IntegerCase{"2147483648", kFallback}, IntegerCase{"-2147483649", kFallback},
        IntegerCase{"99999999999999999999", kFallback}, IntegerCase{"00000000000000000000012", 12},
        // Hexadecimal prefixes, letters in either case.
        IntegerCase{"0x10", 16}, IntegerCase{"0X10", 16}, IntegerCase{"$10", 16}, IntegerCase{"x10", 16},
        IntegerCase{"X1f", 31}, IntegerCase{"$aBc", 0xABC}, IntegerCase{" +$a", 10},
        IntegerCase{"-0x10", -16}, IntegerCase{"0x", kFallback}, IntegerCase{"$", kFallback},
        IntegerCase{"x", kFallback}, IntegerCase{"0x1g", kFallback}, IntegerCase{"$$1", kFallback},
        IntegerCase{"0x$1", kFallback}, IntegerCase{"$-1", kFallback},
        // A 32-bit pattern: eight significant digits at most, leading zeros free,
        // '-' negates with wrap-around.
        IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"-$FFFFFFFF", 1}, IntegerCase{"$80000000", INT_MIN},
        IntegerCase{"-$80000000", INT_MIN}, IntegerCase{"$7fffffff", INT_MAX},
        IntegerCase{"$0000000000000010", 16}, IntegerCase{"$100000000", kFallback},
        IntegerCase{"0x123456789", kFallback},
        // Only ASCII digits.
        IntegerCase{"\xd9\xa3", kFallback}));

TEST(IntegerParse, HundredThousandDigitsGiveFallback) {
  EXPECT_EQ(ReadInteger(std::u16string(100000, u'9'), kFallback), kFallback);
  EXPECT_EQ(ReadInteger(u"$" + std::u16string(100000, u'0') + u"1", kFallback), 1);
}

TEST(BooleanParse, OnlyNumbersCount) {
  struct Case {
    const char* text;
    bool fallback;
    bool expected;
  };
  const Case cases[] = {
      {"0", true, false},  {"1", false, true},     {"-3", false, true},   {"$10", false, true},
      {"", true, true},    {"", false, false},     {"false", true, true}, {"no", true, true},
      {"off", true, true}, {"true", false, false}, {"0x0", true, false},  {"0 ", true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadCrystallized(Widen(c.text), c.fallback), c.expected)
        << "text '" << c.text << "' fallback " << c.fallback;
}

struct FloatCase {
  const char* text;
  char16_t separator;
  double expected;  // with fallback 20.0
};

std::ostream& operator<<(std::ostream& out, const FloatCase& c) {
  return out << '\'' << c.text << "' with '" << char(c.separator) << '\'';
}

class FloatParse : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatParse, GivesValueOrFallback) {
  const FloatCase& c = GetParam();
  EXPECT_BITS(ReadDepth(Widen(c.text), 20.0, c.separator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FloatParse,
    testing::Values(FloatCase{"32", u'.', 32.0}, FloatCase{"12.5", u'.', 12.5}, FloatCase{"12,5", u'.', 20.0},
                    FloatCase{"12,5", u',', 12.5}, FloatCase{"12.5", u',', 20.0}, FloatCase{" 7 ", u'.', 7.0},
                    FloatCase{"+1.5e+2", u'.', 150.0}, FloatCase{"1.5E-2", u'.', 0.015},
                    FloatCase{".5", u'.', 0.5}, FloatCase{"5.", u'.', 5.0}, FloatCase{"-0", u'.', -0.0},
                    FloatCase{"-2.5", u'.', -2.5}, FloatCase{"0.1", u'.', 0.1},
                    FloatCase{"123456789012345678901234567890", u'.', 123456789012345678901234567890.0},
                    // Not numbers in this grammar.
                    FloatCase{"", u'.', 20.0}, FloatCase{".", u'.', 20.0}, FloatCase{",", u',', 20.0},
                    FloatCase{"1,000.5", u'.', 20.0}, FloatCase{"12 5", u'.', 20.0},
                    FloatCase{"INF", u'.', 20.0}, FloatCase{"nan", u'.', 20.0}, FloatCase{"1e", u'.', 20.0},
                    FloatCase{"e5", u'.', 20.0}, FloatCase{"1e+", u'.', 20.0}, FloatCase{"0x10", u'.', 20.0},
                    FloatCase{"\t1", u'.', 20.0}, FloatCase{"1..2", u'.', 20.0}, FloatCase{"+-1", u'.', 20.0},
                    // Range: too large fails, too small becomes zero, subnormals survive.
                    FloatCase{"1e309", u'.', 20.0}, FloatCase{"-1e309", u'.', 20.0},
                    FloatCase{"1.7976931348623157e308", u'.', DBL_MAX},
                    FloatCase{"1.7976931348623159e308", u'.', 20.0}, FloatCase{"1e-400", u'.', 0.0},
                    FloatCase{"-1e-400", u'.', -0.0}, FloatCase{"4.9e-324", u'.', 4.9406564584124654e-324},
                    FloatCase{"2.2250738585072011e-308", u'.', 2.2250738585072011e-308},
                    FloatCase{"0.0000000000000000000000000000000000001e37", u'.', 1.0},
                    FloatCase{"1000e-3", u'.', 1.0}));

TEST(FloatParse, ExtremeLengthsStayExact) {
  // Far more digits than a double holds still round correctly.
  EXPECT_BITS(ReadDepth(u"0." + std::u16string(100000, u'3'), 20.0, u'.'), 1.0 / 3.0);
  EXPECT_BITS(ReadDepth(std::u16string(100000, u'1'), 20.0, u'.'), 20.0);
  EXPECT_BITS(ReadDepth(u"0." + std::u16string(100000, u'0') + u"1", 20.0, u'.'), 0.0);
  EXPECT_BITS(ReadDepth(u"1e" + std::u16string(100000, u'9'), 20.0, u'.'), 20.0);
  EXPECT_BITS(ReadDepth(u"1e-" + std::u16string(100000, u'9'), 20.0, u'.'), 0.0);
  // A halfway case decided only by a digit far beyond the 17th.
  EXPECT_BITS(ReadDepth(u"9007199254740993." + std::u16string(900, u'0') + u"1", 20.0, u'.'),
              9007199254740994.0);
  EXPECT_BITS(ReadDepth(u"9007199254740993", 20.0, u'.'), 9007199254740992.0);
}

}  // namespace
}  // namespace lobra
