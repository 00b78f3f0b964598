// The sets room: files of named sets of values in OpenSCAD's customizer
// layout, which the customizer, the page and lobra -p exchange:
//   {"parameterSets": {"NAME": {"Type": "1", "Count": "3"}}, "fileFormatVersion": "1"}
// read in one pass by one set of rules for every host: JSON in UTF-8, or
// UTF-16 with its byte-order mark; no deeper than a file of sets nests; a
// set named twice, a key given twice in a set and "parameterSets" given
// twice count the first time. What the values mean to the module (which
// keys it reads, a number's separator) is the host's to decide.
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

// One value of a set, the first of its key: a text as written, blanks
// trimmed; a JSON number as its shortest text with a point (number set);
// true and false as "1" and "0".
struct Value {
  std::string key;
  std::string text;
  bool number = false;
};

struct Set {
  std::string name;
  std::vector<Value> values;          // in the file's order
  std::vector<std::string> warnings;  // its name or a key given twice, a number too small for the doubles
};

// What a file of sets holds: its sets in the file's order and what is said
// of the file as a whole; or, when `fault` is not empty, the one line that
// says why it is no file of sets (not JSON, nested too deep, a number beyond
// the doubles, the layout missing or broken, no set), and nothing else.
struct SetsFile {
  std::vector<Set> sets;
  std::vector<std::string> warnings;
  std::string fault;
};

// Reads the bytes of a file of sets; `shown` names the file in every line
// ("'sets.json'"). Faults and warnings are in lobra's words.
SetsFile ReadSets(std::string bytes, const std::string& shown);

}  // namespace lobra::sets
