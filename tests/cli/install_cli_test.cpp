// cmake --install into a temporary prefix: the installed program runs and its manual page renders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// Reads a whole file into a string. A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class InstallCli : public ::testing::Test {
 protected:
  // Installs the build tree into the fixture's prefix before every test. Standard error is merged
  // into the output so a failing install shows why, and the ASSERT ends the test at that point.
  void SetUp() override {
    const TessenRun install = RunShell(ShellQuote(TESSEN_CMAKE_COMMAND) + " --install " +
                                       ShellQuote(TESSEN_BUILD_DIR) + " --prefix " +
                                       ShellQuote(prefix_.path().string()) + " 2>&1");
    ASSERT_EQ(install.status, 0) << install.out;
  }
  // A fresh prefix per test, so each test sees only its own install.
  ScopedTempDir prefix_{"tessen_install_"};
};

TEST_F(InstallCli, InstalledProgramRuns) {
  const fs::path binary = prefix_.path() / "bin" / "tessen";
  ASSERT_TRUE(fs::exists(binary));
  const TessenRun run = RunShell(ShellQuote(binary.string()) + " --version");
  // --version prints the banner lines, then the name and the version on one line.
  EXPECT_EQ(run.out, BannerLines() + "tessen 1.0.0.0\n");
  EXPECT_EQ(run.status, 0);
}

// The manual page sends the reader to share/doc/tessen for the README and the file formats.
TEST_F(InstallCli, ReadmeAndDocsAreInstalled) {
  const fs::path doc = prefix_.path() / "share" / "doc" / "tessen";
  for (const fs::path& file : {doc / "README.md", doc / "docs" / "hmd-file.md", doc / "docs" / "capture-guide.md"})
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  // The manual page goes to share/man, not into the documentation folder next to the other docs.
  EXPECT_FALSE(fs::exists(doc / "docs" / "tessen.1"));
}

// The walkthroughs run from an installed copy: its examples are there, and the installed program
// takes them.
TEST_F(InstallCli, ExamplesAreInstalledAndRun) {
  const fs::path examples = prefix_.path() / "share" / "doc" / "tessen" / "examples";
  for (const char* file : {"hmd/example_hmd.json", "images/test_card.png", "calibration/params.json",
                           "calibration/camera.json", "over/foreground.png"})
    EXPECT_TRUE(fs::is_regular_file(examples / file)) << file;
  const fs::path out = prefix_.path() / "card.png";
  // The installed binary pre-distorts the installed test card with a focal length of 800. Every
  // path is shell-quoted in case the temporary prefix contains spaces.
  const TessenRun run = RunShell(ShellQuote((prefix_.path() / "bin" / "tessen").string()) + " /predistort " +
                                 ShellQuote((examples / "hmd" / "example_hmd.json").string()) + " " +
                                 ShellQuote((examples / "images" / "test_card.png").string()) + " " +
                                 ShellQuote(out.string()) + " 800");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::is_regular_file(out)) << run.out;
}

TEST_F(InstallCli, ManualPageRendersWithoutWarnings) {
  const fs::path page = prefix_.path() / "share" / "man" / "man1" / "tessen.1";
  ASSERT_TRUE(fs::exists(page));
  // The page is installed either way; rendering it needs man, so the test is skipped where man is
  // absent.
  if (RunShell("command -v man >/dev/null 2>&1").status != 0) GTEST_SKIP() << "man is not installed (package man-db)";

  // -ww makes the formatter report every doubtful construct on standard error.
  const std::string errors = (prefix_.path() / "man_errors.txt").string();
  // MANWIDTH=250 gives wide lines so that long switch lines are not wrapped. MANROFFOPT passes -ww
  // to the formatter, and its standard error goes to a file.
  const TessenRun man =
      RunShell("MANWIDTH=250 MANROFFOPT=-ww man -l " + ShellQuote(page.string()) + " 2>" + ShellQuote(errors));
  EXPECT_EQ(man.status, 0);
  // An empty error file means the formatter reported no warnings.
  EXPECT_EQ(ReadFile(errors), "");
  // apropos finds it by what it does, calibration included.
  const size_t name = man.out.find("\nNAME\n");
  ASSERT_NE(name, std::string::npos) << man.out;
  EXPECT_NE(man.out.substr(name, man.out.find("\nSYNOPSIS\n") - name).find("calibrate"), std::string::npos)
      << man.out;
  for (const char* section : {"NAME", "SYNOPSIS", "SWITCHES", "CALIBRATION SWITCHES", "EXIT STATUS", "FILES",
                              "EXAMPLES"}) {
    EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section << "\n" << man.out;
  }
  // Every switch of /help appears in the page.
  const TessenRun help = RunShell(ShellQuote(TESSEN_BINARY) + " /help");
  // Each "    /" in /help starts a switch or operation line. The name runs from the slash (at + 4)
  // to the next space or newline; for example "    /bgcolor r g b" gives "/bgcolor".
  size_t at = 0;
  int checked = 0;
  while ((at = help.out.find("    /", at)) != std::string::npos) {
    const size_t end = help.out.find_first_of(" \n", at + 4);
    const std::string name = help.out.substr(at + 4, end - at - 4);
    EXPECT_NE(man.out.find(name), std::string::npos) << name;
    // Scanning continues after the name, so each line is counted once.
    at = end;
    ++checked;
  }
  // More than 20 names shows the scan really found /help's switch lines, rather than passing on
  // almost none.
  EXPECT_GT(checked, 20);
}

}  // namespace
