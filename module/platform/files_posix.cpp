// POSIX side of the hosts' file questions.
#include <cstring>

#include "platform/files.h"
#include "platform/utf.h"

namespace lobra {

SettingsPathForModule::SettingsPathForModule(std::string_view path) : path_(Utf8ToUtf16(path)) {}

SettingsPathForModule::~SettingsPathForModule() = default;

std::string SystemMessage(unsigned long code, std::string_view) {
  return std::strerror(static_cast<int>(code));
}

}  // namespace lobra
