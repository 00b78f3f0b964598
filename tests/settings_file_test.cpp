// Reading the settings file: how names, values, encodings and odd files are
// treated, and LoadSettings on top of it.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "platform/ini_scanner.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "settings/settings.h"
#include "test_support.h"

namespace lobra {
namespace {

constexpr const char16_t* kKeys[] = {u"Type", u"Aspect rate", u"Count", u"Depth", u"Crystallized"};
using namespace std::string_literals;
using Values = std::vector<std::string>;  // the five values, in key order

Values ReadValues(const std::string& path) {
  IniValue texts[5];
  const std::u16string wide = Utf8ToUtf16(path);
  ReadProfileStrings(wide.c_str(), u"Setup", kKeys, texts);
  Values out;
  for (const IniValue& t : texts) out.push_back(Utf16ToUtf8(t.view()).value_or("<bad utf-16>"));
  return out;
}

std::string Utf16Le(const std::u16string& text, bool big_endian = false) {
  std::string bytes;
  for (char16_t c : text) {
    const char lo = char(c & 0xFF), hi = char(c >> 8);
    bytes += big_endian ? hi : lo;
    bytes += big_endian ? lo : hi;
  }
  return bytes;
}

struct FileCase {
  const char* name;
  std::string bytes;
  Values expected;
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) { return out << c.name; }

class SettingsFile : public testing::TestWithParam<FileCase> {};

TEST_P(SettingsFile, Reads) {
  test::ScratchDir dir;
  const FileCase& c = GetParam();
  EXPECT_EQ(ReadValues(dir.write(std::string(c.name) + ".ini", c.bytes)), c.expected);
}

const std::string kLong(3000, '7');

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    testing::Values(
        FileCase{"all_keys",
                 "[Setup]\nType=1\nAspect rate=0\nCount=3\nDepth=32\nCrystallized=0\n",
                 {"1", "0", "3", "32", "0"}},
        FileCase{"capitals_and_blanks",
                 "  [ SETUP ]  \n  TYPE  =  3 \n\tcount\t=\t4\t\nASPECT RATE=2\n",
                 {"3", "2", "4", "", ""}},
        // Every letter of every key, in either case.
        FileCase{"every_key_in_capitals",
                 "[SETUP]\nTYPE=1\nASPECT RATE=2\nCOUNT=3\nDEPTH=4\nCRYSTALLIZED=5\n",
                 {"1", "2", "3", "4", "5"}},
        FileCase{"every_key_in_small_letters",
                 "[setup]\ntype=1\naspect rate=2\ncount=3\ndepth=4\ncrystallized=5\n",
                 {"1", "2", "3", "4", "5"}},
        FileCase{"keys_before_section", "Type=5\n[Other]\nType=6\n[Setup]\nCount=2\n", {"", "", "2", "", ""}},
        FileCase{"first_section_only",
                 "[Setup]\nType=1\n[Other]\nCount=9\n[setup]\nCount=5\nDepth=1\n",
                 {"1", "", "", "", ""}},
        FileCase{"first_key_wins", "[Setup]\nType=1\ntype=2\n", {"1", "", "", "", ""}},
        FileCase{"key_without_equals", "[Setup]\nType\nType=4\nCount=\n", {"", "", "", "", ""}},
        FileCase{"quotes",
                 "[Setup]\nType=\"2\"\nCount='3'\nDepth=\"12\nCrystallized=\"0'\n",
                 {"2", "", "3", "\"12", "\"0'"}},
        FileCase{"quotes_keep_inner_blanks",
                 "[Setup]\nDepth=\" 1 \"\nType=\"\"\nCount=\"\n",
                 {"", "", "\"", " 1 ", ""}},
        FileCase{"semicolon_in_value", "[Setup]\nType=3;note\n;Count=4\n", {"3;note", "", "", "", ""}},
        FileCase{"crlf", "[Setup]\r\nType=1\r\nCount=2\r\n", {"1", "", "2", "", ""}},
        FileCase{"lone_cr", "[Setup]\rType=1\rCount=2", {"1", "", "2", "", ""}},
        FileCase{"no_final_newline", "[Setup]\nDepth=7", {"", "", "", "7", ""}},
        FileCase{"utf8_bom", "\xEF\xBB\xBF[Setup]\nType=2\n", {"2", "", "", "", ""}},
        FileCase{"utf16le_bom",
                 "\xFF\xFE" + Utf16Le(u"[Setup]\r\nType=2\r\nDepth=\u00e9\r\n"),
                 {"2", "", "", "\xC3\xA9", ""}},
        FileCase{"utf16be_bom", "\xFE\xFF" + Utf16Le(u"[Setup]\nCount=6\n", true), {"", "", "6", "", ""}},
        FileCase{"utf16_without_bom", Utf16Le(u"[Setup]\nType=2\n"), {"", "", "", "", ""}},
        FileCase{
            "value_cut_to_2047", "[Setup]\nDepth=" + kLong + "\n", {"", "", "", kLong.substr(0, 2047), ""}},
        FileCase{"quoted_value_longer_than_a_line",
                 "[Setup]\nDepth=\"" + std::string(10000, '1') + "\"  \nType=1\n",
                 {"1", "", "", std::string(2047, '1'), ""}},
        FileCase{"long_line_then_keys",
                 "[Setup]\n;" + std::string(100000, 'x') + "\nType=8\n",
                 {"8", "", "", "", ""}},
        FileCase{
            "binary_garbage", "\x00\xFF\xC3\x80garbage\n[Setup]\nType=1\n\xFE\x00"s, {"1", "", "", "", ""}},
        FileCase{"empty", "", {"", "", "", "", ""}}),
    [](const testing::TestParamInfo<FileCase>& param_info) { return std::string(param_info.param.name); });

TEST(SettingsFile, NamesMatchInEveryAsciiLetterAndNothingElse) {
  // Each of the 26 letters folds to its other case, and only ASCII letters
  // fold: a name that differs in a letter beyond ASCII, or in a neighbour of
  // the letters ('@' and 'A', '[' and 'Z', '`' and 'a', '{' and 'z') stays
  // another name.
  const std::u16string lower = u"abcdefghijklmnopqrstuvwxyz", upper = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::u16string_view keys[] = {lower, u"@", u"[", u"`", u"{", u"\u00e9"};
  IniValue values[std::size(keys)];
  const std::string file =
      "[Abc]\n" + Utf16ToUtf8(upper).value() + "=letters\n`=grave\n@=at\n{=brace\n" + "\xC3\x89=E acute\n";
  IniScan scan;
  StartIniScan(scan, u"aBC", keys, values);
  FeedIniScan(scan, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  FinishIniScan(scan);
  const char* expected[] = {"letters", "at", "", "grave", "brace", ""};
  for (std::size_t k = 0; k < std::size(keys); ++k)
    EXPECT_EQ(Utf16ToUtf8(values[k].view()).value(), expected[k]) << "key " << Utf16ToUtf8(keys[k]).value();
}

TEST(PathText, TurnsToUtf8InPlaceOrNotAtAll) {
  // What open() is given: the same bytes into a buffer of any size, or
  // nothing for an unpaired surrogate or a buffer too small.
  const struct {
    std::u16string text;
    std::string utf8;  // "" with `valid` false: no UTF-8 at all
    bool valid;
  } cases[] = {
      {u"/tmp/solid.ini", "/tmp/solid.ini", true},
      {u"caf\u00e9/\u20ac.ini", "caf\xC3\xA9/\xE2\x82\xAC.ini", true},
      {u"a\U0001F600b",
       "a\xF0\x9F\x98\x80"
       "b",
       true},
      {u"", "", true},
      {{u'a', char16_t(0xD800), u'b'}, "", false},  // a high surrogate alone
      {{u'a', char16_t(0xDC00)}, "", false},        // a low surrogate alone
      {{char16_t(0xD83D)}, "", false},              // cut after a high surrogate
  };
  for (const auto& c : cases) {
    const std::optional<std::string> whole = Utf16ToUtf8(c.text);
    EXPECT_EQ(whole.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*whole, c.utf8);
    }
    for (std::size_t room = 0; room <= c.utf8.size() + 1; ++room) {
      std::string buffer(room, '?');
      const std::optional<std::size_t> size = Utf16ToUtf8(c.text, std::span(buffer.data(), room));
      if (!c.valid || room < c.utf8.size()) {
        EXPECT_FALSE(size.has_value()) << c.utf8 << " in " << room << " bytes";
        continue;
      }
      ASSERT_TRUE(size.has_value()) << c.utf8 << " in " << room << " bytes";
      EXPECT_EQ(buffer.substr(0, *size), c.utf8);
    }
  }
}

// UTF-8 as the settings reader and every host's text read it: each
// well-formed character at the edges of its length, and each malformed
// sequence as one U+FFFD, whether the decoder is handed it alone or a
// settings file holds it as a value. An overlong form, a surrogate or a
// value beyond U+10FFFF never becomes the character it seems to spell.
TEST(Utf8Text, EachMalformedSequenceIsOneReplacementCharacter) {
  const std::u16string bad(1, kReplacementCharacter);
  const struct {
    const char* what;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"U+007F, the last of one byte", "\x7F", u"\u007F"},
      {"U+0080, the first of two bytes", "\xC2\x80", u"\u0080"},
      {"U+07FF, the last of two bytes", "\xDF\xBF", u"\u07FF"},
      {"U+0800, the first of three bytes", "\xE0\xA0\x80", u"\u0800"},
      {"U+D7FF, below the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"U+E000, above the surrogates", "\xEE\x80\x80", u"\uE000"},
      {"U+FFFF, the last of three bytes", "\xEF\xBF\xBF", u"\uFFFF"},
      {"U+10000, the first of four bytes", "\xF0\x90\x80\x80", u"\U00010000"},
      {"U+10FFFF, the last there is", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // Overlong forms: a character written in more bytes than it needs.
      {"U+0000 in two bytes", "\xC0\x80", bad},
      {"'/' in two bytes", "\xC0\xAF", bad},
      {"'o' in two bytes", "\xC1\xAF", bad},
      {"'/' in three bytes", "\xE0\x80\xAF", bad},
      {"U+07FF in three bytes", "\xE0\x9F\xBF", bad},
      {"'/' in four bytes", "\xF0\x80\x80\xAF", bad},
      {"U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", bad},
      // Surrogates, which only UTF-16 may hold, and in pairs.
      {"U+D800, the first surrogate", "\xED\xA0\x80", bad},
      {"U+DFFF, the last surrogate", "\xED\xBF\xBF", bad},
      {"a surrogate pair written as two characters", "\xED\xA0\xBD\xED\xB8\x80", bad + bad},
      // Beyond U+10FFFF.
      {"U+110000", "\xF4\x90\x80\x80", bad},
      {"a lead byte of U+140000", "\xF5\x80\x80\x80", bad},
      {"U+1FFFFF", "\xF7\xBF\xBF\xBF", bad},
      // Bytes that start nothing, and sequences cut short.
      {"a continuation byte alone", "a\x80z", u"a" + bad + u"z"},
      {"a five-byte lead", "\xF8\x88\x80\x80\x80", bad + bad + bad + bad + bad},
      {"0xFF", "\xFF", bad},
      {"three bytes cut by a letter", "\xE2\x82z", bad + u"z"},
      {"four bytes cut by the end", "\xF0\x9F\x98", bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.text.find(kReplacementCharacter) == std::u16string::npos);
  }
  // The module's own reader decodes a file's UTF-8 alike; on Windows the
  // system's profile functions read a file without a byte-order mark in the
  // ANSI code page.
#if !defined(_WIN32)
  test::ScratchDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file =
        dir.write("utf8_" + std::to_string(n++) + ".ini", "[Setup]\nDepth=" + c.bytes + "\n");
    EXPECT_EQ(ReadValues(file)[3], Utf16ToUtf8(c.text).value());
  }

  // A file that spells names and values with overlong forms of their
  // letters ('u' of the section, 'p' of a key, '2' and '5' of values; 'e'
  // is "\x65"): no such section, no such key, and no such number.
  const std::string spelled =
      dir.write("spelled.ini",
                "[Set\xC1\xB5p]\nType=2\n[Setup]\nTy\xC1\xB0\x65=3\nCount=\xC0\xB2\nDepth=4\xE0\x80\xB5\n");
  const std::string q = "\xEF\xBF\xBD";
  EXPECT_EQ(ReadValues(spelled), (Values{"", "", q, "4" + q, ""}));
  EXPECT_EQ(LoadSettings(Utf8ToUtf16(spelled).c_str()), GeneratorSettings{});
#endif
}

TEST(SettingsFile, NoFileGivesNoValues) {
  test::ScratchDir dir;
  const Values none{"", "", "", "", ""};
  EXPECT_EQ(ReadValues(""), none);
  EXPECT_EQ(ReadValues((dir.path() / "missing.ini").string()), none);
  EXPECT_EQ(ReadValues(dir.path().string()), none);  // a directory
#if !defined(_WIN32)
  EXPECT_EQ(ReadValues("/dev/zero"), none);
  const std::string fifo = (dir.path() / "fifo.ini").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ReadValues(fifo), none);  // no writer: must not block

