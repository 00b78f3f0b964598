#include "cli/settings_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "cli/output.h"
#include "mesh/grid_io.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "settings/settings.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace lobra::cli {
namespace fs = std::filesystem;
namespace {

// Settings read from standard input are kept whole in memory; a settings
// file is a few lines, and an endless stream must not fill the disk.
constexpr std::size_t kMaxStdinSettings = std::size_t(16) << 20;

bool sameKey(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool validUtf8(const std::string& text) {
  const std::optional<std::string> back = Utf16ToUtf8(Utf8ToUtf16(text));
  return back && *back == text;
}

/* Create an empty temporary file only this process can have opened. */
std::string makeTempFile() {
#if defined(_WIN32)
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"lbr", 0, name) == 0)
    throw std::runtime_error("cannot create a temporary settings file");
  const std::u16string wide(reinterpret_cast<const char16_t*>(name));
  return Utf16ToUtf8(wide).value_or("");
#else
  std::string pattern = (fs::temp_directory_path() / "lobra-XXXXXX.ini").string();
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0)
    throw std::runtime_error(std::string("cannot create a temporary settings file: ") + std::strerror(errno));
  ::close(fd);
  return pattern;
#endif
}

void writeTempFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write temporary settings file '" + path + "'");
}

std::string readStandardInput() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::string bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    bytes.append(buffer, got);
    if (bytes.size() > kMaxStdinSettings)
      throw std::runtime_error("settings on standard input exceed 16 MiB; a settings file is a few lines");
  }
  if (std::ferror(stdin)) throw std::runtime_error("cannot read settings from standard input");
  return bytes;
}

/* What the module's settings reader finds for each key in the file at `path`. */
std::vector<KeyValue> readValues(const std::string& path) {
  std::vector<KeyValue> values;
  const std::u16string wide = Utf8ToUtf16(path);
  std::vector<std::u16string> key_texts;
  std::vector<const char16_t*> keys;
  for (const char* key : kSettingKeys) key_texts.push_back(Utf8ToUtf16(key));
  for (const auto& k : key_texts) keys.push_back(k.c_str());
  auto texts = std::make_unique<IniValue[]>(keys.size());
  ReadProfileStrings(wide.c_str(), u"Setup", keys, std::span(texts.get(), keys.size()));
  for (std::size_t k = 0; k < keys.size(); ++k)
    values.push_back({kSettingKeys[k], Utf16ToUtf8(texts[k].view()).value_or("\xEF\xBF\xBD")});
  return values;
}

}  // namespace

std::string Printable(const std::string& text) {
  // Valid UTF-8 keeps its non-ASCII characters; otherwise every byte outside
  // printable ASCII is shown as \xHH.
  const bool utf8 = validUtf8(text);
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (byte > 0x7F && !utf8)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsSettingKey(const std::string& key) {
  return std::any_of(std::begin(kSettingKeys), std::end(kSettingKeys),
                     [&](const char* k) { return sameKey(key, k); });
}

KeyValue ParseOverride(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) throw std::invalid_argument("--set takes KEY=VALUE, got '" + text + "'");
  // The value is trimmed as the settings reader trims a line of the file.
  KeyValue kv{trim(text.substr(0, eq)), trim(text.substr(eq + 1))};
  if (kv.key.empty()) throw std::invalid_argument("--set needs a key before '=' in '" + text + "'");
  if (kv.key.front() == '[' || kv.key.front() == ';')
    throw std::invalid_argument("--set key cannot start with '" + kv.key.substr(0, 1) + "'");
  if (text.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("--set cannot contain a line break");
  return kv;
}

std::string DescribeSetting(const KeyValue& setting) {
  const std::u16string text = Utf8ToUtf16(setting.value);
  const std::string shown = setting.value.size() > 40 ? setting.value.substr(0, 37) + "..." : setting.value;
  std::string value, why;
  if (setting.key == "Depth") {
    const std::optional<double> depth = TryParseFloat(text, UserDecimalSeparator());
    value = mesh::FormatDouble(depth.value_or(20.0));
    if (!depth) why = "is not a number here";
  } else {
    const std::optional<std::int32_t> parsed = TryParseInteger(text);
    if (!parsed) why = "is not an integer";
    if (setting.key == "Crystallized")
      value = parsed.value_or(1) != 0 ? "1" : "0";
    else
      value = std::to_string(parsed.value_or(setting.key == "Count" ? 1 : 0));
  }
  if (setting.value.empty()) return setting.key + "=" + value + " (default)";
  if (!why.empty()) return setting.key + "=" + value + " (default: '" + Printable(shown) + "' " + why + ")";
  return setting.key + "=" + value;
}

PreparedSettings::PreparedSettings(const std::optional<std::string>& file,
                                   const std::vector<KeyValue>& overrides) {
  std::string source;  // the file whose values are the starting point
  if (file && *file == "-") {
    temp_.path = makeTempFile();
    path_ = temp_.path;
    writeTempFile(temp_.path, readStandardInput());
    source = temp_.path;
  } else if (file) {
    const std::string shown = Printable(*file);
    if (!validUtf8(*file))
      throw std::runtime_error(
          "cannot pass settings file '" + shown +
          "' to the module: its name is not valid UTF-8, and the module takes names in UTF-16");
    const fs::path where = PathFromUtf8(*file);
    std::error_code ec;
    const auto status = fs::status(where, ec);
    if (ec || !fs::exists(status))
      throw std::runtime_error("cannot read settings file '" + shown + "': no such file");
    if (!fs::is_regular_file(status))
      throw std::runtime_error("cannot read settings file '" + shown + "': not a regular file");
    if (!std::ifstream(where, std::ios::binary).is_open())
      throw std::runtime_error("cannot read settings file '" + shown + "': " + std::strerror(errno));
    path_ = *file;
    source = *file;
  }
  if (overrides.empty()) return;
  if (!source.empty()) {
    values_ = readValues(source);
  } else {
    for (const char* key : kSettingKeys) values_.push_back({key, ""});
  }

  std::vector<KeyValue> extra;
  for (const KeyValue& o : overrides) {
    auto known = std::find_if(values_.begin(), values_.end(),
                              [&](const KeyValue& v) { return sameKey(v.key, o.key); });
    if (known != values_.end()) {
      known->value = o.value;
      continue;
    }
    auto seen =
        std::find_if(extra.begin(), extra.end(), [&](const KeyValue& v) { return sameKey(v.key, o.key); });
    if (seen != extra.end())
      seen->value = o.value;
    else
      extra.push_back(o);
  }

  std::string text = "[Setup]\r\n";
  for (const auto* list : {&values_, &extra})
    for (const KeyValue& kv : *list)
      if (!kv.value.empty()) text += kv.key + "=" + kv.value + "\r\n";
  if (temp_.path.empty()) temp_.path = makeTempFile();
  writeTempFile(temp_.path, text);
  path_ = temp_.path;
  values_.clear();
}

const std::vector<KeyValue>& PreparedSettings::values() const {
  // What the module finds, read the way it reads it.
  if (values_.empty()) {
    if (path_.empty())
      for (const char* key : kSettingKeys) values_.push_back({key, ""});
    else
      values_ = readValues(path_);
  }
  return values_;
}

PreparedSettings::TempFile::~TempFile() {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove(PathFromUtf8(path), ignored);
}

}  // namespace lobra::cli
