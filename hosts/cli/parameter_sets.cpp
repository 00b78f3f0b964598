#include "cli/parameter_sets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/files.h"
#endif

#include "cli/decimal_text.h"
#include "cli/options.h"
#include "lobra/lobra.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "sets/parameter_sets.h"

namespace lobra::cli {

namespace {

/* The bytes of the parameter-set file at `path`: a regular file or a pipe
   (lobra -p <(command)), or standard input for "-", at most
   sets::kMaxFileBytes of them. */
std::string readParameterFile(const std::string& path, const std::string& shown) {
  namespace fs = std::filesystem;
  std::string bytes;
  char buffer[65536];
  auto take = [&](std::size_t got) {
    bytes.append(buffer, got);
    if (bytes.size() > sets::kMaxFileBytes)
      throw UsageError("parameter sets " + shown +
                       " exceed 16 MiB; a file of parameter sets is a few kilobytes");
  };
  if (path == "-") {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) take(got);
    if (std::ferror(stdin))
      throw std::runtime_error("cannot read the parameter-set file from standard input: " +
                               std::string(std::strerror(errno)));
    return bytes;
  }
  // A file that cannot be read is a fault of the run, said as for the
  // settings file: "cannot read parameter-set file 'X': why".
  auto cannotRead = [&](const std::string& why) {
    return std::runtime_error("cannot read parameter-set file " + shown + ": " + why);
  };
#if defined(_WIN32)
  // A device's name (NUL, CON) is no file, and a file that is not there is
  // said in the system's words.
  const std::wstring wide = PathFromUtf8(path).wstring();
  if (const std::wstring device = Win32DeviceName(wide); !device.empty())
    throw cannotRead(Utf16ToUtf8(std::u16string(device.begin(), device.end())).value_or("?") +
                     " is a name Windows keeps for a device, not a file");
  if (GetFileAttributesW(Win32FullPath(wide).c_str()) == INVALID_FILE_ATTRIBUTES)
    throw cannotRead(SystemMessage(GetLastError()));
#endif
  std::error_code ec;
  const fs::file_status status = fs::status(PathFromUtf8(path), ec);
  // A file that is not there is said as for the settings file.
  if (ec) throw cannotRead(ec == std::errc::no_such_file_or_directory ? "no such file" : ec.message());
  if (fs::is_directory(status)) throw cannotRead(kAFolder);
  if (!fs::is_regular_file(status) && !fs::is_fifo(status)) throw cannotRead("it is not a regular file");
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw cannotRead(std::strerror(errno));
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) take(std::size_t(in.gcount()));
  if (in.bad()) throw cannotRead(std::strerror(errno));
  return bytes;
}

/* Throws UsageError for the first set, in the file's order, that a
   settings file cannot hold: one that is no object of values, a value that
   is no text or number, a text with a line break. */
void refuseUnreadableValues(const sets::SetsFile& file, const std::string& shown) {
  for (const sets::Set& set : file.sets) {
    const std::string of = "parameter set '" + Printable(set.name) + "' in " + shown;
    if (!set.object) throw UsageError(of + " is not an object of values");
    for (const sets::Value& value : set.values) {
      const std::string where = "value '" + Printable(value.key) + "' of " + of;
      if (value.kind == sets::Kind::kOther) throw UsageError(where + " is not a text or a number");
      if (value.text.find_first_of("\r\n") != std::string::npos)
        throw UsageError(where + " holds a line break, which a settings file cannot");
    }
  }
}

/* What the module would not read of a set's values, and which repeated
   setting it reads first: the values kept are the ones it reads, numbers in
   the locale's separator. */
void checkValues(ParameterSet& set, const std::string& shown, const std::string& keys) {
  const std::string of = "parameter set '" + Printable(set.name) + "' in " + shown;
  std::vector<KeyValue> kept;
  for (const KeyValue& kv : set.values) {
    const SettingInfo* setting = FindSetting(kv.key);
    if (setting == nullptr && AsciiLowered(kv.key) == "height") {
      // The customizer page keeps a preset's print height beside its
      // settings, or its "1:1", the module's own size, which is no height.
      if (kv.value == "1:1")
        set.warnings.push_back(of +
                               " holds the page's Height '1:1', the module's own size, which lobra makes " +
                               "without --height");
      else
        set.warnings.push_back(of + " holds the page's print height ('" + Printable(kv.value) +
                               "' mm), which lobra takes only from --height");
      continue;
    }
    if (setting == nullptr) {
      set.warnings.push_back(of + " sets '" + Printable(kv.key) +
                             "', which the module does not read (its keys: " + keys + ")");
      continue;
    }
    const auto first = std::find_if(kept.begin(), kept.end(),
                                    [&](const KeyValue& k) { return FindSetting(k.key) == setting; });
    if (first != kept.end()) {
      set.warnings.push_back(of + " gives " + std::string(setting->key) + " twice ('" +
                             Printable(first->key) + "' and '" + Printable(kv.key) +
                             "'); the module reads the first");
      continue;
    }
    kept.push_back({kv.key, InLocaleIfNumber(setting, kv.value)});
  }
  set.values = std::move(kept);
}

}  // namespace

std::vector<ParameterSet> ReadParameterSets(const std::string& path, std::vector<std::string>* warnings) {
  const std::string shown = path == "-" ? std::string("'-' (standard input)") : "'" + Printable(path) + "'";
  sets::SetsFile file = sets::ReadSets(readParameterFile(path, shown), shown);
  if (file.fault != sets::Fault::kNone) throw UsageError(file.fault_line);
  refuseUnreadableValues(file, shown);
  if (warnings != nullptr) *warnings = std::move(file.warnings);
  std::vector<ParameterSet> sets;
  for (sets::Set& read : file.sets) {
    ParameterSet set{std::move(read.name), {}, std::move(read.warnings)};
    // A number of JSON's reaches the module with the locale's separator.
    for (const sets::Value& value : read.values)
      set.values.push_back({value.key, value.kind == sets::Kind::kNumber
                                           ? InLocale(value.text)
                                           : std::string(TrimBlanks(value.text))});
    sets.push_back(std::move(set));
  }
  std::string keys;
  for (const SettingInfo& s : SettingsTable()) keys += (keys.empty() ? "" : ", ") + std::string(s.key);
  for (ParameterSet& set : sets) checkValues(set, shown, keys);
  return sets;
}

}  // namespace lobra::cli
