#include "files/output_set.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "files/pending.h"
#include "lobra/lobra.h"
#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/files.h"
#else
#include <fcntl.h>
#include <link.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace lobra::files {
namespace fs = std::filesystem;

#if !defined(_WIN32)

namespace {

/* The descriptor that a path names when it is one of this process's own
   ("/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"), or -1. Writing to such a
   path means writing to that descriptor, where it stands: opening the path
   anew would start a file the shell opened to append at its beginning, and
   following its link would replace the file. */
int ownDescriptor(const fs::path& path) {
  const std::string text = path.lexically_normal().string();
  if (text == "/dev/stdin") return 0;
  if (text == "/dev/stdout") return 1;
  if (text == "/dev/stderr") return 2;
  static const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/",
                                         "/proc/" + std::to_string(getpid()) + "/fd/"};
  for (const std::string& prefix : prefixes)
    if (text.rfind(prefix, 0) == 0 && text.size() > prefix.size() &&
        text.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
        text.size() - prefix.size() < 9)
      return std::stoi(text.substr(prefix.size()));
  // The folder by another name (/proc/thread-self/fd, a link to /proc/self):
  // its entries' link texts ("/memfd:... (deleted)") name no file to follow.
  const std::string name = path.filename().string(), own = "/proc/" + std::to_string(getpid());
  if (name.empty() || name.size() >= 9 || name.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  char* found = realpath(path.has_parent_path() ? path.parent_path().c_str() : ".", nullptr);
  const std::string folder = found != nullptr ? found : "";
  std::free(found);
  const std::string task = folder.rfind(own + "/task/", 0) == 0 ? folder.substr(own.size() + 6) : "";
  if (folder == own + "/fd" ||
      (task.size() > 3 && task.ends_with("/fd") && task.find_first_not_of("0123456789") == task.size() - 3))
    return std::stoi(name);
  return -1;
}

/* Whether this process may follow the symbolic link at `link`: in a folder
   that everyone may write to and that keeps its files to their owners (the
   sticky bit, as /tmp), only a link of this user's or of the folder's owner,
   as the kernel's protected-symlinks rule has it; a link planted there by
   someone else could point anywhere. */
bool mayFollow(const fs::path& link) {
  struct stat folder, info;
  const fs::path parent = link.has_parent_path() ? link.parent_path() : fs::path(".");
  if (stat(parent.c_str(), &folder) != 0 || lstat(link.c_str(), &info) != 0) return true;
  if (!(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH)) return true;
  return info.st_uid == geteuid() || info.st_uid == folder.st_uid;
}

/* Where writing to `path` leads: symbolic links followed to their final
   target, which need not exist yet, or a descriptor of this process. */
struct Destination {
  fs::path file;
  int descriptor = -1;
};

Destination followLinks(fs::path path, const std::string& shown) {
  for (int hops = 0; hops < 40; ++hops) {
    if (const int fd = ownDescriptor(path); fd >= 0) return {path, fd};
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return {path, -1};
    if (!mayFollow(path))
      throw cannotWrite(shown, "it is a symbolic link that another user made in a shared folder", EACCES);
    std::error_code ec;
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) throw cannotWrite(shown, ec.message(), ec.value());
    const fs::path next = link.is_absolute() ? link : path.parent_path() / link;
    // A link of /proc to a file without a name (deleted, or made so) reads
    // "/x/gone (deleted)": a text that names no file, and none to make.
    struct stat through, named;
    if (stat(path.c_str(), &through) == 0 &&
        (stat(next.c_str(), &named) != 0 || named.st_dev != through.st_dev || named.st_ino != through.st_ino))
      throw cannotWrite(shown, "it leads to a file without a name (a deleted file another program holds)",
                        ENOENT);
    path = next;
  }
  throw cannotWrite(shown, std::strerror(ELOOP), ELOOP);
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

/* Why a file that exists cannot be replaced, with the system's code for
   it, or nothing: its protection, its file-system flags, or its place in a
   shared folder. Checked for every output before any is replaced. */
std::optional<Failure> whyNotReplaceable(const fs::path& target, const struct stat& info) {
  if (access(target.c_str(), W_OK) != 0 && errno == EACCES) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
    return Failure{std::string("it is write-protected (mode ") + mode + ")", EACCES};
  }
  const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    int flags = 0;
    const bool known = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    if (known && (flags & FS_IMMUTABLE_FL)) return Failure{"it is immutable (chattr +i)", EPERM};
    if (known && (flags & FS_APPEND_FL)) return Failure{"it may only be appended to (chattr +a)", EPERM};
  }
  struct stat folder;
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (stat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && geteuid() != 0 &&
      info.st_uid != geteuid() && folder.st_uid != geteuid())
    return Failure{"it belongs to another user in a folder that keeps files to their owners", EACCES};
  return std::nullopt;
}

