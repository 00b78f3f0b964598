// The settings file that lobra hands to the module: the user's own file as it
// is, or a temporary one, removed again when lobra is done, when the settings
// come from standard input or --set overrides keys (a copy of the "Setup"
// values with the overrides applied). On Linux a temporary settings file has
// no name: the module opens it as /proc/self/fd/N, and it goes with lobra's
// descriptor of it, so that not even SIGKILL leaves it behind. Where that
// cannot be (no /proc, no memfd_create, Windows) it is a file in the
// temporary folder, removed by lobra.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lobra/lobra.h"

namespace lobra::cli {

// Why a folder named as an input file cannot be read, in the system's words.
#if defined(_WIN32)
inline constexpr const char* kAFolder = "it is a folder, not a file";
#else
inline constexpr const char* kAFolder = "it is a folder, not a regular file";
#endif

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
  // With `report`, also notes what the user's settings hold that the module
  // will not use (report()).
  PreparedSettings(const std::optional<std::string>& file, const std::vector<KeyValue>& overrides,
                   bool report = false);
  PreparedSettings(const PreparedSettings&) = delete;
  PreparedSettings& operator=(const PreparedSettings&) = delete;

  // What the module is to read ("" when there is no file at all).
  const std::string& path() const { return path_; }
  // The temporary file's path, or "" when the module reads the user's file.
  const std::string& temporaryPath() const { return temp_.path; }
  // The value texts the module's settings reader finds for its keys ("" for
  // none). Read when first asked for: a quiet run never needs them.
  const SettingTexts& texts() const;
  // What the user's file (or standard input) holds that the module will not
  // use; nothing without a file or when not asked for.
  const std::optional<SettingsFileReport>& report() const { return report_; }

 private:
  // Removed when the settings are, also when the constructor fails.
  struct TempFile {
    std::string path;
    int unnamed = -1;  // the descriptor of a file without a name, or -1
    ~TempFile();
  };
  TempFile temp_;
  std::string path_;
  mutable std::optional<SettingTexts> texts_;
  std::optional<SettingsFileReport> report_;
};

// One temporary settings file for the runs of a batch, rewritten for each run
// with the value texts the module is to read, and removed at the end
// (without a name where a file can have none, as above).
class RunSettingsFile {
 public:
  RunSettingsFile();
  ~RunSettingsFile();
  RunSettingsFile(const RunSettingsFile&) = delete;
  RunSettingsFile& operator=(const RunSettingsFile&) = delete;

  // Writes the texts (each as the module's reader hands it over) as the
  // file's section "Setup"; returns the file's path.
  const std::string& write(const SettingTexts& texts);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int unnamed_ = -1;  // the descriptor of a file without a name, or -1
};

// Splits "KEY=VALUE" of a --set option; throws std::invalid_argument with a
// message for a person when it cannot be written into a settings file.
KeyValue ParseOverride(const std::string& text);

}  // namespace lobra::cli
