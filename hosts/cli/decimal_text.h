// Decimal numbers as the command takes them from its user (with a point or
// the locale's separator) and as it hands them to the module (with the
// locale's separator, which the module reads). Used by parameter sets and
// sweeps alike, so a value reads the same whichever way it was given.
#pragma once

#include <optional>
#include <string>

#include "lobra/lobra.h"

namespace lobra::cli {

// A decimal number of a range (with a point or the locale's separator), or
// nothing.
std::optional<double> DecimalNumber(const std::string& text);

// The decimals a number's text is written with: "0.25" 2, "1e-3" 3, "20" 0.
int DecimalsOf(const std::string& text);

// A number's text with a point, with the locale's separator instead, since
// the module reads numbers with it.
std::string InLocale(std::string text);

// A value of a range as the module is to read it: rounded to `decimals`, as
// seq rounds, without trailing zeros, with the locale's separator.
std::string RangeValue(double value, int decimals);

// A value for a key of the module's as the module is to read it: a decimal
// number of a "number" key, written with a point or the locale's separator,
// with the locale's separator (a preset the page exported with a point keeps
// its value in every locale). Any other text as it is.
std::string InLocaleIfNumber(const SettingInfo* setting, const std::string& text);

// A --set, -p or --vary value as the module is to read it: a decimal number
// for a number key (Depth), written with a point or the locale's separator,
// in the locale's separator, which the module reads; any other text as it
// is.
std::string ValueForModule(const std::string& key, const std::string& text);

}  // namespace lobra::cli
