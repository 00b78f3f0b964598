// lobra's outputs: the library's output set (files/output_set.h), whose
// temporary files the signal handlers of cli/cleanup.h remove should a
// signal end lobra part way, and where "-" is standard output.
#pragma once

#include <optional>
#include <string>

#include "files/output_set.h"

namespace lobra::cli {

class OutputSet : public files::OutputSet {
 public:
  // An output that turns out to be the file at `settings_path` (the same
  // file, whatever the name) is refused.
  explicit OutputSet(const std::optional<std::string>& settings_path);
};

}  // namespace lobra::cli
