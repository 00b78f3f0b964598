// The settings file that lobra hands to the module: the user's own file as it
// is, or, when --set overrides keys, a temporary copy of its "Setup" values
// with the overrides applied, removed again when lobra is done.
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
  // Throws std::runtime_error when `file` is given but is not a readable
  // regular file, or when a temporary file cannot be written.
  PreparedSettings(const std::optional<std::string>& file, const std::vector<KeyValue>& overrides);
  ~PreparedSettings();
  PreparedSettings(const PreparedSettings&) = delete;
  PreparedSettings& operator=(const PreparedSettings&) = delete;

  // What the module is to read ("" when there is no file at all).
  const std::string& path() const { return path_; }
  // The module's keys with the text it will find for each ("" for none).
  const std::vector<KeyValue>& values() const { return values_; }

 private:
  std::string path_;
  std::string temp_path_;
  std::vector<KeyValue> values_;
};

// Splits "KEY=VALUE" of a --set option; throws std::invalid_argument with a
// message for a person when it cannot be written into a settings file.
KeyValue ParseOverride(const std::string& text);

// True when `key` names one of the module's keys (case does not matter).
bool IsSettingKey(const std::string& key);

}  // namespace lobra::cli
