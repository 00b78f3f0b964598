// Windows side of OutputSet: files are written beside their targets and put
// in place with ReplaceFileW, keeping what the old file had; device names
// are written where they stand (NUL) or refused with the reason.
#include <windows.h>
// sddl.h needs windows.h before it.
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>

#include "files/pending.h"
#include "lobra/lobra.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace lobra::files {
namespace fs = std::filesystem;

namespace {

// The attributes a replaced file keeps; the others (read-only, which refuses
// the output, and those of the file system's own) are not the set's to copy.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

/* A drive path written in the device namespace, \\.\C:\folder\file, names
   the same file as \\?\C:\folder\file: it is given that form, so that it
   is checked and replaced as a file, not written in place as a device. */
std::wstring asFilePath(const std::wstring& full) {
  const bool drive_path = full.size() > 7 && full.rfind(L"\\\\.\\", 0) == 0 && iswalpha(full[4]) &&
                          full[5] == L':' && (full[6] == L'\\' || full[6] == L'/');
  return drive_path ? L"\\\\?\\" + full.substr(4) : full;
}

/* The device a full path names (NUL, CON, COM1, ...), or "". */
std::wstring deviceOf(const std::wstring& full) {
  return full.rfind(L"\\\\.\\", 0) == 0 ? full.substr(4) : std::wstring();
}

std::string utf8(const std::wstring& text) {
  return Utf16ToUtf8(std::u16string(text.begin(), text.end())).value_or("?");
}

/* The full path that is written for `path` (UTF-8): drive-relative and
   relative names resolved as the system resolves them, device names as
   \\.\NAME. */
std::wstring fullPathOf(const std::string& path) {
  return asFilePath(Win32FullPath(PathFromUtf8(path).wstring()));
}

/* How much of the full path `full` is its root, which names no file:
   C:\, \\server\share\, \\?\C:\, \\?\UNC\server\share\. */
std::size_t rootLength(const std::wstring& full) {
  auto past = [&](std::size_t from, int separators) {
    for (; separators > 0; --separators) {
      from = full.find(L'\\', from);
      if (from == std::wstring::npos) return full.size();
      ++from;
    }
    return from;
  };
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) return past(8, 2);
  if (full.rfind(L"\\\\?\\", 0) == 0) return past(4, 1);
  if (full.rfind(L"\\\\", 0) == 0) return past(2, 2);
  return full.size() >= 3 && full[1] == L':' ? 3 : 0;
}

/* The device that a name means to Windows (CON, PRN, AUX, NUL, COM0 to
   COM9, LPT0 to LPT9, COM and LPT with a superscript digit, CONIN$,
   CONOUT$), also with an extension or blanks after it: its stem as
   written; or "". */
