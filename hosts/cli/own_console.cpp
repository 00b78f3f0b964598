/*
 * Judges only the values passed in and returns fixed text; printing it and waiting are left to the
 * caller.
 */
#include "cli/own_console.h"

namespace lobra::cli {

bool WaitsForAKey(const ConsoleStart& start) {
  // Started from cmd, the count is at least 2, and without a console 0; both give false.
  return start.arguments == 0 && start.console_processes == 1 && start.input_is_console &&
         start.output_is_console;
}

std::string OwnConsoleText() {
  return "lobra runs a shape-generator module on a settings file and writes meshes, pictures and grids.\n"
         "It is a command-line program: open Command Prompt in the folder that holds your settings files\n"
         "and type, for example:\n"
         "\n"
         "  lobra ring.ini -o ring.stl\n"
         "  lobra --help\n"
         "\n"
         "Press any key to close this window.\n";
}

}  // namespace lobra::cli
