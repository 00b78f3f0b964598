#include "cli/settings_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "cli/cleanup.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/utf.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#endif

namespace lobra::cli {
namespace fs = std::filesystem;
namespace {

// Settings read from standard input are kept whole in memory; a settings
// file is a few lines, and an endless stream must not fill the disk.
constexpr std::size_t kMaxStdinSettings = std::size_t(16) << 20;

/* A temporary settings file: the path the module is given, and on Linux
   the descriptor of a file without a name (-1 for a file with one). */
struct Temporary {
  std::string path;
  int unnamed = -1;
};

#if defined(__linux__)
/* A file without a name that the module opens as /proc/self/fd/N (the
   module runs in lobra's process): it lasts as long as lobra's descriptor
   of it, which the kernel closes however lobra ends. Nothing where that
   path does not lead to the very file (no /proc mounted, memfd_create
   refused), for the module to be given a named one. */
std::optional<Temporary> unnamedFile() {
  int fd = memfd_create("lobra-settings.ini", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Never in the place of a standard stream that was closed (lobra - <&-):
  // reading standard input would read this file.
  if (fd <= STDERR_FILENO) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    if (moved < 0) return std::nullopt;
    fd = moved;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int reopened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat own, seen;
  const bool same = reopened >= 0 && fstat(fd, &own) == 0 && fstat(reopened, &seen) == 0 &&
                    own.st_dev == seen.st_dev && own.st_ino == seen.st_ino;
  if (reopened >= 0) ::close(reopened);
  if (!same) {
    ::close(fd);
    return std::nullopt;
  }
  return Temporary{std::move(path), fd};
}
#endif

/* Create an empty temporary file only this process can have opened. */
Temporary makeTempFile() {
#if defined(_WIN32)
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
  if (length == 0 || length > MAX_PATH)
    throw std::runtime_error("cannot create a temporary settings file: no temporary folder (" +
                             SystemMessage(GetLastError()) + ")");
  UINT made = 0;
  DWORD error = 0;
  {
    // Listed as soon as it exists: a console event in between would leave it.
    const SignalsHeld held;
    made = GetTempFileNameW(dir, L"lbr", 0, name);
    error = GetLastError();
    if (made != 0) ListTemporary(Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)).value_or(""));
  }
  const std::string folder = Utf16ToUtf8(reinterpret_cast<const char16_t*>(dir)).value_or("?");
  if (made == 0)
    throw std::runtime_error("cannot create a temporary settings file in '" + Printable(folder) +
                             "': " + SystemMessage(error));
  const std::string path = Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)).value_or("");
  // The module's profile reader opens no path of MAX_PATH characters or
  // more: it would read nothing and make its default shape.
  if (const std::size_t size = std::wcslen(name); size >= MAX_PATH) {
    DeleteFileW(name);
    ForgetTemporary(path);
    throw std::runtime_error("cannot create a temporary settings file in '" + Printable(folder) +
                             "': its name would have " + std::to_string(size) +
                             " characters, more than the " + std::to_string(MAX_PATH - 1) +
                             " a module's reader takes: " + SystemMessage(ERROR_FILENAME_EXCED_RANGE));
  }
  return {path};
#else
#if defined(__linux__)
  if (std::optional<Temporary> unnamed = unnamedFile()) return std::move(*unnamed);
#endif
  // TMPDIR names the folder; an empty one names none, as for mktemp.
  const char* tmpdir = std::getenv("TMPDIR");
  const fs::path folder = tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
  std::string pattern = (folder / "lobra-XXXXXX.ini").string();
  int fd = -1, error = 0;
  {
    // Listed as soon as it exists: a signal in between would leave it.
    const SignalsHeld held;
    fd = mkstemps(pattern.data(), 4);
    error = errno;
    if (fd >= 0) ListTemporary(pattern);
  }
  if (fd < 0)
    throw std::runtime_error("cannot create a temporary settings file in '" + Printable(folder.string()) +
                             "': " + std::strerror(error));
  ::close(fd);
  return {pattern};
#endif
}

/* Removes a temporary settings file: a file without a name goes with its
   descriptor. */
void removeTempFile(const std::string& path, [[maybe_unused]] int unnamed) {
#if !defined(_WIN32)
  if (unnamed >= 0) {
    ::close(unnamed);
    return;
  }
#endif
  std::error_code ignored;
  fs::remove(PathFromUtf8(path), ignored);
  ForgetTemporary(path);
}