/* A fault of the folder that is to hold `target`'s new file, which takes
   none (code EACCES, EPERM or EROFS). */
WriteFault folderRefusal(const std::string& shown, const fs::path& target, int code) {
  WriteFault plain = cannotWrite(shown, std::strerror(code), code);
  return WriteFault(plain.what(), code, true, target.string());
}

bool refusedByFolder(int code) { return code == EACCES || code == EPERM || code == EROFS; }

/* A name for a temporary file in `dir`, as mkstemp makes one: hidden, with
   six random letters. Each thread draws its own. */
std::string temporaryName(const fs::path& dir) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".lobra-";
  for (int k = 0; k < 6; ++k) name += letters[random() % (sizeof letters - 1)];
  return (dir / name).string();
}

/* A new file of mode `mode` (less what the process's umask takes) by a
   free temporary name in `dir`, set in `path`; its descriptor, or -1 with
   errno set. */
int makeNamed(const fs::path& dir, mode_t mode, std::string& path) {
  for (int tries = 0; tries < 100; ++tries) {
    path = temporaryName(dir);
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

/* Gives the temporary file `fd` what the file it replaces has: its owner and
   group where this process may, and its extended attributes (ACLs among
   them), as install and sed -i do. */
void keepOwnership(int fd, const fs::path& target, const struct stat& info) {
  if (info.st_uid != geteuid() || info.st_gid != getegid())
    if (fchown(fd, info.st_uid, info.st_gid) != 0 && fchown(fd, geteuid(), info.st_gid) != 0) {
      // Another user's file, or a group this user is not in: the new file
      // is this user's, as after a shell's rm and >.
    }
  const ssize_t size = listxattr(target.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::string names(std::size_t(size), '\0');
  const ssize_t got = listxattr(target.c_str(), names.data(), names.size());
  for (std::size_t at = 0; got > 0 && at < std::size_t(got);) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    const ssize_t length = getxattr(target.c_str(), name.c_str(), nullptr, 0);
    if (length < 0) continue;
    std::string value(std::size_t(length), '\0');
    if (getxattr(target.c_str(), name.c_str(), value.data(), value.size()) == length)
      fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
  }
}

/* A file in `dir` without a name, which no kill can leave behind: linked
   under a name at commit. -1 where the file system makes none (O_TMPFILE
   is Linux's, and not every file system's), or where the process would run short
   of descriptors keeping `open` of them open: the caller names the file at
   once instead. */
int openUnnamed(const fs::path& dir, std::size_t open, mode_t mode) {
  static const std::size_t room = [] {
    // Each staged output holds its descriptor until commit: as many as the
    // hard limit allows, less a margin for the module and the settings.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::size_t(0);
    if (limit.rlim_cur < limit.rlim_max) {
      rlimit raised = limit;
      raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? rlim_t(1) << 16 : limit.rlim_max;
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (access("/proc/self/fd", X_OK) != 0) return std::size_t(0);  // no way to link one
    return limit.rlim_cur > 256 ? std::size_t(limit.rlim_cur - 256) : std::size_t(0);
  }();
  if (open >= room) return -1;
  return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

/* Gives the unnamed file `fd` a hidden name in `dir`, as mkstemp names one;
   returns it, or "" with errno set. */
std::string linkUnnamed(int fd, const fs::path& dir) {
  const std::string from = "/proc/self/fd/" + std::to_string(fd);
  for (int tries = 0; tries < 100; ++tries) {
    const std::string path = temporaryName(dir);
    if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return path;
    if (errno != EEXIST) return "";
  }
  return "";
}

}  // namespace

bool OutputSet::findTarget(Pending& p, const std::string& shown, const std::string& not_on_terminal) {
  const Destination destination = followLinks(PathFromUtf8(p.path), shown);
  p.target = destination.file;
  if (destination.descriptor >= 0) {
    if (!not_on_terminal.empty() && isatty(destination.descriptor)) throw cannotWrite(shown, not_on_terminal);
    refuseInputDescriptor(destination.descriptor, shown);
    p.descriptor = destination.descriptor;
    return true;
  }

  struct stat& info = p.old;
  p.existed = stat(p.target.c_str(), &info) == 0;
  if (!p.existed && errno != ENOENT) throw cannotWrite(shown, std::strerror(errno), errno);
  if (!p.existed) return false;
  if (const Input* input = inputAt(info.st_dev, info.st_ino))
    throw cannotWrite(shown, "it is " + input->what);
  if (S_ISDIR(info.st_mode)) throw cannotWrite(shown, "it is a folder", EISDIR);
  if (S_ISCHR(info.st_mode) && !not_on_terminal.empty()) {
    const int fd = open(p.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const bool terminal = fd >= 0 && isatty(fd);
    if (fd >= 0) close(fd);
    if (terminal) throw cannotWrite(shown, not_on_terminal);
  }
  // Devices and FIFOs are written, never replaced.
  if (!S_ISREG(info.st_mode)) return true;
  if (const std::optional<Failure> why = whyNotReplaceable(p.target, info))
    throw cannotWrite(shown, why->why, why->code);
  return false;
}

void OutputSet::writeTemporary(std::unique_ptr<Pending> staged, const std::string& bytes,
                               const std::string& shown) {
  Pending& p = *staged;
  const fs::path dir = p.target.has_parent_path() ? p.target.parent_path() : fs::path(".");
  std::size_t unnamed = 0;
  for (const auto& q : pending_) unnamed += q->unnamed >= 0;
  // A new file is made as the shell's > makes one, its mode narrowed by the
  // umask (and the folder's default ACL) as the system narrows it; one that
  // replaces a file is this user's alone until it has the old file's mode,
  // which may be narrower.
  const mode_t made_mode = p.existed ? 0600 : 0666;
  int fd = openUnnamed(dir, unnamed, made_mode);
  if (fd >= 0) {
    p.unnamed = fd;
  } else {
    std::string temp;
    int made_error = 0;
    // Listed as soon as it exists: a signal in between would leave it.
    held([&] {
      fd = makeNamed(dir, made_mode, temp);
      made_error = errno;
      if (fd >= 0) listTemporary(temp);
    });
    if (fd < 0 && refusedByFolder(made_error)) throw folderRefusal(shown, p.target, made_error);
    if (fd < 0) throw cannotWrite(shown, std::strerror(made_error), made_error);
    p.temp = temp;
  }
  pending_.push_back(std::move(staged));
  if (p.existed) keepOwnership(fd, p.target, p.old);
  const bool ok = (!p.existed || fchmod(fd, p.old.st_mode & 07777) == 0) && writeAll(fd, bytes);
  const int error = errno;
  if (!ok) throw cannotWrite(shown, std::strerror(error), error);
  // An unnamed file stays open until commit names it; its close is checked
  // there.
  if (p.unnamed < 0 && close(fd) != 0) throw cannotWrite(shown, std::strerror(errno), errno);
}

void OutputSet::writeInPlace(const Pending& p) {
  const int fd = p.descriptor >= 0 ? p.descriptor : open(p.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw cannotWrite(Printable(p.path), std::strerror(errno), errno);
  const bool ok = writeAll(fd, p.bytes);
  const int error = errno;
  if (p.descriptor < 0) close(fd);
  if (!ok) throw cannotWrite(Printable(p.path), std::strerror(error), error);
}

std::optional<Failure> OutputSet::place(Pending& p) {
  if (p.unnamed >= 0) {
    // Named now, just before it takes its place; what writing it left
    // undone shows at its close.
    const fs::path dir = p.target.has_parent_path() ? p.target.parent_path() : fs::path(".");
    const std::string temp = linkUnnamed(p.unnamed, dir);
    int error = errno;
    const int fd = p.unnamed;
    p.unnamed = -1;
    const bool closed = close(fd) == 0;
    if (!closed && !temp.empty()) error = errno;
    if (!temp.empty()) {
      listTemporary(temp);
      p.temp = temp;
    }
    if (temp.empty() || !closed) return Failure{std::strerror(error), error};
  }
  // Swapped with its temporary file, so that the old one stays under the
  // temporary name until all are in place.
  int result = renameat2(AT_FDCWD, p.temp.c_str(), AT_FDCWD, p.target.c_str(), RENAME_EXCHANGE);
  p.replaced_old = result == 0;
  if (result != 0 && errno == ENOENT)
    result = renameat2(AT_FDCWD, p.temp.c_str(), AT_FDCWD, p.target.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot swap: the old file is kept by a second
    // name instead.
    const std::string aside = p.temp.string() + "-old";
    const bool kept = link(p.target.c_str(), aside.c_str()) == 0;
    result = std::rename(p.temp.c_str(), p.target.c_str());
    if (result == 0 && kept) {
      std::rename(aside.c_str(), p.temp.c_str());  // the old file under the temporary name
      p.replaced_old = true;
    } else if (kept) {
      unlink(aside.c_str());
    }
  }
  if (result != 0) return Failure{std::strerror(errno), errno};
  return std::nullopt;
}

void OutputSet::putBack(const Pending& p) {
  if (p.replaced_old)
    renameat2(AT_FDCWD, p.temp.c_str(), AT_FDCWD, p.target.c_str(), RENAME_EXCHANGE);
  else
    unlink(p.target.c_str());
}

void OutputSet::dropOld(Pending& p) {
  if (p.replaced_old) unlink(p.temp.c_str());
  forgetTemporary(p.temp.native());
  p.temp.clear();
}

bool OutputSet::namesADevice(const std::string&) { return false; }

void OutputSet::checkFile(const std::string& path, const std::string& shown) const {
  // The file that is written: links followed as stage() follows them (a
  // loop, or a link that another user made in a shared folder, is refused
  // here already), or a descriptor of the process's own, written where it stands.
  const Destination destination = followLinks(PathFromUtf8(path), shown);
  // One that lobra opens later is a staged output's, never an output.
  if (destination.descriptor >= 0 && fcntl(destination.descriptor, F_GETFD) < 0)
    throw cannotWrite(shown, std::strerror(errno), errno);
  if (destination.descriptor >= 0) return;
  const fs::path& target = destination.file;
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::file_status place = fs::status(folder, ec);
  if (place.type() == fs::file_type::not_found)
    throw cannotWrite(shown, std::generic_category().message(ENOENT), ENOENT);
  if (!ec && !fs::is_directory(place))
    throw cannotWrite(shown, std::generic_category().message(ENOTDIR), ENOTDIR);
  if (fs::is_directory(fs::status(target, ec))) throw cannotWrite(shown, "it is a folder", EISDIR);
  struct stat info;
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists)
    if (const Input* input = inputAt(info.st_dev, info.st_ino))
      throw cannotWrite(shown, "it is " + input->what);
  // A file made beside the target: its folder must take new files (this
  // user may add to it, and its disk is not read-only). Devices and FIFOs
  // are written where they stand.
  if ((!exists || S_ISREG(info.st_mode)) &&
      faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EROFS))
    throw folderRefusal(shown, target, errno);
  // A file that is there must be one this user may replace.
  if (exists && S_ISREG(info.st_mode))
    if (const std::optional<Failure> why = whyNotReplaceable(target, info))
      throw cannotWrite(shown, why->why, why->code);
}

void OutputSet::protect(const std::string& path, const std::string& what) {
  Input input{path, what};
  struct stat info;
  if (stat(PathFromUtf8(path).c_str(), &info) == 0) {
    input.known = true;
    input.device = info.st_dev;
    input.inode = info.st_ino;
  }
  inputs_.push_back(std::move(input));
}

void OutputSet::refuseInputDescriptor(int descriptor, const std::string& shown) const {
  // Standard output that the shell opened on an input (>> s.ini) would
  // append to it.
  struct stat info;
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode))
    if (const Input* input = inputAt(info.st_dev, info.st_ino))
      throw cannotWrite(shown, "it is " + input->what);
}

void OutputSet::protectOwnFiles(const std::string& program, const std::string& library) {
  protect("/proc/self/exe", program);
  // Each object loaded into the process: the C++ and C run times, the
  // library, a module.
  struct Loaded {
    OutputSet* set;
    const std::string& words;
  } loaded{this, library};
  dl_iterate_phdr(
      [](dl_phdr_info* object, std::size_t, void* data) {
        const Loaded& into = *static_cast<const Loaded*>(data);
        if (object->dlpi_name != nullptr && object->dlpi_name[0] != '\0')
          into.set->protect(object->dlpi_name, into.words);
        return 0;
      },
      &loaded);
}

void OutputSet::protectStandardInput(const std::string& what) {
  struct stat info;
  if (fstat(0, &info) != 0 || !S_ISREG(info.st_mode)) return;
  inputs_.push_back({"-", what, true, static_cast<unsigned long long>(info.st_dev),
                     static_cast<unsigned long long>(info.st_ino)});
}

const OutputSet::Input* OutputSet::inputAt(unsigned long long device, unsigned long long inode) const {
  for (const Input& input : inputs_) {
    if (input.known) {
      if (input.device == device && input.inode == inode) return &input;
      continue;
    }
    // Not there when protected: as it is now.
    struct stat other;
    if (stat(PathFromUtf8(input.path).c_str(), &other) == 0 && other.st_dev == device &&
        other.st_ino == inode)
      return &input;
  }
  return nullptr;
}

#else

void OutputSet::protect(const std::string& path, const std::string& what) { inputs_.push_back({path, what}); }

void OutputSet::protectOwnFiles(const std::string&, const std::string&) {}

void OutputSet::refuseInputDescriptor(int, const std::string&) const {}

void OutputSet::protectStandardInput(const std::string&) {}

const OutputSet::Input* OutputSet::inputAt(unsigned long long, unsigned long long) const { return nullptr; }

#endif

void OutputSet::stageFile(const std::string& path, std::string bytes, const std::string& not_on_terminal) {
  const std::string shown = Printable(path);
  auto p = std::make_unique<Pending>();
  p->path = path;
  if (findTarget(*p, shown, not_on_terminal)) {
    p->in_place = true;
    p->bytes = std::move(bytes);
    pending_.push_back(std::move(p));
    return;
  }
  writeTemporary(std::move(p), bytes, shown);
}

void OutputSet::commitFiles() {
  // Outputs that are written where they stand first: standard streams by
  // name, devices and FIFOs.
  for (const auto& p : pending_)
    if (p->in_place && !p->standard_output) writeInPlace(*p);
  // Files: each old file is kept (under the temporary name, or a second
  // name) until every output is in place, so that a failure part way puts
  // back what was already replaced. A signal or console event that would
  // end the host waits until the swaps and their undoing are done: its handler
  // removes what the temporary names hold, which is the old files part way.
  held([&] {
    std::vector<Pending*> placed;
    for (auto& p : pending_) {
      if (p->in_place) continue;
      if (const std::optional<Failure> why = place(*p)) {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) putBack(**it);
        throw cannotWrite(Printable(p->path), why->why, why->code);
      }
      placed.push_back(p.get());
    }
    // Everything is in place: the old files go.
    for (Pending* q : placed) dropOld(*q);
  });
}

