#include "cli/settings_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "cli/output.h"
#include "platform/platform.h"
#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace lobra::cli {
namespace fs = std::filesystem;
namespace {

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

/* Write a value so that the settings reader hands it back unchanged: quotes
   protect surrounding blanks and a pair of quotes that belongs to the value. */
std::string quoteValue(const std::string& v) {
  if (v.empty()) return v;
  const bool blank_edge = v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t';
  const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
  return blank_edge || quoted ? "\"" + v + "\"" : v;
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

}  // namespace

bool IsSettingKey(const std::string& key) {
  return std::any_of(std::begin(kSettingKeys), std::end(kSettingKeys),
                     [&](const char* k) { return sameKey(key, k); });
}

KeyValue ParseOverride(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) throw std::invalid_argument("--set takes KEY=VALUE, got '" + text + "'");
  KeyValue kv{trim(text.substr(0, eq)), text.substr(eq + 1)};
  if (kv.key.empty()) throw std::invalid_argument("--set needs a key before '=' in '" + text + "'");
  if (kv.key.front() == '[' || kv.key.front() == ';')
    throw std::invalid_argument("--set key cannot start with '" + kv.key.substr(0, 1) + "'");
  if (text.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("--set cannot contain a line break");
  return kv;
}

PreparedSettings::PreparedSettings(const std::optional<std::string>& file,
                                   const std::vector<KeyValue>& overrides) {
  for (const char* key : kSettingKeys) values_.push_back({key, ""});

  if (file) {
    const fs::path where = PathFromUtf8(*file);
    std::error_code ec;
    const auto status = fs::status(where, ec);
    if (ec || !fs::exists(status))
      throw std::runtime_error("cannot read settings file '" + *file + "': no such file");
    if (!fs::is_regular_file(status))
      throw std::runtime_error("cannot read settings file '" + *file + "': not a regular file");
    if (!std::ifstream(where, std::ios::binary).is_open())
      throw std::runtime_error("cannot read settings file '" + *file + "': " + std::strerror(errno));

    const std::u16string wide = Utf8ToUtf16(*file);
    std::vector<const char16_t*> keys;
    std::vector<std::u16string> key_texts;
    for (const char* key : kSettingKeys) key_texts.push_back(Utf8ToUtf16(key));
    for (const auto& k : key_texts) keys.push_back(k.c_str());
    auto texts = std::make_unique<ProfileText[]>(keys.size());
    ReadProfileStrings(wide.c_str(), u"Setup", keys, std::span(texts.get(), keys.size()));
    for (std::size_t k = 0; k < keys.size(); ++k)
      values_[k].value = Utf16ToUtf8(texts[k].view()).value_or("\xEF\xBF\xBD");
    path_ = *file;
  }
  if (overrides.empty()) return;

  std::vector<KeyValue> extra;
  for (const KeyValue& o : overrides) {
    auto known = std::find_if(values_.begin(), values_.end(), [&](const KeyValue& v) { return sameKey(v.key, o.key); });
    if (known != values_.end()) {
      known->value = o.value;
      continue;
    }
    auto seen = std::find_if(extra.begin(), extra.end(), [&](const KeyValue& v) { return sameKey(v.key, o.key); });
    if (seen != extra.end()) seen->value = o.value;
    else extra.push_back(o);
  }

  temp_path_ = makeTempFile();
  std::ofstream out(PathFromUtf8(temp_path_), std::ios::binary | std::ios::trunc);
  out << "[Setup]\r\n";
  for (const auto* list : {&values_, &extra})
    for (const KeyValue& kv : *list)
      if (!kv.value.empty()) out << kv.key << '=' << quoteValue(kv.value) << "\r\n";
  out.close();
  if (!out) {
    std::error_code ignored;
    fs::remove(PathFromUtf8(temp_path_), ignored);
    throw std::runtime_error("cannot write temporary settings file '" + temp_path_ + "'");
  }
  path_ = temp_path_;
}

PreparedSettings::~PreparedSettings() {
  if (temp_path_.empty()) return;
  std::error_code ignored;
  fs::remove(PathFromUtf8(temp_path_), ignored);
}

}  // namespace lobra::cli
