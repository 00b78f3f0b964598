// The library every host stands on: its tables, values read as the module
// reads them, shapes from the built-in generator against the real module,
// meshes and facts, and the one writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "grid_own_mesh.h"
#include "lobra/lobra.h"
#include "settings/settings.h"
#include "test_support.h"

namespace lobra {
namespace {

std::string Written(const Shape& shape, Format format, const WriteOptions& options = {}) {
  std::ostringstream out;
  const Status status = Write(shape, format, options, out);
  EXPECT_TRUE(status) << status.detail;
  return out.str();
}

/* Every point of two grids, bit for bit. */
void ExpectSameGrid(const GridView& a, const GridView& b) {
  ASSERT_EQ(a.rows, b.rows);
  ASSERT_EQ(a.points_per_row, b.points_per_row);
  EXPECT_EQ(a.closed_profile, b.closed_profile);
  for (int i = 0; i < a.rows; ++i)
    ASSERT_EQ(std::memcmp(a.points + i * a.row_stride, b.points + i * b.row_stride,
                          sizeof(double) * 3 * std::size_t(a.points_per_row)),
              0)
        << "row " << i;
}

TEST(SettingsTable, HoldsTheModulesKeysAndDefaultsInItsOrder) {
  const GeneratorSettings defaults;
  const auto table = SettingsTable();
  ASSERT_EQ(table.size(), std::size_t(kSettingCount));
  const double expected[] = {double(defaults.Type), double(defaults.AspectRate), double(defaults.Count),
                             defaults.Depth, defaults.Crystallized ? 1.0 : 0.0};
  for (int k = 0; k < kSettingCount; ++k) {
    EXPECT_EQ(table[k].index, static_cast<SettingIndex>(k));
    EXPECT_EQ(table[k].key, kSettingKeys[k]);
    EXPECT_EQ(table[k].default_value, expected[k]) << table[k].key;
    EXPECT_LE(table[k].low, table[k].default_value);
    EXPECT_GE(table[k].high, table[k].default_value);
    EXPECT_FALSE(table[k].description.empty());
    EXPECT_EQ(FindSetting(table[k].key), &table[k]);
  }
  EXPECT_EQ(FindSetting("ASPECT RATE"), &table[1]);
  // Every letter of every key folds, in either direction; nothing beyond ASCII.
  for (int k = 0; k < kSettingCount; ++k) {
    std::string upper(kSettingKeys[k]), lower(kSettingKeys[k]);
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    EXPECT_EQ(FindSetting(upper), &table[k]) << upper;
    EXPECT_EQ(FindSetting(lower), &table[k]) << lower;
  }
  EXPECT_EQ(FindSetting("Typ\xC3\xA9"), nullptr);
  EXPECT_EQ(FindSetting("aspect_rate"), nullptr) << "only the file's keys";
  EXPECT_EQ(table[0].choices.size(), 4u);
  EXPECT_EQ(table[1].choices[2].name, "129x9");
}

// Value texts, read by ParseSettings and by the module from a file holding
// the same values: the same settings, so the same grid bit for bit.
struct TextCase {
  const char* name;
  SettingTexts texts;
  std::array<ValueReading, kSettingCount> readings;
};

constexpr auto R = ValueReading::kRead;
constexpr auto N = ValueReading::kNoText;
constexpr auto I = ValueReading::kNotAnInteger;
constexpr auto D = ValueReading::kNotANumber;

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ReadsAsTheModule : public testing::TestWithParam<TextCase> {};

TEST_P(ReadsAsTheModule, SameSettingsSameGrid) {
  const TextCase& c = GetParam();
  // The module reads "Depth" with the locale's separator; the readings
  // listed are those of a locale that gives a point.
  const ParsedSettings parsed = ParseSettings(c.texts, LocaleDecimalSeparator());
  if (LocaleDecimalSeparator() == u'.') {
    EXPECT_EQ(parsed.readings, c.readings);
  }

  test::ScratchDir dir;
  std::string ini = "[Setup]\n";
  for (int k = 0; k < kSettingCount; ++k)
    if (!c.texts[k].empty()) ini += std::string(kSettingKeys[k]) + "=" + c.texts[k] + "\n";
  const std::string path = dir.write("case.ini", ini);
  const Module module(LOBRA_MODULE_PATH);
  ExpectSameGrid(Generate(parsed.settings).grid(), module.run(path).grid());
  SettingTexts from_file;
  ASSERT_TRUE(ReadSettingsFile(path, from_file));
  EXPECT_EQ(from_file, c.texts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadsAsTheModule,
    testing::Values(TextCase{"defaults", {"", "", "", "", ""}, {N, N, N, N, N}},
                    TextCase{"ring", {"1", "0", "3", "32", "0"}, {R, R, R, R, R}},
                    TextCase{"hexadecimal", {"$3", "0x2", "x1F", "-7.25", "-3"}, {R, R, R, R, R}},
                    TextCase{"words", {"ring", "fine", "three", "deep", "false"}, {I, I, I, D, I}},
                    TextCase{
                        "beyond 32 bits", {"2147483648", "1", "-2147483648", "1e309", "0"}, {I, R, R, D, R}},
                    TextCase{"another separator", {"2", "1", "5", "12,5", "1"}, {R, R, R, D, R}},
                    TextCase{"other types", {"7", "-1", "0", "1e-400", "9"}, {R, R, R, R, R}}),
    [](const testing::TestParamInfo<TextCase>& param_info) {
      std::string name = param_info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(ValueTexts, AreReadToTheirFullLengthAndDescribedForPeople) {
  // A NUL inside a value makes it unreadable, as it does in a file.
  SettingTexts texts{"", "", std::string("4\0junk", 6), "2,5", ""};
  const ParsedSettings parsed = ParseSettings(texts, u'.');
  EXPECT_EQ(parsed.settings.Count, 1);
  EXPECT_EQ(parsed.readings[2], ValueReading::kNotAnInteger);
  EXPECT_EQ(DescribeSetting(parsed, texts, SettingIndex::kCount),
            "Count=1 (default: '4\\x00junk' is not an integer)");
  EXPECT_EQ(DescribeSetting(parsed, texts, SettingIndex::kDepth),
            "Depth=20 (default: '2,5' is not a number here)");
  EXPECT_EQ(DescribeSetting(parsed, texts, SettingIndex::kType), "Type=0 (default)");
  EXPECT_EQ(ParseSettings(texts, u',').settings.Depth, 2.5);
  texts[3] = "32.5";
  EXPECT_EQ(DescribeSetting(ParseSettings(texts, u'.'), texts, SettingIndex::kDepth), "Depth=32.5");
}

// Hosts take the length the module reads of a value from the library, and
// ParseSettings cuts at it: a value of that many units is whole, one more is cut.
TEST(ValueTexts, AreCutAtTheLengthTheLibraryGives) {
  ASSERT_EQ(ValueUnits(), 2047u);
  for (const std::size_t length : {ValueUnits(), ValueUnits() + 1}) {
    SettingTexts texts{"", "", std::string(length, '1'), "", ""};
    EXPECT_EQ(ParseSettings(texts, u'.').cut[2], length > ValueUnits()) << length;
  }
}

TEST(ValueTexts, ReadFromBytesAsFromTheFile) {
  test::ScratchDir dir;
  const std::string bytes = "\xEF\xBB\xBF[setup]\r\nTYPE=2\r\ncount = 5 \r\nDepth=\"12.5\"\r\nCount=9\r\n";
  const std::string path = dir.write("bom.ini", bytes);
  SettingTexts from_file;
  ASSERT_TRUE(ReadSettingsFile(path, from_file));
  const SettingTexts from_bytes =
      ReadSettingsBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  EXPECT_EQ(from_bytes, from_file);
  EXPECT_EQ(from_bytes, (SettingTexts{"2", "", "5", "12.5", ""}));
}

TEST(ValueTexts, AFileThatCannotBeReadIsSaidSo) {
  test::ScratchDir dir;
  SettingTexts texts;
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
    {(dir.path() / "absent.ini").string(), "no such file"},
    {dir.path().string(), "not a regular file"},
#if defined(_WIN32)
    {"bad\xE9name.ini", "its name is not valid UTF-8"},
#else
    // No module is given the name: a name that is not UTF-8 is a file's.
    {"bad\xE9name.ini", "no such file"},
#endif
  };
  for (const auto& c : cases) {
    const Status status = ReadSettingsFile(c.path, texts);
    EXPECT_EQ(status.code, StatusCode::kCannotReadSettings) << c.path;
    EXPECT_NE(status.detail.find(c.says), std::string::npos) << status.detail;
  }
}

#if !defined(_WIN32)
// A settings file whose name is not UTF-8 (which no module can be given) is
// read as the module reads a copy of it, and what cannot be read is said in
// the words of any settings file, never of handing it to a module.
TEST(ValueTexts, AFileWhoseNameIsNotUtf8IsReadAsACopyIs) {
  test::ScratchDir dir;
  const std::string odd = (dir.path() / "n\xFF.ini").string(), copy = (dir.path() / "copy.ini").string();
  for (const std::string& path : {odd, copy}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\xEF\xBB\xBF; a comment\r\n[setup]\r\nTYPE=2\r\nCount=5\r\ncount=6\r\nDepth=12.5\r\n", f);
    std::fclose(f);
  }
  SettingTexts from_odd, from_copy;
  ASSERT_TRUE(ReadSettingsFile(odd, from_odd));
  ASSERT_TRUE(ReadSettingsFile(copy, from_copy));
  EXPECT_EQ(from_odd, from_copy);
  EXPECT_EQ(from_odd, (SettingTexts{"2", "", "5", "12.5", ""}));

  const std::string folder = (dir.path() / "f\xFF").string();
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {(dir.path() / "absent\xFF.ini").string(), "no such file"},
      {folder, "not a regular file"},
  };
  for (const auto& c : cases) {
    SettingTexts texts{"kept"};
    const Status status = ReadSettingsFile(c.path, texts);
    EXPECT_EQ(status.code, StatusCode::kCannotReadSettings) << c.says;
    EXPECT_EQ(status.detail, "cannot read settings file '" + Printable(c.path) + "': " + c.says);
    EXPECT_EQ(texts[0], "kept") << "filled on a failure";
  }
}
#endif

TEST(Shapes, MeshesAreBuiltOnceAndDescribedByTheirFacts) {
  const Shape ring = Generate({1, 0, 3, 32.0, false});
  const MeshView first = ring.mesh(Precision::kDouble);
  EXPECT_EQ(ring.mesh(Precision::kDouble).vertices.data(), first.vertices.data()) << "built again";
  const Facts facts = ring.facts(Precision::kDouble);
  EXPECT_EQ(facts.rows, 33);
  EXPECT_EQ(facts.points, 33);
  EXPECT_TRUE(facts.closed_profile);
  EXPECT_EQ(facts.vertices, 556u);
  EXPECT_EQ(facts.triangles, 1112u);
  EXPECT_EQ(facts.vertices, first.vertices.size());
  EXPECT_TRUE(facts.closed);
  EXPECT_FALSE(facts.flat);
  EXPECT_EQ(facts.high[2], 1.0);
  EXPECT_EQ(facts.low[2], -0.9921875);

  double scale = 0;
  ASSERT_TRUE(ring.scaleForHeight(40, scale));
  const Facts tall = ring.facts(Precision::kDouble, scale);
  EXPECT_NEAR(tall.high[2] - tall.low[2], 40.0, 1e-12);
  EXPECT_NEAR(tall.volume, facts.volume * scale * scale * scale, 1e-9 * tall.volume);
  EXPECT_EQ(ring.scaleForHeight(-1, scale).code, StatusCode::kInvalidArgument);
  EXPECT_EQ(ring.name(), "Lobra,5");
  EXPECT_EQ(ring.settings(), (GeneratorSettings{1, 0, 3, 32.0, false}));
}

// The scale for a largest side makes that side, whichever axis it lies on,
// the length asked for: the height of a tall shape, the width of the flat
// wire (which a height would make 23 times as wide as tall).
TEST(Shapes, ScaleForLargestSideFitsTheShapeInACube) {
  const struct {
    const char* name;
    GeneratorSettings settings;
    int longest_axis;
  } kCases[] = {
      {"ring, tallest", {1, 0, 3, 32.0, false}, 2},
      {"flat wire, widest", {3, 0, 1, 20.0, true}, 0},
      {"solid beyond Depth 127, widest", {0, 0, 2, 300.0, true}, 0},
  };
  for (const auto& c : kCases) {
    const Shape shape = Generate(c.settings);
    const Facts unscaled = shape.measures(Precision::kDouble);
    double scale = 0;
    ASSERT_TRUE(shape.scaleForLargestSide(40, scale)) << c.name;
    const int k = c.longest_axis;
    EXPECT_EQ(scale, 40 / (unscaled.high[k] - unscaled.low[k])) << c.name;
    const Facts fitted = shape.measures(Precision::kDouble, scale);
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_LE(fitted.high[axis] - fitted.low[axis], 40.0 * (1 + 1e-15)) << c.name << " axis " << axis;
    EXPECT_NEAR(fitted.high[k] - fitted.low[k], 40.0, 1e-12) << c.name;
  }
  const Shape ring = Generate({1, 0, 3, 32.0, false});
  double scale = 0;
  for (const double side : {0.0, -40.0, std::nan(""), HUGE_VAL})
    EXPECT_EQ(ring.scaleForLargestSide(side, scale).code, StatusCode::kInvalidArgument) << side;
}

TEST(Shapes, OneShapeServesManyThreads) {
  const Shape shape = Generate({2, 2, 5, 24.0, false});
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { seen[t] = shape.mesh(Precision::kFloat, 2.0).vertices.data(); });
  for (std::thread& t : threads) t.join();
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(Pictures, ManyDrawnAtOnceComeOutAlike) {
  // Each picture is drawn by threads of its own; several at once, from
  // threads of the caller's, must not disturb one another.
  const Shape ring = Generate({1, 0, 3, 32.0, false});
  const std::string expected = Written(ring, Format::kPng, {false, 1.0, 900, 700});
  std::vector<std::string> streamed(3), whole(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      ASSERT_TRUE(Write(ring, Format::kPng, {false, 1.0, 900, 700}, streamed[t]));
      std::ostringstream out;
      ASSERT_TRUE(WritePicture(RenderPicture(ring, 900, 700), out));
      whole[t] = out.str();
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(streamed[t], expected) << "thread " << t;
    EXPECT_EQ(whole[t], expected) << "thread " << t;
  }
}

TEST(Shapes, GridLinesTurnToYUpOnAsking) {
  const Shape wire = Generate({3, 2, 1, 20.0, true});
  const std::vector<double> z_up = wire.gridLines(Axes::kZUp), y_up = wire.gridLines(Axes::kYUp);
  // Rows of 9 points: 8 segments along each of 129 rows, 9 around between each two rows.
  ASSERT_EQ(z_up.size(), std::size_t(6 * (129 * 8 + 128 * 9)));
  ASSERT_EQ(y_up.size(), z_up.size());
  for (std::size_t n = 0; n < z_up.size(); n += 3) {
    EXPECT_EQ(y_up[n], z_up[n]);
    EXPECT_EQ(y_up[n + 1], z_up[n + 2]);
    EXPECT_EQ(y_up[n + 2], -z_up[n + 1]);
  }
}

TEST(Writing, EveryFormatOrAStatusThatSaysWhy) {
  const Shape ring = Generate({1, 0, 3, 32.0, false});
  for (const FormatInfo& info : FormatsTable()) {
    ASSERT_EQ(FindFormat(info.extension), &info);
    ASSERT_TRUE(info.available) << info.extension;
    for (const bool ascii : {false, true}) {
      const WriteOptions options{ascii, 1.0, 64, 48};
      const std::string bytes = Written(ring, info.format, options);
      EXPECT_GT(bytes.size(), 100u) << info.extension;
      // Into a string, the very bytes of the stream, over whatever it held.
      std::string whole = "left over";
      ASSERT_TRUE(Write(ring, info.format, options, whole)) << info.extension;
      EXPECT_EQ(whole, bytes) << info.extension << (ascii ? " as text" : "");
    }
  }
  // A PNG drawn straight into the file (in bands, by as many threads as the
  // picture is worth) holds the very bytes of the picture written whole.
  for (const auto& [width, height] : {std::pair{64, 48}, std::pair{900, 700}}) {
    std::ostringstream whole;
    ASSERT_TRUE(WritePicture(RenderPicture(ring, width, height), whole));
    EXPECT_EQ(Written(ring, Format::kPng, {false, 1.0, width, height}), whole.str())
        << width << "x" << height;
  }
  EXPECT_EQ(FindFormat("STL"), &InfoOf(Format::kStl));
  EXPECT_EQ(FindFormat("step"), nullptr);
  // The same shape, the same bytes; a scale changes meshes, never the grid.
  EXPECT_EQ(Written(ring, Format::kStl), Written(Generate({1, 0, 3, 32.0, false}), Format::kStl));
  EXPECT_NE(Written(ring, Format::kStl, {false, 2.0}), Written(ring, Format::kStl));
  EXPECT_EQ(Written(ring, Format::kCsv, {false, 2.0}), Written(ring, Format::kCsv));

  const struct {
    const char* name;
    GeneratorSettings settings;
    Format format;
    WriteOptions options;
    StatusCode code;
    const char* says;
  } failures[] = {
      {"beyond a float",
       {0, 0, 1, 1e300, true},
       Format::kStl,
       {},
       StatusCode::kUnfitCoordinate,
       "beyond the 32-bit floats that this format stores"},
      {"not finite",
       {0, 0, 1, 1e300, true},
       Format::kObj,
       {false, 1e300},
       StatusCode::kUnfitCoordinate,
       "which no mesh can hold"},
      {"no scale", {}, Format::kPly, {false, 0.0}, StatusCode::kInvalidArgument, "positive number"},
      {"tiny picture", {}, Format::kPng, {false, 1.0, 8, 8}, StatusCode::kInvalidArgument, "16 to 8192"},
  };
  for (const auto& f : failures) {
    std::ostringstream out;
    const Status status = Write(Generate(f.settings), f.format, f.options, out);
    EXPECT_EQ(status.code, f.code) << f.name;
    EXPECT_NE(status.detail.find(f.says), std::string::npos) << f.name << ": " << status.detail;
    EXPECT_TRUE(out.str().empty()) << f.name << ": wrote part of a file";
    std::string whole;
    EXPECT_EQ(Write(Generate(f.settings), f.format, f.options, whole).code, f.code) << f.name;
  }
}

// A scale that no format takes (not positive, not finite) is refused by
// every format, also by those that never scale (the picture, CSV, JSON), in
// the words of a mesh format; the formats that never scale take any other.
TEST(Writing, EveryFormatRefusesAScaleThatNoFormatTakes) {
  const Shape ring = Generate({1, 0, 3, 32.0, false});
  for (const double scale : {0.0, -0.0, -1.0, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    WriteOptions options;
    options.scale = scale;
    std::string mesh_bytes;
    const Status mesh = Write(ring, Format::kStl, options, mesh_bytes);
    ASSERT_EQ(mesh.code, StatusCode::kInvalidArgument) << scale;
    for (const FormatInfo& info : FormatsTable()) {
      std::ostringstream out;
      const Status status = Write(ring, info.format, options, out);
      EXPECT_EQ(status.code, mesh.code) << info.extension << " at " << scale;
      EXPECT_EQ(status.detail, mesh.detail) << info.extension << " at " << scale;
      EXPECT_TRUE(out.str().empty()) << info.extension << " at " << scale;
    }
  }
  for (const Format format : {Format::kPng, Format::kCsv, Format::kJson})
    for (const double scale : {1e-300, 1e300}) {
      WriteOptions options;
      options.scale = scale;
      EXPECT_EQ(Written(ring, format, options), Written(ring, format)) << InfoOf(format).extension;
    }
}

// A grid with a coordinate that is not a finite number makes no mesh: every
// function that would give one, or its facts, refuses it in the words of
// Write (the fake module's grid has one infinite point inside a row).
TEST(Shapes, ANonFiniteGridMakesNoMesh) {
  const Shape shape = Module(LOBRA_TEST_FAKE_INFINITE).run("");
  for (const Precision precision : {Precision::kDouble, Precision::kFloat}) {
    std::string bytes;
    const Status written =
        Write(shape, precision == Precision::kFloat ? Format::kStl : Format::kObj, {}, bytes);
    ASSERT_EQ(written.code, StatusCode::kUnfitCoordinate);
    for (const auto& call : std::vector<std::function<void()>>{[&] { shape.facts(precision); },
                                                               [&] { shape.measures(precision); },
                                                               [&] { shape.mesh(precision); }}) {
      try {
        call();
        ADD_FAILURE() << "a mesh of a grid that no mesh can hold";
      } catch (const Error& e) {
        EXPECT_EQ(e.status().code, written.code);
        EXPECT_EQ(e.status().detail, written.detail);
      }
    }
  }
  EXPECT_TRUE(Module(LOBRA_MODULE_PATH).run("").facts(Precision::kDouble).closed);
}

// One rule for a scale, a height and a picture size, whichever function is
// given it: what Write refuses, every other refuses with the same status and
// words.
TEST(Shapes, EveryFunctionRefusesWhatWriteRefuses) {
  const Shape shape = Generate({1, 0, 3, 32.0, false});
  for (const double scale : {0.0, -0.0, -1.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e-45, 1e300})
    for (const Precision precision : {Precision::kFloat, Precision::kDouble}) {
      SCOPED_TRACE("scale " + std::to_string(scale) +
                   (precision == Precision::kFloat ? " floats" : " doubles"));
      WriteOptions options;
      options.scale = scale;
      std::string bytes;
      const Status written =
          Write(shape, precision == Precision::kFloat ? Format::kStl : Format::kObj, options, bytes);
      if (written) continue;  // 1e300 fits in doubles
      const std::vector<std::function<void()>> calls = {
          [&] { shape.mesh(precision, scale); }, [&] { shape.facts(precision, scale); },
          [&] { shape.measures(precision, scale); }, [&] { MeshWarnings(shape, precision, scale); }};
      for (const auto& call : calls) {
        try {
          call();
          ADD_FAILURE() << "took a scale that Write refuses: " << written.detail;
        } catch (const Error& e) {
          EXPECT_EQ(e.status().code, written.code);
          EXPECT_EQ(e.status().detail, written.detail);
        }
      }
      if (precision == Precision::kFloat && scale != 1e300) {
        try {
          shape.renderMesh(scale);
          ADD_FAILURE() << "renderMesh took a scale that Write refuses";
        } catch (const Error& e) {
          EXPECT_EQ(e.status().detail, written.detail);
        }
      }
    }
  // Heights: what makes no positive, finite scale.
  double scale = 0;
  for (const double height : {0.0, -40.0, std::nan(""), HUGE_VAL})
    EXPECT_EQ(shape.scaleForHeight(height, scale).code, StatusCode::kInvalidArgument) << height;
  // Picture sizes: the same words from Write and RenderPicture.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{15, 600}, {800, 8193}, {-1, 10}}) {
    WriteOptions options;
    options.width = width;
    options.height = height;
    std::string bytes;
    const Status written = Write(shape, Format::kPng, options, bytes);
    ASSERT_EQ(written.code, StatusCode::kInvalidArgument);
    try {
      RenderPicture(shape, width, height);
      ADD_FAILURE() << width << "x" << height;
    } catch (const Error& e) {
      EXPECT_EQ(e.status().detail, written.detail);
    }
  }
}

// A shape asked for ever new scales (a height slider) keeps its memory flat:
// it holds only the last few meshes, and a mesh handed out stays whole.
TEST(Shapes, MemoryStaysFlatOverManyScales) {
  const Shape shape = Generate({0, 0, 3, 20.0, true});
  const MeshView kept = shape.mesh(Precision::kFloat, 1.0);
  const std::vector<std::array<double, 3>> copy(kept.vertices.begin(), kept.vertices.end());
  std::size_t held = 0;
  for (int n = 0; n < 10000; ++n) {
    std::string bytes;
    WriteOptions options;
    options.scale = 1.0 + n * 1e-3;
    ASSERT_TRUE(Write(shape, Format::kStl, options, bytes));
    if (n == 100) held = test::HeapInUse();
  }
  if (held > 0) {
    EXPECT_LT(test::HeapInUse(), held + (1u << 20)) << "the heap grew with the scales asked for";
  }
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), kept.vertices.begin()));
}

