// What hosts ask the operating system about files, beside what the module
// itself needs (platform.h): the path a module is given for a settings file,
// and the system's own words for an error.
#pragma once

#include <string>
#include <string_view>

namespace lobra {

// The settings file at `path` (UTF-8, as the user gave it) as a module is
// handed it, in UTF-16. A Windows module reads its settings with the Win32
// profile functions, which look a bare file name up in the Windows folder,
// not in the current one, and take no path longer than MAX_PATH: on Windows
// the path is therefore made full, so that a name means to the module what
// it means to the user, and a file whose full path is too long is handed
// over as a copy in the temporary folder, removed with this object; when
// no copy can be made, failure() says why, and the caller must not hand
// the path over (the module would read no file and make its default shape).
// Elsewhere a relative path already means the current folder to every
// reader, and the path is passed as it is. An empty path stays empty.
class SettingsPathForModule {
 public:
  explicit SettingsPathForModule(std::string_view path);
  ~SettingsPathForModule();
  SettingsPathForModule(const SettingsPathForModule&) = delete;
  SettingsPathForModule& operator=(const SettingsPathForModule&) = delete;

  const char16_t* c_str() const { return path_.c_str(); }
  // Why the module cannot be handed the file (UTF-8, one line), or "".
  const std::string& failure() const { return failure_; }

 private:
  std::u16string path_;
  std::string failure_;
#if defined(_WIN32)
  bool copy_ = false;  // path_ is a copy of the user's file, to remove
#endif
};

// The system's own words for an error code: GetLastError()'s on Windows (in
// the user's language), errno's elsewhere. One line, without a closing full
// stop, so that it ends a message of lobra's. Some texts name the object
// they are about with a %1 (ERROR_BAD_EXE_FORMAT's "%1 is not a valid Win32
// application"): `subject` stands there, or "it" when it is empty.
std::string SystemMessage(unsigned long code, std::string_view subject = {});

#if defined(_WIN32)
// `path` in the full form that the Win32 file functions take at any length:
// relative parts resolved against the current folder, with the \\?\ prefix
// past MAX_PATH. A name that the system keeps for a device (NUL, CON, COM1,
// in any folder) comes back as the system resolves it, \\.\NAME. `path`
// as it is when it has no full form.
std::wstring Win32FullPath(const std::wstring& path);

// The one text that every name of one file has, as far as its path tells
// (files that exist may also be one by links or short names): its full
// path (Win32FullPath) without the \\?\ prefix, in upper case, since
// Windows' file systems take names without regard to case. "Ring.stl" and
// "RING.STL", ".\x.stl" and "x.stl", "Z:x.stl" and "Z:\cwd\x.stl" (in the
// folder cwd of drive Z:) give one key.
std::wstring Win32PathKey(const std::wstring& path);

// The device that `path` names to the system (NUL, CON, COM1, in any
// folder, or written \\.\NAME), or "" for a file (\\.\C:\folder\file
// too). For a message: "NUL is a name Windows keeps for a device".
std::wstring Win32DeviceName(const std::wstring& path);
#endif

}  // namespace lobra
