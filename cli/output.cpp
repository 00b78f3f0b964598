#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <stdexcept>

#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>

#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lobra::cli {
namespace fs = std::filesystem;

namespace {

std::runtime_error cannotWrite(const std::string& path, const std::string& why) {
  return std::runtime_error("cannot write '" + path + "': " + why);
}

}  // namespace

struct OutputSet::Pending {
  std::string path;       // as the user gave it
  std::string bytes;      // for outputs written in place at commit
  bool in_place = false;  // standard output, a device or a FIFO
  fs::path temp, target;  // for outputs renamed into place
};

#if defined(_WIN32)

namespace {

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace

void OutputSet::stageFile(const std::string& path, const std::string& bytes) {
  auto p = std::make_unique<Pending>();
  p->path = path;
  p->target = PathFromUtf8(path);
  if (settings_path_ && sameFile(p->target, PathFromUtf8(*settings_path_)))
    throw cannotWrite(path, "it is the settings file");
  std::error_code ec;
  if (fs::is_directory(p->target, ec)) throw cannotWrite(path, "it is a folder");
  const fs::path dir = p->target.has_parent_path() ? p->target.parent_path() : fs::path(".");
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path temp = dir / (".lobra-" + std::to_string(entropy() % 1000000u));
    const HANDLE h =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      throw cannotWrite(path,
                        "cannot create a file in its folder (error " + std::to_string(GetLastError()) + ")");
    }
    p->temp = temp;
    DWORD written = 0;
    const bool ok = bytes.empty() || (WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                                      written == bytes.size());
    CloseHandle(h);
    pending_.push_back(std::move(p));
    if (!ok) throw cannotWrite(path, "the disk refused the data");
    return;
  }
  throw cannotWrite(path, "no free temporary name in its folder");
}

void OutputSet::commitFiles() {
  for (auto& p : pending_) {
    if (p->in_place) continue;
    if (!MoveFileExW(p->temp.c_str(), p->target.c_str(), MOVEFILE_REPLACE_EXISTING))
      throw cannotWrite(p->path, "cannot replace it (error " + std::to_string(GetLastError()) + ")");
    p->temp.clear();
  }
}

#else

namespace {

/* The permissions a new file gets from this process. */
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

/* The file that writing to `path` would reach: symbolic links followed to
   their final target, which need not exist yet. */
fs::path followLinks(fs::path path, const std::string& shown) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code ec;
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) throw cannotWrite(shown, ec.message());
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  throw cannotWrite(shown, std::strerror(ELOOP));
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

void OutputSet::stageFile(const std::string& path, const std::string& bytes) {
  auto p = std::make_unique<Pending>();
  p->path = path;
  p->target = followLinks(PathFromUtf8(path), path);

  struct stat info;
  const bool exists = stat(p->target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) throw cannotWrite(path, std::strerror(errno));
  if (exists && settings_path_) {
    struct stat settings;
    if (stat(PathFromUtf8(*settings_path_).c_str(), &settings) == 0 && settings.st_dev == info.st_dev &&
        settings.st_ino == info.st_ino)
      throw cannotWrite(path, "it is the settings file");
  }
  if (exists && S_ISDIR(info.st_mode)) throw cannotWrite(path, "it is a folder");
  if (exists && !S_ISREG(info.st_mode)) {
    // Devices and FIFOs are written, never replaced.
    p->in_place = true;
    p->bytes = bytes;
    pending_.push_back(std::move(p));
    return;
  }

  const fs::path dir = p->target.has_parent_path() ? p->target.parent_path() : fs::path(".");
  std::string temp = (dir / ".lobra-XXXXXX").string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw cannotWrite(path, std::strerror(errno));
  p->temp = temp;
  pending_.push_back(std::move(p));
  const mode_t mode = exists ? (info.st_mode & 07777) : newFileMode();
  const bool ok = fchmod(fd, mode) == 0 && writeAll(fd, bytes);
  const int error = errno;
  if (close(fd) != 0 || !ok) throw cannotWrite(path, std::strerror(ok ? errno : error));
}

void OutputSet::commitFiles() {
  for (auto& p : pending_) {
    if (!p->in_place || p->path == "-") continue;
    const int fd = open(p->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw cannotWrite(p->path, std::strerror(errno));
    const bool ok = writeAll(fd, p->bytes);
    const int error = errno;
    close(fd);
    if (!ok) throw cannotWrite(p->path, std::strerror(error));
  }
  for (auto& p : pending_) {
    if (p->in_place) continue;
    if (std::rename(p->temp.c_str(), p->target.c_str()) != 0)
      throw cannotWrite(p->path, std::strerror(errno));
    p->temp.clear();
  }
}

#endif

void OutputSet::stage(const std::string& path, const std::string& bytes) {
  if (path != "-") return stageFile(path, bytes);
  auto p = std::make_unique<Pending>();
  p->path = path;
  p->in_place = true;
  p->bytes = bytes;
  pending_.push_back(std::move(p));
}

void OutputSet::commit() {
  for (auto& p : pending_)
    if (p->path == "-") {
      std::cout.write(p->bytes.data(), std::streamsize(p->bytes.size()));
      std::cout.flush();
      if (!std::cout) throw std::runtime_error("cannot write to standard output");
    }
  commitFiles();
  pending_.clear();
}

OutputSet::OutputSet(const std::optional<std::string>& settings_path) : settings_path_(settings_path) {}

OutputSet::~OutputSet() {
  for (auto& p : pending_)
    if (!p->temp.empty()) {
      std::error_code ignored;
      fs::remove(p->temp, ignored);
    }
}

}  // namespace lobra::cli