TEST(Modules, RunAsAHostRunsThem) {
  const Module module(LOBRA_MODULE_PATH);
  EXPECT_EQ(module.name(), "Lobra,5");
  ExpectSameGrid(module.run("").grid(), Generate({}).grid());

  const struct {
    std::string path;
    StatusCode code;
    const char* says;
  } failures[] = {
      {"/nonexistent/Lobra.vqp", StatusCode::kCannotLoadModule, "cannot load module"},
      {LOBRA_TEST_NOT_A_MODULE, StatusCode::kNotAModule, "does not export PluginNameQX7"},
      // The user's name, not the one the loader was handed ("./absent.vqp").
      {"absent.vqp", StatusCode::kCannotLoadModule, "cannot load module 'absent.vqp': "},
      {"", StatusCode::kCannotLoadModule, "cannot load module: its path is empty"},
  };
  for (const auto& f : failures) {
    try {
      Module bad(f.path);
      ADD_FAILURE() << f.path << " loaded";
    } catch (const Error& e) {
      EXPECT_EQ(e.status().code, f.code);
      EXPECT_NE(std::string(e.what()).find(f.says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("./"), std::string::npos) << e.what();
    }
  }
  try {
    Module(LOBRA_TEST_FAKE_ZERO).run("");
    ADD_FAILURE() << "an all-zero grid made a shape";
  } catch (const Error& e) {
    EXPECT_EQ(e.status().code, StatusCode::kNoSurface);
  }
}

// The measures of a mesh are the same whether its exact check was made
// first (facts, which then reads whether it is closed from the check's
// counts) or not (measures): closed and open meshes, sound and folded, at
// the module's size and scaled, in both precisions.
TEST(Shapes, FactsAndMeasuresAgreeWhicheverIsAskedFirst) {
  const std::vector<std::function<Shape()>> shapes = {
      [] { return Generate({.Type = 1, .Count = 3, .Depth = 32, .Crystallized = false}); },
      [] { return Generate({.Type = 0, .Count = 5, .Depth = 300, .Crystallized = true}); },
      [] { return Generate({.Type = 2, .Count = 3, .Depth = 120, .Crystallized = false}); },
      [] { return Generate({.Type = 3, .Count = 0, .Depth = 127, .Crystallized = true}); },
      [] { return Module(LOBRA_TEST_FAKE_OPEN).run(""); },
  };
  int open = 0;
  for (std::size_t n = 0; n < shapes.size(); ++n)
    for (const Precision precision : {Precision::kFloat, Precision::kDouble})
      for (const double scale : {1.0, 0.37}) {
        SCOPED_TRACE("shape " + std::to_string(n) +
                     (precision == Precision::kFloat ? " floats" : " doubles") + " scale " +
                     std::to_string(scale));
        const Facts checked_first = shapes[n]().facts(precision, scale);
        const Shape other = shapes[n]();
        const Facts measured = other.measures(precision, scale);
        ASSERT_TRUE(checked_first.check);
        EXPECT_FALSE(measured.check);
        EXPECT_EQ(checked_first.closed, measured.closed);
        EXPECT_EQ(checked_first.closed, checked_first.check->finite && checked_first.check->closed());
        EXPECT_EQ(checked_first.flat, measured.flat);
        EXPECT_EQ(checked_first.vertices, measured.vertices);
        EXPECT_EQ(checked_first.triangles, measured.triangles);
        EXPECT_EQ(checked_first.low, measured.low);
        EXPECT_EQ(checked_first.high, measured.high);
        EXPECT_EQ(std::isnan(checked_first.volume) ? 1 : 0, std::isnan(measured.volume) ? 1 : 0);
        if (!std::isnan(measured.volume)) {
          EXPECT_EQ(checked_first.volume, measured.volume);
        }
        // Asked after the measures, the facts keep them.
        EXPECT_EQ(other.facts(precision, scale).closed, measured.closed);
        open += measured.closed ? 0 : 1;
      }
  EXPECT_GT(open, 0) << "no open mesh among the cases";
}

// A module's grid made again where the module is not: the same grid, name,
// notes, facts and file bytes; a grid that makes no shape is refused as a
// module's is.
TEST(Shapes, AGridMadeAgainIsTheSameShape) {
  for (const char* path : {LOBRA_MODULE_PATH, LOBRA_TEST_FAKE_OPEN}) {
    SCOPED_TRACE(path);
    const Shape first = Module(path).run("");
    const Shape again = ShapeFromGrid(first.grid(), first.name(), first.notes());
    ExpectSameGrid(again.grid(), first.grid());
    EXPECT_EQ(again.grid().closed_profile, first.grid().closed_profile);
    EXPECT_EQ(again.name(), first.name());
    EXPECT_EQ(again.notes(), first.notes());
    EXPECT_FALSE(again.settings());
    std::string a, b;
    ASSERT_TRUE(Write(first, Format::kObj, {}, a));
    ASSERT_TRUE(Write(again, Format::kObj, {}, b));
    EXPECT_EQ(a, b);
  }
  EXPECT_FALSE(Module(LOBRA_TEST_FAKE_OPEN).run("").notes().empty()) << "the open band is said";

  const Shape ring = Generate({.Type = 1, .Count = 3, .Depth = 32, .Crystallized = false});
  GridView view = ring.grid();
  const struct {
    int rows, points;
    const double* data;
    StatusCode code;
    const char* says;
  } refused[] = {
      {1, view.points_per_row, view.points, StatusCode::kUnusableGrid,
       "a grid of 1 x 33 points makes no shape"},
      {130, 33, view.points, StatusCode::kUnusableGrid, "a grid of 130 x 33 points makes no shape"},
      {33, 258, view.points, StatusCode::kUnusableGrid, "a grid of 33 x 258 points makes no shape"},
      {33, 33, nullptr, StatusCode::kUnusableGrid, "a grid without points makes no shape"},
  };
  for (const auto& r : refused) {
    GridView bad = view;
    bad.rows = r.rows;
    bad.points_per_row = r.points;
    bad.points = r.data;
    try {
      ShapeFromGrid(bad, "Lobra,5");
      ADD_FAILURE() << r.says << ": made a shape";
    } catch (const Error& e) {
      EXPECT_EQ(e.status().code, r.code);
      EXPECT_EQ(e.status().detail, r.says);
    }
  }
  const std::vector<double> zeros(33 * 33 * 3, 0.0);
  try {
    ShapeFromGrid({zeros.data(), 33, 33, 33 * 3, true}, "Lobra,5");
    ADD_FAILURE() << "an all-zero grid made a shape";
  } catch (const Error& e) {
    EXPECT_EQ(e.status().code, StatusCode::kNoSurface);
    EXPECT_EQ(e.status().detail, "the grid has no surface: every point is (0, 0, 0)");
  }
}

// A value typed by a person is read as the module reads the same text from a
// line of the file: blanks off, then one pair of matching quotes.
// A warning's "(sound at X, not at Y)" says what is true: the shape is sound
// at X, not at Y, a tenth or less apart, on the way from its own Depth to 0;
// also where soundness comes and goes along the Depths (the ring's negative
// Depths), and far past the axis.
TEST(MeshWarnings, TheDepthsTheyNameAreSoundAndFaultyAsSaid) {
  const GeneratorSettings cases[] = {
      {2, 0, 3, 120, false}, {3, 0, 3, 126, false}, {0, 0, 2, 127, false}, {0, 2, 8, 253.99, false},
      {1, 0, 1, -19, false}, {1, 0, 1, -35, false}, {1, 0, 1, -50, false}, {1, 0, 0, -100, false},
      {1, 1, 4, -60, false}, {2, 0, 3, 127, false}, {0, 0, 3, 1e6, false}, {3, 2, 5, 200, true},
  };
  for (const GeneratorSettings& s : cases) {
    const Shape shape = Generate(s);
    const std::vector<std::string> said = MeshWarnings(shape, Precision::kFloat);
    ASSERT_FALSE(said.empty()) << s.Type << " " << s.Count << " " << s.Depth;
    const std::string& first = said.front();
    const std::size_t at = first.find("(sound at ");
    ASSERT_NE(at, std::string::npos) << first;
    double sound = 0, faulty = 0;
    ASSERT_EQ(std::sscanf(first.c_str() + at, "(sound at %lf, not at %lf)", &sound, &faulty), 2) << first;
    GeneratorSettings there = s;
    there.Depth = sound;
    EXPECT_TRUE(Generate(there).facts(Precision::kFloat).sound()) << first;
    there.Depth = faulty;
    EXPECT_FALSE(Generate(there).facts(Precision::kFloat).sound()) << first;
    EXPECT_LE(std::fabs(faulty - sound), 0.1 + 1e-9) << first;
    EXPECT_LE(std::fabs(sound), std::fabs(faulty)) << first;
    EXPECT_LE(std::fabs(faulty), std::fabs(s.Depth)) << first;
    EXPECT_GE(sound * s.Depth, 0) << first;
    // Without the search, the cause alone.
    const std::vector<std::string> brief =
        MeshWarnings(shape, Precision::kFloat, 1.0, nullptr, WarningDetail::kCause);
    ASSERT_FALSE(brief.empty());
    EXPECT_EQ(brief.front().find("(sound at"), std::string::npos) << brief.front();
    EXPECT_EQ(brief.front().rfind("With Count " + std::to_string(s.Count), 0), 0u) << brief.front();
  }
}

// Shapes whose mends would have left the grid's surface (a shell's quads
// turned through its wall, a fold trimmed past the ring's bore, slivers and
// folds beyond the axis): in both precisions the mesh is exactly the grid's
// own triangles, and the warning still names the fault.
TEST(MeshWarnings, WhereNoMendKeepsToTheSurfaceTheMeshIsTheGridsOwn) {
  const struct {
    GeneratorSettings settings;
    const char* cause;
  } cases[] = {
      {{2, 0, 8, 127, true}, "With Count 8 the shell's inner and outer walls cross at Depth 127"},
      {{-1, 3, 1, 254, true}, "With Count 1 the valleys reach across the axis at Depth 254"},
      {{1, 1, 4, 200, false}, "With Count 4 the lobes meet at the axis at Depth 200"},
  };
  for (const auto& c : cases)
    for (const Precision precision : {Precision::kFloat, Precision::kDouble}) {
      const bool floats = precision == Precision::kFloat;
      SCOPED_TRACE(std::string(c.cause) + (floats ? " (floats)" : " (doubles)"));
      const Shape shape = Generate(c.settings);
      const GridView grid = shape.grid();
      std::vector<grid_own::Place> points;
      for (int i = 0; i < grid.rows; ++i)
        for (int j = 0; j < grid.points_per_row; ++j) {
          const double* p = grid.points + i * grid.row_stride + 3 * j;
          points.push_back({p[0], p[1], p[2]});
        }
      std::vector<grid_own::PlacedTriangle> own =
          grid_own::OwnTriangles(grid_own::WeldedPlaces(points, floats), grid.rows, grid.points_per_row);
      std::sort(own.begin(), own.end());
      const MeshView mesh = shape.mesh(precision);
      const std::vector<grid_own::Place> vertices(mesh.vertices.begin(), mesh.vertices.end());
      const std::vector<std::array<std::uint32_t, 3>> triangles(mesh.triangles.begin(), mesh.triangles.end());
      EXPECT_EQ(grid_own::PlacedTriangles(vertices, triangles), own);
      EXPECT_FALSE(shape.facts(precision).sound());
      const std::vector<std::string> said = MeshWarnings(shape, precision);
      ASSERT_FALSE(said.empty());
      EXPECT_EQ(said.front().rfind(c.cause, 0), 0u) << said.front();
    }
}

TEST(ValueTexts, TypedValuesAreTrimmedAndUnquotedAsAFileLine) {
  const struct {
    const char* typed;
    const char* read;
  } cases[] = {
      {"5", "5"},         {"'5'", "5"},     {"\"5\"", "5"},   {" '5' ", "5"},
      {"\t\"5\"\t", "5"}, {"' 5 '", " 5 "}, {"'5\"", "'5\""}, {"\"5'", "\"5'"},
      {"'", "'"},         {"\"", "\""},     {"''", ""},       {"'' ", ""},
      {"''5''", "'5'"},   {" 5 ", "5"},     {"", ""},         {"\"a\"b\"", "a\"b"},
  };
  for (const auto& c : cases) EXPECT_EQ(AsReadFromFile(c.typed), c.read) << "typed [" << c.typed << "]";
  // And so a quoted number is read as that number.
  SettingTexts texts;
  texts[int(SettingIndex::kCount)] = AsReadFromFile("'5'");
  texts[int(SettingIndex::kDepth)] = AsReadFromFile(" \"12.5\" ");
  const ParsedSettings parsed = ParseSettings(texts, u'.');
  EXPECT_EQ(parsed.settings.Count, 5);
  EXPECT_EQ(parsed.settings.Depth, 12.5);
}

// Every string the library writes into JSON reads back as it was, through a
// JSON parser of its own: quotes, backslashes, control characters, UTF-8.
TEST(Description, JsonStringsReadBackThroughAParser) {
  const std::string texts[] = {
      "plain",
      "back\\slash",
      "\\",
      "ends with \\",
      "\\\"",
      "quote \" inside",
      "\\u0041 stays",
      "tab\tnew\nline\r",
      "\x01\x1f\x7f",
      std::string("nul\0in", 6),
      "caf\xC3\xA9",
      "Lobra,5",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("text [" + Printable(text) + "]");
    const std::string json = JsonText(text);
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(json)) << json;
    EXPECT_EQ(parsed.get<std::string>(), text) << json;
    const nlohmann::json description = nlohmann::json::parse(DescriptionJson(text));
    EXPECT_EQ(description["module"].get<std::string>(), text);
  }
}