std::wstring deviceNameOf(std::wstring_view part) {
  std::wstring stem(part.substr(0, part.find(L'.')));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  auto is = [&](const wchar_t* name) {
    return CompareStringOrdinal(stem.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL;
  };
  for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (is(name)) return stem;
  if (stem.size() != 4) return {};
  const std::wstring three = stem.substr(0, 3);
  const bool port = CompareStringOrdinal(three.c_str(), -1, L"COM", -1, TRUE) == CSTR_EQUAL ||
                    CompareStringOrdinal(three.c_str(), -1, L"LPT", -1, TRUE) == CSTR_EQUAL;
  const wchar_t digit = stem[3];
  return port && ((digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
                  digit == L'\u00B3')
             ? stem
             : std::wstring();
}

/* Throws why Windows takes no file at the full path `full` (one that names
   no device): a character it refuses in names, or a device's name where a
   folder or a file is meant. Found before the first run, instead of when
   the batch is written. */
void checkNames(const std::wstring& full, const std::string& shown) {
  for (std::size_t at = rootLength(full); at < full.size();) {
    const std::size_t end = std::min(full.find(L'\\', at), full.size());
    const std::wstring_view part = std::wstring_view(full).substr(at, end - at);
    for (const wchar_t c : part) {
      if (c < 0x20) {
        char code[8];
        std::snprintf(code, sizeof code, "%04X", unsigned(c));
        throw cannotWrite(shown,
                          std::string("Windows takes no control character (U+") + code + ") in a name");
      }
      if (std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos)
        throw cannotWrite(shown, "Windows takes no '" + std::string(1, char(c)) + "' in a name");
    }
    if (const std::wstring device = deviceNameOf(part); !device.empty())
      throw cannotWrite(shown, utf8(device) + " is a name Windows keeps for a device, not a " +
                                   (end < full.size() ? "folder" : "file"));
    at = end + 1;
  }
}

/* The folder that holds the file at the full path `full`, as
   GetFileAttributesW takes it (a root keeps its backslash). */
std::wstring folderOf(const std::wstring& full) {
  const std::size_t root = rootLength(full);
  const std::size_t slash = full.rfind(L'\\');
  if (slash == std::wstring::npos || slash < root) return full.substr(0, root);
  return full.substr(0, slash);
}

bool writeAll(HANDLE h, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

/* Text for the console in its own characters, whatever its code page; what
   is not a console (Wine without one, a redirected CON) takes the bytes. */
bool writeConsole(HANDLE h, const std::string& bytes) {
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return writeAll(h, bytes);
  const std::u16string text = Utf8ToUtf16(bytes);
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
    DWORD written = 0;
    if (!WriteConsoleW(h, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

/* Where the device `device` (full path `full`) is written in place, and
   whether it is the console; throws why it cannot be: no console, a binary
   format on the console, or a device that does not open for writing here. */
struct DeviceOutput {
  std::wstring path;
  bool console = false;
};

DeviceOutput deviceOutput(const std::wstring& device, const std::wstring& full, const std::string& shown,
                          const std::string& not_on_terminal, const std::string& no_console) {
  const std::string name = utf8(device);
  if (CompareStringOrdinal(device.c_str(), -1, L"CON", -1, TRUE) == CSTR_EQUAL ||
      CompareStringOrdinal(device.c_str(), -1, L"CONOUT$", -1, TRUE) == CSTR_EQUAL) {
    // Started without a console (by a service, a scheduled task, a program
    // that gave it none), the process has none to write to: said before the
    // first run, in words rather than as an invalid handle, and before
    // whether the format suits one.
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      throw cannotWrite(shown, error == ERROR_INVALID_HANDLE ? no_console : SystemMessage(error));
    }
    CloseHandle(console);
    if (!not_on_terminal.empty()) throw cannotWrite(shown, not_on_terminal);  // the console is a terminal
    return {L"CONOUT$", true};
  }
  if (CompareStringOrdinal(device.c_str(), -1, L"CONIN$", -1, TRUE) == CSTR_EQUAL)
    throw cannotWrite(shown, "it is the console's input, which takes no output");
  // A port's name (COM1, LPT1, AUX, PRN), with an extension or without, is
  // no file: the bytes would go to a serial or printer port, and whether
  // that port is there decides nothing.
  if (const std::wstring port = deviceNameOf(device);
      !port.empty() && CompareStringOrdinal(port.c_str(), -1, L"NUL", -1, TRUE) != CSTR_EQUAL)
    throw cannotWrite(shown, utf8(port) + " is a name Windows keeps for a device, not a file");
  // A whole drive or disk opens for writing when the process runs as an
  // administrator, and the file would be written over its first sectors.
  const bool drive = device.size() == 2 && iswalpha(device[0]) && device[1] == L':';
  if (drive || CompareStringOrdinal(device.c_str(), std::min<int>(13, device.size()), L"PhysicalDrive", -1,
                                    TRUE) == CSTR_EQUAL)
    throw cannotWrite(shown, "it is a whole disk or drive, not a file");
  const HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw cannotWrite(shown, name + " is a name Windows keeps for a device, not a file, and that device " +
                                 "cannot be written here (" + SystemMessage(GetLastError()) + ")");
  CloseHandle(h);
  return {full, false};
}

/* Throws why the existing file `target` cannot be replaced: its read-only
   attribute, or what the system says when asked for the access a
   replacement needs (its permissions, another program holding it open). */
void checkReplaceable(const std::wstring& target, DWORD attributes, const std::string& shown) {
  if (attributes & FILE_ATTRIBUTE_READONLY) throw cannotWrite(shown, "it is write-protected (read-only)");
  const HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    throw cannotWrite(shown, error == ERROR_ACCESS_DENIED
                                 ? "it is write-protected (" + SystemMessage(error) + ")"
                                 : SystemMessage(error));
  }
  CloseHandle(h);
}

/* One part of a file's security descriptor (its permissions, owner or
   group) as SDDL text, or "" when it cannot be read. */
std::wstring securityText(const std::wstring& path, SECURITY_INFORMATION part) {
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), part, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::string descriptor(needed, '\0');
  if (!GetFileSecurityW(path.c_str(), part, descriptor.data(), needed, &needed)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1, part, &text,
                                                            nullptr))
    return {};
  std::wstring result(text);
  LocalFree(text);
  return result;
}

/* Gives the new file `temp` what the old file `target` has: its kept
   attributes, and its security descriptor as far as this user may set it
   (the permissions always; owner and group where the system lets us). A
   part that cannot be copied leaves the new file as the folder made it. A
   part the new file already has as the old one had it is left alone: set
   again, Wine would map its SYSTEM entry to the group's bits of the file's
   Unix mode, and a file of mode 644 would become 775. */
void keepWhatTheOldHad(const std::wstring& target, const std::wstring& temp, DWORD attributes) {
  const SECURITY_INFORMATION kParts[] = {DACL_SECURITY_INFORMATION, OWNER_SECURITY_INFORMATION,
                                         GROUP_SECURITY_INFORMATION};
  for (const SECURITY_INFORMATION part : kParts) {
    const std::wstring old_text = securityText(target, part);
    if (!old_text.empty() && old_text == securityText(temp, part)) continue;
    DWORD needed = 0;
    GetFileSecurityW(target.c_str(), part, nullptr, 0, &needed);
    if (needed == 0) continue;
    std::string descriptor(needed, '\0');
    if (GetFileSecurityW(target.c_str(), part, descriptor.data(), needed, &needed))
      SetFileSecurityW(temp.c_str(), part, descriptor.data());
  }
  SetFileAttributesW(temp.c_str(),
                     (attributes & kKeptAttributes) ? attributes & kKeptAttributes : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

bool WriteStandardOutput(const std::string& bytes) {
  const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return writeConsole(h, bytes);
}

bool OutputSet::namesADevice(const std::string& path) { return !deviceOf(fullPathOf(path)).empty(); }

void OutputSet::checkFile(const std::string& path, const std::string& shown) const {
  const std::wstring full = fullPathOf(path);
  checkNames(full, shown);
  // The folder, in the system's words when it is not one.
  const DWORD folder = GetFileAttributesW(folderOf(full).c_str());
  if (folder == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    const DWORD code = error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
    throw cannotWrite(shown, SystemMessage(code), int(code));
  }
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY))
    throw cannotWrite(shown, SystemMessage(ERROR_DIRECTORY), ERROR_DIRECTORY);
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw cannotWrite(shown, "it is a folder");
  for (const Input& input : inputs_)
    if (sameFile(full, PathFromUtf8(input.path))) throw cannotWrite(shown, "it is " + input.what);
  // A file that is there must be one this user may replace.
  if (attributes != INVALID_FILE_ATTRIBUTES) checkReplaceable(full, attributes, shown);
}

bool OutputSet::findTarget(Pending& p, const std::string& shown, const std::string& not_on_terminal) {
  const std::wstring full = fullPathOf(p.path);
  if (const std::wstring device = deviceOf(full); !device.empty()) {
    const DeviceOutput output = deviceOutput(device, full, shown, not_on_terminal, no_console_);
    p.target = output.path;
    p.console = output.console;
    if (p.console) p.no_console = no_console_;
    return true;
  }
  p.target = full;
  for (const Input& input : inputs_)
    if (sameFile(p.target, PathFromUtf8(input.path))) throw cannotWrite(shown, "it is " + input.what);

  const DWORD attributes = GetFileAttributesW(full.c_str());
  p.existed = attributes != INVALID_FILE_ATTRIBUTES;
  p.old_attributes = attributes;
  if (p.existed && (attributes & FILE_ATTRIBUTE_DIRECTORY)) throw cannotWrite(shown, "it is a folder");
  if (p.existed) checkReplaceable(full, attributes, shown);
  return false;
}

void OutputSet::writeTemporary(std::unique_ptr<Pending> staged, const std::string& bytes,
                               const std::string& shown) {
  Pending& p = *staged;
  const fs::path dir = p.target.parent_path();
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path temp = dir / (".lobra-" + std::to_string(entropy() % 1000000u));
    // Hidden, as its leading dot hides it elsewhere, until it takes the
    // target's place; open to removal, so that a console event that ends
    // the host while it is written still removes it.
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    held([&] {  // listed as soon as it exists
      h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_HIDDEN, nullptr);
      error = GetLastError();
      if (h != INVALID_HANDLE_VALUE) listTemporary(utf8(temp.native()));
    });
    if (h == INVALID_HANDLE_VALUE) {
      if (error == ERROR_FILE_EXISTS) continue;
      throw cannotWrite(shown, SystemMessage(error), int(error));
    }
    p.temp = temp;
    const bool ok = writeAll(h, bytes);
    error = GetLastError();
    CloseHandle(h);
    if (ok && p.existed) {
      keepWhatTheOldHad(p.target.native(), temp.native(), p.old_attributes);
    } else if (ok) {
      // A new file has the attributes the folder gave it, not hidden.
      const DWORD made = GetFileAttributesW(temp.c_str());
      const DWORD plain = made == INVALID_FILE_ATTRIBUTES ? 0 : made & ~FILE_ATTRIBUTE_HIDDEN;
      SetFileAttributesW(temp.c_str(), plain != 0 ? plain : FILE_ATTRIBUTE_NORMAL);
    }
    pending_.push_back(std::move(staged));
    if (!ok) throw cannotWrite(shown, SystemMessage(error), int(error));
    return;
  }
  throw cannotWrite(shown, "no free temporary name in its folder");
}

