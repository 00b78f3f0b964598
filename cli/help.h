// What lobra says about itself: the one source of --help and of the manual
// page lobra(1), made from the options below and the library's settings and
// format tables, so the two never disagree.
#pragma once

#include <span>
#include <string>

namespace lobra::cli {

struct OptionHelp {
  const char* names;     // "-o, --output"
  const char* argument;  // "FILE", or "" for a flag
  const char* text;      // what it does, one paragraph
};

// Every option, in the order --help lists them.
std::span<const OptionHelp> OptionsHelp();

// The text that --help prints.
std::string UsageText();

// The manual page lobra(1), in roff.
std::string ManualPage();

}  // namespace lobra::cli