// A key names a setting as the settings reader matches it: ASCII letters
// folded, nothing else; trimmed of spaces and tabs alone when asked.
TEST(HostText, KeysNameSettingsAsTheReaderMatchesThem) {
  const struct {
    const char* key;
    bool untrimmed, trimmed;
  } cases[] = {
      {"Count", true, true},
      {"COUNT", true, true},
      {"cOuNt", true, true},
      {" Count", false, true},
      {"Count\t", false, true},
      {" \tCount \t", false, true},
      {"Count\xC2\xA0", false, false},
      {"\xC2\xA0"
       "Count",
       false, false},
      {"C\xC3\xB6unt", false, false},
      {"Count\n", false, false},
      {"Coun", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key [" + Printable(c.key) + "]");
    EXPECT_EQ(KeyNames(c.key, "Count"), c.untrimmed);
    EXPECT_EQ(KeyNames(c.key, "Count", true), c.trimmed);
    EXPECT_EQ(FindSetting(c.key) != nullptr, c.untrimmed);
  }
  // Folding is ASCII's: the Kelvin sign and the dotless i fold to nothing.
  EXPECT_FALSE(KeyNames("\xE2\x84\xAA", "k"));
  EXPECT_FALSE(KeyNames("\xC4\xB1", "i"));
}

// A number setting's value reaches the module in its separator, written
// with a point or with that separator; any other text is handed on as it
// is (nothing here). page_round4.test.mjs types these texts on the page
// and into lobra.
TEST(HostText, NumbersReachTheModuleInItsSeparator) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> comma, point, arabic;  // with ',', '.' and U+066B
  };
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {"2.5", "2,5", "2.5", "2\u066b5"},
      {"2,5", "2,5", none, none},
      {"2\u066b5", none, none, "2\u066b5"},
      {"25", "25", "25", "25"},
      {"1.5,3", none, none, none},  // both: two points once the comma is one
      {"1,2,3", none, none, none},  // a second separator
      {"1.2.3", none, none, none},  // a second point
      {"-2.5", "-2,5", "-2.5", "-2\u066b5"},
      {"+2.5", "+2,5", "+2.5", "+2\u066b5"},
      {"+-5", none, none, none},  // one sign only
      {"+-5.5", none, none, none},
      {"-+5", none, none, none},
      {"--5", none, none, none},
      {"-", none, none, none},
      {"1e5", "1e5", "1e5", "1e5"},
      {"1.5E-3", "1,5E-3", "1.5E-3", "1\u066b5E-3"},
      {"2,5e+2", "2,5e+2", none, none},
      {"1e", none, none, none},
      {"e5", none, none, none},
      {"1e2.5", none, none, none},
      {"1e999", none, none, none},  // beyond the doubles
      {"1.8e308", none, none, none},
      {"1.5e-400", "1,5e-400", "1.5e-400", "1\u066b5e-400"},  // read as zero
      {"nan", none, none, none},
      {"inf", none, none, none},
      {"-Infinity", none, none, none},
      {"0x10", none, none, none},
      {".5", ",5", ".5", "\u066b5"},
      {",5", ",5", none, none},
      {"5.", "5,", "5.", "5\u066b"},
      {".", none, none, none},
      {".e5", none, none, none},
      {"", none, none, none},
      {" 2.5", none, none, none},  // blanks: hosts take them off first
      {"2.5 ", none, none, none},
      {"\t2.5", none, none, none},
      {"2 5", none, none, none},
      {"2.5x", none, none, none},
      {"\xd9\xa3", none, none, none},  // an Arabic-Indic digit: the page makes it 3 first
      {std::string_view("2\0", 2), none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text [" + Printable(c.text) + "]");
    EXPECT_EQ(NumberWithSeparator(c.text, u','), c.comma);
    EXPECT_EQ(NumberWithSeparator(c.text, u'.'), c.point);
    EXPECT_EQ(NumberWithSeparator(c.text, u'\u066b'), c.arabic);
  }
  // What it hands on, the module reads with that separator: the value the
  // text means with a point.
  for (const std::string_view text : {"2.5", "-1.5E-3", ".5", "5.", "1e5"}) {
    SettingTexts texts;
    texts[int(SettingIndex::kDepth)] = *NumberWithSeparator(text, u',');
    EXPECT_EQ(ParseSettings(texts, u',').settings.Depth, std::stod(std::string(text))) << text;
  }
  // A separator that is half a surrogate pair is in no UTF-8 text: a point
  // stands for it.
  EXPECT_EQ(NumberWithSeparator("2.5", char16_t(0xD800)), "2.5");
}