void OutputSet::check(const std::string& path) const {
  // Standard output open on an input (>> s.ini), before the first run.
  if (standardOutput(path)) refuseInputDescriptor(1, "standard output");
  if (standardOutput(path) || namesADevice(path)) return;
  const std::string shown = Printable(path);
  // Bytes on POSIX, UTF-16 units on Windows: what their file systems count.
  constexpr std::size_t kLongestName = 255;
  for (const fs::path& part : PathFromUtf8(path))
    if (part.native().size() > kLongestName)
#if defined(_WIN32)
      throw cannotWrite(shown, SystemMessage(ERROR_FILENAME_EXCED_RANGE), ERROR_FILENAME_EXCED_RANGE);
#else
      throw cannotWrite(shown, std::generic_category().message(ENAMETOOLONG), ENAMETOOLONG);
#endif
  checkFile(path, shown);
}

void OutputSet::stage(const std::string& path, std::string bytes, const std::string& not_on_terminal) {
  if (!standardOutput(path)) return stageFile(path, std::move(bytes), not_on_terminal);
  refuseInputDescriptor(1, "standard output");
  auto p = std::make_unique<Pending>();
  p->path = path;
  p->in_place = true;
  p->standard_output = true;
  p->bytes = std::move(bytes);
  pending_.push_back(std::move(p));
}

