#include "cli/batch.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "cli/settings_input.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/files.h"
#endif

#include "cli/options.h"
#include "lobra/lobra.h"
#include "platform/text.h"
#include "platform/utf.h"

namespace lobra::cli {
namespace {

/* The decimal separator of the user's locale, as the module reads numbers
   with it, in UTF-8. */
const std::string& localeSeparator() {
  static const std::string separator =
      Utf16ToUtf8(std::u16string(1, LocaleDecimalSeparator())).value_or(std::string("."));
  return separator;
}

/* A range's number text with the locale's separator, if it has another, made
   a point. */
std::string withPoint(const std::string& text) {
  std::string t = std::string(TrimBlanks(text));
  const std::string& separator = localeSeparator();
  if (separator != ".")
    for (auto at = t.find(separator); at != std::string::npos; at = t.find(separator, at + 1))
      t.replace(at, separator.size(), ".");
  return t;
}

/* A decimal number of a range (with a point or the locale's separator), or
   nothing. */
std::optional<double> number(const std::string& text) {
  std::string t = withPoint(text);
  if (t.size() > 1 && t[0] == '+') t.erase(0, 1);
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

/* The decimals a number's text is written with: "0.25" 2, "1e-3" 3, "20" 0. */
int decimalsOf(const std::string& text) {
  const std::string t = withPoint(text);
  const auto e = t.find_first_of("eE");
  const auto point = t.find('.');
  long decimals = point == std::string::npos || point > e ? 0 : long(std::min(e, t.size()) - point - 1);
  if (e != std::string::npos) decimals -= std::strtol(t.c_str() + e + 1, nullptr, 10);
  return int(std::clamp(decimals, 0L, 400L));
}

/* A number's text with a point, with the locale's separator instead, since
   the module reads numbers with it. */
std::string inLocale(std::string text) {
  if (const auto point = text.find('.'); point != std::string::npos)
    text.replace(point, 1, localeSeparator());
  return text;
}

/* A value of a range as the module is to read it: rounded to `decimals`, as
   seq rounds, without trailing zeros, with the locale's separator, since the
   module reads numbers with it. */
std::string rangeValue(double value, int decimals) {
  {
    // Rounded as decimal text first: the value read back from it is the
    // nearest double to the rounded value, whatever the decimals. The text
    // of the largest double with the most decimals fits.
    char rounded[800];
    std::snprintf(rounded, sizeof rounded, "%.*f", decimals, value);
    std::from_chars(rounded, rounded + std::strlen(rounded), value);
    if (value == 0) value = 0;  // no "-0"
  }
  std::string text;
  if (decimals <= 17 && std::fabs(value) < 1e15) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    text = buffer;
    if (text.find('.') != std::string::npos) {
      text.erase(text.find_last_not_of('0') + 1);
      if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
  } else {
    text = ShortestText(value);
  }
  return inLocale(std::move(text));
}

/* Whether Windows refuses `name` as a file name's part: its device names
   (CON, NUL, COM1, and COM with a superscript digit, ...), also with an
   extension or trailing blanks. */
bool windowsDeviceName(const std::string& name) {
  std::string stem = AsciiLowered(name.substr(0, name.find('.')));
  stem.erase(stem.find_last_not_of(' ') + 1);
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices)
    if (stem == device) return true;
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  const std::string number = stem.substr(3);
  // A digit, or the superscript digits that Windows takes for them.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

/* A file name's part made from a value, the same on every system: no folder
   separators, no control characters, none of the characters that Windows
   refuses in names, no "." or ".." and no device name of Windows. A value
   that ends a name (or a folder's name) ends in neither a dot nor a blank,
   which Windows drops from names. */
std::string forFileName(const std::string& value, bool ends_name) {
  std::string out;
  for (const char c : value)
    out += std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ||
                   static_cast<unsigned char>(c) < 0x20
               ? '_'
               : c;
  if (out == "." || out == "..") return std::string(out.size(), '_');
  if (ends_name)
    for (auto at = out.size(); at > 0 && (out[at - 1] == '.' || out[at - 1] == ' '); --at) out[at - 1] = '_';
  if (windowsDeviceName(out)) return "_" + out;
  return out;
}

/* A value for a key of the module's as the module is to read it: a decimal
   number of a "number" key, written with a point or the locale's separator,
   with the locale's separator, since the module reads numbers with it (a
   preset the page exported with a point keeps its value in every locale).
   Any other text as it is. */
std::string inLocaleIfNumber(const SettingInfo* setting, const std::string& text) {
  if (setting == nullptr || setting->kind != SettingKind::kNumber || !number(text)) return text;
  std::string t = withPoint(text);
  return inLocale(std::move(t));
}

}  // namespace

namespace {

// A file of parameter sets is read whole; a few sets take a few kilobytes,
// and an endless stream must not fill the memory.
constexpr std::size_t kMaxParameterFile = std::size_t(16) << 20;

// The layout nests three objects (the file's, "parameterSets" and a set's);
// keys beside them may hold a little more. A file nested deeper is no file
// of parameter sets, and is refused as soon as the parser gets there.
constexpr std::size_t kMaxDepth = 8;

/* The bytes of the parameter-set file at `path`: a regular file or a pipe
   (lobra -p <(command)), or standard input for "-", at most
   kMaxParameterFile of them. */
std::string readParameterFile(const std::string& path, const std::string& shown) {
  namespace fs = std::filesystem;
  std::string bytes;
  char buffer[65536];
  auto take = [&](std::size_t got) {
    bytes.append(buffer, got);
    if (bytes.size() > kMaxParameterFile)
      throw UsageError("parameter sets " + shown +
                       " exceed 16 MiB; a file of parameter sets is a few kilobytes");
  };
  if (path == "-") {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) take(got);
    if (std::ferror(stdin))
      throw std::runtime_error("cannot read the parameter-set file from standard input: " +
                               std::string(std::strerror(errno)));
    return bytes;
  }
  // A file that cannot be read is a fault of the run, said as for the
  // settings file: "cannot read parameter-set file 'X': why".
  auto cannotRead = [&](const std::string& why) {
    return std::runtime_error("cannot read parameter-set file " + shown + ": " + why);
  };
#if defined(_WIN32)
  // A device's name (NUL, CON) is no file, and a file that is not there is
  // said in the system's words.
  const std::wstring wide = PathFromUtf8(path).wstring();
  if (const std::wstring device = Win32DeviceName(wide); !device.empty())
    throw cannotRead(Utf16ToUtf8(std::u16string(device.begin(), device.end())).value_or("?") +
                     " is a name Windows keeps for a device, not a file");
  if (GetFileAttributesW(Win32FullPath(wide).c_str()) == INVALID_FILE_ATTRIBUTES)
    throw cannotRead(SystemMessage(GetLastError()));
#endif
  std::error_code ec;
  const fs::file_status status = fs::status(PathFromUtf8(path), ec);
  // A file that is not there is said as for the settings file.
  if (ec) throw cannotRead(ec == std::errc::no_such_file_or_directory ? "no such file" : ec.message());
  if (fs::is_directory(status)) throw cannotRead(kAFolder);
  if (!fs::is_regular_file(status) && !fs::is_fifo(status)) throw cannotRead("it is not a regular file");
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw cannotRead(std::strerror(errno));
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) take(std::size_t(in.gcount()));
  if (in.bad()) throw cannotRead(std::strerror(errno));
  return bytes;
}

/* The offset of the first character of `text` that is not well-formed
   UTF-8, or npos. A U+FFFD written out (EF BF BD) is well formed. */
std::size_t firstMalformedUtf8(std::string_view text) {
  Utf8Decoder decoder;
  std::size_t start = 0;  // where the character being read began
  std::size_t bad = std::string_view::npos;
  const auto put = [&](char16_t unit, std::size_t end) {
    if (unit == kReplacementCharacter && bad == std::string_view::npos &&
        text.substr(start, end - start) != "\xEF\xBF\xBD")
      bad = start;
  };
  for (std::size_t at = 0; at < text.size() && bad == std::string_view::npos; ++at) {
    if (!decoder.inCharacter()) start = at;
    decoder.add(static_cast<unsigned char>(text[at]), [&](char16_t unit) { put(unit, at + 1); });
  }
  decoder.finish([&](char16_t unit) { put(unit, text.size()); });
  return bad;
}

/* The file's text as UTF-8. UTF-16 with its byte-order mark, as editors on
   Windows save it, is read as the module reads such a settings file; UTF-16
   without one cannot be told from other bytes, and is said to be so. */
std::string asUtf8(std::string bytes, const std::string& shown, bool& was_utf16) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
  const bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
  was_utf16 = little || big;
  if (!was_utf16) {
    if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))
      throw UsageError("parameter sets " + shown +
                       " are not UTF-8 text: a file in UTF-16 needs its byte-order mark");
    // Another code page's text (a Notepad "ANSI" save) is no JSON's.
    if (const std::size_t bad = firstMalformedUtf8(bytes); bad != std::string::npos)
      throw UsageError("parameter sets " + shown + " are not UTF-8 text (at byte " + std::to_string(bad + 1) +
                       "): save the file as UTF-8");
    return bytes;
  }
  if (bytes.size() % 2 != 0)
    throw UsageError("parameter sets " + shown + " are UTF-16 that ends in half a character");
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t at = 2; at < bytes.size(); at += 2)
    units.push_back(char16_t(little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1)));
  std::optional<std::string> text = Utf16ToUtf8(units);
  if (!text) throw UsageError("parameter sets " + shown + " are UTF-16 with a broken character");
  return std::move(*text);
}

