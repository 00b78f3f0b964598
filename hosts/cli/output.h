// Writing a run's outputs all together or not at all, without ever harming
// what the user's paths name.
//
// Each output is first written in full: a regular file (existing or new) to a
// temporary file beside it, with a short name that fits wherever the final
// name fits. Only when every output has been written does commit() write the
// outputs that cannot be replaced (character devices such as /dev/null,
// FIFOs, standard output) in place, and then rename each temporary file over
// its target. Until then no existing file has changed; a failure removes the
// temporary files. A symbolic link is written through: its target is
// replaced and the link stays. A replaced file keeps its permissions (on
// Windows also its attributes); a write-protected one is refused. On Windows
// NUL and other devices are written in place, CON is the console.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lobra::cli {

class OutputSet {
 public:
  // An output that turns out to be the file at `settings_path` (the same
  // file, whatever the name) is refused.
  explicit OutputSet(const std::optional<std::string>& settings_path);
  ~OutputSet();  // removes temporary files that were not committed
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // An output that turns out to be the file at `path` is refused too, with
  // `what` ("the parameter-set file") as the reason. On POSIX the file is
  // known by its device and inode, taken now, under whatever name an output
  // reaches it.
  void protect(const std::string& path, const std::string& what);

  // Refuses as outputs the files lobra runs on, by device and inode: its
  // own program and the shared libraries loaded into it (the module among
  // them). Nothing on Windows, which keeps a running program's files from
  // being replaced.
  void protectOwnFiles();

  // Refuses standard input as an output when it is a regular file that
  // lobra reads (`what`: "the settings read from standard input").
  void protectStandardInput(const std::string& what);

  // Refuses `path` ("-" for standard output) before anything is made for
  // it, when that is plain from the path alone: a name longer than file
  // systems take, a folder that is not there or takes no new files, a
  // folder as the file, a protected file. Every output is asked this
  // before the first run, so that such a fault costs no run. Throws as
  // stage() does.
  void check(const std::string& path) const;

  // Writes `bytes` for `path` ("-" for standard output) as far as can be
  // done without changing anything the user has. Throws std::runtime_error
  // with a one-line message that names `path`. A non-empty `not_on_terminal`
  // refuses a terminal as the output, saying that as the reason. The bytes
  // are taken over, not copied: an output written in place at commit keeps
  // them until then.
  void stage(const std::string& path, std::string bytes, const std::string& not_on_terminal = "");

  // Puts every staged output in place. Throws std::runtime_error with a
  // one-line message when one cannot be.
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
  // could not, in the system's words, otherwise nothing.
  static std::optional<std::string> place(Pending& p);
  // Undoes place(): the old file back, or the new one removed.
  static void putBack(const Pending& p);
  // Drops the old file that place() kept.
  static void dropOld(Pending& p);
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
  // Throws when descriptor `descriptor` of lobra's (standard output) is
  // open on an input file, naming the output `shown`. Nothing on Windows.
  void refuseInputDescriptor(int descriptor, const std::string& shown) const;
  // The input that the file of device `device` and inode `inode` is, if any.
  const Input* inputAt(unsigned long long device, unsigned long long inode) const;
  std::vector<Input> inputs_;  // files that no output may be
  std::vector<std::unique_ptr<Pending>> pending_;
};

}  // namespace lobra::cli
