// Running the built lobra from a test: a shell command's exit status and
// everything it printed, and the fixtures that give each test a folder of
// its own to run lobra in.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace lobra::test {

struct CommandResult {
  int status;          // the exit status; -1 when the shell did not exit
  std::string output;  // standard output and standard error together
};

inline CommandResult RunCommand(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  CommandResult run{-1, {}};
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The shell words that run lobra with `args`.
inline std::string Lobra(const std::string& args) { return "'" LOBRA_CLI_PATH "' " + args; }

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pixels of a PNG file as lobra writes it (8-bit RGB, rows unfiltered),
// read back by zlib; nothing for another file.
struct Pixels {
  int width = 0, height = 0;
  std::string rgb;  // 3 bytes a pixel, row by row
  std::array<int, 3> at(int x, int y) const {
    const std::size_t n = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {std::uint8_t(rgb[n]), std::uint8_t(rgb[n + 1]), std::uint8_t(rgb[n + 2])};
  }
};

inline std::optional<Pixels> ReadPng(const std::string& png) {
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1A\n", 8)) != 0) return std::nullopt;
  Pixels pixels;
  std::string packed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(at);
    if (at + 12 + length > png.size()) return std::nullopt;
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      pixels.width = int(be32(at + 8));
      pixels.height = int(be32(at + 12));
    }
    if (type == "IDAT") packed += png.substr(at + 8, length);
    at += 12 + length;
  }
  const std::size_t row = std::size_t(pixels.width) * 3 + 1;
  std::string rows(row * std::size_t(pixels.height), '\0');
  uLongf size = uLongf(rows.size());
  if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                 uLong(packed.size())) != Z_OK ||
      size != rows.size())
    return std::nullopt;
  for (std::size_t y = 0; y < std::size_t(pixels.height); ++y) {
    if (rows[y * row] != '\0') return std::nullopt;  // a filter: not lobra's rows
    pixels.rgb.append(rows, y * row + 1, row - 1);
  }
  return pixels;
}

inline std::size_t CountLines(const std::string& text) {
  return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

/* The files of `dir` whose names start with `prefix`. */
inline std::vector<std::string> FilesStartingWith(const std::filesystem::path& dir,
                                                  const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The fixtures are shared by every file of lobra's tests, so they live
// outside an unnamed namespace: a suite's tests must all use one class.
class LobraCommand : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  ScratchDir dir_;
};

class LobraBatch : public LobraCommand {
 protected:
  // Two sets in OpenSCAD's layout; the settings file gives what they leave out.
  void SetUp() override {
    sets_ = dir_.write("sets.json", R"({"parameterSets": {"thin": {"Type": "1", "Count": "3"},
                                        "tall": {"Type": "2", "Depth": 40}}, "fileFormatVersion": "1"})");
    ini_ = dir_.write("base.ini", "[Setup]\nCount=5\nCrystallized=0\n");
  }
  CommandResult In(const std::string& args) {
    return RunCommand("cd '" + dir_.path().string() + "' && " + Lobra(args));
  }
  /* The STL that one run of lobra writes for these --set values. */
  std::string Single(const std::string& sets) {
    EXPECT_EQ(In("-q base.ini " + sets + " -o single.stl").status, 0);
    return ReadFile(Path("single.stl"));
  }
  std::string sets_, ini_;
};

// lobra run in the test's folder, with shell words (variables, env) before it.
class LobraEdges : public LobraCommand {
 protected:
  CommandResult In(const std::string& args, const std::string& environment = "") {
    return RunCommand("cd '" + dir_.path().string() + "' && { " + environment + " " + Lobra(args) + "; }");
  }
};

}  // namespace lobra::test

// The short names that every file of lobra's command tests calls them by.
namespace lobra {
namespace fs = std::filesystem;
using test::CommandResult;
using test::CountLines;
using test::FilesStartingWith;
using test::Lobra;
using test::LobraBatch;
using test::LobraCommand;
using test::LobraEdges;
using test::ReadFile;
using test::RunCommand;
}  // namespace lobra
