// Windows side of the hosts' file questions.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/files.h"
#include "platform/utf.h"

namespace lobra {
namespace {

/* `full` with the prefix that lifts the MAX_PATH limit: \\?\C:\... for a
   drive path, \\?\UNC\server\share\... for a network one. Paths that
   already name the object space (\\?\, \\.\) stay as they are. */
std::wstring withLongPrefix(const std::wstring& full) {
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

std::wstring Win32FullPath(const std::wstring& path) {
  if (path.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // a short buffer: `length` is the size it needs, the NUL included
  }
  return full.size() >= MAX_PATH ? withLongPrefix(full) : full;
}

SettingsPathForModule::SettingsPathForModule(std::string_view path) {
  const std::u16string given = Utf8ToUtf16(path);
  const std::wstring full = Win32FullPath(std::wstring(given.begin(), given.end()));
  path_.assign(full.begin(), full.end());
  if (full.size() < MAX_PATH) return;
  // Too long for the profile functions: a copy with a short name. Without
  // one the module would read no file and make its default shape, which
  // must not pass for the user's.
  auto fail = [&](const std::wstring& folder, DWORD error) {
    const std::u16string wide(folder.begin(), folder.end());
    const std::string where = folder.empty()
                                  ? std::string("there is no temporary folder for a copy with a short name")
                                  : "no copy with a short name can be made in the temporary folder '" +
                                        Utf16ToUtf8(wide).value_or("?") + "'";
    failure_ = "its full path has " + std::to_string(full.size()) + " characters, more than the " +
               std::to_string(MAX_PATH - 1) + " a module's reader takes, and " + where + ": " +
               SystemMessage(error);
  };
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    fail(L"", length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  if (GetTempFileNameW(folder, L"lbr", 0, name) == 0) {
    fail(folder, GetLastError());
    return;
  }
  // The copy's name must itself be short enough for the module's reader.
  if (std::wcslen(name) >= MAX_PATH) {
    DeleteFileW(name);
    fail(folder, ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  if (!CopyFileW(full.c_str(), name, FALSE)) {
    const DWORD error = GetLastError();
    DeleteFileW(name);
    fail(folder, error);
    return;
  }
  const std::wstring copy(name);
  path_.assign(copy.begin(), copy.end());
  copy_ = true;
}

std::wstring Win32PathKey(const std::wstring& path) {
  std::wstring full = Win32FullPath(path);
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0)
    full = L"\\\\" + full.substr(8);
  else if (full.rfind(L"\\\\?\\", 0) == 0 ||
           (full.rfind(L"\\\\.\\", 0) == 0 && full.size() > 6 && full[5] == L':' && full[6] == L'\\'))
    full.erase(0, 4);
  if (full.empty()) return full;
  // Upper case by the system's table, locale-free, as CompareStringOrdinal
  // compares names without regard to case.
  std::wstring key(full.size(), L'\0');
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(), int(full.size()),
                                   key.data(), int(key.size()), nullptr, nullptr, 0);
  if (length <= 0) return full;
  key.resize(std::size_t(length));
  return key;
}

std::wstring Win32DeviceName(const std::wstring& path) {
  const std::wstring full = Win32FullPath(path);
  if (full.rfind(L"\\\\.\\", 0) != 0) return {};
  const bool drive_path = full.size() > 7 && full[5] == L':' && (full[6] == L'\\' || full[6] == L'/');
  return drive_path ? std::wstring() : full.substr(4);
}

SettingsPathForModule::~SettingsPathForModule() {
  if (copy_) DeleteFileW(reinterpret_cast<const wchar_t*>(path_.c_str()));
}

std::string SystemMessage(unsigned long code, std::string_view subject) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string words(reinterpret_cast<const char16_t*>(text != nullptr ? text : L""), length);
  LocalFree(text);
  // The system's texts end in ".\r\n"; lobra's messages end without either.
  while (!words.empty() &&
         (words.back() == u'\r' || words.back() == u'\n' || words.back() == u' ' || words.back() == u'.'))
    words.pop_back();
  for (char16_t& c : words)
    if (c == u'\r' || c == u'\n') c = u' ';
  std::string utf8 = Utf16ToUtf8(words).value_or("");
  if (utf8.empty()) return "system error " + std::to_string(code);
  const std::string named = subject.empty() ? std::string("it") : std::string(subject);
  for (std::size_t at = utf8.find("%1"); at != std::string::npos; at = utf8.find("%1", at + named.size()))
    utf8.replace(at, 2, named);
  return utf8;
}

}  // namespace lobra
