// The sets room: files of named sets of values in OpenSCAD's customizer
// layout, which the customizer, the page and lobra -p exchange:
//   {"parameterSets": {"NAME": {"Type": "1", "Count": "3"}}, "fileFormatVersion": "1"}
// read in one pass by one set of rules for every host: JSON in UTF-8, or
// UTF-16 with its byte-order mark; no deeper than a file of sets nests; a
// set named twice, a key given twice in a set and "parameterSets" given
// twice count the first time. What the values mean to the module (which
// keys it reads, a number's separator, what a settings file cannot hold)
// is the host's to decide.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lobra::sets {

// The deepest a file of sets may nest: the layout nests three objects (the
// file's, "parameterSets" and a set's); keys beside them may hold a little
// more.
inline constexpr std::size_t kMaxDepth = 8;

// The longest file of sets read: a few sets take a few kilobytes, and an
// endless stream must not fill the memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t(16) << 20;

// What a value of a set is written as. A set's values are what the file
// holds; whether a host takes a kOther (null, an object, an array) or a
// text with a line break is the host's to say.
enum class Kind { kText, kNumber, kBoolean, kOther };

// One value of a set, the first of its key: a text as written; a JSON
// number as its shortest text with a point (3.0 is 3, -0.0 is 0; an integer
// as its digits); true and false as "1" and "0"; a kOther as "".
struct Value {
  std::string key;
  std::string text;
  Kind kind = Kind::kText;
};

struct Set {
  std::string name;
  bool object = true;                 // false: the set is no object of values, and has none
  bool named_again = false;           // the file holds more than one set of this name
  std::vector<Value> values;          // in the file's order
  std::vector<std::string> warnings;  // its name or a key given twice, a number too small for the doubles
};

// Why bytes are no file of sets.
enum class Fault {
  kNone,
  kNotText,   // neither UTF-8 nor UTF-16 with its byte-order mark
  kNotJson,   // not valid JSON
  kTooDeep,   // nested deeper than kMaxDepth
  kTooLarge,  // a number beyond the doubles
  kNoLayout,  // no object of sets under "parameterSets"
  kNoSet,     // an empty one
};

// What a file of sets holds: its sets in the file's order and what is said
// of the file as a whole; or, for a fault, why it is no file of sets, with
// the one line that says so in lobra's words, and nothing else.
struct SetsFile {
  std::vector<Set> sets;
  std::vector<std::string> warnings;
  Fault fault = Fault::kNone;
  std::string fault_line;
};

// Reads the bytes of a file of sets; `shown` names the file in every line
// ("'sets.json'"). Faults and warnings are in lobra's words.
SetsFile ReadSets(std::string bytes, const std::string& shown);

}  // namespace lobra::sets
