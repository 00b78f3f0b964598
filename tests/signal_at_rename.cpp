// Loaded into lobra with LD_PRELOAD: the renameat2 call numbered
// LOBRA_SIGNAL_AT_RENAME (from 1) sends lobra SIGTERM just after it has
// renamed, as a signal that arrives while the outputs are being swapped into
// place. Every call does what glibc's does.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int renameat2(int from_folder, const char* from,
                                                                int to_folder, const char* to,
                                                                unsigned int flags) {
  using Rename = int (*)(int, const char*, int, const char*, unsigned int);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
  const int result = real(from_folder, from, to_folder, to, flags);
  static int calls = 0;
  const char* at = std::getenv("LOBRA_SIGNAL_AT_RENAME");
  const int error = errno;
  if (at != nullptr && ++calls == std::atoi(at)) kill(getpid(), SIGTERM);
  errno = error;
  return result;
}
