#include "sets/parameter_sets.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lobra/lobra.h"
#include "platform/utf.h"

namespace lobra::sets {

namespace {

/* Why the bytes are no file of sets, kept where that is found: the page's
   build catches no exception, so none is thrown. */
struct Refusal {
  Fault kind = Fault::kNone;
  std::string line;
};

/* The offset of the first character of `text` that is not well-formed
   UTF-8, or npos. A U+FFFD written out (EF BF BD) is well formed. */
std::size_t firstMalformedUtf8(std::string_view text) {
  Utf8Decoder decoder;
  std::size_t start = 0;  // where the character being read began
  std::size_t bad = std::string_view::npos;
  const auto put = [&](char16_t unit, std::size_t end) {
    if (unit == kReplacementCharacter && bad == std::string_view::npos &&
        text.substr(start, end - start) != "\xEF\xBF\xBD")
      bad = start;
  };
  for (std::size_t at = 0; at < text.size() && bad == std::string_view::npos; ++at) {
    if (!decoder.inCharacter()) start = at;
    decoder.add(static_cast<unsigned char>(text[at]), [&](char16_t unit) { put(unit, at + 1); });
  }
  decoder.finish([&](char16_t unit) { put(unit, text.size()); });
  return bad;
}

/* The file's text as UTF-8. UTF-16 with its byte-order mark, as editors on
   Windows save it, is read as the module reads such a settings file; UTF-16
   without one cannot be told from other bytes, and is said to be so. */
std::string asUtf8(std::string bytes, const std::string& shown, bool& was_utf16, Refusal& refusal) {
  const auto refuse = [&](std::string line) {
    refusal = {Fault::kNotText, std::move(line)};
    return std::string();
  };
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
  const bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
  was_utf16 = little || big;
  if (!was_utf16) {
    if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))
      return refuse("parameter sets " + shown +
                    " are not UTF-8 text: a file in UTF-16 needs its byte-order mark");
    // Another code page's text (a Notepad "ANSI" save) is no JSON's.
    if (const std::size_t bad = firstMalformedUtf8(bytes); bad != std::string::npos)
      return refuse("parameter sets " + shown + " are not UTF-8 text (at byte " + std::to_string(bad + 1) +
                    "): save the file as UTF-8");
    return bytes;
  }
  if (bytes.size() % 2 != 0)
    return refuse("parameter sets " + shown + " are UTF-16 that ends in half a character");
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t at = 2; at < bytes.size(); at += 2)
    units.push_back(char16_t(little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1)));
  std::optional<std::string> text = Utf16ToUtf8(units);
  if (!text) return refuse("parameter sets " + shown + " are UTF-16 with a broken character");
  return std::move(*text);
}

/* Whether a number's text has a digit other than zero before its exponent:
   a number that is not zero, though it may read as zero. */