void writeTempFile(const std::string& path, [[maybe_unused]] int unnamed, const std::string& bytes) {
#if defined(_WIN32)
  // Open to removal while written, so that a console event that ends lobra
  // then still removes it.
  const HANDLE h = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool ok = h != INVALID_HANDLE_VALUE &&
                  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  const DWORD error = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok)
    throw std::runtime_error("cannot write temporary settings file '" + Printable(path) +
                             "': " + SystemMessage(error));
#else
  if (unnamed >= 0) {
    // The new text from its first byte, and nothing of the last one's after it.
    errno = 0;
    bool ok = ftruncate(unnamed, 0) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
      const ssize_t n = pwrite(unnamed, bytes.data() + done, bytes.size() - done, off_t(done));
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += std::size_t(n);
    }
    if (!ok)
      throw std::runtime_error(std::string("cannot write the temporary settings file: ") +
                               std::strerror(errno != 0 ? errno : ENOSPC));
    return;
  }
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  const int open_error = errno;
  out.close();
  if (!out)
    throw std::runtime_error("cannot write temporary settings file '" + Printable(path) +
                             "': " + std::strerror(errno != 0 ? errno : open_error));
#endif
}

/* All of a stream's bytes; `what` names it in messages. */
std::string readWhole(std::FILE* stream, const std::string& what) {
  std::string bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
    bytes.append(buffer, got);
    if (bytes.size() > kMaxStdinSettings)
      throw std::runtime_error("settings from " + what + " exceed 16 MiB; a settings file is a few lines");
  }
  if (std::ferror(stream))
    throw std::runtime_error("cannot read settings from " + what + ": " + std::strerror(errno));
  return bytes;
}

std::string readStandardInput() {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return readWhole(stdin, "standard input");
}

/* Whether `path` is a pipe, as a shell's <(command) gives. */
bool isPipe(const std::string& path) {
  std::error_code ec;
  return fs::is_fifo(PathFromUtf8(path), ec);
}

/* The bytes of a pipe named by a path; the module reads files only. */
std::string readPipe(const std::string& path) {
  const std::string what = "'" + Printable(path) + "'";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!pipe) throw std::runtime_error("cannot read settings from " + what + ": " + std::strerror(errno));
  return readWhole(pipe.get(), what);
}

}  // namespace

KeyValue ParseOverride(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos)
    throw std::invalid_argument("--set takes KEY=VALUE, got '" + Printable(text) + "'");
  // The value is trimmed as the settings reader trims a line of the file.
  KeyValue kv{std::string(TrimBlanks(std::string_view(text).substr(0, eq))),
              std::string(TrimBlanks(std::string_view(text).substr(eq + 1)))};
  if (kv.key.empty())
    throw std::invalid_argument("--set needs a key before '=' in '" + Printable(text) + "'");
  if (kv.key.front() == '[' || kv.key.front() == ';')
    throw std::invalid_argument("--set key cannot start with '" + kv.key.substr(0, 1) + "'");
  if (text.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("--set cannot contain a line break");
  return kv;
}

