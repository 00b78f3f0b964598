// The shell's completion of lobra's command lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_support.h"
#include "test_support.h"

namespace lobra {
namespace {

// Completion as bash does it: the function called on a command line, each
// word it offers quoted so that the shell reads it back as the word.
TEST_F(LobraEdges, CompletionQuotesEveryCandidate) {
  if (!fs::exists("/usr/share/bash-completion/bash_completion"))
    GTEST_SKIP() << "bash-completion is not installed";
  dir_.write(
      "my sets.json",
      R"({"parameterSets": {"my set": {}, "it's": {}, "$HOME": {}, "a\"b": {}, "m\nx": {}, "tall": {}}})");
  const std::string complete =
      "cd '" + dir_.path().string() + "' && HOME='" + dir_.path().string() + "' PATH='" +
      fs::path(LOBRA_CLI_PATH).parent_path().string() +
      "':$PATH bash -c 'source /usr/share/bash-completion/bash_completion; source \"" LOBRA_COMPLETION
      "\"; "
      "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}; "
      "_lobra 2>/dev/null; printf \"%s\\n\" \"${COMPREPLY[@]}\"' completion lobra ";
  const struct {
    std::string words;  // after "lobra", as the shell passes them
    std::string offered;
  } cases[] = {
      {"--set Asp", "Aspect\\ rate=\n"},
      {"--vary 'Aspect\\ r'", "Aspect\\ rate=\n"},
      {"--set \"'Asp\"", "Aspect rate=\n"},
      {"--set Co", "Count=\n"},
      {"-f st", "stl\n"},
      {"--sheet-s", "--sheet-scale\n"},
      {"--sheet-scale e", "each\n"},
      // Files of the kind an option takes, and nothing for a number.
      {"-p m", "my sets.json\n"},
      {"--sheet m", "\n"},
      {"--module m", "\n"},
      {"--scale m", "\n"},
      {"m", "\n"},
      {"-p 'my\\ sets.json' -P ''", "my\\ set\nit\\'s\n\\$HOME\na\\\"b\ntall\n"},
      {"-p \"'my sets.json'\" -P m", "my\\ set\n"},
      {"-p 'my\\ sets.json' -P it", "it\\'s\n"},
      {"-p '~/my\\ sets.json' -P it", "it\\'s\n"},
      {"-p \"'~/my sets.json'\" -P it", "\n"},
      // Inside a quote that the word opens: what that quote needs.
      {"-p 'my\\ sets.json' -P '\"$'", "\\$HOME\n"},
      {"-p 'my\\ sets.json' -P '\"a'", "a\\\"b\n"},
      {"-p 'my\\ sets.json' -P \"'i\"", "it'\\''s\n"},
      {"-p 'my\\ sets.json' -P '\"'", "my set\nit's\n\\$HOME\na\\\"b\ntall\n"},
      // The file by a variable, and by --parameters=FILE, split at "=" as
      // the shell splits it, or whole.
      {"-p '$HOME/my\\ sets.json' -P it", "it\\'s\n"},
      {"-p '\"${HOME}/my sets.json\"' -P it", "it\\'s\n"},
      {"-p \"'$HOME/my sets.json'\" -P it", "\n"},
      {"--parameters = 'my\\ sets.json' -P it", "it\\'s\n"},
      {"'--parameters=my\\ sets.json' -P it", "it\\'s\n"},
  };
  for (const auto& c : cases) {
    const CommandResult run = RunCommand(complete + c.words);
    EXPECT_EQ(run.output, c.offered) << c.words;
  }
  // What is offered, read back by the shell, is the set's name: as a word,
  // and after the double or single quote the word opened.
  const struct {
    const char* opened;
    const char* read_back;  // how the shell reads the line $w
  } quotes[] = {
      {"''", "\"printf '[%s]' $w\""},
      {"'\"'", "\"printf '[%s]' \\\"$w\\\"\""},
      {"\"'\"", "\"printf '[%s]' '$w'\""},
  };
  for (const auto& q : quotes) {
    const CommandResult names = RunCommand(complete + "-p 'my\\ sets.json' -P " + q.opened +
                                           " | while IFS= read -r w; do eval " + q.read_back + "; done");
    EXPECT_EQ(names.output, "[my set][it's][$HOME][a\"b][tall]") << q.opened;
  }
}

}  // namespace
}  // namespace lobra
