/*
 * Builds a ZIP archive in memory, deflating each entry. One pass over the entries fills two
 * strings, the local records and the central directory, which are then joined and closed by an end
 * record. Both describe an entry through the same block of fields, so the two descriptions agree.
 */
#include "formats/zip.h"

#include <cstdint>
#include <stdexcept>

#include "formats/deflate.h"

namespace lobra::formats {
namespace {

void put16(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, unsigned long v) {
  put16(s, unsigned(v & 0xFFFF));
  put16(s, unsigned((v >> 16) & 0xFFFF));
}

}  // namespace

std::string ZipArchive(std::span<const ZipEntry> entries) {
  // Local entries, then the central directory, then its end record.
  std::string archive, directory;
  for (const ZipEntry& entry : entries) {
    // Sizes go into 32-bit fields, where 0xFFFFFFFF is reserved to signal Zip64, and the name's
    // length into a 16-bit one.
    if (entry.data.size() >= 0xFFFFFFFFu || entry.name.size() > 0xFFFF)
      throw std::runtime_error("cannot make the ZIP archive: '" + entry.name + "' is too large");
    const std::string packed = Deflate(entry.data, 9, Wrapping::kRaw);
    // The checksum covers the data before deflating, as ZIP requires.
    const unsigned long crc = Crc32(entry.data);
    // Taken before the entry is appended, so it is where the local header starts: 0 for the first
    // entry.
    const unsigned long offset = archive.size();
    std::string common;
    put16(common, 20);    // version needed: 2.0, deflate
    put16(common, 0);     // flags
    put16(common, 8);     // deflate
    put16(common, 0);     // time 00:00:00
    // The day sits in the low five bits and the month above it: 1 + (1 << 5) = 0x21, with the year
    // counted from 1980.
    put16(common, 0x21);  // date 1980-01-01, fixed so the bytes repeat
    put32(common, crc);
    put32(common, packed.size());
    put32(common, entry.data.size());
    put16(common, unsigned(entry.name.size()));
    put16(common, 0);  // extra length
    archive += std::string("PK\x03\x04", 4) + common + entry.name + packed;
    directory += std::string("PK\x01\x02", 4);
    put16(directory, 20);  // made by
    directory += common;
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  std::string end("PK\x05\x06", 4);
  put16(end, 0);
  put16(end, 0);
  put16(end, unsigned(entries.size()));
  put16(end, unsigned(entries.size()));
  put32(end, directory.size());
  // The directory directly follows the local entries, so their total length is its offset.
  put32(end, archive.size());
  put16(end, 0);
  return archive + directory + end;
}

}  // namespace lobra::formats