/* Whether a number's text has a digit other than zero before its exponent:
   a number that is not zero, though it may read as zero. */
bool hasNonZeroDigit(const std::string& text) {
  for (const char c : text) {
    if (c == 'e' || c == 'E') return false;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

/* Reads a file of parameter sets as the parser meets it, without building
   the document: one pass, whatever the file's size or nesting. Names and keys
   met twice in one object count the first time, as the module reads a
   settings file; the later ones are noted and their values left unread. The
   first fault of the layout is kept, and said once the whole file has
   parsed, since a file that is no JSON is said to be that first. */
class SetsReader {
 public:
  using Json = nlohmann::json;

  SetsReader(const std::string& shown, bool utf16) : shown_(shown), utf16_(utf16) {}

  bool null() { return scalar(std::nullopt); }
  bool boolean(bool value) { return scalar(std::string(value ? "1" : "0")); }
  bool number_integer(Json::number_integer_t value) { return scalar(std::to_string(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(std::to_string(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t& written) {
    if (value == 0 && hasNonZeroDigit(written) && role() == Role::kValue)
      current().warnings.push_back(where() + shown_ + " is " + Printable(written) +
                                   ", too small for the doubles: it is read as 0");
    // A number of JSON's, which knows no locale: its shortest text (3.0 is
    // 3, -0.0 is 0) as the module reads numbers.
    return scalar(value == 0 ? std::string("0") : inLocale(ShortestText(value)));
  }
  bool string(Json::string_t& value) { return scalar(std::move(value)); }
  bool binary(Json::binary_t&) { return scalar(std::nullopt); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& key) {
    Level& level = levels_.back();
    key_ = std::move(key);
    next_ = Role::kIgnored;
    if (level.role == Role::kTop && key_ == "parameterSets") {
      if (++sets_keys_ == 1) next_ = Role::kSets;
      if (sets_keys_ == 2)
        warnings_.push_back(shown_ + " has more than one \"parameterSets\"; the first is used");
    } else if (level.role == Role::kSets) {
      const auto [at, fresh] = names_.emplace(key_, Named{sets_.size(), 0});
      if (fresh) {
        sets_.push_back(ParameterSet{key_, {}, {}});
        next_ = Role::kSet;
      } else if (++at->second.again == 1) {
        auto& earlier = sets_[at->second.index].warnings;
        earlier.insert(earlier.begin(), shown_ + " has more than one parameter set named '" +
                                            Printable(key_) + "'; the first is used");
      }
    } else if (level.role == Role::kSet) {
      value_key_ = key_;
      if (keys_.insert(key_).second)
        next_ = Role::kValue;
      else
        current().warnings.push_back("parameter set '" + Printable(current().name) + "' in " + shown_ +
                                     " gives '" + Printable(key_) + "' twice; the module reads the first");
    }
    return true;
  }

  [[noreturn]] bool parse_error(std::size_t position, const std::string&,
                                const nlohmann::detail::exception& error) {
    // The one thing the parser finds beside broken JSON: a number beyond
    // the doubles.
    if (error.id == 406) {
      const bool in_set = role() == Role::kValue ||
                          std::any_of(levels_.begin(), levels_.end(),
                                      [](const Level& level) { return level.role == Role::kValue; });
      throw UsageError(in_set ? where() + shown_ + " is a number too large to read"
                              : "parameter sets " + shown_ + " hold a number too large to read");
    }
    throw UsageError("parameter sets " + shown_ + " are not valid JSON (at " +
                     (utf16_ ? "character " + std::to_string(position) : "byte " + std::to_string(position)) +
                     ")");
  }

  // The sets, once the whole file has parsed. Throws UsageError for a file
  // whose layout is not that of parameter sets.
  std::vector<ParameterSet> sets(std::vector<std::string>* warnings) {
    if (!sets_found_)
      throw UsageError("parameter sets " + shown_ +
                       " lack the layout {\"parameterSets\": {\"NAME\": {\"KEY\": \"VALUE\", ...}}, "
                       "\"fileFormatVersion\": \"1\"}");
    if (fault_) throw UsageError(*fault_);
    if (sets_.empty()) throw UsageError("parameter sets " + shown_ + " hold no set");
    if (warnings != nullptr) *warnings = std::move(warnings_);
    return std::move(sets_);
  }

 private:
  // What a value is to the layout, known from where it stands.
  enum class Role {
    kTop,      // the file's object
    kSets,     // the object of "parameterSets"
    kSet,      // one set's object
    kValue,    // a set's value
    kIgnored,  // anything else, and what is inside it
  };
  struct Level {
    Role role;
  };

  Role role() const { return levels_.empty() ? Role::kTop : next_; }
  ParameterSet& current() { return sets_.back(); }

  // "value 'Depth' of parameter set 'a' in ".
  std::string where() const {
    return "value '" + Printable(value_key_) + "' of parameter set '" + Printable(sets_.back().name) +
           "' in ";
  }

  void fault(std::string what) {
    if (!fault_) fault_ = std::move(what);
  }

  // A value that is not an object or an array: `text`, or none for null.
  bool scalar(std::optional<std::string> text) {
    const Role r = role();
    next_ = Role::kIgnored;
    if (r == Role::kSets || r == Role::kTop) return true;  // no layout: said at the end
    if (r == Role::kSet)
      fault("parameter set '" + Printable(current().name) + "' in " + shown_ + " is not an object of values");
    if (r != Role::kValue) return true;
    if (!text) {
      fault(where() + shown_ + " is not a text or a number");
    } else if (text->find_first_of("\r\n") != std::string::npos) {
      fault(where() + shown_ + " holds a line break, which a settings file cannot");
    } else {
      current().values.push_back({value_key_, std::string(TrimBlanks(*text))});
    }
    return true;
  }

  bool open(bool object) {
    if (levels_.size() >= kMaxDepth)
      throw UsageError("parameter sets " + shown_ + " nest more than " + std::to_string(kMaxDepth) +
                       " levels deep; a file of parameter sets nests 3");
    Role r = levels_.empty() ? Role::kTop : levels_.back().role == Role::kIgnored ? Role::kIgnored : next_;
    if (r == Role::kTop && !object) r = Role::kIgnored;  // no layout: said at the end
    if (r == Role::kSets && !object) r = Role::kIgnored;
    if (r == Role::kSets) sets_found_ = true;
    if (r == Role::kSet && !object) {
      fault("parameter set '" + Printable(current().name) + "' in " + shown_ + " is not an object of values");
      r = Role::kIgnored;
    }
    if (r == Role::kSet) keys_.clear();
    // Still the value of a set: a number too large inside it is said so.
    if (r == Role::kValue) fault(where() + shown_ + " is not a text or a number");
    levels_.push_back({r});
    next_ = Role::kIgnored;
    return true;
  }

  bool close() {
    levels_.pop_back();
    next_ = Role::kIgnored;
    return true;
  }

  const std::string& shown_;
  bool utf16_;
  std::vector<Level> levels_;
  Role next_ = Role::kIgnored;  // the role of the value after the key just read
  std::string key_;             // the key just read
  std::string value_key_;       // the key of the set's value being read
  int sets_keys_ = 0;           // the "parameterSets" keys met
  bool sets_found_ = false;     // and the first one's value is an object
  std::vector<ParameterSet> sets_;
  struct Named {
    std::size_t index;  // in sets_
    int again;          // how many times the name came again
  };
  std::unordered_map<std::string, Named> names_;  // the sets' names, each once
  std::unordered_set<std::string> keys_;          // the keys of the set being read
  std::vector<std::string> warnings_;             // about the file as a whole
  std::optional<std::string> fault_;
};

/* What the module would not read of a set's values, and which repeated
   setting it reads first: the values kept are the ones it reads, numbers in
   the locale's separator. */
void checkValues(ParameterSet& set, const std::string& shown, const std::string& keys) {
  const std::string of = "parameter set '" + Printable(set.name) + "' in " + shown;
  std::vector<KeyValue> kept;
  for (const KeyValue& kv : set.values) {
    const SettingInfo* setting = FindSetting(kv.key);
    if (setting == nullptr && AsciiLowered(kv.key) == "height") {
      // The customizer page keeps a preset's print height beside its settings.
      set.warnings.push_back(of + " holds the page's print height ('" + Printable(kv.value) +
                             "' mm), which lobra takes only from --height");
      continue;
    }
    if (setting == nullptr) {
      set.warnings.push_back(of + " sets '" + Printable(kv.key) +
                             "', which the module does not read (its keys: " + keys + ")");
      continue;
    }
    const auto first = std::find_if(kept.begin(), kept.end(),
                                    [&](const KeyValue& k) { return FindSetting(k.key) == setting; });
    if (first != kept.end()) {
      set.warnings.push_back(of + " gives " + std::string(setting->key) + " twice ('" +
                             Printable(first->key) + "' and '" + Printable(kv.key) +
                             "'); the module reads the first");
      continue;
    }
    kept.push_back({kv.key, inLocaleIfNumber(setting, kv.value)});
  }
  set.values = std::move(kept);
}

}  // namespace

std::vector<ParameterSet> ReadParameterSets(const std::string& path, std::vector<std::string>* warnings) {
  const std::string shown = path == "-" ? std::string("'-' (standard input)") : "'" + Printable(path) + "'";
  bool utf16 = false;
  const std::string contents = asUtf8(readParameterFile(path, shown), shown, utf16);
  SetsReader reader(shown, utf16);
  nlohmann::json::sax_parse(contents, &reader);
  std::vector<ParameterSet> sets = reader.sets(warnings);
  std::string keys;
  for (const SettingInfo& s : SettingsTable()) keys += (keys.empty() ? "" : ", ") + std::string(s.key);
  for (ParameterSet& set : sets) checkValues(set, shown, keys);
  return sets;
}

Variation ParseVariation(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) throw UsageError("--vary takes KEY=LIST, got '" + Printable(text) + "'");
  const std::string key = std::string(TrimBlanks(text.substr(0, eq))), list = text.substr(eq + 1);
  const SettingInfo* setting = FindSetting(key);
  if (setting == nullptr) {
    std::string keys;
    for (const SettingInfo& s : SettingsTable()) keys += (keys.empty() ? "" : ", ") + std::string(s.key);
    throw UsageError("--vary names '" + Printable(key) + "', which is not a setting (the settings: " + keys +
                     ")");
  }
  // Each value becomes a line of a settings file.
  if (list.find_first_of("\r\n") != std::string::npos)
    throw UsageError("--vary " + std::string(setting->key) + " cannot contain a line break");
  Variation v{std::string(setting->key), {}};
  // A range starts with a number before its '..' (its step may hold a
  // decimal comma); with a comma and anything else there, commas part a
  // list, whatever its values hold ("a/b,../c").
  auto dots = list.find("..");
  if (dots != std::string::npos && list.find(',') != std::string::npos && !number(list.substr(0, dots)))
    dots = std::string::npos;
  if (dots != std::string::npos) {
    // A range A..B:STEP; "1...3" is none (not 1 to .3).
    const std::string shown = "--vary range '" + Printable(list) + "'";
    const auto colon = list.find(':', dots);
    const std::string to_text = list.substr(dots + 2, colon == std::string::npos ? colon : colon - dots - 2);
    const std::optional<double> from = number(list.substr(0, dots));
    const std::optional<double> to = number(to_text);
    const std::optional<double> step =
        colon == std::string::npos ? std::optional<double>(1.0) : number(list.substr(colon + 1));
    const bool more_dots =
        TrimBlanks(to_text).starts_with('.') || TrimBlanks(list.substr(0, dots)).ends_with('.');
    if (!from || !to || !step || more_dots) throw UsageError(shown + " is not A..B:STEP");
    if (*step == 0 || (*to - *from) / *step < 0)
      throw UsageError(shown + " has a " + (*step == 0 ? std::string("zero") : std::string("backward")) +
                       " step");
    const double count = std::floor((*to - *from) / *step + 1e-9) + 1;
    if (count > 1e6) throw UsageError(shown + " has more than a million values");
    const int decimals = std::max(decimalsOf(list.substr(0, dots)),
                                  colon == std::string::npos ? 0 : decimalsOf(list.substr(colon + 1)));
    for (long n = 0; n < long(count); ++n)
      v.values.push_back(rangeValue(*from + double(n) * *step, decimals));
  } else {
    std::size_t at = 0;
    while (at <= list.size()) {
      const auto comma = list.find(',', at);
      const std::string value = std::string(
          TrimBlanks(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
      v.values.push_back(inLocaleIfNumber(setting, value));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  if (v.values.empty() || (v.values.size() == 1 && v.values[0].empty()))
    throw UsageError("--vary " + v.key + " has no value");
  if (std::find(v.values.begin(), v.values.end(), std::string()) != v.values.end())
    throw UsageError("--vary " + v.key + " has an empty value in '" + Printable(list) +
                     "'; the module would use its default there");
  return v;
}

std::string ValueForModule(const std::string& key, const std::string& text) {
  return inLocaleIfNumber(FindSetting(key), text);
}

std::vector<Run> ExpandRuns(const std::vector<ParameterSet>& sets, const std::vector<Variation>& variations,
                            const std::vector<KeyValue>& overrides, std::size_t max_runs) {
  // The number of runs, checked before any is made.
  double total = sets.empty() ? 1.0 : double(sets.size());
  for (const Variation& v : variations) total *= double(v.values.size());
  if (total > double(max_runs)) {
    char count[400];  // the largest double, every digit
    std::snprintf(count, sizeof count, "%.0f", total);
    throw UsageError("the batch has " + std::string(count) + " runs, more than " + std::to_string(max_runs) +
                     " (--max-runs says how many may run)");
  }
  std::vector<Run> runs;
  const std::vector<ParameterSet> bases = sets.empty() ? std::vector<ParameterSet>{ParameterSet{}} : sets;
  for (const ParameterSet& base : bases) {
    std::vector<std::size_t> choice(variations.size(), 0);
    for (;;) {
      Run run{base.name, base.values};
      for (std::size_t k = 0; k < variations.size(); ++k)
        run.overrides.push_back({variations[k].key, variations[k].values[choice[k]]});
      run.overrides.insert(run.overrides.end(), overrides.begin(), overrides.end());
      runs.push_back(std::move(run));
      // The next combination, the last variation turning fastest.
      std::size_t k = variations.size();
      while (k > 0 && ++choice[k - 1] == variations[k - 1].values.size()) choice[--k] = 0;
      if (k == 0) break;
    }
  }
  return runs;
}

namespace {

/* The parts of an output name: text as it is, and fields ("{name}",
   "{Count}"), each with whether a name ends after it (at a folder
   separator or the end). "{{" and "}}" are text. Throws UsageError for a
   field that is not closed. */
struct TemplatePart {
  std::string text;
  bool field = false;
  bool ends_name = false;
};
std::vector<TemplatePart> partsOf(const std::string& pattern) {
  std::vector<TemplatePart> parts(1);
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if ((c == '{' || c == '}') && at + 1 < pattern.size() && pattern[at + 1] == c) {
      parts.back().text += c;
      at += 2;
      continue;
    }
    if (c == '}')
      throw UsageError("output name '" + Printable(pattern) +
                       "' closes a field with '}' that no '{' opened (write '}}' for a '}' of the name)");
    if (c != '{') {
      parts.back().text += c;
      ++at;
      continue;
    }
    const auto close = pattern.find('}', at);
    if (close == std::string::npos)
      throw UsageError("output name '" + Printable(pattern) +
                       "' opens a field with '{' and does not close it (write '{{' for a '{' of the name)");
    const char after = close + 1 < pattern.size() ? pattern[close + 1] : '/';
    parts.push_back({std::string(TrimBlanks(pattern.substr(at + 1, close - at - 1))), true,
                     after == '/' || after == '\\'});
    parts.push_back({});
    at = close + 1;
  }
  return parts;
}

}  // namespace

bool IsTemplate(const std::string& path) {
  if (path.find('{') == std::string::npos) return false;
  try {
    const std::vector<TemplatePart> parts = partsOf(path);
    return std::any_of(parts.begin(), parts.end(), [](const TemplatePart& p) { return p.field; });
  } catch (const UsageError&) {
    return true;  // a field left open: said when the name is made
  }
}

std::string ExpandTemplate(const std::string& pattern, const std::string& run_name, std::size_t run_number,
                           const GeneratorSettings& used) {
  std::string out;
  for (const TemplatePart& part : partsOf(pattern)) {
    if (!part.field) {
      out += part.text;
    } else if (part.text == "name") {
      out += forFileName(run_name.empty() ? "run" + std::to_string(run_number) : run_name, part.ends_name);
    } else if (const SettingInfo* setting = FindSetting(part.text)) {
      out += forFileName(SettingValueText(used, setting->index), part.ends_name);
    } else {
      throw UsageError("output name '" + Printable(pattern) + "' has the field {" + Printable(part.text) +
                       "}, which is neither {name} nor a setting");
    }
  }
  return out;
}

}  // namespace lobra::cli
