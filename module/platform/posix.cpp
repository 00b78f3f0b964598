// POSIX side of the platform layer: our own settings-file reader and the
// decimal separator from the environment's locale.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ini_scanner.h"
#include "platform/platform.h"
#include "platform/utf.h"

namespace lobra {
namespace {

// Settings files are small; a large one is streamed through in pieces. A
// chunk holds the longest path too (PATH_MAX).
constexpr std::size_t kReadChunk = 4096;

/* The one character of `radix` as UTF-16, or '.' for none or more than one. */
char16_t separatorOf(const char* radix) noexcept {
  std::u16string sep;
  if (radix != nullptr) {
    try {
      sep = Utf8ToUtf16(radix);
    } catch (...) {
    }
  }
  return sep.size() == 1 && sep[0] != 0xFFFD ? sep[0] : u'.';
}

std::size_t length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

/* The separator of the locale in force on the calling thread: its own
   (uselocale), else the process's when the program has chosen a numeric
   locale other than C. A program that has chosen none runs in C, which
   says nothing of its user: then the locale that LC_ALL, LC_NUMERIC or
   LANG name, looked up with newlocale so that the host's own process locale
   stays as it is. */
char16_t ReadDecimalSeparator() noexcept {
  const locale_t own = uselocale(static_cast<locale_t>(0));
  if (own != static_cast<locale_t>(0) && own != LC_GLOBAL_LOCALE)
    return separatorOf(nl_langinfo_l(RADIXCHAR, own));
  const char* global = setlocale(LC_NUMERIC, nullptr);
  if (global != nullptr && std::strcmp(global, "C") != 0 && std::strcmp(global, "POSIX") != 0)
    return separatorOf(nl_langinfo(RADIXCHAR));
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return u'.';
  const char16_t separator = separatorOf(nl_langinfo_l(RADIXCHAR, loc));
  freelocale(loc);
  return separator;
}

void ReadProfileStrings(const char16_t* path, const char16_t* section, std::span<const char16_t* const> keys,
                        std::span<IniValue> values) {
  for (IniValue& value : values) value.length = 0;
  // A scan looks for at most kMaxKeys keys; more, or fewer slots than
  // keys, find nothing (in every build, not only where asserts are on).
  std::array<std::u16string_view, IniScan::kMaxKeys> key_views;
  if (keys.size() > key_views.size() || keys.size() != values.size()) return;
  for (std::size_t k = 0; k < keys.size(); ++k) key_views[k] = keys[k];
  IniScan scan;
  StartIniScan(scan, section, std::span(key_views.data(), keys.size()), values);

  // The path as the file system takes it, in the buffer that then takes the
  // file's bytes (a path longer than that names no file open() would find).
  std::uint8_t chunk[kReadChunk];
  char* const name = reinterpret_cast<char*>(chunk);
  const std::optional<std::size_t> size = Utf16ToUtf8({path, length(path)}, std::span(name, kReadChunk - 1));
  if (!size || *size == 0) return;
  name[*size] = '\0';

  // Non-blocking, so that a FIFO without a writer cannot stall the host.
  // Only regular files are read: positional reads are refused by FIFOs and
  // terminals (ESPIPE) before they give up a byte, and a folder refuses any
  // read. A device that does give bytes is caught by the type check below,
  // and what its chunk held is dropped. The check waits until it matters: a
  // small file whose first read ends short of a chunk and answers every key
  // (the usual settings file) is done without it.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  off_t offset = 0;
  bool regular = false;
  for (;;) {
    const ssize_t got = pread(fd, chunk, kReadChunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // An error mid-file ends the file where it stands.
      FinishIniScan(scan);
      break;
    }
    offset += got;
    const bool more = FeedIniScan(scan, chunk, static_cast<std::size_t>(got));
    if (!more && static_cast<std::size_t>(got) < kReadChunk) break;
    if (!regular) {
      struct stat info;
      regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
      if (!regular) {
        for (IniValue& value : values) value.length = 0;
        break;
      }
    }
    if (!more) break;
  }
  close(fd);
}

}  // namespace lobra
