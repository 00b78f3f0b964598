// Parameter sets (-p FILE.json, -P NAME): the file of named sets of values
// that OpenSCAD's customizer and the page save, read by the library's rules
// (sets/parameter_sets.h), and what the module makes of their values.
#pragma once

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

}  // namespace lobra::cli
