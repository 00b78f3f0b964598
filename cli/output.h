// Writing an output without ever leaving a truncated file behind.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace lobra::cli {

// A file-system path from UTF-8 text, on every platform.
std::filesystem::path PathFromUtf8(const std::string& text);

// Calls `write` with a stream for `path` ("-" for standard output). A file is
// written under a temporary name in the same folder and renamed over `path`
// only when everything was written; on failure the temporary file is removed
// and std::runtime_error says why.
void WriteOutput(const std::string& path, const std::function<void(std::ostream&)>& write);

}  // namespace lobra::cli
