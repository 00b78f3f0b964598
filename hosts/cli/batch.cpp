#include "cli/batch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "cli/decimal_text.h"
#include "cli/options.h"
#include "lobra/lobra.h"
#include "platform/text.h"

namespace lobra::cli {

namespace {

/* The values of a range "A..B:STEP" (`dots`: where its ".." stands), as the
   module is to read them. Throws UsageError for a range that is none, or
   has a zero or backward step or more than a million values. */
std::vector<std::string> rangeValues(const std::string& list, std::size_t dots) {
  std::vector<std::string> values;
  const std::string shown = "--vary range '" + Printable(list) + "'";
  const auto colon = list.find(':', dots);
  const std::string to_text = list.substr(dots + 2, colon == std::string::npos ? colon : colon - dots - 2);
  const std::optional<double> from = DecimalNumber(list.substr(0, dots));
  const std::optional<double> to = DecimalNumber(to_text);
  const std::optional<double> step =
      colon == std::string::npos ? std::optional<double>(1.0) : DecimalNumber(list.substr(colon + 1));
  // "1...3" is none (not 1 to .3).
  const bool more_dots =
      TrimBlanks(to_text).starts_with('.') || TrimBlanks(list.substr(0, dots)).ends_with('.');
  if (!from || !to || !step || more_dots) throw UsageError(shown + " is not A..B:STEP");
  if (*step == 0 || (*to - *from) / *step < 0)
    throw UsageError(shown + " has a " + (*step == 0 ? std::string("zero") : std::string("backward")) +
                     " step");
  const double count = std::floor((*to - *from) / *step + 1e-9) + 1;
  if (count > 1e6) throw UsageError(shown + " has more than a million values");
  const int decimals = std::max(DecimalsOf(list.substr(0, dots)),
                                colon == std::string::npos ? 0 : DecimalsOf(list.substr(colon + 1)));
  for (long n = 0; n < long(count); ++n) values.push_back(RangeValue(*from + double(n) * *step, decimals));
  return values;
}

/* The decimal digits of `number` times `factor`. */
std::string decimalTimes(const std::string& number, std::size_t factor) {
  std::string product;
  unsigned long long carry = 0;
  for (auto digit = number.rbegin(); digit != number.rend(); ++digit) {
    carry += static_cast<unsigned long long>(*digit - '0') * factor;
    product.insert(product.begin(), char('0' + carry % 10));
    carry /= 10;
  }
  for (; carry > 0; carry /= 10) product.insert(product.begin(), char('0' + carry % 10));
  const std::size_t first = product.find_first_not_of('0');
  return first == std::string::npos ? "0" : product.substr(first);
}

}  // namespace

Variation ParseVariation(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) throw UsageError("--vary takes KEY=LIST, got '" + Printable(text) + "'");
  const std::string key = std::string(TrimBlanks(text.substr(0, eq))), list = text.substr(eq + 1);
  const SettingInfo* setting = FindSetting(key);
  if (setting == nullptr) {
    std::string keys;
    for (const SettingInfo& s : SettingsTable()) keys += (keys.empty() ? "" : ", ") + std::string(s.key);
    throw UsageError("--vary names '" + Printable(key) + "', which is not a setting (the settings: " + keys +
                     ")");
  }
  // Each value becomes a line of a settings file.
  if (list.find_first_of("\r\n") != std::string::npos)
    throw UsageError("--vary " + std::string(setting->key) + " cannot contain a line break");
  Variation v{std::string(setting->key), {}};
  // A range starts with a number before its '..' (its step may hold a
  // decimal comma); with a comma and anything else there, commas part a
  // list, whatever its values hold ("a/b,../c").
  auto dots = list.find("..");
  if (dots != std::string::npos && list.find(',') != std::string::npos &&
      !DecimalNumber(list.substr(0, dots)))
    dots = std::string::npos;
  if (dots != std::string::npos) {
    v.values = rangeValues(list, dots);
  } else {
    std::size_t at = 0;
    while (at <= list.size()) {
      const auto comma = list.find(',', at);
      const std::string value = std::string(
          TrimBlanks(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
      v.values.push_back(InLocaleIfNumber(setting, value));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  if (v.values.empty() || (v.values.size() == 1 && v.values[0].empty()))
    throw UsageError("--vary " + v.key + " has no value");
  if (std::find(v.values.begin(), v.values.end(), std::string()) != v.values.end())
    throw UsageError("--vary " + v.key + " has an empty value in '" + Printable(list) +
                     "'; the module would use its default there");
  return v;
}

std::vector<Run> ExpandRuns(const std::vector<ParameterSet>& sets, const std::vector<Variation>& variations,
                            const std::vector<KeyValue>& overrides, std::size_t max_runs) {
  // The number of runs, checked before any is made: in decimal digits, as
  // it may pass any integer type (four ranges of a million values).
  std::string total = std::to_string(sets.empty() ? 1 : sets.size());
  for (const Variation& v : variations) total = decimalTimes(total, v.values.size());
  const std::string most = std::to_string(max_runs);
  if (total.size() > most.size() || (total.size() == most.size() && total > most))
    throw UsageError("the batch has " + total + " runs, more than " + most +
                     " (--max-runs says how many may run)");
  std::vector<Run> runs;
  try {
    runs.reserve(std::stoull(total));
  } catch (const std::exception&) {  // beyond what memory holds
    throw std::runtime_error("the batch of " + total + " runs does not fit in memory");
  }
  const std::vector<ParameterSet> bases = sets.empty() ? std::vector<ParameterSet>{ParameterSet{}} : sets;
  for (const ParameterSet& base : bases) {
    std::vector<std::size_t> choice(variations.size(), 0);
    for (;;) {
      Run run{base.name, base.values};
      for (std::size_t k = 0; k < variations.size(); ++k)
        run.overrides.push_back({variations[k].key, variations[k].values[choice[k]]});
      run.overrides.insert(run.overrides.end(), overrides.begin(), overrides.end());
      runs.push_back(std::move(run));
      // The next combination, the last variation turning fastest.
      std::size_t k = variations.size();
      while (k > 0 && ++choice[k - 1] == variations[k - 1].values.size()) choice[--k] = 0;
      if (k == 0) break;
    }
  }
  return runs;
}

}  // namespace lobra::cli
