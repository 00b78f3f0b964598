#include "cli/help.h"

#include <string_view>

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

constexpr OptionHelp kOptions[] = {
    {"-o, --output", "FILE",
     "Write to FILE; the format follows its extension (see FORMATS). May be repeated; all outputs are "
     "written or none. \"-\" writes to standard output and needs --format. In a batch FILE is a template: "
     "{name} is the parameter set's name and {KEY} the value a run uses, e.g. -o "
     "'lobed-{name}-{Count}.3mf'."},
    {"-f, --format", "FMT", "The format for \"-\" or for a FILE without a known extension."},
    {"--ascii", "", "Write STL and PLY as text instead of binary."},
    {"--scale", "S",
     "Multiply every mesh coordinate by S (default 1); slicers read STL, OBJ and PLY as millimetres."},
    {"--height", "H", "Scale meshes so that the shape is H tall (not together with --scale)."},
    {"--size", "WxH", "The size of a .png preview in pixels (default 800x600, 16 to 8192 a side)."},
    {"--set", "KEY=VALUE",
     "Override or add a key of section [Setup] (repeatable); works without a settings file too, and "
     "overrides a parameter set's value."},
    {"-p, --parameters", "FILE.json",
     "Run the parameter sets of FILE.json, in OpenSCAD's layout {\"parameterSets\": {\"NAME\": {\"KEY\": "
     "\"VALUE\"}}, \"fileFormatVersion\": \"1\"}: every set, or the one -P names. The settings file gives "
     "the values a set leaves out."},
    {"-P, --parameter-set", "NAME", "Run only the parameter set NAME of the -p file."},
    {"--vary", "KEY=LIST",
     "Run every value of LIST for KEY: texts separated by commas (1,3,5) or a range A..B:STEP (20..60:10). "
     "Repeatable: every combination runs; with -p, each set is varied."},
    {"--max-runs", "N", "Allow a batch of up to N runs (default 100000)."},
    {"--sheet", "FILE.png",
     "Draw every run on one contact sheet: a tile each, framed as the preview, with its set's name and the "
     "values that differ between runs under it."},
    {"--sheet-scale", "shared|each",
     "shared (the default): every tile at one scale, so sizes compare truly; each: every shape fitted to its "
     "tile."},
    {"--tile", "WxH", "The size of a sheet's tiles in pixels (default 256x256)."},
    {"--columns", "N", "The sheet's columns (default: near a square)."},
    {"--module", "PATH", "Load this module instead of the Lobra.vqp installed with lobra."},
    {"--name", "", "Print the module's name string and exit."},
    {"--describe", "",
     "Print the settings table and the format table as JSON (each key's kind, default, range, description "
     "and unit; each format's extension, precision and unit) with the module's name, and exit."},
    {"-q, --quiet", "", "No summary and no warnings about unused settings on standard error."},
    {"-h, --help", "", "Show this help and exit."},
    {"--version", "", "Show the version and exit."},
};

constexpr const char* kExamples[][2] = {
    {"lobra examples/ring.ini --height 40 -o ring.stl -o ring.png", "A 40 mm ring as STL, and its preview."},
    {"lobra --set Type=3 --set Count=6 -o wire.3mf", "A wire with six lobes, without a settings file."},
    {"lobra examples/ring.ini --vary Count=1..6 --vary Depth=20,40 -o 'ring-{Count}-{Depth}.stl' --sheet "
     "rings.png",
     "Twelve rings, a file each, and a contact sheet of them all."},
    {"lobra -p sets.json -P tall --set Depth=30 -o tall.glb", "One parameter set, with one value changed."},
};

constexpr const char* kExitStatus =
    "0 success (warnings included), 1 failure, 2 wrong usage. A module that crashes is named on standard "
    "error; lobra then ends by the same signal, since the module runs inside its process.";

/* `text` broken into lines of at most `width` characters, each after
   `indent` spaces but the first, which starts at `first_column`. */
std::string wrapped(const std::string& text, std::size_t indent, std::size_t first_column,
                    std::size_t width = 78) {
  std::string out;
  std::size_t column = first_column;
  bool line_empty = true;  // nothing written on this line yet
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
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
    at = end + 1;
  }
  return out;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string settingText(const SettingInfo& s) {
  std::string about = std::string(s.description) + ". Default " + ShortestText(s.default_value);
  if (!s.unit.empty()) about += ", in " + std::string(s.unit);
  return about + ".";
}

std::string formatText(const FormatInfo& f) {
  std::string about = std::string(f.description) + "; ";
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
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

std::span<const OptionHelp> OptionsHelp() { return kOptions; }

std::string UsageText() {
  std::string text = "Usage: lobra [OPTIONS] [SETTINGS.ini | -] [-o OUT]...\n\n" +
                     wrapped(kDescription, 0, 0) + "\n\nOptions:\n";
  for (const OptionHelp& o : kOptions) {
    std::string head = "  " + std::string(o.names[1] == '-' ? "    " : "") + o.names;
    if (*o.argument) head += " " + std::string(o.argument);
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
  text += "\nExamples:\n";
  for (const auto& [command, about] : kExamples)
    text += "  " + wrapped(command, 4, 2) + "\n      " + wrapped(about, 6, 6) + "\n";
  return text + "\nExit status: " + wrapped(kExitStatus, 0, 13) + "\n";
}

std::string ManualPage() {
  std::string man =
      ".TH LOBRA 1 \"\" \"lobra " LOBRA_VERSION "\" \"User Commands\"\n.SH NAME\nlobra \\- " +
      roff(kSummary) +
      "\n.SH SYNOPSIS\n.B lobra\n[\\fIOPTIONS\\fR] [\\fISETTINGS.ini\\fR | \\-] [\\fB\\-o\\fR " +
      "\\fIOUT\\fR]...\n.SH DESCRIPTION\n" + roff(kDescription) + "\n.SH OPTIONS\n";
  for (const OptionHelp& o : kOptions) {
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
  man += ".SH EXAMPLES\n";
  for (const auto& [command, about] : kExamples)
    man += ".TP\n.B " + roff(command) + "\n" + roff(about) + "\n";
  return man;
}

}  // namespace lobra::cli