bool hasNonZeroDigit(const std::string& text) {
  for (const char c : text) {
    if (c == 'e' || c == 'E') return false;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

/* Reads a file of parameter sets as the parser meets it, without building
   the document: one pass, whatever the file's size or nesting. Names and keys
   met twice in one object count the first time, as the module reads a
   settings file; the later ones are noted and their values left unread. A
   layout that is missing is said once the whole file has parsed, since a
   file that is no JSON is said to be that first. */
class SetsReader {
 public:
  using Json = nlohmann::json;

  // `text` is what is parsed, the file's text as UTF-8.
  SetsReader(const std::string& shown, bool utf16, std::string_view text)
      : shown_(shown), utf16_(utf16), text_(text) {}

  bool null() { return scalar(std::nullopt); }
  bool boolean(bool value) { return scalar(std::string(value ? "1" : "0"), Kind::kBoolean); }
  bool number_integer(Json::number_integer_t value) { return scalar(std::to_string(value), Kind::kNumber); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(std::to_string(value), Kind::kNumber); }
  bool number_float(Json::number_float_t value, const Json::string_t& written) {
    if (value == 0 && hasNonZeroDigit(written) && role() == Role::kValue)
      current().warnings.push_back(where() + shown_ + " is " + Printable(written) +
                                   ", too small for the doubles: it is read as 0");
    // A number of JSON's, which knows no locale: its shortest text (3.0 is
    // 3, -0.0 is 0), with a point.
    return scalar(value == 0 ? std::string("0") : ShortestText(value), Kind::kNumber);
  }
  bool string(Json::string_t& value) { return scalar(std::move(value)); }
  bool binary(Json::binary_t&) { return scalar(std::nullopt); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& key) {
    Level& level = levels_.back();
    key_ = std::move(key);
    next_ = Role::kIgnored;
    if (level.role == Role::kTop && key_ == "parameterSets") {
      if (++sets_keys_ == 1) next_ = Role::kSets;
      if (sets_keys_ == 2)
        warnings_.push_back(shown_ + " has more than one \"parameterSets\"; the first is used");
    } else if (level.role == Role::kSets) {
      const auto [at, fresh] = names_.emplace(key_, Named{sets_.size(), 0});
      if (fresh) {
        sets_.push_back(Set{key_, true, false, {}, {}});
        next_ = Role::kSet;
      } else if (++at->second.again == 1) {
        sets_[at->second.index].named_again = true;
        auto& earlier = sets_[at->second.index].warnings;
        earlier.insert(earlier.begin(), shown_ + " has more than one parameter set named '" +
                                            Printable(key_) + "'; the first is used");
      }
    } else if (level.role == Role::kSet) {
      value_key_ = key_;
      if (keys_.insert(key_).second)
        next_ = Role::kValue;
      else
        current().warnings.push_back("parameter set '" + Printable(current().name) + "' in " + shown_ +
                                     " gives '" + Printable(key_) + "' twice; the module reads the first");
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    // The one thing the parser finds beside broken JSON: a number beyond
    // the doubles.
    if (error.id == 406) {
      const bool in_set = role() == Role::kValue ||
                          std::any_of(levels_.begin(), levels_.end(),
                                      [](const Level& level) { return level.role == Role::kValue; });
      return refuse(Fault::kTooLarge, in_set
                                          ? where() + shown_ + " is a number too large to read"
                                          : "parameter sets " + shown_ + " hold a number too large to read");
    }
    return refuse(Fault::kNotJson, "parameter sets " + shown_ + " are not valid JSON (at " +
                                       (utf16_ ? "character " + std::to_string(charactersIn(position))
                                               : "byte " + std::to_string(position)) +
                                       ")");
  }

  // What the file holds, once the parser is done with it: a refusal where
  // it found one, or where the layout is not that of parameter sets.
  SetsFile file() {
    SetsFile file;
    if (refusal_.kind == Fault::kNone && !sets_found_)
      refuse(Fault::kNoLayout,
             "parameter sets " + shown_ +
                 " lack the layout {\"parameterSets\": {\"NAME\": {\"KEY\": \"VALUE\", ...}}, "
                 "\"fileFormatVersion\": \"1\"}");
    if (refusal_.kind == Fault::kNone && sets_.empty())
      refuse(Fault::kNoSet, "parameter sets " + shown_ + " hold no set");
    if (refusal_.kind != Fault::kNone) {
      file.fault = refusal_.kind;
      file.fault_line = std::move(refusal_.line);
      return file;
    }
    file.warnings = std::move(warnings_);
    file.sets = std::move(sets_);
    return file;
  }

 private:
  // What a value is to the layout, known from where it stands.
  enum class Role {
    kTop,      // the file's object
    kSets,     // the object of "parameterSets"
    kSet,      // one set's object
    kValue,    // a set's value
    kIgnored,  // anything else, and what is inside it
  };
  struct Level {
    Role role;
  };

  // Keeps the first refusal; false, which stops the parser.
  bool refuse(Fault kind, std::string line) {
    if (refusal_.kind == Fault::kNone) refusal_ = {kind, std::move(line)};
    return false;
  }

  Role role() const { return levels_.empty() ? Role::kTop : next_; }

  // The characters that the first `bytes` bytes of the parsed text hold: a
  // file in UTF-16 is converted to UTF-8 to be parsed, and where a fault is
  // is said in the file's characters, not in bytes of a text it never held.
  std::size_t charactersIn(std::size_t bytes) const {
    const std::string_view read = text_.substr(0, std::min(bytes, text_.size()));
    return std::size_t(std::count_if(read.begin(), read.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  }
  Set& current() { return sets_.back(); }

  // "value 'Depth' of parameter set 'a' in ".
  std::string where() const {
    return "value '" + Printable(value_key_) + "' of parameter set '" + Printable(sets_.back().name) +
           "' in ";
  }

  // A value that is not an object or an array: `text`, or none for null;
  // `number` for a JSON number's.
  bool scalar(std::optional<std::string> text, Kind kind = Kind::kText) {
    const Role r = role();
    next_ = Role::kIgnored;
    if (r == Role::kSets || r == Role::kTop) return true;  // no layout: said at the end
    if (r == Role::kSet) current().object = false;
    if (r != Role::kValue) return true;
    if (!text)
      current().values.push_back({value_key_, "", Kind::kOther});
    else
      current().values.push_back({value_key_, std::move(*text), kind});
    return true;
  }

  bool open(bool object) {
    if (levels_.size() >= kMaxDepth)
      return refuse(Fault::kTooDeep, "parameter sets " + shown_ + " nest more than " +
                                         std::to_string(kMaxDepth) +
                                         " levels deep; a file of parameter sets nests 3");
    Role r = levels_.empty() ? Role::kTop : levels_.back().role == Role::kIgnored ? Role::kIgnored : next_;
    if (r == Role::kTop && !object) r = Role::kIgnored;  // no layout: said at the end
    if (r == Role::kSets && !object) r = Role::kIgnored;
    if (r == Role::kSets) sets_found_ = true;
    if (r == Role::kSet && !object) {
      current().object = false;
      r = Role::kIgnored;
    }
    if (r == Role::kSet) keys_.clear();
    // A set's value that is an object or an array; its level keeps the
    // role, so that a number too large inside it is said to be the value's.
    if (r == Role::kValue) current().values.push_back({value_key_, "", Kind::kOther});
    levels_.push_back({r});
    next_ = Role::kIgnored;
    return true;
  }

  bool close() {
    levels_.pop_back();
    next_ = Role::kIgnored;
    return true;
  }

  const std::string& shown_;
  bool utf16_;
  std::string_view text_;
  std::vector<Level> levels_;
  Role next_ = Role::kIgnored;  // the role of the value after the key just read
  std::string key_;             // the key just read
  std::string value_key_;       // the key of the set's value being read
  int sets_keys_ = 0;           // the "parameterSets" keys met
  bool sets_found_ = false;     // and the first one's value is an object
  std::vector<Set> sets_;
  struct Named {
    std::size_t index;  // in sets_
    int again;          // how many times the name came again
  };
  std::unordered_map<std::string, Named> names_;  // the sets' names, each once
  std::unordered_set<std::string> keys_;          // the keys of the set being read
  std::vector<std::string> warnings_;             // about the file as a whole
  Refusal refusal_;
};

}  // namespace

SetsFile ReadSets(std::string bytes, const std::string& shown) {
  bool utf16 = false;
  Refusal refusal;
  const std::string contents = asUtf8(std::move(bytes), shown, utf16, refusal);
  if (refusal.kind != Fault::kNone) return SetsFile{{}, {}, refusal.kind, std::move(refusal.line)};
  SetsReader reader(shown, utf16, contents);
  nlohmann::json::sax_parse(contents, &reader);
  return reader.file();
}

}  // namespace lobra::sets