namespace {

/* Throws for a settings file that lobra will not read, in words the
   library's check would not give: a device's name, a folder, or (POSIX)
   what keeps the file from being read and a file that is no regular
   file. */
void refuseUnreadable(const std::string& file) {
#if defined(_WIN32)
  // A device's name (NUL, CON) is no file.
  if (const std::wstring device = Win32DeviceName(PathFromUtf8(file).wstring()); !device.empty())
    throw std::runtime_error("cannot read settings file '" + Printable(file) +
                             "': " + Utf16ToUtf8(std::u16string(device.begin(), device.end())).value_or("?") +
                             " is a name Windows keeps for a device, not a file");
#endif
  // A folder is said to be one, as for the parameter-set file.
  std::error_code ec;
  if (fs::is_directory(PathFromUtf8(file), ec))
    throw std::runtime_error("cannot read settings file '" + Printable(file) + "': " + std::string(kAFolder));
#if !defined(_WIN32)
  // What keeps a file from being read, in the system's words (a name too
  // long, a folder on the way that is none); a file that is not there is
  // said as the library says it, in every host.
  struct stat info;
  const bool found = stat(PathFromUtf8(file).c_str(), &info) == 0;
  if (!found && errno != ENOENT)
    throw std::runtime_error("cannot read settings file '" + Printable(file) + "': " + std::strerror(errno));
  if (found && !S_ISREG(info.st_mode))
    throw std::runtime_error("cannot read settings file '" + Printable(file) + "': it is not a regular file");
#endif
}

/* The text of a settings file: the values of the one at `path` (none for
   ""), with `overrides` over them; keys the module does not read are kept
   as given, the last of each. */
std::string withOverrides(const std::string& path, const std::vector<KeyValue>& overrides) {
  SettingTexts values;
  if (!path.empty())
    if (const Status status = ReadSettingsFile(path, values); !status) throw Error(status);
  std::vector<KeyValue> extra;  // keys the module does not read, kept as given
  for (const KeyValue& o : overrides) {
    if (const SettingInfo* info = FindSetting(o.key)) {
      values[static_cast<int>(info->index)] = o.value;
      continue;
    }
    auto seen = std::find_if(extra.begin(), extra.end(),
                             [&](const KeyValue& v) { return EqualIgnoringAsciiCase(v.key, o.key); });
    if (seen != extra.end())
      seen->value = o.value;
    else
      extra.push_back(o);
  }

  std::string text = "[" + std::string(kSettingsSection) + "]\r\n";
  for (int k = 0; k < kSettingCount; ++k)
    if (!values[k].empty()) text += std::string(kSettingKeys[k]) + "=" + values[k] + "\r\n";
  for (const KeyValue& kv : extra)
    if (!kv.value.empty()) text += kv.key + "=" + kv.value + "\r\n";
  return text;
}

}  // namespace

PreparedSettings::PreparedSettings(const std::optional<std::string>& file,
                                   const std::vector<KeyValue>& overrides, bool report) {
  auto makeTemp = [&] {
    Temporary made = makeTempFile();
    temp_.path = std::move(made.path);
    temp_.unnamed = made.unnamed;
  };
  if (file && *file == "-") {
    makeTemp();
    path_ = temp_.path;
    writeTempFile(temp_.path, temp_.unnamed, readStandardInput());
  } else if (file && isPipe(*file)) {
    // A pipe by name (lobra <(command)): read once, like standard input.
    makeTemp();
    path_ = temp_.path;
    writeTempFile(temp_.path, temp_.unnamed, readPipe(*file));
  } else if (file) {
    refuseUnreadable(*file);
    if (const Status status = CheckSettingsFile(*file); !status) throw Error(status);
    path_ = *file;
  }
  if (report && !path_.empty()) {
    report_.emplace();
    if (const Status status = ReportSettingsFile(path_, *report_); !status) throw Error(status);
  }
  if (overrides.empty()) return;

  const std::string text = withOverrides(path_, overrides);
  if (temp_.path.empty()) makeTemp();
  writeTempFile(temp_.path, temp_.unnamed, text);
  path_ = temp_.path;
}

const SettingTexts& PreparedSettings::texts() const {
  // What the module finds, read the way it reads it.
  if (!texts_) {
    texts_.emplace();
    if (!path_.empty())
      if (const Status status = ReadSettingsFile(path_, *texts_); !status) throw Error(status);
  }
  return *texts_;
}

RunSettingsFile::RunSettingsFile() {
  Temporary made = makeTempFile();
  path_ = std::move(made.path);
  unnamed_ = made.unnamed;
}

RunSettingsFile::~RunSettingsFile() { removeTempFile(path_, unnamed_); }

const std::string& RunSettingsFile::write(const SettingTexts& texts) {
  // Each value in quotes: the reader takes off exactly one pair, so the text
  // arrives as it is, blanks and quotes of its own included.
  std::string text = "[" + std::string(kSettingsSection) + "]\r\n";
  for (int k = 0; k < kSettingCount; ++k)
    if (!texts[k].empty()) text += std::string(kSettingKeys[k]) + "=\"" + texts[k] + "\"\r\n";
  writeTempFile(path_, unnamed_, text);
  return path_;
}

PreparedSettings::TempFile::~TempFile() {
  if (!path.empty()) removeTempFile(path, unnamed);
}

}  // namespace lobra::cli
