// Batches: parameter sets (-p FILE.json, -P NAME), sweeps (--vary KEY=LIST)
// and output names made from templates ({name}, {Count}, ...). A command line
// is expanded into its runs, and every output's name is known, before
// anything runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/settings_input.h"

namespace lobra::cli {

// One named set of values, as OpenSCAD's customizer saves them:
//   {"parameterSets": {"NAME": {"Type": "1", "Count": "3"}}, "fileFormatVersion": "1"}
// Values are texts, read by the module's rules (numbers are taken as the
// text they are written as).
struct ParameterSet {
  std::string name;
  std::vector<KeyValue> values;       // the first of a setting's keys only, as the module reads
  std::vector<std::string> warnings;  // what the module will not read, and names or keys given twice
};

// The sets of the file at `path`, in the file's order. Throws UsageError
// with one line when the file is not a regular file or a pipe, cannot be
// read, exceeds 16 MiB, is not JSON, holds a number beyond the doubles, or
// lacks the layout. A set named twice, or a key given twice, counts the
// first time.
std::vector<ParameterSet> ReadParameterSets(const std::string& path);

// "KEY=LIST": LIST is texts separated by commas ("1,3,5"), or a range
// "A..B:STEP" of decimal numbers, B included when a step lands on it.
struct Variation {
  std::string key;  // as the settings table spells it
  std::vector<std::string> values;
};
Variation ParseVariation(const std::string& text);

struct Run {
  std::string name;                 // the set's name; "" without -p
  std::vector<KeyValue> overrides;  // the set's values, then the varied ones, then --set
};

// Every run of a batch: each set (or one run without sets), times every
// combination of the variations. Throws UsageError for more than `max_runs`.
std::vector<Run> ExpandRuns(const std::vector<ParameterSet>& sets, const std::vector<Variation>& variations,
                            const std::vector<KeyValue>& overrides, std::size_t max_runs);

// Whether an output name is a template: it holds "{".
bool IsTemplate(const std::string& path);

// The output name for a run: "{name}" becomes the set's name (or "run" and
// the run's number), "{Key}" (a setting's key, in any case) the value used.
// Throws UsageError for a field that names nothing.
std::string ExpandTemplate(const std::string& pattern, const std::string& run_name, std::size_t run_number,
                           const GeneratorSettings& used);

}  // namespace lobra::cli
