/*
 * Drives the two file forms of a dot pattern through the readers, the writers,
 * CheckDotPatternHasSize and the RunDotPatternBinaryToJson / RunDotPatternJsonToBinary
 * conversions, in a temporary folder per test. The ReadJson/WriteJson/ReadBinary/WriteBinary
 * helpers print a failure's error through PrintError as the operations do, so tests compare
 * captured stdout with the exact message; other tests read `error` directly. The cases cover
 * byte-exact round trips, the size and position rules shared by writer, reader and drawing
 * readers, writes refused or cut short leaving files untouched, and malformed JSON and binary
 * input.
 */
#include "calibration/pattern/dot_pattern.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/scoped_file_size_limit.h"
#include "base/scoped_temp_dir.h"
#include "calibration/calibration_operations.h"
#include "calibration/pattern/dot_pattern_generation.h"

namespace tessen {

namespace fs = std::filesystem;

namespace {

// The reads and writes as the operations make them: the error printed.
bool Printing(bool done, const std::string& error) {
  // Prints only on failure and passes the result through. The captured text shows PrintError ends
  // the message with a newline.
  if (!done) PrintError(error);
  return done;
}
bool ReadJson(DotPattern& pattern, const std::string& path) {
  std::string error;
  return Printing(readDotPatternJson(pattern, path, &error), error);
}
bool WriteJson(const DotPattern& pattern, const std::string& path) {
  std::string error;
  return Printing(writeDotPatternJson(pattern, path, &error), error);
}
bool ReadBinary(DotPattern& pattern, const std::string& path, int32_t width, int32_t height) {
  std::string error;
  return Printing(readDotPatternBinary(pattern, path, width, height, &error), error);
}
bool WriteBinary(const DotPattern& pattern, const std::string& path) {
  std::string error;
  return Printing(writeDotPatternBinary(pattern, path, &error), error);
}

class DotPatternFiles : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Binary mode keeps the bytes unchanged. The stream is a temporary, so it is closed, and its
  // content flushed, at the end of the statement, before the path is used.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // gtest builds a fresh fixture for each test, so each test gets its own folder.
  ScopedTempDir dir_{"tessen_dot_pattern_"};
};

// The binary form built by hand: int32 count, then x and y as little-endian doubles.
std::string BinaryPattern(int32_t count, const std::vector<double>& coordinates) {
  std::string bytes;
  // Appends the low `size` bytes of `value`, least significant first, so the layout is
  // little-endian whatever the host's byte order.
  auto put = [&bytes](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // Through uint32_t a negative count keeps its two's-complement bits: -1 becomes four 0xFF bytes.
  put(static_cast<uint32_t>(count), 4);
  for (double c : coordinates) {
    uint64_t bits;
    // memcpy takes the double's IEEE-754 bits unchanged.
    std::memcpy(&bits, &c, 8);
    put(bits, 8);
  }
  return bytes;
}

TEST_F(DotPatternFiles, BinaryToJsonToBinaryReproducesTheFileByteForByte) {
  std::vector<double> coordinates;
  for (int i = 0; i < 100; ++i) {
    coordinates.push_back(i * 19.3 + 0.1);  // not all on pixel centres, to test every digit
    coordinates.push_back(1079.5 - i * 1.0 / 3.0);
  }
  const std::string original = BinaryPattern(100, coordinates);
  // 4 + 16 * 100 = 1604 bytes.
  ASSERT_EQ(original.size(), 1604u);
  // x reaches 99 * 19.3 + 0.1 = 1910.8 and y falls to 1079.5 - 33 = 1046.5, all inside the 1920 x
  // 1080 given below, so the JSON writer accepts every dot.
  const std::string binaryIn = Write("in.bin", original);

  EXPECT_EQ(RunDotPatternBinaryToJson(binaryIn, Path("p.json"), 1920, 1080), 0);
  EXPECT_EQ(RunDotPatternJsonToBinary(Path("p.json"), Path("out.bin")), 0);
  // The binary comes back byte for byte only if the JSON text holds every double exactly.
  EXPECT_EQ(Read(Path("out.bin")), original);

  DotPattern fromJson;
  ASSERT_TRUE(ReadJson(fromJson, Path("p.json")));
  EXPECT_EQ(fromJson.width, 1920);
  EXPECT_EQ(fromJson.height, 1080);
  ASSERT_EQ(fromJson.dots.size(), 100u);
  EXPECT_EQ(fromJson.dots[99], cv::Point2d(coordinates[198], coordinates[199]));
}

TEST_F(DotPatternFiles, GeneratedPatternSurvivesTheJsonForm) {
  DotPattern made;
  testing::internal::CaptureStdout();
  std::string placeError;
  // 64 x 48 with margin 4 has 56 x 40 = 2240 positions, enough for 40 dots. The progress lines are
  // captured only to keep them off the test output.
  const bool placed = placeDots(made, 64, 48, 40, 4.0f, &placeError);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(placed) << placeError;
  sortDotsFromCentre(made);
  ASSERT_TRUE(WriteJson(made, Path("made.json")));

  // The styled writer's text: members in key order, three-space indentation, integers for the
  // resolution.
  const std::string text = Read(Path("made.json"));
  // rfind(..., 0) == 0 tests that the text starts with this prefix: "dots" sorts before
  // "resolution".
  EXPECT_EQ(text.rfind("{\n   \"dots\" : [\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"resolution\" : [ 64, 48 ]"), std::string::npos) << text;

  DotPattern back;
  ASSERT_TRUE(ReadJson(back, Path("made.json")));
  EXPECT_EQ(back.width, 64);
  EXPECT_EQ(back.height, 48);
  EXPECT_EQ(back.dots, made.dots);
}

TEST_F(DotPatternFiles, PatternsTheReadersWouldRefuseAreNotWritten) {
  // An empty pattern would be written with "dots": null, a NaN dot as null and an infinite one
  // as 1e+9999: the JSON reader refuses all three. Neither form is written.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<cv::Point2d> dots;
    std::string message;  // after "ERROR:  ", before " ( <path> )."
  };
  // The message names the first dot that is not finite, with NaN printed as "nan".
  const Case cases[] = {
      {"no dots", {}, "The dot pattern has no dots; nothing written"},
      {"NaN", {{1.5, 2.5}, {std::nan(""), 3}}, "Dot 1 of the pattern is not a finite position ( nan, 3 ); nothing written"},
      {"infinite", {{inf, 0.5}}, "Dot 0 of the pattern is not a finite position ( inf, 0.5 ); nothing written"},
  };
  // Each refusal is tried on an existing file and on a new path for both forms. The existing files
  // must still read "previous" and neither new path may appear.
  const std::string keptJson = Write("kept.json", "previous");
  const std::string keptBinary = Write("kept.bin", "previous");
  for (const Case& c : cases) {
    DotPattern pattern;
    pattern.width = pattern.height = 10;
    pattern.dots = c.dots;
    for (const std::string& path : {keptJson, keptBinary, Path("new.json"), Path("new.bin")}) {
      // The writer is chosen by the path's last four characters.
      const bool json = path.substr(path.size() - 4) == "json";
      testing::internal::CaptureStdout();
      EXPECT_FALSE(json ? WriteJson(pattern, path) : WriteBinary(pattern, path)) << c.name;
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:  " + c.message + " ( " + path + " ).\n") << c.name;
    }
    EXPECT_EQ(Read(keptJson), "previous");
    EXPECT_EQ(Read(keptBinary), "previous");
    EXPECT_FALSE(fs::exists(Path("new.json")) || fs::exists(Path("new.bin")));
  }
  // A dot beyond the resolution: the JSON form, which carries it, is refused; the binary is not.
  DotPattern outside;
  outside.width = outside.height = 10;
  outside.dots = {{1.5, 2.5}, {10.5, 3}};
  std::string error;
  EXPECT_FALSE(writeDotPatternJson(outside, Path("new.json"), &error));
  EXPECT_EQ(error, "ERROR:  Dot 1 of the pattern ( 10.5, 3 ) lies outside its resolution of 10 x 10; nothing "
                   "written ( " + Path("new.json") + " ).");
  EXPECT_FALSE(fs::exists(Path("new.json")));
  // The binary form carries no resolution, so this dot is accepted there.
  EXPECT_TRUE(writeDotPatternBinary(outside, Path("new.bin"), &error)) << error;
}

// A binary pattern carries no size: converted without one it becomes "resolution" [0, 0], which
// converts back and reads, dots wherever they are; the readers that draw or calibrate refuse it.
// With a size, the JSON form holds what every reader takes: sides of 1 to 8192, at most 32767
// dots, each inside.
TEST_F(DotPatternFiles, SizeRulesAgreeBetweenTheWriterTheReaderAndTheDrawingReaders) {
  // A dot at x -3.25, y 5000.5 is accepted only in a pattern without a size.
  const std::vector<cv::Point2d> spread = {{1.5, 2.5}, {-3.25, 5000.5}};
  // 32768 dots, one more than the 32767 limit named in the messages.
  std::vector<cv::Point2d> many(32768, cv::Point2d(1.5, 1.5));
  struct Case {
    const char* name;
    int width, height;
    const std::vector<cv::Point2d>* dots;
    std::string refusal;  // the writer's reason, after "ERROR:  "; "" when written
    std::string drawing;  // the drawing readers' refusal, after "ERROR:  "; "" when taken
  };
  // (10, 10) lies on the corner of a 10 x 10 area, and edges count as inside. In 8192 x 5 its y of
  // 10 exceeds 5.
  const std::vector<cv::Point2d> inside = {{1.5, 2.5}, {10, 10}};
  const std::vector<cv::Point2d> fewer(many.begin(), many.end() - 1);
  const Case cases[] = {
      {"no size", 0, 0, &spread, "",
       "The dot pattern has no size ( P ).\n    its \"resolution\" is [0, 0], as /dotpatterntojson writes a binary "
       "pattern given no size: convert it again with the display's width and height"},
      {"a size", 10, 10, &inside, "", ""},
      {"32767 dots", 10, 10, &fewer, "", ""},
      {"8192 a side", 8192, 10, &inside, "", ""},
      {"a dot outside", 8192, 5, &inside,
       "Dot 1 of the pattern ( 10, 10 ) lies outside its resolution of 8192 x 5; nothing written ( P ).", ""},
      {"8193 a side", 8193, 10, &inside,
       "The dot pattern cannot be used: its resolution 8193 x 10 is not a display size (each side 1 to 8192 pixels); "
       "nothing written ( P ).", ""},
      {"one side 0", 0, 10, &inside,
       "The dot pattern cannot be used: its resolution 0 x 10 is not a display size (each side 1 to 8192 pixels); "
       "nothing written ( P ).", ""},
      {"negative", -10, 10, &inside,
       "The dot pattern cannot be used: its resolution -10 x 10 is not a display size (each side 1 to 8192 pixels); "
       "nothing written ( P ).", ""},
      {"32768 dots", 10, 10, &many,
       "The dot pattern cannot be used: its 32768 dots are more than the 32767 the bit codes can tell apart; nothing "
       "written ( P ).", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DotPattern pattern;
    pattern.width = c.width;
    pattern.height = c.height;
    pattern.dots = *c.dots;
    const std::string path = Path("p.json");
    // Removed before each case, so a refused write can be checked by the file's absence.
    fs::remove(path);
    std::string error;
    const auto named = [&path](std::string text) {
      // Puts the real path where the expected texts say "( P )".
      for (size_t at = text.find("( P )"); at != std::string::npos; at = text.find("( P )")) text.replace(at, 5, "( " + path + " )");
      return text;
    };
    ASSERT_EQ(writeDotPatternJson(pattern, path, &error), c.refusal.empty()) << error;
    if (!c.refusal.empty()) {
      EXPECT_EQ(error, "ERROR:  " + named(c.refusal));
      EXPECT_FALSE(fs::exists(path));
      // The reader refuses the same file, written by hand.
      std::string dots;
      // std::to_string prints six decimals (1.5 as "1.500000"), which is exact for these dots.
      for (const cv::Point2d& dot : pattern.dots)
        dots += std::string(dots.empty() ? "" : ", ") + "[" + std::to_string(dot.x) + ", " + std::to_string(dot.y) + "]";
      // The same size and dots written by hand test the reader's refusal apart from the writer.
      Write("p.json", "{\"resolution\": [" + std::to_string(c.width) + ", " + std::to_string(c.height) +
                          "], \"dots\": [" + dots + "]}");
      DotPattern read;
      EXPECT_FALSE(readDotPatternJson(read, path, &error));
      // Only the first line is checked; the reason on the second line differs per case.
      EXPECT_EQ(error.rfind("ERROR:  Invalid dot pattern JSON file ( " + path + " ).\n    ", 0), 0u) << error;
      continue;
    }
    DotPattern back;
    ASSERT_TRUE(readDotPatternJson(back, path, &error)) << error;
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_EQ(back.dots, pattern.dots);
    // Only the 0 x 0 case reads as sizeless; "one side 0" never gets here, because the writer
    // refuses it.
    EXPECT_EQ(HasNoSize(back), c.width == 0 && c.height == 0);
    EXPECT_EQ(CheckDotPatternHasSize(back, path, &error), c.drawing.empty());
    if (!c.drawing.empty()) {
      EXPECT_EQ(error, "ERROR:  " + named(c.drawing));
    }
  }
}

TEST_F(DotPatternFiles, AWriteCutShortKeepsThePreviousFileByteForByte) {
  DotPattern pattern;
  pattern.width = pattern.height = 2160;
  // Both forms are far above 1000 bytes: the binary alone is 4 + 16 * 500 = 8004.
  for (int i = 0; i < 500; ++i) pattern.dots.push_back({i + 0.5, 2159.5 - i});
  const std::string previous = BinaryPattern(1, {1.5, 2.5});
  const std::string json = Write("p.json", previous), binary = Write("p.bin", previous);
  {
    // The limit lasts only for this block, so the reads and the folder count below run without it.
    const ScopedFileSizeLimit limit(1000);  // both forms of 500 dots are larger
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteJson(pattern, json));
    EXPECT_FALSE(WriteBinary(pattern, binary));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR:  Could not write dot pattern to json file ( " + json + " ).\n" +
                  "ERROR:  Could not write dot pattern file ( " + binary + " ).\n");
  }
  EXPECT_EQ(Read(json), previous);
  EXPECT_EQ(Read(binary), previous);
  // Just the two files written before: neither failed write left a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(DotPatternFiles, JsonPatternsThatAreNotPatternsAreRefused) {
  struct Case {
    const char* text;
    const char* message;  // "parse" or "invalid"
  };
  // Only the empty and cut-off texts fail to parse. The rest are JSON but not patterns: a wrong
  // number of sides, empty or null dots, missing members, a non-array or non-integer resolution,
  // 1e12 beyond the side limit, a dot that is not an array or holds a non-number, or a top-level
  // array.
  const Case cases[] = {
      {"", "parse"},
      {"{ \"resolution\": [1920, 1080], ", "parse"},
      {"{ \"resolution\": [1920, 1080, 0], \"dots\": [[1, 2]] }", "invalid"},
      {"{ \"resolution\": [1920, 1080], \"dots\": [] }", "invalid"},
      {"{ \"resolution\": [1920, 1080], \"dots\": null }", "invalid"},
      {"{ \"dots\": [[1, 2]] }", "invalid"},
      {"{ \"resolution\": [1920, 1080] }", "invalid"},
      {"{ \"resolution\": {\"w\": 1920, \"h\": 1080}, \"dots\": [[1, 2]] }", "invalid"},
      {"{ \"resolution\": [\"1920\", 1080], \"dots\": [[1, 2]] }", "invalid"},
      {"{ \"resolution\": [1920.5, 1080], \"dots\": [[1, 2]] }", "invalid"},
      {"{ \"resolution\": [1920, 1e12], \"dots\": [[1, 2]] }", "invalid"},
      {"{ \"resolution\": [1920, 1080], \"dots\": [[1, 2], 3] }", "invalid"},
      {"{ \"resolution\": [1920, 1080], \"dots\": [[1, \"2\"]] }", "invalid"},
      {"{ \"resolution\": [1920, 1080], \"dots\": [[1, null]] }", "invalid"},
      {"{ \"resolution\": [1920, 1080], \"dots\": {\"0\": [1, 2]} }", "invalid"},
      {"[[1920, 1080], [[1, 2]]]", "invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = Write("bad.json", c.text);
    DotPattern pattern;
    // Preset so the test can check that a failure empties the dots but leaves width as it was.
    pattern.width = 7;
    pattern.dots = {{1, 1}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadJson(pattern, path));
    // A parse failure adds the reason line "it is not valid JSON". These invalid files print only
    // the first line.
    const std::string expected = std::string(c.message) == "parse"
                                     ? "ERROR:  Could not parse dot pattern JSON file ( " + path +
                                           " ).\n    it is not valid JSON\n"
                                     : "ERROR:  Invalid dot pattern JSON file ( " + path + " ).\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_TRUE(pattern.dots.empty());
    EXPECT_EQ(pattern.width, 7);
  }
}

// Every reader (bit-code images, calibration, simulators) draws or matches the dots on the
// display, so the one loader refuses a dot outside the resolution.
TEST_F(DotPatternFiles, ADotOutsideItsResolutionOrAMissingFileIsRefusedWithTheReason) {
  struct Case {
    std::string dots;    // of a 100 x 80 pattern
    std::string reason;  // "" when the pattern loads
  };
  const Case cases[] = {
      {"[[0, 0], [100, 80], [50.5, 40.5]]", ""},  // the edges belong to the display
      {"[[50.5, 40.5], [-1060.5, 3637.5]]", "dot 1 at ( -1060.5, 3637.5 ) lies outside the pattern's resolution of 100 x 80"},
      {"[[100.5, 40.5]]", "dot 0 at ( 100.5, 40.5 ) lies outside the pattern's resolution of 100 x 80"},
      {"[[50, -0.5]]", "dot 0 at ( 50, -0.5 ) lies outside the pattern's resolution of 100 x 80"},
      {"[[50, 80.25]]", "dot 0 at ( 50, 80.25 ) lies outside the pattern's resolution of 100 x 80"},
  };
  for (const Case& c : cases) {
    const std::string path = Write("p.json", "{\"resolution\": [100, 80], \"dots\": " + c.dots + "}");
    DotPattern pattern;
    std::string error;
    EXPECT_EQ(readDotPatternJson(pattern, path, &error), c.reason.empty()) << c.dots;
    // On success `error` stays empty.
    EXPECT_EQ(error, c.reason.empty() ? "" : "ERROR:  Invalid dot pattern JSON file ( " + path + " ).\n    " + c.reason);
  }
  DotPattern pattern;
  std::string error;
  EXPECT_FALSE(readDotPatternJson(pattern, Path("none.json"), &error));
  EXPECT_EQ(error, "ERROR:  Could not parse dot pattern JSON file ( " + Path("none.json") +
                       " ).\n    the file does not exist");
  // A path whose folder is missing names that folder, not the file, in the reason.
  EXPECT_FALSE(readDotPatternJson(pattern, Path("capture_lft/dot_pattern.json"), &error));
  EXPECT_EQ(error, "ERROR:  Could not parse dot pattern JSON file ( " + Path("capture_lft/dot_pattern.json") +
                       " ).\n    the folder does not exist ( " + Path("capture_lft") + " )");
}

TEST_F(DotPatternFiles, JsonDotsReadTheirFirstTwoNumbers) {
  // The leading comment, the extra member "name" and the whole-valued 40.0 are accepted. [5] reads
  // as (5, 0), the third number of [1.5, 2.5, 9] is ignored, and [] reads as (0, 0).
  const std::string path = Write("short.json",
                                 "// a comment\n{ \"resolution\": [40.0, 30], \"dots\": [[5], [1.5, 2.5, 9], []],"
                                 " \"name\": \"ignored\" }");
  DotPattern pattern;
  ASSERT_TRUE(ReadJson(pattern, path));
  EXPECT_EQ(pattern.width, 40);
  EXPECT_EQ(pattern.height, 30);
  EXPECT_EQ(pattern.dots, (std::vector<cv::Point2d>{{5, 0}, {1.5, 2.5}, {0, 0}}));
}

TEST_F(DotPatternFiles, DamagedBinaryFilesAreRefusedBeforeAllocating) {
  const std::vector<double> two = {1.5, 2.5, 3.5, 4.5};
  struct Case {
    const char* what;
    std::string bytes;
  };
  // 3 bytes cannot hold the int32 count. Two records fill 4 + 32 = 36 bytes while a count of 3
  // needs 52. INT32_MAX is refused before allocating, and 4 + 31 bytes leaves the second record
  // one byte short.
  const Case cases[] = {
      {"empty file", ""},
      {"short count", std::string(3, '\0')},
      {"negative count", BinaryPattern(-1, two)},
      {"most negative count", BinaryPattern(INT32_MIN, two)},
      {"count beyond the bytes", BinaryPattern(3, two)},
      {"huge count", BinaryPattern(INT32_MAX, two)},
      {"last record cut short", BinaryPattern(2, two).substr(0, 4 + 31)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("bad.bin", c.bytes);
    DotPattern pattern;
    // Preset so the test can check that every failure leaves the dot list empty.
    pattern.dots = {{1, 1}};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadBinary(pattern, path, 10, 10));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:  Could not read dot pattern file ( " + path + " ).\n");
    EXPECT_TRUE(pattern.dots.empty());
  }

  // Bytes after the last record are not part of the pattern.
  DotPattern pattern;
  // Count 1 with two records stored: only the first is read. The height of 20 comes from the
  // caller.
  ASSERT_TRUE(ReadBinary(pattern, Write("long.bin", BinaryPattern(1, two)), 10, 20));
  EXPECT_EQ(pattern.dots, (std::vector<cv::Point2d>{{1.5, 2.5}}));
  EXPECT_EQ(pattern.height, 20);
}

TEST_F(DotPatternFiles, ConversionsFailWithoutWritingAnything) {
  const std::string missing = Path("missing.bin");
  testing::internal::CaptureStdout();
  // 1 is the failure exit code; 0 x 0 asks for a pattern without a size.
  EXPECT_EQ(RunDotPatternBinaryToJson(missing, Path("out.json"), 0, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:  Could not open dot pattern file ( " + missing + " ).\n");
  EXPECT_FALSE(fs::exists(Path("out.json")));
  // A folder is no pattern file either: it cannot be opened as one.
  const std::string folder = dir_.path().string();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunDotPatternBinaryToJson(folder, Path("out.json"), 0, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:  Could not open dot pattern file ( " + folder + " ).\n");
  EXPECT_FALSE(fs::exists(Path("out.json")));

  // An empty dot list is refused by the JSON reader, so the conversion stops and kept.bin keeps
  // its bytes.
  const std::string bad = Write("bad.json", "{ \"resolution\": [1, 1], \"dots\": [] }");
  const std::string kept = Write("kept.bin", BinaryPattern(1, {1, 2}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunDotPatternJsonToBinary(bad, kept), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Read(kept), BinaryPattern(1, {1, 2}));

  DotPattern pattern;
  pattern.width = 4;
  pattern.height = 4;
  pattern.dots = {{1, 2}};
  const std::string unwritable = Path("no/such/folder/p.bin");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(WriteBinary(pattern, unwritable));
  EXPECT_FALSE(WriteJson(pattern, Path("no/such/folder/p.json")));
  // For a missing folder the two writers fail with different messages: the binary one cannot open
  // its file, the JSON one cannot write.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR:  Could not open dot pattern file ( " + unwritable + " ).\n" +
                "ERROR:  Could not write dot pattern to json file ( " + Path("no/such/folder/p.json") + " ).\n");
}

}  // namespace

}  // namespace tessen
