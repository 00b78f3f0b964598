#include "cli/batch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/options.h"
#include "lobra/lobra.h"
#include "platform/text.h"
#include "platform/utf.h"

namespace lobra::cli {
namespace {

/* A decimal number of a range, or nothing. */
std::optional<double> number(const std::string& text) {
  std::string t = std::string(TrimBlanks(text));
  if (t.size() > 1 && t[0] == '+') t.erase(0, 1);
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

/* A file name's part made from a value: no folder separators, no control
   characters. */
std::string forFileName(const std::string& value) {
  std::string out;
  for (const char c : value) out += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  return out;
}

}  // namespace

std::vector<ParameterSet> ReadParameterSets(const std::string& path) {
  const std::string shown = "'" + Printable(path) + "'";
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw UsageError("cannot read parameter sets " + shown);
  std::ostringstream contents;
  contents << in.rdbuf();
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(contents.str());
  } catch (const nlohmann::json::parse_error& e) {
    throw UsageError("parameter sets " + shown + " are not valid JSON (at byte " + std::to_string(e.byte) +
                     ")");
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
    ParameterSet set{name, {}};
    for (const auto& [key, value] : values.items()) {
      std::string text;
      if (value.is_string())
        text = value.get<std::string>();
      else if (value.is_boolean())
        text = value.get<bool>() ? "1" : "0";
      else if (value.is_number())
        text = value.dump();  // as written
      else
        throw UsageError("value '" + Printable(key) + "' of parameter set '" + Printable(name) + "' in " +
                         shown + " is not a text or a number");
      if (text.find_first_of("\r\n") != std::string::npos)
        throw UsageError("value '" + Printable(key) + "' of parameter set '" + Printable(name) + "' in " +
                         shown + " holds a line break, which a settings file cannot");
      set.values.push_back({key, std::string(TrimBlanks(text))});
    }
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
    for (long n = 0; n < long(count); ++n) v.values.push_back(ShortestText(*from + double(n) * *step));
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
