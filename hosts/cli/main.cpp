// lobra: runs a shape-generator module on a settings file and writes the grid
// as mesh files, a preview picture or raw data. It translates a command line
// to the library and the library's answers to files and a summary.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cleanup.h"
#include "cli/default_module.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/own_console.h"
#include "cli/parameter_sets.h"
#include "cli/runner.h"
#include "lobra/lobra.h"
#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <streambuf>
#else
#include <fcntl.h>
#include <unistd.h>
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

#if defined(_WIN32)

/* Text for the console in its own characters (WriteConsoleW), whatever its
   code page: lobra's UTF-8, written as bytes, would show 'été' as 'Ã©tÃ©'
   under code page 437, 850 or 1252. Whole characters are written; the
   bytes of one cut at the end of a write wait for the rest. */
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : c;
    pending_ += traits_type::to_char_type(c);
    return c == '\n' && sync() != 0 ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    pending_.append(text, std::size_t(n));
    return n;
  }
  int sync() override {
    // The start of a character that the bytes so far do not complete.
    std::size_t whole = pending_.size();
    for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
      const unsigned char c = static_cast<unsigned char>(pending_[pending_.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length > back) whole = pending_.size() - back;
      break;
    }
    const std::u16string text = Utf8ToUtf16(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    for (std::size_t done = 0; done < text.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
      if (!WriteConsoleW(console_, text.data() + done, chunk, &written, nullptr) || written == 0) return -1;
      done += written;
    }
    return 0;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

/* Standard output and standard error in the console's own characters where
   they are the console; redirected, they take the UTF-8 bytes. */
void speakTheConsolesCharacters() {
  for (const auto& [handle, stream] :
       {std::pair{STD_OUTPUT_HANDLE, &std::cout}, std::pair{STD_ERROR_HANDLE, &std::cerr}}) {
    const HANDLE h = GetStdHandle(handle);
    DWORD mode = 0;
    // Never freed: the streams are flushed after main returns.
    if (h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode))
      stream->rdbuf(new ConsoleBuffer(h));
  }
}

/* How lobra.exe was started, as its console tells it. */
ConsoleStart consoleStart(std::size_t arguments) {
  ConsoleStart start;
  start.arguments = arguments;
  // Room for two: a second process on the console is all the answer needs.
  DWORD processes[2];
  start.console_processes = GetConsoleProcessList(processes, 2);
  const auto isConsole = [](DWORD which) {
    const HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
  };
  start.input_is_console = isConsole(STD_INPUT_HANDLE);
  start.output_is_console = isConsole(STD_OUTPUT_HANDLE);
  return start;
}

/* Shows `text` and waits for a key pressed in the console: keys pressed
   before the text was shown do not count, a key let go or the mouse do not
   either. */
void sayAndWaitForAKey(const std::string& text) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);
  std::cout << text << std::flush;
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read)) {
    if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

#endif

/* Words for the shell's completion, one a line: "options", "formats",
   "keys", "sets FILE.json" (the names of its parameter sets), or "value-of
   OPTION", one word (what the option's argument may be, as its row offers
   it, or "value" where the shell cannot know; nothing for a flag or a word
   that is no option). */
void complete(const std::string& what, const std::vector<std::string>& rest) {
  if (what.starts_with("value-of ")) {
    const std::string option = what.substr(std::string_view("value-of ").size());
    for (const OptionRow& o : OptionTable()) {
      const std::string names = std::string(", ") + o.names + ",";
      if (*o.argument != '\0' && names.find(", " + option + ",") != std::string::npos)
        std::cout << (*o.offers != '\0' ? o.offers : "value") << '\n';
    }
  } else if (what == "options") {
    for (const OptionRow& o : OptionTable()) {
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
    } catch (const std::exception&) {
      // Nothing to offer from a file that holds no sets or cannot be read.
    }
  }
}

#if defined(__linux__)
/* A standard stream that was closed (lobra >&-) keeps its number, held by a
   descriptor that takes no reads or writes (O_PATH): a file that lobra
   opens, a staged output, would otherwise take that number, and what lobra
   writes to standard output or standard error would land in the file.
   Reading or writing the stream fails as for a closed one (EBADF). */
void holdClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // The lowest free number, which is fd's: of a device, so that a file
      // read by the stream's name (lobra /dev/stdin <&-) is no folder.
      int held = open("/dev/null", O_PATH | O_CLOEXEC);
      if (held < 0) held = open("/", O_PATH | O_CLOEXEC);
      if (held >= 0 && held != fd) close(held);
    }
}
#endif

int run(int argc, char** argv) {
#if defined(__linux__)
  holdClosedStandardStreams();
#endif
  RemoveTemporariesOnSignals();
#if defined(_WIN32)
  speakTheConsolesCharacters();
#endif
  const std::vector<std::string> args = argumentsOf(argc, argv);
#if defined(_WIN32)
  // Started from Explorer: the window would close before anything printed
  // could be read.
  if (WaitsForAKey(consoleStart(args.size()))) {
    sayAndWaitForAKey(OwnConsoleText());
    return 0;
  }
#endif
  const Options options = ParseCommandLine(args);
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "lobra " LOBRA_VERSION "\n";
    return 0;
  }
  if (!options.manual.empty()) {
    // As an output is written: whole or not at all, never over a file lobra
    // reads or runs on, a protected file refused, and what fails said in the
    // system's words.
    OutputSet page(std::nullopt);
    ProtectInputs(options, options.module_path.empty() ? DefaultModulePath() : options.module_path, page);
    page.check(options.manual);
    page.stage(options.manual, ManualPage());
    page.commit();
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
  } catch (const std::bad_alloc&) {
    // Said as a picture too large for memory says it, not in C++'s words.
    std::cerr << "lobra: out of memory\n";
    return lobra::cli::kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << "lobra: " << e.what() << '\n';
    return lobra::cli::kExitFailure;
  }
}
