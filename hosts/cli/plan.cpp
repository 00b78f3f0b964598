#include "cli/plan.h"

#include <algorithm>
#include <map>

#include "cli/batch.h"
#include "cli/runner.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace lobra::cli {
namespace {

/* Why two runs that were given different values make one file name: a
   value that the module does not read (so that both use its default), or
   two texts of one value; "" when the runs differ in nothing the name
   holds. */
std::string whySame(const PlannedRun& a, std::size_t a_number, const PlannedRun& b, std::size_t b_number) {
  const ParsedSettings pa = a.parsed(), pb = b.parsed();
  for (const SettingInfo& s : SettingsTable()) {
    const int k = static_cast<int>(s.index);
    if (a.texts[k] == b.texts[k] ||
        SettingValueText(pa.settings, s.index) != SettingValueText(pb.settings, s.index))
      continue;
    auto described = [&](const ParsedSettings& parsed, const PlannedRun& run) {
      const std::string text = DescribeSetting(parsed, run.texts, s.index);
      return parsed.readings[k] == ValueReading::kRead &&
                     run.texts[k] != SettingValueText(parsed.settings, s.index)
                 ? text + " (from '" + Printable(run.texts[k]) + "')"
                 : text;
    };
    return ": the module reads " + described(pa, a) + " in run " + std::to_string(a_number + 1) + " and " +
           described(pb, b) + " in run " + std::to_string(b_number + 1);
  }
  return "";
}

/* The sets of -p, or only -P's when it names one; what the file says of
   itself and of its sets is said unless -q. */
std::vector<ParameterSet> chosenSets(const Options& options) {
  if (!options.parameter_file) return {};
  std::vector<std::string> file_warnings;
  std::vector<ParameterSet> sets = ReadParameterSets(*options.parameter_file, &file_warnings);
  if (!options.quiet)
    for (const std::string& warning : file_warnings) Warn(warning);
  if (options.parameter_set) {
    const auto it = std::find_if(sets.begin(), sets.end(),
                                 [&](const ParameterSet& s) { return s.name == *options.parameter_set; });
    if (it == sets.end())
      throw UsageError("parameter set '" + Printable(*options.parameter_set) + "' is not in '" +
                       Printable(*options.parameter_file) + "'");
    sets = {*it};
  }
  if (!options.quiet)
    for (const ParameterSet& set : sets)
      for (const std::string& warning : set.warnings) Warn(warning);
  return sets;
}

/* The sweeps of --vary: each key swept once, and none that --set also
   gives. */
std::vector<Variation> chosenVariations(const Options& options) {
  std::vector<Variation> variations;
  for (const std::string& text : options.variations) {
    Variation v = ParseVariation(text);
    for (const Variation& earlier : variations)
      if (earlier.key == v.key) throw UsageError("--vary " + v.key + " is given twice; give its values once");
    for (const KeyValue& kv : options.overrides)
      if (const SettingInfo* s = FindSetting(kv.key); s != nullptr && s->key == v.key)
        throw UsageError("--set " + v.key + " and --vary " + v.key + " both name " + v.key + "; give one");
    if (options.quiet)
      for (const std::string& value : v.values) SayIfNotRead("--vary", v.key, value);
    variations.push_back(std::move(v));
  }
  return variations;
}

/* Which run and which of its outputs write a file. */
struct Writer {
  std::size_t run;
  std::size_t output;
};

/* The usage error for output `k` of run `n` (`p`, being planned), whose
   file `path` is also `earlier`'s, of a batch of `run_count` runs: why the
   two name one file, and what to give instead. */
UsageError sameFile(const Options& options, const std::vector<PlannedRun>& planned, std::size_t run_count,
                    Writer earlier, const PlannedRun& p, std::size_t n, std::size_t k,
                    const std::string& path) {
  const Output& out = options.outputs[k];
  if (earlier.run == n)
    return UsageError("-o " + Printable(options.outputs[earlier.output].path) + " and -o " +
                      Printable(out.path) + " give run " + std::to_string(n + 1) + " the same file '" +
                      Printable(path) + "'");
  if (out.path == "-")
    return UsageError("-o - writes one run to standard output, and the batch has " +
                      std::to_string(run_count) + " runs: name files with {name} or a setting such as " +
                      "{Count} instead");
  if (!IsTemplate(out.path))
    return UsageError("-o " + Printable(out.path) + " names one file for every run: put {name} or a " +
                      "setting such as {Count} in it");
  std::string why = whySame(planned[earlier.run], earlier.run, p, n);
#if defined(_WIN32)
  // Names that differ in case alone are one file to Windows; names
  // that differ by '..' or '.' are one file everywhere.
  if (const std::string& other = planned[earlier.run].outputs[earlier.output]; why.empty() && other != path) {
    why = ": '" + Printable(other) + "' of run " + std::to_string(earlier.run + 1) + " is the same file";
    if (Win32FullPath(PathFromUtf8(other).wstring()) != Win32FullPath(PathFromUtf8(path).wstring()))
      why += ", as Windows takes names without regard to case";
  }
#endif
  return UsageError("-o " + Printable(out.path) + " gives two runs the same file '" + Printable(path) + "'" +
                    why);
}

}  // namespace

