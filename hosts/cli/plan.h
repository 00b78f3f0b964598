// Planning a command line: every run it asks for, each with its values and
// its outputs' names, known and checked before anything runs.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/settings_input.h"
#include "lobra/lobra.h"

namespace lobra::cli {

// One run as planned: its values and where its outputs go.
struct PlannedRun {
  std::string name;                  // the parameter set's, or ""
  SettingTexts texts;                // the value texts the module will read
  std::vector<std::string> outputs;  // per -o, in order

  ParsedSettings parsed() const { return ParseSettings(texts, LocaleDecimalSeparator()); }
};

// Every run of the command line, with its outputs' names, checked before
// anything runs: no two outputs may name one file. `base_path` is the
// settings file under each run's values ("" for none); `batch` says the
// command is a batch (-p, --vary or --sheet). Throws UsageError.
std::vector<PlannedRun> Plan(const Options& options, const std::string& base_path, bool batch);

// Without -q the summary says why a default replaced a value given on the
// command line; with it, a --set or --vary value that silently made another
// shape than asked is still said (`option`: "--set" or "--vary").
void SayIfNotRead(const char* option, const std::string& key, const std::string& value);

}  // namespace lobra::cli
