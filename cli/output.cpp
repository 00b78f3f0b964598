#include "cli/output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>

namespace lobra::cli {
namespace fs = std::filesystem;

fs::path PathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

void WriteOutput(const std::string& path, const std::function<void(std::ostream&)>& write) {
  if (path == "-") {
    write(std::cout);
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write to standard output");
    return;
  }

  const fs::path target = PathFromUtf8(path);
  std::random_device entropy;
  fs::path temp;
  std::ofstream out;
  for (int attempt = 0; attempt < 16 && !out.is_open(); ++attempt) {
    temp = target;
    temp += ".tmp-" + std::to_string(entropy() % 1000000000u);
    if (fs::exists(temp)) continue;
    out.open(temp, std::ios::binary | std::ios::trunc);
  }
  if (!out.is_open())
    throw std::runtime_error("cannot write '" + path + "': " + std::strerror(errno));

  try {
    write(out);
    out.close();
    if (!out) throw std::runtime_error("cannot write '" + path + "': " + std::strerror(errno));
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) throw std::runtime_error("cannot write '" + path + "': " + ec.message());
  } catch (...) {
    out.close();
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

}  // namespace lobra::cli