std::vector<PlannedRun> Plan(const Options& options, const std::string& base_path, bool batch) {
  // The sets are read, and what they say is said, before the sweeps are.
  const std::vector<ParameterSet> sets = chosenSets(options);
  const std::vector<Run> runs =
      ExpandRuns(sets, chosenVariations(options), options.overrides, options.max_runs);

  // One run reads its settings from the file itself; its values are wanted
  // here only to fill in an output's name.
  const bool values_wanted = batch || std::any_of(options.outputs.begin(), options.outputs.end(),
                                                  [](const Output& out) { return IsTemplate(out.path); });
  SettingTexts base;
  if (values_wanted && !base_path.empty())
    if (const Status status = ReadSettingsFile(base_path, base); !status) throw Error(status);
  std::vector<PlannedRun> planned;
  planned.reserve(runs.size());
  // Each output's file, and the run and output that write it.
  std::map<std::string, Writer> taken;
  for (std::size_t n = 0; n < runs.size(); ++n) {
    PlannedRun p{runs[n].name, base, {}};
    for (const KeyValue& kv : runs[n].overrides)
      if (const SettingInfo* s = FindSetting(kv.key))
        p.texts[static_cast<int>(s->index)] = AsReadFromFile(kv.value);
    const GeneratorSettings used = values_wanted ? p.parsed().settings : GeneratorSettings{};
    for (std::size_t k = 0; k < options.outputs.size(); ++k) {
      std::string path = options.outputs[k].path;
      if (path.find_first_of("{}") != std::string::npos) path = ExpandTemplate(path, p.name, n + 1, used);
      const auto [at, fresh] =
          batch ? taken.emplace(OutputKey(path), Writer{n, k}) : std::pair(taken.end(), true);
      if (!fresh) throw sameFile(options, planned, runs.size(), at->second, p, n, k, path);
      p.outputs.push_back(std::move(path));
    }
    planned.push_back(std::move(p));
  }
  if (batch && options.sheet && taken.count(OutputKey(*options.sheet))) {
    // A run has one standard output, by any of its names.
    if (OutputKey(*options.sheet) == OutputKey("-"))
      throw UsageError("standard output is named twice, by --sheet " + Printable(*options.sheet) +
                       " and by an output of a run: a run has one standard output");
    throw UsageError("--sheet " + Printable(*options.sheet) + " is also an output of a run");
  }
  return planned;
}

void SayIfNotRead(const char* option, const std::string& key, const std::string& value) {
  const SettingInfo* info = FindSetting(key);
  if (info == nullptr) return;
  SettingTexts texts;
  texts[static_cast<int>(info->index)] = AsReadFromFile(value);
  const ParsedSettings parsed = ParseSettings(texts, LocaleDecimalSeparator());
  const ValueReading reading = parsed.readings[static_cast<int>(info->index)];
  if (reading == ValueReading::kNotAnInteger || reading == ValueReading::kNotANumber)
    Warn(std::string(option) + " " + std::string(info->key) + "=" + Printable(value) +
         " is not read: " + DescribeSetting(parsed, texts, info->index));
}

}  // namespace lobra::cli
