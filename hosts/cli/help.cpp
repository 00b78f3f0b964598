/*
 * Builds two texts from the same tables: plain text for a terminal and roff source for a manual
 * page. Both walk the options, the settings and the formats in turn and add the fixed examples and
 * exit status. settingText and formatText word a row once for both; the plain text then goes
 * through wrapped, the other through roff. Nothing is kept between calls, so either text can be
 * made alone.
 */
#include "cli/help.h"

#include <string_view>

#include "cli/options.h"
#include "lobra/lobra.h"

namespace lobra::cli {
namespace {

constexpr const char* kSummary = "run a shape-generator module and write meshes, pictures and grids";

constexpr const char* kDescription =
    "lobra runs a shape-generator module of the Lobra plug-in interface (by default the Lobra.vqp installed "
    "with it) on a settings file (INI, section [Setup]) and writes the grid it produces as mesh files, a "
    "preview picture or raw data. Without -o it prints only the summary. \"-\" as the settings file reads "
    "the settings from standard input. A batch (-p, --vary) runs once per parameter set and combination of "
    "values, writes a file per run from a name template, and can draw every run on one contact sheet.";

// Pairs of a command and its caption, the command quoted for a POSIX shell. A caption has to
// follow its command: six values of Count times two of Depth make the twelve rings.
constexpr const char* kExamples[][2] = {
    {"lobra examples/ring.ini --height 40 -o ring.stl -o ring.png", "A 40 mm ring as STL, and its preview."},
    {"lobra --set Type=3 --set Count=6 -o wire.3mf", "A wire with six lobes, without a settings file."},
    {"lobra examples/ring.ini --vary Count=1..6 --vary Depth=20,40 -o 'ring-{Count}-{Depth}.stl' --sheet "
     "rings.png",
     "Twelve rings, a file each, and a contact sheet of them all."},
    {"lobra -p examples/sets.json -P tall --set Depth=30 -o tall.glb",
     "One parameter set, with one value changed."},
};

#if defined(_WIN32)
constexpr const char* kExitStatus =
    "0 success (warnings included), 1 failure, 2 wrong usage. A module that crashes is named on standard "
    "error; lobra then ends with the crash's exception code (%ERRORLEVEL%), since the module runs inside "
    "its process.";
#else
constexpr const char* kExitStatus =
    "0 success (warnings included), 1 failure, 2 wrong usage. A module that crashes is named on standard "
    "error; lobra then ends by the same signal, since the module runs inside its process.";
#endif

/* An example as the user's shell takes it: on Windows in cmd's words, with
   double quotes (cmd keeps single ones as part of the word) and
   backslashes in paths. */
std::string asTyped(std::string command) {
#if defined(_WIN32)
  for (char& c : command) {
    if (c == '\'') c = '"';
    if (c == '/') c = '\\';
  }
  // Replaces the five letters of the leading "lobra" only, so the same word inside a path or a
  // file name stays as it is.
  if (command.rfind("lobra ", 0) == 0) command.replace(0, 5, "lobra.exe");
#endif
  return command;
}

/* `text` broken into lines of at most `width` characters, each after
   `indent` spaces but the first, which starts at `first_column`. */
std::string wrapped(const std::string& text, std::size_t indent, std::size_t first_column,
                    std::size_t width = 78) {
  // Widths are counted in bytes, which are columns as long as the text is ASCII. The result has no
  // line break at its end; the caller adds it.
  std::string out;
  std::size_t column = first_column;
  bool line_empty = true;  // nothing written on this line yet
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is the blank before the word: at column 70 a word of 7 ends at 78 and fits, one of 8
    // starts a new line. A word longer than a whole line is never split, and line_empty keeps it
    // from causing a break on an empty line.
    if (!line_empty && column + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
    // Steps over the blank; after the last word this lands past the end of the text and stops the
    // loop.
    at = end + 1;
  }
  return out;
}

// Fills up with blanks but never cuts: a text of `width` or more comes back unchanged, with no gap
// after it.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Adds the punctuation itself, so a description that ended in a full stop would show two.
std::string settingText(const SettingInfo& s) {
  std::string about = std::string(s.description) + ". Default " + ShortestText(s.default_value);
  if (!s.unit.empty()) about += ", in " + std::string(s.unit);
  return about + ".";
}

std::string formatText(const FormatInfo& f) {
  std::string about = std::string(f.description) + "; ";
  // A picture is sized in pixels and a grid shows its unit text alone; the mesh formats that
  // remain also name the precision of their coordinates.
  if (f.kind == FormatKind::kPicture)
    about += "--size sets its size";
  else if (f.kind == FormatKind::kGrid)
    about += f.unit;
  else
    about += (f.precision == Precision::kFloat ? "32-bit floats; unit: " : "doubles; unit: ") +
             std::string(f.unit);
  return about + ".";
}

/* Text for roff: backslashes and leading dots made harmless, hyphens kept
   as hyphens. */
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // The zero-width \& keeps a leading dot or quote from being read as a roff request. It goes in
  // after the loop, which would have turned its backslash into \e. Only the first character is
  // guarded, so the text must hold no line breaks.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

std::string UsageText() {
  std::string text = "Usage: lobra [OPTIONS] [SETTINGS.ini | -] [-o OUT]...\n\n" +
                     wrapped(kDescription, 0, 0) + "\n\nOptions:\n";
  for (const OptionRow& o : OptionTable()) {
    // Rows such as --manual and --complete have a null text: they parse but are not listed, and
    // wrapped could not make a string from null.
    if (o.text == nullptr) continue;
    // A row with only a long name gets four more blanks, the width of "-o, ", so that all long
    // names start in one column.
    std::string head = "  " + std::string(o.names[1] == '-' ? "    " : "") + o.names;
    if (*o.argument) head += " " + std::string(o.argument);
    // A head of up to 23 characters leaves at least one blank before the text at column 24. "-o,
    // --output FILE" takes 19 with its indent and shares the line; "-p, --parameters FILE.json"
    // takes 28 and stands on its own.
    if (head.size() >= 24)
      text += head + "\n" + std::string(24, ' ') + wrapped(o.text, 24, 24) + "\n";
    else
      text += padded(head, 24) + wrapped(o.text, 24, 24) + "\n";
  }
  text += "\nSettings keys (section [Setup]; a value that does not parse keeps the default):\n";
  for (const SettingInfo& s : SettingsTable())
    text += "  " + padded(std::string(s.key), 16) + wrapped(settingText(s), 18, 18) + "\n";
  text += "\nFormats (by the output's extension, or --format):\n";
  for (const FormatInfo& f : FormatsTable())
    if (f.available)
      text += "  " + padded(std::string(f.extension), 16) + wrapped(formatText(f), 18, 18) + "\n";
  // asTyped runs before wrapped because it can lengthen the command, which would upset line breaks
  // already chosen.
  text += "\nExamples:\n";
  for (const auto& [command, about] : kExamples)
    text += "  " + wrapped(asTyped(command), 4, 2) + "\n      " + wrapped(about, 6, 6) + "\n";
  // The 13 is the length of "Exit status: ", which already stands on the first line.
  return text + "\nExit status: " + wrapped(kExitStatus, 0, 13) + "\n";
}

std::string ManualPage() {
  // The literal pieces already hold roff escapes and must not pass through roff, which would
  // escape them again; only the table and constant texts do. The empty argument of .TH is the
  // date, so the page does not depend on the day it is made.
  std::string man =
      ".TH LOBRA 1 \"\" \"lobra " LOBRA_VERSION "\" \"User Commands\"\n.SH NAME\nlobra \\- " +
      roff(kSummary) +
      "\n.SH SYNOPSIS\n.B lobra\n[\\fIOPTIONS\\fR] [\\fISETTINGS.ini\\fR | \\-] [\\fB\\-o\\fR " +
      "\\fIOUT\\fR]...\n.SH DESCRIPTION\n" + roff(kDescription) + "\n.SH OPTIONS\n";
  for (const OptionRow& o : OptionTable()) {
    if (o.text == nullptr) continue;
    man += ".TP\n.BR " + roff(o.names);
    if (*o.argument) man += " \" \\fI" + roff(o.argument) + "\\fR\"";
    man += "\n" + roff(o.text) + "\n";
  }
  man +=
      ".SH SETTINGS KEYS\nThe module reads these keys from section [Setup]; a value that does not parse "
      "keeps the default.\n";
  for (const SettingInfo& s : SettingsTable())
    man += ".TP\n.B " + roff(s.key) + "\n" + roff(settingText(s)) + "\n";
  man += ".SH FORMATS\n";
  for (const FormatInfo& f : FormatsTable())
    if (f.available) man += ".TP\n.B ." + roff(f.extension) + "\n" + roff(formatText(f)) + "\n";
  man += ".SH EXIT STATUS\n" + roff(kExitStatus) + "\n";
  man +=
      ".SH FILES\n.TP\n.I /usr/lib/<multiarch>/lobra/Lobra.vqp\nThe module lobra runs unless --module names "
      "another; lobra also looks beside itself.\n.TP\n.I /usr/share/lobra/lobra.html\nThe customizer "
      "page.\n.TP\n.I /usr/share/doc/lobra/examples/\nExample settings files.\n";
  // The commands go in without asTyped, in their POSIX form on every platform.
  man += ".SH EXAMPLES\n";
  for (const auto& [command, about] : kExamples)
    man += ".TP\n.B " + roff(command) + "\n" + roff(about) + "\n";
  return man;
}

}  // namespace lobra::cli
