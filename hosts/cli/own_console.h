// lobra.exe started from Explorer: a console window of its own, opened for it
// and closed as soon as it ends, so that whatever it printed would flash past.
#pragma once

#include <cstddef>
#include <string>

namespace lobra::cli {

// How lobra was started, as the console tells it.
struct ConsoleStart {
  std::size_t arguments = 0;            // the command line's words after the program
  unsigned long console_processes = 0;  // GetConsoleProcessList's count; 0 without a console
  bool input_is_console = false;        // standard input is the console, not a file or a pipe
  bool output_is_console = false;       // standard output is the console, where the words show
};

// True when lobra.exe has the console to itself (cmd, a batch or another
// program would share it), was given nothing to do, and reads its keys from
// that console and writes to it: started from Explorer, it says how it is
// used and waits for a key before the window closes.
bool WaitsForAKey(const ConsoleStart& start);

// What the window says before the key.
std::string OwnConsoleText();

}  // namespace lobra::cli
