// lobra.exe waits for a key only where it was started from Explorer: alone on
// a console of its own, with nothing to do, reading and writing that console.
#include "cli/own_console.h"

#include <gtest/gtest.h>

namespace lobra::cli {
namespace {

struct Case {
  const char* name;
  ConsoleStart start;
  bool waits;
};

TEST(OwnConsole, WaitsOnlyWhenStartedAloneWithNothingToDo) {
  const Case cases[] = {
      {"Explorer: alone on its console, no arguments", {0, 1, true, true}, true},
      {"cmd: the console shared with the shell", {0, 2, true, true}, false},
      {"a batch: cmd and another program beside it", {0, 3, true, true}, false},
      {"Explorer with a file dropped on it", {1, 1, true, true}, false},
      {"alone, with --help", {1, 1, true, true}, false},
      {"alone, standard input a file or a pipe", {0, 1, false, true}, false},
      {"alone, standard output a file, where the words would not show", {0, 1, true, false}, false},
      {"no console at all", {0, 0, false, false}, false},
      {"no console, input a console handle it cannot read", {0, 0, true, true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(WaitsForAKey(c.start), c.waits) << c.name;
}

TEST(OwnConsole, TextSaysHowToUseItAndWhatEndsTheWait) {
  const std::string text = OwnConsoleText();
  EXPECT_NE(text.find("Command Prompt"), std::string::npos);
  EXPECT_NE(text.find("lobra --help"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 36), "Press any key to close this window.\n");
}

}  // namespace
}  // namespace lobra::cli
