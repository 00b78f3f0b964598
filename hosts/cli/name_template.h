// Output names made from templates ({name}, {Count}, ...): each run of a
// batch gets its own file names, known before anything runs.
#pragma once

#include <cstddef>
#include <string>

#include "lobra/lobra.h"

namespace lobra::cli {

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
