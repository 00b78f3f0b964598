// What OutputSet keeps of each output between stage() and commit(), shared by
// its common and POSIX parts (output_set.cpp) and its Windows part
// (output_set_win32.cpp): the room's own.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "files/output_set.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace lobra::files {

/* `shown` is the path as a message shows it (Printable); `code` the
   system's for `why`, when there is one. */
inline WriteFault cannotWrite(const std::string& shown, const std::string& why, int code = 0) {
  return WriteFault("cannot write '" + shown + "': " + why, code);
}

#if defined(_WIN32)
/* Writes `bytes` to standard output as they are, in the console's own
   characters when it is the console; false with GetLastError() set when it
   cannot. */
bool WriteStandardOutput(const std::string& bytes);
#endif

/* Why a step failed, in the system's words, with its code. */
struct Failure {
  std::string why;
  int code = 0;
};

struct OutputSet::Pending {
  std::string path;              // as the user gave it
  std::string bytes;             // for outputs written in place at commit
  bool in_place = false;         // a standard stream, a device or a FIFO
  bool standard_output = false;  // "-", written at commit before the files
  int descriptor = -1;           // a standard stream named by a path ("/dev/stdout")
  int unnamed = -1;              // a file without a name yet, linked as `temp` at commit (Linux)
  std::filesystem::path temp;    // for outputs renamed into place
  std::filesystem::path target;  // the file, or the device written in place
  bool replaced_old = false;     // the old file now has the temporary name (POSIX)
  bool existed = false;          // the target was a file when staged
#if defined(_WIN32)
  DWORD old_attributes = 0;  // the old file's, which the new one keeps
#else
  struct stat old {};  // the old file's, whose mode and owner the new one keeps
#endif
  std::filesystem::path aside;  // the old file's name while the new one takes its place (Windows)
  bool console = false;         // the console, written in its own characters (Windows)
  std::string no_console;       // and the words for a process that has none
};

}  // namespace lobra::files
