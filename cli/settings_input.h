// The settings file that lobra hands to the module: the user's own file as it
// is, or a temporary one, removed again when lobra is done, when the settings
// come from standard input or --set overrides keys (a copy of the "Setup"
// values with the overrides applied).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lobra::cli {

// The keys the module reads, in its order.
inline constexpr const char* kSettingKeys[] = {"Type", "Aspect rate", "Count", "Depth", "Crystallized"};

struct KeyValue {
  std::string key;
  std::string value;
};

class PreparedSettings {
 public:
  // `file` is a path, "-" for standard input, or nothing. Throws
  // std::runtime_error with a one-line message when the file is not a
  // readable regular file, when its name cannot be given to the module
  // (which takes UTF-16 names), or when a temporary file cannot be written.
  PreparedSettings(const std::optional<std::string>& file, const std::vector<KeyValue>& overrides);
  PreparedSettings(const PreparedSettings&) = delete;
  PreparedSettings& operator=(const PreparedSettings&) = delete;

  // What the module is to read ("" when there is no file at all).
  const std::string& path() const { return path_; }
  // The module's keys with the text its settings reader finds for each ("" for
  // none). Read when first asked for: a quiet run never needs them.
  const std::vector<KeyValue>& values() const;

 private:
  // Removed when the settings are, also when the constructor fails.
  struct TempFile {
    std::string path;
    ~TempFile();
  };
  TempFile temp_;
  std::string path_;
  mutable std::vector<KeyValue> values_;
};

// Splits "KEY=VALUE" of a --set option; throws std::invalid_argument with a
// message for a person when it cannot be written into a settings file.
KeyValue ParseOverride(const std::string& text);

// True when `key` names one of the module's keys (case does not matter).
bool IsSettingKey(const std::string& key);

// "Key=value" as the module's rules read the text of that key: the value
// used, and why a default replaced text that did not parse, e.g.
// "Depth=20 (default: '2,5' is not a number here)".
std::string DescribeSetting(const KeyValue& setting);

// `text` with bytes that are not printable UTF-8 shown as \xHH.
std::string Printable(const std::string& text);

}  // namespace lobra::cli