// The JSON writer that hosts answer with writes what the library's JSON
// texts hold: strings as JsonText, numbers as ShortestText, commas placed.
TEST(HostText, JsonWriterSpellsAsTheLibrary) {
  std::string out;
  JsonWriter json(out);
  json.beginObject()
      .key("a")
      .string("q\"\n\x01")
      .key("n")
      .number(0.1)
      .key("big")
      .number(1e21)
      .key("whole")
      .number(20.0)
      .key("i")
      .integer(-3)
      .key("list")
      .beginArray()
      .boolean(true)
      .boolean(false)
      .beginObject()
      .endObject()
      .beginArray()
      .endArray()
      .endArray()
      .endObject();
  EXPECT_EQ(out, "{\"a\":" + JsonText("q\"\n\x01") + ",\"n\":" + ShortestText(0.1) + ",\"big\":" +
                     ShortestText(1e21) + ",\"whole\":20,\"i\":-3,\"list\":[true,false,{},[]]}");
  const nlohmann::json parsed = nlohmann::json::parse(out);
  EXPECT_EQ(parsed["a"].get<std::string>(), "q\"\n\x01");
  EXPECT_EQ(parsed["n"].get<double>(), 0.1);
  EXPECT_EQ(parsed["big"].get<double>(), 1e21);
}

TEST(Description, NamesEverySettingAndFormat) {
  const std::string json = DescriptionJson("Lobra,5");
  for (const SettingInfo& s : SettingsTable())
    EXPECT_NE(json.find("\"key\":\"" + std::string(s.key) + "\""), std::string::npos) << s.key;
  for (const FormatInfo& f : FormatsTable())
    EXPECT_NE(json.find("\"extension\":\"" + std::string(f.extension) + "\""), std::string::npos);
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.back(), '}');
  EXPECT_EQ(Printable("a\x1b[2Jb\r\n"), "a\\x1B[2Jb\\x0D\\x0A");
  EXPECT_EQ(Printable("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(Printable("caf\xE9"), "caf\\xE9");
}

}  // namespace
}  // namespace lobra
