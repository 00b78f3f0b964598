// What OutputSet keeps of each output between stage() and commit(), shared by
// its common and POSIX parts (output.cpp) and its Windows part
// (output_win32.cpp).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "cli/output.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace lobra::cli {

/* `shown` is the path as a message shows it (Printable). */
inline std::runtime_error cannotWrite(const std::string& shown, const std::string& why) {
  return std::runtime_error("cannot write '" + shown + "': " + why);
}

#if defined(_WIN32)
/* Writes `bytes` to standard output as they are, in the console's own
   characters when it is the console; false with GetLastError() set when it
   cannot. */
bool WriteStandardOutput(const std::string& bytes);
#endif

struct OutputSet::Pending {
  std::string path;              // as the user gave it
  std::string bytes;             // for outputs written in place at commit
  bool in_place = false;         // a standard stream, a device or a FIFO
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
};

}  // namespace lobra::cli