void OutputSet::writeInPlace(const Pending& p) {
  const HANDLE h = CreateFileW(p.target.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE device = h != INVALID_HANDLE_VALUE
                            ? h
                            : CreateFileW(p.target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    throw cannotWrite(Printable(p.path),
                      p.console && error == ERROR_INVALID_HANDLE ? p.no_console : SystemMessage(error));
  }
  const bool ok = p.console ? writeConsole(device, p.bytes) : writeAll(device, p.bytes);
  const DWORD error = GetLastError();
  CloseHandle(device);
  if (!ok) throw cannotWrite(Printable(p.path), SystemMessage(error));
}

std::optional<Failure> OutputSet::place(Pending& p) {
  // An old file is kept under a second name until every output is in
  // place.
  bool ok;
  if (p.existed) {
    p.aside = p.temp.native() + L"-old";
    ok = ReplaceFileW(p.target.c_str(), p.temp.c_str(), p.aside.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                      nullptr, nullptr);
  } else {
    ok = MoveFileExW(p.temp.c_str(), p.target.c_str(), 0);
  }
  if (!ok) {
    const DWORD error = GetLastError();
    // The old file was moved aside but the new one not moved in: it goes back.
    if (p.existed && GetFileAttributesW(p.target.c_str()) == INVALID_FILE_ATTRIBUTES)
      MoveFileExW(p.aside.c_str(), p.target.c_str(), 0);
    return Failure{SystemMessage(error), int(error)};
  }
  forgetTemporary(utf8(p.temp.native()));
  p.temp.clear();
  return std::nullopt;
}

void OutputSet::putBack(const Pending& p) {
  if (p.existed)
    MoveFileExW(p.aside.c_str(), p.target.c_str(), MOVEFILE_REPLACE_EXISTING);
  else
    DeleteFileW(p.target.c_str());
}

void OutputSet::dropOld(Pending& p) {
  if (p.existed) DeleteFileW(p.aside.c_str());
}

}  // namespace lobra::files
