// Batches: parameter sets (-p FILE.json, -P NAME) times sweeps (--vary
// KEY=LIST). A command line is expanded into its runs, and every output's
// name is known (cli/name_template.h), before anything runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/name_template.h"
#include "cli/parameter_sets.h"
#include "cli/settings_input.h"

namespace lobra::cli {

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

}  // namespace lobra::cli
