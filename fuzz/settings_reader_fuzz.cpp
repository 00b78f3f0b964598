// The settings-file scanner on arbitrary file bytes: it never reads or writes
// out of bounds, a value never exceeds 2047 units, and how the bytes are cut
// into chunks never changes the answers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini_scanner.h"

using lobra::IniScan;
using lobra::IniValue;

namespace {

constexpr std::u16string_view kKeys[] = {u"Type", u"Aspect rate", u"Count", u"Depth", u"Crystallized"};

void scan(const std::uint8_t* data, std::size_t size, std::size_t cut1, std::size_t cut2,
          IniValue (&out)[5]) {
  IniScan scan;
  lobra::StartIniScan(scan, u"Setup", kKeys, out);
  if (lobra::FeedIniScan(scan, data, cut1) && lobra::FeedIniScan(scan, data + cut1, cut2 - cut1))
    lobra::FeedIniScan(scan, data + cut2, size - cut2);
  lobra::FinishIniScan(scan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static IniValue whole[5], split[5];
  scan(data, size, size, size, whole);
  scan(data, size, size / 3, size - size / 3, split);
  for (int k = 0; k < 5; ++k) {
    if (whole[k].length > lobra::kIniValueCapacity - 1) std::abort();
    if (whole[k].view() != split[k].view()) std::abort();
  }
  return 0;
}
