// A plain ZIP archive, as 3MF packages are made: every entry deflated, no
// Zip64, a fixed date, so the same entries always give the same bytes.
#pragma once

#include <span>
#include <string>

namespace lobra::formats {

struct ZipEntry {
  std::string name;  // path inside the archive, '/' between folders
  std::string data;
};

// The whole archive. Throws std::runtime_error when deflating fails or an
// entry is beyond a plain ZIP's 4 GiB.
std::string ZipArchive(std::span<const ZipEntry> entries);

}  // namespace lobra::formats
