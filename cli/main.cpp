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
  const Module module(module_path);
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
