// The settings table, and setting values read by the module's own rules.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "lobra/lobra.h"
#include "platform/files.h"
#include "platform/ini_scanner.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "settings/settings.h"

namespace lobra {
namespace {

// Every default in kTable is taken from this value, so the listed defaults and those of a freshly
// made GeneratorSettings cannot drift apart.
constexpr GeneratorSettings kDefaults{};

// A choice's position is the value it stands for: "shell" is third, and so Type 2. Keep the order
// in step with the description in kTable.
constexpr SettingChoice kTypeChoices[] = {
    {"solid", "Solid body"},
    {"ring", "Ring with a polygonal bore"},
    {"shell", "Thin shell"},
    {"wire", "Round wire"},
};

// Here too the position is the value. The three grids hold nearly the same number of points (33 x
// 33 = 1089, 65 x 17 = 1105, 129 x 9 = 1161), trading points along a row for more rows.
constexpr SettingChoice kAspectRateChoices[] = {
    {"33x33", "33 rows × 33 points"},
    {"65x17", "65 rows × 17 points"},
    {"129x9", "129 rows × 9 points"},
};

// Each row pairs a SettingIndex with the kSettingKeys entry of the same number. The functions
// below cast freely between the two, so a new setting needs the same place in both. The limits
// describe a setting and are not applied by ParseSettings. Depth's upper one is where the valleys
// reach the axis: 1 - 127/127 = 0.
constexpr SettingInfo kTable[kSettingCount] = {
    {SettingIndex::kType, kSettingKeys[0], "type", SettingKind::kInteger, double(kDefaults.Type), 0, 3, 1,
     "Cross-section: 0 solid body, 1 ring with a polygonal bore, 2 thin shell, 3 round wire; any other "
     "value gives the solid body",
     "", kTypeChoices},
    {SettingIndex::kAspectRate, kSettingKeys[1], "aspect_rate", SettingKind::kInteger,
     double(kDefaults.AspectRate), 0, 2, 1,
     "Grid size: 0 gives 33 rows of 33 points, 1 gives 65 of 17, 2 gives 129 of 9; any other value as 0", "",
     kAspectRateChoices},
    {SettingIndex::kCount,
     kSettingKeys[2],
     "count",
     SettingKind::kInteger,
     double(kDefaults.Count),
     0,
     12,
     1,
     "Number of lobes around the axis; a negative count gives the lobes of its magnitude",
     "lobes",
     {}},
    {SettingIndex::kDepth,
     kSettingKeys[3],
     "depth",
     SettingKind::kNumber,
     kDefaults.Depth,
     -50,
     127,
     0.5,
     "Lobe depth: the outer radius swings between 1 and 1 - Depth/127 of the largest radius",
     "1/127 of the radius",
     {}},
    {SettingIndex::kCrystallized,
     kSettingKeys[4],
     "crystallized",
     SettingKind::kBoolean,
     kDefaults.Crystallized ? 1.0 : 0.0,
     0,
     1,
     1,
     "0: the points between a profile's corners are spread along its edges; any other number: they repeat "
     "the corner before them",
     "",
     {}},
};

// `values` must point at kSettingCount entries. A value that is not valid UTF-16 becomes a lone
// replacement character as a whole, so it still counts as text that was present and not as a
// missing value.
SettingTexts textsOf(const IniValue* values) {
  SettingTexts texts;
  for (int k = 0; k < kSettingCount; ++k) texts[k] = Utf16ToUtf8(values[k].view()).value_or("\xEF\xBF\xBD");
  return texts;
}

}  // namespace

std::span<const SettingInfo> SettingsTable() noexcept { return kTable; }

// The result points into kTable, so it stays valid for the whole run and is not the caller's to
// free; an unknown key gives null.
const SettingInfo* FindSetting(std::string_view key) noexcept {
  for (const SettingInfo& info : kTable)
    if (EqualIgnoringAsciiCase(info.key, key)) return &info;
  return nullptr;
}

char16_t LocaleDecimalSeparator() noexcept { return UserDecimalSeparator(); }

std::size_t ValueUnits() noexcept { return kIniValueCapacity - 1; }

// Never reports failure as such: each text is read on its own, and how that went is kept in
// `readings` and `cut` under the setting's number, so one bad value does not stop the others.
ParsedSettings ParseSettings(const SettingTexts& texts, char16_t separator) {
  ParsedSettings parsed;
  for (int k = 0; k < kSettingCount; ++k) {
    // Converted before measuring, because the limit counts UTF-16 units and not bytes: 2047
    // two-byte characters are 4094 bytes here and still fit.
    std::u16string text = Utf8ToUtf16(texts[k]);
    // The module's reader hands over a value's first 2047 units.
    parsed.cut[k] = text.size() > kIniValueCapacity - 1;
    // Only a text that is too long may be resized; a shorter one would be padded with null
    // characters.
    if (parsed.cut[k]) text.resize(kIniValueCapacity - 1);
    parsed.readings[k] = ReadSettingValue(parsed.settings, static_cast<SettingIndex>(k), text, separator);
  }
  return parsed;
}

std::string_view ReadingName(ValueReading reading) noexcept {
  switch (reading) {
    case ValueReading::kRead:
      return "read";
    case ValueReading::kNoText:
      return "none";
    case ValueReading::kNotAnInteger:
      return "not an integer";
    case ValueReading::kNotANumber:
      return "not a number";
  }
  return "";
}

// Gives the value in use, not the text it came from: whatever nonzero number switched Crystallized
// on, it is shown as 1.
std::string SettingValueText(const GeneratorSettings& settings, SettingIndex index) {
  switch (index) {
    case SettingIndex::kType:
      return std::to_string(settings.Type);
    case SettingIndex::kAspectRate:
      return std::to_string(settings.AspectRate);
    case SettingIndex::kCount:
      return std::to_string(settings.Count);
    case SettingIndex::kDepth:
      return ShortestText(settings.Depth);
    case SettingIndex::kCrystallized:
      return settings.Crystallized ? "1" : "0";
  }
  return {};
}

// `parsed` must come from these same `texts`: the value is taken from the first, and the second
// only serves to quote what was refused.
std::string DescribeSetting(const ParsedSettings& parsed, const SettingTexts& texts, SettingIndex index) {
  const int k = static_cast<int>(index);
  const std::string used = std::string(kSettingKeys[k]) + "=" + SettingValueText(parsed.settings, index);
  const std::string& text = texts[k];
  // Lengths are in bytes, before Printable: 40 are quoted whole, while 41 become the first 37 and
  // three dots, 40 again.
  const std::string shown = Printable(text.size() > 40 ? text.substr(0, 37) + "..." : text);
  switch (parsed.readings[k]) {
    case ValueReading::kRead:
      return used;
    case ValueReading::kNoText:
      return used + " (default)";
    case ValueReading::kNotAnInteger:
      return used + " (default: '" + shown + "' is not an integer)";
    // "Here", because the decimal separator given to ParseSettings has a say in what counts as a
    // number.
    case ValueReading::kNotANumber:
      return used + " (default: '" + shown + "' is not a number here)";
  }
  return used;
}

std::string AsReadFromFile(std::string_view value) { return std::string(ValueAsRead(value)); }

namespace {

/* Whether the file at `path` can be read: a regular file that opens. */
Status readableSettingsFile(const std::string& path) {
  auto cannot = [&](const std::string& why) {
    return Status{StatusCode::kCannotReadSettings,
                  "cannot read settings file '" + Printable(path) + "': " + why};
  };
  namespace fs = std::filesystem;
  const fs::path where = PathFromUtf8(path);
#if defined(_WIN32)
  // Opened as the module's reader opens it, and said in the system's words
  // when it cannot be: a file that another program holds open is a sharing
  // violation, a name with '<' an invalid one.
  const HANDLE h = CreateFileW(Win32FullPath(where.wstring()).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return cannot(SystemMessage(GetLastError()));
  BY_HANDLE_FILE_INFORMATION facts{};
  // The backup flag above lets a folder open too, so it has to be turned away by its attribute;
  // the file type rules out pipes and devices.
  const bool file = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &facts) &&
                    !(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  return file ? Status{} : cannot("not a regular file");
#else
  std::error_code ec;
  const fs::file_status status = fs::status(where, ec);
  if (ec || !fs::exists(status)) return cannot("no such file");
  // Asked before the trial opening below, since opening a named pipe could wait for a writer.
  if (!fs::is_regular_file(status)) return cannot("not a regular file");
  if (!std::ifstream(where, std::ios::binary).is_open()) return cannot(std::strerror(errno));
  return {};
#endif
}

}  // namespace

Status CheckSettingsFile(const std::string& path) {
  if (!IsValidUtf8(path))
    return Status{StatusCode::kCannotReadSettings,
                  "cannot pass settings file '" + Printable(path) +
                      "' to the module: its name is not valid UTF-8, and the module takes names in UTF-16"};
  return readableSettingsFile(path);
}

namespace {

/* The scan of the settings section, with room for the values, which it
   must outlive. */
struct SetupScan {
  SetupScan() { StartIniScan(scan, kWideSection, kWideKeyViews, std::span(values.get(), kSettingCount)); }
  // On the heap, as the five values take some 20 KB. They go when the SetupScan does, so textsOf
  // must copy them out first.
  std::unique_ptr<IniValue[]> values = std::make_unique<IniValue[]>(kSettingCount);  // 4 KB each
  IniScan scan;
};

/* Collects what a settings file's section holds, for the report: the
   scanner's report functions, each given the SettingsFileReport. */
void noteSection(void* context) { static_cast<SettingsFileReport*>(context)->has_section = true; }

// Counts every key line, repeats included, but lists an unknown key once, in order of first
// appearance: unknown lines A, B, A add 3 to key_lines and two names. Names are compared exactly,
// so a difference in case makes a second entry.
void noteKeyLine(void* context, std::u16string_view key, bool wanted) {
  SettingsFileReport& report = *static_cast<SettingsFileReport*>(context);
  ++report.key_lines;
  if (wanted) return;
  const std::string text = Utf16ToUtf8(key).value_or("\xEF\xBF\xBD");
  if (std::find(report.unknown_keys.begin(), report.unknown_keys.end(), text) == report.unknown_keys.end())
    report.unknown_keys.push_back(text);
}

#if !defined(_WIN32)
/* The texts the module's scanner finds in the file at `path`, fed to it in
   chunks, as the module reads them: no whole copy of a long file is held. */
Status scanSettingsFile(const std::string& path, SettingTexts& texts) {
  if (Status status = readableSettingsFile(path); !status) return status;
  SetupScan setup;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  char chunk[4096];
  bool wanting = true;
  // The count is tested and not the stream, because the last, short chunk also sets the fail
  // state: 10000 bytes arrive as 4096, 4096 and 1808, and the next read gives 0. The scanner ends
  // the loop early once it wants no more.
  while (wanting && in.read(chunk, sizeof chunk).gcount() > 0)
    wanting = FeedIniScan(setup.scan, reinterpret_cast<const std::uint8_t*>(chunk), std::size_t(in.gcount()));
  // Reaching the end of the file does not set bad(), so this is a true read error; `texts` is then
  // left as it was.
  if (in.bad())
    return {StatusCode::kCannotReadSettings,
            "cannot read settings file '" + Printable(path) + "': " + std::strerror(errno)};
  if (wanting) FinishIniScan(setup.scan);
  texts = textsOf(setup.values.get());
  return {};
}
#endif

}  // namespace

// `texts` is replaced only on success. A name that is valid UTF-8 takes the module's own route
// through ReadProfileStrings; another can only be scanned directly, where the system allows such
// names.
Status ReadSettingsFile(const std::string& path, SettingTexts& texts) {
  if (!IsValidUtf8(path)) {
    // No module is given this name, so it need not be one a module can
    // take: the file goes through the module's own scanner, and the texts
    // are what the module finds in a copy of it.
#if defined(_WIN32)
    return {StatusCode::kCannotReadSettings,
            "cannot read settings file '" + Printable(path) + "': its name is not valid UTF-8"};
#else
    return scanSettingsFile(path, texts);
#endif
  }
  Status status = CheckSettingsFile(path);
  if (!status) return status;
  // The path the module is given, so that this reads what the module reads.
  const SettingsPathForModule given(path);
  if (!given.failure().empty())
    return {StatusCode::kCannotReadSettings,
            "cannot read settings file '" + Printable(path) + "' as the module reads it: " + given.failure()};
  auto values = std::make_unique<IniValue[]>(kSettingCount);
  ReadProfileStrings(given.c_str(), kWideSection.data(), kWideKeys, std::span(values.get(), kSettingCount));
  texts = textsOf(values.get());
  return status;
}

Status ReportSettingsFile(const std::string& path, SettingsFileReport& report) {
  if (Status status = CheckSettingsFile(path); !status) return status;
  // Cleared only after the check, so a file that cannot be read leaves the caller's report
  // untouched.
  report = {};
  SetupScan setup;
  const IniSectionReport noting{noteSection, noteKeyLine, &report};
  // Must come before the first chunk is fed, or lines would pass unreported. `noting` is handed
  // over by address and so has to live until the scan is finished.
  ReportIniScan(setup.scan, &noting);
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  char chunk[4096];
  bool wanting = true;
  while (wanting && in.read(chunk, sizeof chunk).gcount() > 0)
    wanting = FeedIniScan(setup.scan, reinterpret_cast<const std::uint8_t*>(chunk), std::size_t(in.gcount()));
  if (wanting) FinishIniScan(setup.scan);
  return {};
}

// The same scan for bytes already in memory, fed as one chunk; with no file to fail on, it returns
// the texts without a Status.
SettingTexts ReadSettingsBytes(std::span<const std::uint8_t> bytes) {
  SetupScan setup;
  if (FeedIniScan(setup.scan, bytes.data(), bytes.size())) FinishIniScan(setup.scan);
  return textsOf(setup.values.get());
}

}  // namespace lobra
