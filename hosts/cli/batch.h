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

// The sets of the file at `path` ("-": standard input), in the file's order.
// Throws UsageError with one line when the file is not a regular file or a
// pipe, cannot be read, exceeds 16 MiB, is not JSON (UTF-8, or UTF-16 with
// its byte-order mark), nests deeper than a file of sets does, holds a
// number beyond the doubles, or lacks the layout. A set named twice, a key
// given twice, and "parameterSets" given twice count the first time; the
// set's warnings say so, and `warnings` (when given) gets what is said of
// the file as a whole. A number of a "number" key, written with a point or
// the locale's separator, reaches the module with the locale's separator.
std::vector<ParameterSet> ReadParameterSets(const std::string& path,
                                            std::vector<std::string>* warnings = nullptr);

// "KEY=LIST": LIST is texts separated by commas ("1,3,5"), or a range
// "A..B:STEP" of decimal numbers, B included when a step lands on it. The
// numbers of a "number" key are read with a point or the locale's separator
// and handed on with the locale's, as the module reads them. An empty value
// is refused.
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

// A --set, -p or --vary value as the module is to read it: a decimal number
// for a number key (Depth), written with a point or the locale's separator,
// in the locale's separator, which the module reads; any other text as it
// is.
std::string ValueForModule(const std::string& key, const std::string& text);

// Whether an output name is a template: it holds a field ("{name}",
// "{Count}"), not only "{{" or "}}".
bool IsTemplate(const std::string& path);

// The output name for a run: "{name}" becomes the set's name (or "run" and
// the run's number), "{Key}" (a setting's key, in any case, blanks around it
// allowed) the value used; "{{" and "}}" are "{" and "}". Throws UsageError
// for a field that names nothing.
std::string ExpandTemplate(const std::string& pattern, const std::string& run_name, std::size_t run_number,
                           const GeneratorSettings& used);

}  // namespace lobra::cli
