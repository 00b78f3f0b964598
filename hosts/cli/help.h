// What lobra says about itself: --help and the manual page lobra(1), both
// made from the option table (options.h) and the library's settings and
// format tables, so they never disagree with each other or with what lobra
// reads.
#pragma once

#include <string>

namespace lobra::cli {

// The text that --help prints.
std::string UsageText();

// The manual page lobra(1), in roff.
std::string ManualPage();

}  // namespace lobra::cli
