// The files room: writing a run's outputs all together or not at all,
// without ever harming what the user's paths name. Every host that writes
// files by name writes them here (lobra's command, the Python package).
//
// Each output is first written in full: a regular file (existing or new) to a
// temporary file beside it, with a short name that fits wherever the final
// name fits. Only when every output has been written does commit() write the
// outputs that cannot be replaced (character devices such as /dev/null,
// FIFOs, standard output) in place, and then rename each temporary file over
// its target. Until then no existing file has changed; a failure removes the
// temporary files. A symbolic link is written through: its target is
// replaced and the link stays. A replaced file keeps its permissions, and
// its owner, group and extended attributes where this user may give them
// (on Windows its attributes and security); a write-protected one is
// refused. On Windows
// NUL and other devices are written in place, CON is the console.
//
// A host that removes its temporary files when a signal ends it (lobra's
// command) hands a TemporaryWatch; without one the temporary files are
// removed only by the set itself. The set never changes the process's
// umask: a new file is made with mode 0666 for the system to narrow, so
// that it can serve a host whose other threads make files meanwhile.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lobra::files {

struct Failure;

// Why an output cannot be written: the one-line message, which names the
// path as given, and the system's code for it (errno on POSIX, a Windows
// error elsewhere; 0 for a refusal of the set's own, such as an input file
// as an output). A folder that takes no new files says so with
// folderRefused(), and target() is then the file that would be made there,
// links followed.
class WriteFault : public std::runtime_error {
 public:
  WriteFault(const std::string& message, int code, bool folder_refused = false, std::string target = {})
      : std::runtime_error(message),
        code_(code),
        folder_refused_(folder_refused),
        target_(std::move(target)) {}
  int code() const { return code_; }
  bool folderRefused() const { return folder_refused_; }
  const std::string& target() const { return target_; }

 private:
  int code_;
  bool folder_refused_;
  std::string target_;
};

// What a host does so that no temporary file outlives it.
class TemporaryWatch {
 public:
  virtual ~TemporaryWatch() = default;
  // `path` (UTF-8) exists now and is to be removed should the host end.
  virtual void listed(const std::string& path) = 0;
  // `path` is gone, or has become an output.
  virtual void forgotten(const std::string& path) = 0;
  // Runs `step` with whatever would end the host held back, so that a file
  // is never made without being listed, nor an old file put back only in
  // part.
  virtual void held(const std::function<void()>& step) = 0;
};

// What "-" means as a path: the process's standard output, or a file of that name.
enum class Dash { kStandardOutput, kFile };

class OutputSet {
 public:
  // `watch`, which must outlive the set, may be null.
  explicit OutputSet(TemporaryWatch* watch = nullptr, Dash dash = Dash::kStandardOutput);
  ~OutputSet();  // removes temporary files that were not committed
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // An output that turns out to be the file at `path` is refused too, with
  // `what` ("the parameter-set file") as the reason. On POSIX the file is
  // known by its device and inode, taken now, under whatever name an output
  // reaches it.
  void protect(const std::string& path, const std::string& what);

  // Refuses as outputs the files the running process stands on, by device
  // and inode: its program, as `program` says ("lobra's own program"), and
  // the shared libraries loaded into it (a module among them), as `library`
  // says ("a library that lobra runs on"). Replacing them would leave the
  // process running on a file that is gone, which a write to a running
  // program (ETXTBSY) is refused for. Nothing on Windows, which keeps a
  // running program's files from being replaced.
  void protectOwnFiles(const std::string& program, const std::string& library);

  // The words for a console that the process was started without, when
  // an output is the console (CON, CONOUT$): the host's, since they name it
  // ("lobra.exe has no console to write to (it was started without one)").
  // Used on Windows alone.
  void sayNoConsole(std::string words) { no_console_ = std::move(words); }

  // Refuses standard input as an output when it is a regular file that
  // the host reads (`what`: "the settings read from standard input").
  void protectStandardInput(const std::string& what);

  // Refuses `path` ("-" for standard output) before anything is made for
  // it, when that is plain from the path alone: a name longer than file
  // systems take, a folder that is not there or takes no new files, a
  // folder as the file, a protected file. Every output is asked this
  // before the first run, so that such a fault costs no run. Throws as
  // stage() does.
  void check(const std::string& path) const;

  // Writes `bytes` for `path` ("-" for standard output) as far as can be
  // done without changing anything the user has. Throws WriteFault with
  // a one-line message that names `path`. A non-empty `not_on_terminal`
  // refuses a terminal as the output, saying that as the reason. The bytes
  // are taken over, not copied: an output written in place at commit keeps
  // them until then.
  void stage(const std::string& path, std::string bytes, const std::string& not_on_terminal = "");

  // Puts every staged output in place. Throws WriteFault with a one-line
  // message when one cannot be.
  void commit();

 private:
  struct Pending;
  // Stages a file or a device the one way on every system; the steps
  // below it are the platform's.
  void stageFile(const std::string& path, std::string bytes, const std::string& not_on_terminal);
  // Sets `p.target` (and what it had, when it is there) and says whether it
  // is written where it stands (a device, a FIFO, a standard stream by
  // name) rather than replaced. Throws for a target no output may be.
  bool findTarget(Pending& p, const std::string& shown, const std::string& not_on_terminal);
  // Writes `bytes` to a temporary file beside `p`'s target; `p` joins
  // pending_ as soon as that file exists, so that a failure after it still
  // removes it.
  void writeTemporary(std::unique_ptr<Pending> p, const std::string& bytes, const std::string& shown);
  // Writes an output staged to be written where it stands. Throws.
  static void writeInPlace(const Pending& p);
  // Puts a staged file in place, the old one kept until dropOld(); why it
  // could not, in the system's words with its code, otherwise nothing.
  std::optional<Failure> place(Pending& p);
  // Undoes place(): the old file back, or the new one removed.
  static void putBack(const Pending& p);
  // Drops the old file that place() kept.
  void dropOld(Pending& p);
  // Puts every staged file and device in place, all or none of the files.
  void commitFiles();
  void checkFile(const std::string& path, const std::string& shown) const;  // per platform
  // Whether `path` names a device that Windows keeps a name for (NUL, \\.\C:,
  // \\.\PhysicalDrive0): stage() decides it, and it has no folder of its
  // own to look at. Never on POSIX, where devices are files in /dev.
  static bool namesADevice(const std::string& path);  // per platform
  struct Input {
    std::string path, what;
    bool known = false;  // its device and inode below (POSIX)
    unsigned long long device = 0, inode = 0;
  };
  // Throws when the process's descriptor `descriptor` (standard output) is
  // open on an input file, naming the output `shown`. Nothing on Windows.
  void refuseInputDescriptor(int descriptor, const std::string& shown) const;
  // The input that the file of device `device` and inode `inode` is, if any.
  const Input* inputAt(unsigned long long device, unsigned long long inode) const;
  // Whether `path` is standard output ("-", as the set takes it).
  bool standardOutput(const std::string& path) const;
  // The watch's steps, which do nothing without one.
  void listTemporary(const std::string& path) const;
  void forgetTemporary(const std::string& path) const;
  void held(const std::function<void()>& step) const;
  TemporaryWatch* watch_;
  Dash dash_;
  std::vector<Input> inputs_;  // files that no output may be
  std::string no_console_ = "this program has no console to write to (it was started without one)";
  std::vector<std::unique_ptr<Pending>> pending_;
};

}  // namespace lobra::files
