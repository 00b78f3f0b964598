#include "cli/batch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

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
   (CON, NUL, COM1, ...), also with an extension or trailing blanks. */
bool windowsDeviceName(const std::string& name) {
  std::string stem = AsciiLowered(name.substr(0, name.find('.')));
  stem.erase(stem.find_last_not_of(' ') + 1);
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices)
    if (stem == device) return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' &&
         stem[3] <= '9';
}

/* A file name's part made from a value, the same on every system: no folder
   separators, no control characters, none of the characters that Windows
   refuses in names, no "." or ".." and no device name of Windows. */
std::string forFileName(const std::string& value) {
  std::string out;
  for (const char c : value)
    out += std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ||
                   static_cast<unsigned char>(c) < 0x20
               ? '_'
               : c;
  if (out == "." || out == "..") return std::string(out.size(), '_');
  if (windowsDeviceName(out)) return "_" + out;
  return out;
}

}  // namespace

namespace {

// A file of parameter sets is read whole; a few sets take a few kilobytes,
// and an endless stream must not fill the memory.
constexpr std::size_t kMaxParameterFile = std::size_t(16) << 20;

/* The bytes of the parameter-set file at `path`: a regular file or a pipe
   (lobra -p <(command)), at most kMaxParameterFile of them. */
std::string readParameterFile(const std::string& path, const std::string& shown) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(PathFromUtf8(path), ec);
  if (ec) throw UsageError("cannot read parameter sets " + shown + ": " + ec.message());
  if (fs::is_directory(status)) throw UsageError("parameter sets " + shown + ": it is a folder");
  if (!fs::is_regular_file(status) && !fs::is_fifo(status))
    throw UsageError("parameter sets " + shown + ": it is not a regular file");
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw UsageError("cannot read parameter sets " + shown);
  std::string bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, std::size_t(in.gcount()));
    if (bytes.size() > kMaxParameterFile)
      throw UsageError("parameter sets " + shown +
                       " exceed 16 MiB; a file of parameter sets is a few kilobytes");
  }
  if (in.bad()) throw UsageError("cannot read parameter sets " + shown);
  return bytes;
}

/* The keys that lead to where the parser is, by depth: [1] "parameterSets",
   [2] a set's name, [3] a value's key. Keys met twice in one object are
   noted and their later values dropped: the first counts, as the module
   reads a settings file. */
struct KeyTrail {
  std::vector<std::string> keys;
  std::vector<std::vector<std::string>> seen;  // per depth: the keys of the object open there
  std::vector<std::string> repeated_sets;      // names
  std::vector<std::pair<std::string, std::string>> repeated_values;  // (set, key)

  bool onEvent(int depth, nlohmann::ordered_json::parse_event_t event, const nlohmann::ordered_json& parsed) {
    using Event = nlohmann::ordered_json::parse_event_t;
    const std::size_t d = std::size_t(depth);
    if (event == Event::object_start) {
      if (seen.size() < d + 2) seen.resize(d + 2);
      seen[d + 1].clear();
    }
    if (event != Event::key) return true;
    const std::string key = parsed.get<std::string>();
    keys.resize(d + 1);
    keys[d] = key;
    if (seen.size() < d + 1) seen.resize(d + 1);
    std::vector<std::string>& here = seen[d];
    const bool again = std::find(here.begin(), here.end(), key) != here.end();
    here.push_back(key);
    if (!again || keys.size() < 2 || keys[1] != "parameterSets") return true;
    if (d == 2) repeated_sets.push_back(key);
    if (d == 3) repeated_values.push_back({keys[2], key});
    return d != 2 && d != 3;
  }

  // "value 'Depth' of parameter set 'a' in", or "" outside the sets.
  std::string where() const {
    if (keys.size() < 4 || keys[1] != "parameterSets") return "";
    return "value '" + Printable(keys[3]) + "' of parameter set '" + Printable(keys[2]) + "' in ";
  }
};

/* What the module would not read of a set's values, and which repeated
   setting it reads first: the values kept are the ones it reads. */
void checkValues(ParameterSet& set, const std::string& shown) {
  std::string keys;
  for (const SettingInfo& s : SettingsTable()) keys += (keys.empty() ? "" : ", ") + std::string(s.key);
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
    kept.push_back(kv);
  }
  set.values = std::move(kept);
}

}  // namespace

