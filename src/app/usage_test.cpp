/*
 * Checks the help text against the command-line scan. Every switch name the help shows must be one
 * the scan knows, and the help must end with exactly the three examples, each of which the scan
 * accepts as a run.
 */
#include "app/usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace tessen {

namespace {

// Splits on single spaces with no quoting; the extra space at the end flushes the last word, and
// runs of spaces give no empty words.
std::vector<std::string> SplitArguments(const std::string& line) {
  std::vector<std::string> args;
  std::string word;
  for (char c : line + " ") {
    if (c == ' ') {
      if (!word.empty()) args.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return args;
}

TEST(Help, NamesOnlySwitchesTheScanKnows) {
  // The suggestions for mistyped switches come from the scan's table: a switch that the help
  // text shows but the table lacks would never be suggested (nor, probably, accepted).
  testing::internal::CaptureStdout();
  PrintHelp();
  const std::string help = testing::internal::GetCapturedStdout();
  // A name is "/", then a lower-case letter, then letters, digits or hyphens, preceded by a space,
  // "(", "[" or the start. So "/hmdconfig-velmoradefaults" is taken whole, while a slash inside a
  // path such as "out/a.png" is not matched.
  const std::regex switchName("(^|[ (\\[])(/[a-z][a-z0-9-]*)");
  const std::vector<std::string>& known = KnownSwitchNames();
  int seen = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), switchName); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2];
    EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name;
    ++seen;
  }
  EXPECT_GT(seen, 20);
}

TEST(Help, EndsWithThreeExamplesTheScanAccepts) {
  testing::internal::CaptureStdout();
  PrintHelp();
  const std::string help = testing::internal::GetCapturedStdout();
  std::string tail = "\nExamples:\n\n";
  ASSERT_EQ(HelpExamples().size(), 3u);
  for (const char* example : HelpExamples()) {
    tail += std::string("    ") + example + "\n";
    std::vector<std::string> args = SplitArguments(example);
    ASSERT_EQ(args.front(), "tessen");
    args.erase(args.begin());
    const CommandLineScan scan = ScanCommandLine(args);
    EXPECT_EQ(scan.outcome, CommandLineScan::Outcome::Run) << example << ": " << scan.usageError;
  }
  ASSERT_GE(help.size(), tail.size());
  EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
}

}  // namespace

}  // namespace tessen