  // A FIFO holding a whole settings text is not a settings file either, and
  // its bytes stay in it for whoever reads the FIFO.
  const int pipe_end = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe_end, 0);
  const std::string text = "[Setup]\nType=3\nAspect rate=1\nCount=2\nDepth=5\nCrystallized=1\n";
  ASSERT_EQ(write(pipe_end, text.data(), text.size()), ssize_t(text.size()));
  EXPECT_EQ(ReadValues(fifo), none);
  std::string left(text.size() + 1, '\0');
  EXPECT_EQ(read(pipe_end, left.data(), left.size()), ssize_t(text.size())) << "the module took bytes";
  close(pipe_end);
#endif
}

TEST(SettingsFile, ChunkBoundariesDoNotMatter) {
  // The same bytes fed whole and one byte at a time give the same answers.
  const std::string files[] = {
      "\xEF\xBB\xBF[Setup]\r\nType=1\r\nDepth=\"2\xC3\xA9\"\r\n",
      "\xFF\xFE" + Utf16Le(u"[Setup]\r\nCount=\U0001F600\r\nType=4"),
      "[Setup]\rType=1\r\n\r\nCount=3\n[x]",
  };
  const std::u16string_view keys[] = {u"Type", u"Count", u"Depth"};
  for (const std::string& bytes : files) {
    IniValue whole[3], split[3];
    IniScan a;
    StartIniScan(a, u"Setup", keys, whole);
    FeedIniScan(a, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    FinishIniScan(a);
    IniScan b;
    StartIniScan(b, u"Setup", keys, split);
    for (char c : bytes) FeedIniScan(b, reinterpret_cast<const std::uint8_t*>(&c), 1);
    FinishIniScan(b);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(whole[k].view(), split[k].view()) << "key " << k;
  }
}

TEST(LoadSettings, DefaultsWhenNothingIsSupplied) {
  EXPECT_EQ(LoadSettings(u""), GeneratorSettings{});
  const GeneratorSettings defaults{0, 0, 1, 20.0, true};
  EXPECT_EQ(GeneratorSettings{}, defaults);
}

TEST(LoadSettings, ReadsEveryKeyWithItsOwnParser) {
  test::ScratchDir dir;
  const std::string path = dir.write(
      "keys.ini", "[setup]\nTYPE=$B\nAspect rate=-1\nCount=0x10\nDepth=-12.25e1\nCrystallized=false\n");
  const GeneratorSettings s = LoadSettings(Utf8ToUtf16(path).c_str());
  EXPECT_EQ(s, (GeneratorSettings{11, -1, 16, -122.5, true}));

  const std::string off = dir.write("off.ini", "[Setup]\nCrystallized=0\nDepth=oops\nCount=2a\n");
  EXPECT_EQ(LoadSettings(Utf8ToUtf16(off).c_str()), (GeneratorSettings{0, 0, 1, 20.0, false}));
}

TEST(LoadSettings, UnpairedSurrogateInPathNamesNoFile) {
  const char16_t path[] = {u'/', u't', u'm', u'p', u'/', 0xD800, u'.', u'i', 0};
  EXPECT_EQ(LoadSettings(path), GeneratorSettings{});
}

}  // namespace
}  // namespace lobra