std::vector<ParameterSet> ReadParameterSets(const std::string& path) {
  const std::string shown = "'" + Printable(path) + "'";
  const std::string contents = readParameterFile(path, shown);
  nlohmann::ordered_json json;
  KeyTrail trail;
  try {
    json = nlohmann::ordered_json::parse(
        contents, [&](int depth, nlohmann::ordered_json::parse_event_t event,
                      nlohmann::ordered_json& parsed) { return trail.onEvent(depth, event, parsed); });
  } catch (const nlohmann::json::parse_error& e) {
    throw UsageError("parameter sets " + shown + " are not valid JSON (at byte " + std::to_string(e.byte) +
                     ")");
  } catch (const nlohmann::json::exception& e) {
    // The one other thing the parser finds: a number beyond the doubles.
    const std::string where = trail.where();
    throw UsageError((where.empty() ? "parameter sets " + shown + " hold" : where + shown + " is") +
                     " a number too large to read");
  }
  const auto sets = json.is_object() ? json.find("parameterSets") : json.end();
  if (sets == json.end() || !sets->is_object())
    throw UsageError("parameter sets " + shown +
                     " lack the layout {\"parameterSets\": {\"NAME\": {\"KEY\": \"VALUE\", ...}}, "
                     "\"fileFormatVersion\": \"1\"}");
  std::vector<ParameterSet> result;
  for (const auto& [name, values] : sets->items()) {
    if (!values.is_object())
      throw UsageError("parameter set '" + Printable(name) + "' in " + shown + " is not an object of values");
    ParameterSet set{name, {}, {}};
    for (const auto& [key, value] : values.items()) {
      std::string text;
      if (value.is_string())
        text = value.get<std::string>();
      else if (value.is_boolean())
        text = value.get<bool>() ? "1" : "0";
      else if (value.is_number_float())
        // A number of JSON's, which knows no locale: its shortest text (3.0
        // is 3) as the module reads numbers.
        text = inLocale(ShortestText(value.get<double>()));
      else if (value.is_number())
        text = value.dump();
      else
        throw UsageError("value '" + Printable(key) + "' of parameter set '" + Printable(name) + "' in " +
                         shown + " is not a text or a number");
      if (text.find_first_of("\r\n") != std::string::npos)
        throw UsageError("value '" + Printable(key) + "' of parameter set '" + Printable(name) + "' in " +
                         shown + " holds a line break, which a settings file cannot");
      set.values.push_back({key, std::string(TrimBlanks(text))});
    }
    if (std::find(trail.repeated_sets.begin(), trail.repeated_sets.end(), name) != trail.repeated_sets.end())
      set.warnings.push_back(shown + " has more than one parameter set named '" + Printable(name) +
                             "'; the first is used");
    for (const auto& [set_name, key] : trail.repeated_values)
      if (set_name == name)
        set.warnings.push_back("parameter set '" + Printable(name) + "' in " + shown + " gives '" +
                               Printable(key) + "' twice; the module reads the first");
    checkValues(set, shown);
    result.push_back(std::move(set));
  }
  if (result.empty()) throw UsageError("parameter sets " + shown + " hold no set");
  return result;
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
  const auto dots = list.find("..");
  if (dots != std::string::npos) {
    // A range A..B:STEP.
    const auto colon = list.find(':', dots);
    const std::optional<double> from = number(list.substr(0, dots));
    const std::optional<double> to =
        number(list.substr(dots + 2, colon == std::string::npos ? colon : colon - dots - 2));
    const std::optional<double> step =
        colon == std::string::npos ? std::optional<double>(1.0) : number(list.substr(colon + 1));
    if (!from || !to || !step) throw UsageError("--vary range '" + Printable(list) + "' is not A..B:STEP");
    if (*step == 0 || (*to - *from) / *step < 0)
      throw UsageError("--vary range '" + Printable(list) + "' has a " +
                       (*step == 0 ? std::string("zero") : std::string("backward")) + " step");
    const double count = std::floor((*to - *from) / *step + 1e-9) + 1;
    if (count > 1e6)
      throw UsageError("--vary range '" + Printable(list) + "' has more than a million values");
    const int decimals = std::max(decimalsOf(list.substr(0, dots)),
                                  colon == std::string::npos ? 0 : decimalsOf(list.substr(colon + 1)));
    for (long n = 0; n < long(count); ++n)
      v.values.push_back(rangeValue(*from + double(n) * *step, decimals));
  } else {
    std::size_t at = 0;
    while (at <= list.size()) {
      const auto comma = list.find(',', at);
      v.values.push_back(std::string(
          TrimBlanks(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at))));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  if (v.values.empty() || (v.values.size() == 1 && v.values[0].empty()))
    throw UsageError("--vary " + v.key + " has no value");
  return v;
}

std::vector<Run> ExpandRuns(const std::vector<ParameterSet>& sets, const std::vector<Variation>& variations,
                            const std::vector<KeyValue>& overrides, std::size_t max_runs) {
  // The number of runs, checked before any is made.
  double total = sets.empty() ? 1.0 : double(sets.size());
  for (const Variation& v : variations) total *= double(v.values.size());
  if (total > double(max_runs))
    throw UsageError("the batch has " + ShortestText(total) + " runs, more than " + std::to_string(max_runs) +
                     " (--max-runs says how many may run)");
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

bool IsTemplate(const std::string& path) { return path.find('{') != std::string::npos; }

std::string ExpandTemplate(const std::string& pattern, const std::string& run_name, std::size_t run_number,
                           const GeneratorSettings& used) {
  std::string out;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const auto open = pattern.find('{', at);
    if (open == std::string::npos) {
      out += pattern.substr(at);
      break;
    }
    const auto close = pattern.find('}', open);
    if (close == std::string::npos)
      throw UsageError("output name '" + Printable(pattern) +
                       "' opens a field with '{' and does not close it");
    out += pattern.substr(at, open - at);
    const std::string field = pattern.substr(open + 1, close - open - 1);
    if (field == "name") {
      out += forFileName(run_name.empty() ? "run" + std::to_string(run_number) : run_name);
    } else if (const SettingInfo* setting = FindSetting(field)) {
      out += forFileName(SettingValueText(used, setting->index));
    } else {
      throw UsageError("output name '" + Printable(pattern) + "' has the field {" + Printable(field) +
                       "}, which is neither {name} nor a setting");
    }
    at = close + 1;
  }
  return out;
}

}  // namespace lobra::cli