void OutputSet::commit() {
  for (auto& p : pending_)
    if (p->standard_output) {
#if defined(_WIN32)
      // The bytes as they are: the C run time's standard output would make
      // every line feed of a binary format a carriage return and a line feed.
      std::cout.flush();
      std::fflush(stdout);
      if (!WriteStandardOutput(p->bytes))
        throw WriteFault("cannot write to standard output: " + SystemMessage(GetLastError()), GetLastError());
#else
      errno = 0;
      std::cout.write(p->bytes.data(), std::streamsize(p->bytes.size()));
      std::cout.flush();
      const int error = errno;
      if (!std::cout)
        throw WriteFault("cannot write to standard output" +
                             (error != 0 ? ": " + std::string(std::strerror(error)) : std::string()),
                         error);
#endif
    }
  commitFiles();
  pending_.clear();
}

OutputSet::OutputSet(TemporaryWatch* watch, Dash dash) : watch_(watch), dash_(dash) {}

bool OutputSet::standardOutput(const std::string& path) const {
  return path == "-" && dash_ == Dash::kStandardOutput;
}

void OutputSet::listTemporary(const std::string& path) const {
  if (watch_ != nullptr) watch_->listed(path);
}

void OutputSet::forgetTemporary(const std::string& path) const {
  if (watch_ != nullptr) watch_->forgotten(path);
}

void OutputSet::held(const std::function<void()>& step) const {
  if (watch_ != nullptr)
    watch_->held(step);
  else
    step();
}

OutputSet::~OutputSet() {
  for (auto& p : pending_) {
#if !defined(_WIN32)
    if (p->unnamed >= 0) close(p->unnamed);  // it goes with its descriptor
#endif
    if (!p->temp.empty()) {
      std::error_code ignored;
      fs::remove(p->temp, ignored);
      const std::u8string name = p->temp.u8string();
      forgetTemporary(std::string(name.begin(), name.end()));
    }
  }
}

}  // namespace lobra::files
