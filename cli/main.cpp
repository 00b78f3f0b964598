// lobra: runs a shape-generator module on a settings file and writes the grid
// as mesh files, a preview picture or raw data. It translates a command line
// to the library and the library's answers to files and a summary.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/cleanup.h"
#include "cli/default_module.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/runner.h"
#include "lobra/lobra.h"
#include "platform/utf.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#if defined(_WIN32)
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>
#endif

namespace lobra::cli {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/* The command line as UTF-8, whatever the platform's code page. */
std::vector<std::string> argumentsOf(int argc, char** argv) {
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int n = 1; wide != nullptr && n < count; ++n)
    args.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t*>(wide[n])).value_or("\xEF\xBF\xBD"));
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

/* Words for the shell's completion, one a line: "options", "formats",
   "keys", or "sets FILE.json" (the names of its parameter sets). */
void complete(const std::string& what, const std::vector<std::string>& rest) {
  if (what == "options") {
    for (const OptionSpec& o : OptionTable()) {
      if (o.text == nullptr) continue;
      std::string names = o.names;
      for (std::size_t at = 0; at < names.size();) {
        const auto comma = names.find(", ", at);
        std::cout << names.substr(at, comma == std::string::npos ? std::string::npos : comma - at) << '\n';
        if (comma == std::string::npos) break;
        at = comma + 2;
      }
    }
  } else if (what == "formats") {
    for (const FormatInfo& f : FormatsTable())
      if (f.available) std::cout << f.extension << '\n';
  } else if (what == "keys") {
    for (const SettingInfo& s : SettingsTable()) std::cout << s.key << '\n';
  } else if (what == "sets" && !rest.empty()) {
    // "-" would be standard input: the terminal that the shell completes on.
    if (rest.front() == "-") return;
    try {
      // One a line: a name that holds a line break cannot be offered.
      for (const ParameterSet& set : ReadParameterSets(rest.front()))
        if (set.name.find_first_of("\r\n") == std::string::npos) std::cout << set.name << '\n';
    } catch (const UsageError&) {
      // Nothing to offer from a file that holds no sets.
    }
  }
}

#if !defined(_WIN32)
/* Why the module file at `path` does not load, in lobra's words, from the
   file itself and what the system's loader said (`loader`, made printable). */
std::string whyNotLoaded(const std::string& path, const std::string& loader) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  unsigned char head[20] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const std::size_t got = std::size_t(in.gcount());
  if (got >= 2 && head[0] == 'M' && head[1] == 'Z')
    return "it is a module for Windows (a DLL); this lobra loads modules built for Linux";
  if (got < sizeof head || std::memcmp(head,
                                       "\x7F"
                                       "ELF",
                                       4) != 0)
    return "it is not a module: a module is a shared library built for this system";
  // Built for this kind of computer: the class, byte order and machine of
  // lobra's own program.
  unsigned char own[20] = {};
  std::ifstream self("/proc/self/exe", std::ios::binary);
  if (self.read(reinterpret_cast<char*>(own), sizeof own) &&
      (std::memcmp(head + 4, own + 4, 2) != 0 || std::memcmp(head + 18, own + 18, 2) != 0))
    return "it is built for another kind of computer";
  // The file itself opened above: what the loader could not open is a
  // library it needs.
  const auto missing = loader.find(": cannot open shared object file");
  if (missing != std::string::npos)
    return "it needs the library " + loader.substr(0, missing) + ", which is not installed";
  if (const auto undefined = loader.find("undefined symbol: "); undefined != std::string::npos)
    return "it needs '" + loader.substr(undefined + 18) + "', which none of the libraries it uses has";
  return "the system refuses to load it (" + loader + ")";
}
#endif

/* The module at `path`, or an error that says in lobra's words why it does
   not load. */
Module loadModule(const std::string& path) {
  try {
    return Module(path);
  } catch (const Error& e) {
#if !defined(_WIN32)
    const std::string prefix = "cannot load module: ";
    if (e.status().code == StatusCode::kCannotLoadModule && e.status().detail.rfind(prefix, 0) == 0)
      throw std::runtime_error("cannot load module '" + Printable(path) +
                               "': " + whyNotLoaded(path, e.status().detail.substr(prefix.size())));
#endif
    throw;
  }
}

int run(int argc, char** argv) {
  RemoveTemporariesOnSignals();
  const Options options = ParseCommandLine(argumentsOf(argc, argv));
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "lobra " LOBRA_VERSION "\n";
    return 0;
  }
  if (!options.manual.empty()) {
    std::ofstream page(PathFromUtf8(options.manual), std::ios::binary);
    const int open_error = errno;
    if (!page)
      throw std::runtime_error("cannot write '" + Printable(options.manual) +
                               "': " + std::strerror(open_error));
    page << ManualPage();
    page.close();
    if (!page)
      throw std::runtime_error("cannot write '" + Printable(options.manual) + "': " + std::strerror(errno));
    return 0;
  }
  if (!options.complete.empty()) {
    complete(options.complete, options.settings_file ? std::vector<std::string>{*options.settings_file}
                                                     : std::vector<std::string>{});
    return 0;
  }

  const std::string module_path = options.module_path.empty() ? DefaultModulePath() : options.module_path;
  if (module_path.empty()) throw std::runtime_error("no Lobra.vqp beside lobra: name a module with --module");
  const Module module = loadModule(module_path);
  if (options.print_name) {
    std::cout << module.name() << '\n';
    return 0;
  }
  if (options.describe) {
    std::cout << DescriptionJson(module.name()) << '\n';
    return 0;
  }
  RunAll(options, module);
  return 0;
}

}  // namespace
}  // namespace lobra::cli

namespace lobra::cli {
namespace {

/* What lobra printed on standard output, all of it delivered: a full disk
   or a closed pipe is a failure, as for any tool whose output is read. */
void finishStandardOutput() {
  // A write that failed before left its reason in errno; a failing flush
  // leaves its own.
  if (std::cout) errno = 0;
  std::cout.flush();
  if (!std::cout) {
    const int error = errno;
    throw std::runtime_error(error != 0 ? std::string("write error: ") + std::strerror(error)
                                        : std::string("write error"));
  }
}

}  // namespace
}  // namespace lobra::cli

int main(int argc, char** argv) {
  try {
    const int status = lobra::cli::run(argc, argv);
    lobra::cli::finishStandardOutput();
    return status;
  } catch (const lobra::cli::UsageError& e) {
    std::cerr << "lobra: " << e.what() << "\nTry 'lobra --help' for more information.\n";
    return lobra::cli::kExitUsage;
  } catch (const std::filesystem::filesystem_error& e) {
    const std::u8string path = e.path1().u8string();
    std::cerr << "lobra: '" << lobra::Printable(std::string(path.begin(), path.end()))
              << "': " << e.code().message() << '\n';
    return lobra::cli::kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "lobra: " << e.what() << '\n';
    return lobra::cli::kExitFailure;
  }
}
