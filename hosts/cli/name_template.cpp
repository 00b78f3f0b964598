#include "cli/name_template.h"

#include <algorithm>
#include <vector>

#include "cli/file_names.h"
#include "cli/options.h"
#include "lobra/lobra.h"
#include "platform/text.h"

namespace lobra::cli {

namespace {

/* The parts of an output name: text as it is, and fields ("{name}",
   "{Count}"), each with whether a name ends after it (at a folder
   separator or the end). "{{" and "}}" are text. Throws UsageError for a
   field that is not closed. */
struct TemplatePart {
  std::string text;
  bool field = false;
  bool ends_name = false;
};
std::vector<TemplatePart> partsOf(const std::string& pattern) {
  std::vector<TemplatePart> parts(1);
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if ((c == '{' || c == '}') && at + 1 < pattern.size() && pattern[at + 1] == c) {
      parts.back().text += c;
      at += 2;
      continue;
    }
    if (c == '}')
      throw UsageError("output name '" + Printable(pattern) +
                       "' closes a field with '}' that no '{' opened (write '}}' for a '}' of the name)");
    if (c != '{') {
      parts.back().text += c;
      ++at;
      continue;
    }
    const auto close = pattern.find('}', at);
    if (close == std::string::npos)
      throw UsageError("output name '" + Printable(pattern) +
                       "' opens a field with '{' and does not close it (write '{{' for a '{' of the name)");
    const char after = close + 1 < pattern.size() ? pattern[close + 1] : '/';
    parts.push_back({std::string(TrimBlanks(pattern.substr(at + 1, close - at - 1))), true,
                     after == '/' || after == '\\'});
    parts.push_back({});
    at = close + 1;
  }
  return parts;
}

}  // namespace

bool IsTemplate(const std::string& path) {
  if (path.find('{') == std::string::npos) return false;
  try {
    const std::vector<TemplatePart> parts = partsOf(path);
    return std::any_of(parts.begin(), parts.end(), [](const TemplatePart& p) { return p.field; });
  } catch (const UsageError&) {
    return true;  // a field left open: said when the name is made
  }
}

std::string ExpandTemplate(const std::string& pattern, const std::string& run_name, std::size_t run_number,
                           const GeneratorSettings& used) {
  std::string out;
  for (const TemplatePart& part : partsOf(pattern)) {
    if (!part.field) {
      out += part.text;
    } else if (part.text == "name") {
      out += ForFileName(run_name.empty() ? "run" + std::to_string(run_number) : run_name, part.ends_name);
    } else if (const SettingInfo* setting = FindSetting(part.text)) {
      out += ForFileName(SettingValueText(used, setting->index), part.ends_name);
    } else {
      throw UsageError("output name '" + Printable(pattern) + "' has the field {" + Printable(part.text) +
                       "}, which is neither {name} nor a setting");
    }
  }
  return out;
}

}  // namespace lobra::cli
