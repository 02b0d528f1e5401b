/*
 * Exercises the path helpers against real folders in a scoped temporary directory. It also tests
 * the name-table lookups, with a log listener that captures the message LookupName reports.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/diagnostics.h"
#include "base/name_table.h"
#include "base/scoped_temp_dir.h"

namespace tessen {

namespace fs = std::filesystem;

TEST(JoinPath, InsertsOneSeparator) {
  struct Case {
    const char* first;
    const char* second;
    const char* expected;
  };
  // A trailing backslash is dropped like a slash. A leading slash of the second part stays, which
  // gives a double slash.
  const Case cases[] = {
      {"dir/", "x", "dir/x"}, {"dir\\", "x", "dir/x"}, {"", "x", "x"},
      {"dir", "/x", "dir//x"}, {"dir", "x", "dir/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.first, c.second), c.expected) << c.first << " + " << c.second;
  EXPECT_EQ(JoinPath("a", "b", '\\'), "a\\b");
  EXPECT_EQ(JoinPath3("out", "left", "bb.png"), "out/left/bb.png");
}

TEST(Directories, CreatesNestedFoldersAndRecognisesThem) {
  const ScopedTempDir dir("tessen_path_");
  const fs::path& root = dir.path();

  EXPECT_FALSE(IsDirectory(""));
  // The trailing slash is accepted because IsDirectory trims it before calling stat.
  EXPECT_TRUE(IsDirectory(root.string() + "/"));
  const std::string nested = (root / "a" / "b" / "c").string();
  EXPECT_FALSE(IsDirectory(nested));
  EXPECT_TRUE(CreateDirectories(nested));
  EXPECT_TRUE(IsDirectory((root / "a").string()));
  EXPECT_TRUE(IsDirectory((root / "a" / "b").string()));
  EXPECT_TRUE(IsDirectory(nested));
  // The second call returns at once, since the path already is a directory.
  EXPECT_TRUE(CreateDirectories(nested));  // second call: already there
  EXPECT_TRUE(EnsureDirectory(nested + "/d"));

  // A file in the way is not a directory, and nothing can be created below it.
  const std::string file = (root / "file").string();
  FILE* f = std::fopen(file.c_str(), "w");
  std::fclose(f);
  EXPECT_FALSE(IsDirectory(file));
  // mkdir fails below a regular file, so the nested path can never become a directory.
  EXPECT_FALSE(EnsureDirectory(file + "/x"));
}

TEST(Directories, AFailedRunRemovesOnlyTheEmptyFoldersItCreated) {
  const ScopedTempDir dir("tessen_path_");
  const fs::path& root = dir.path();
  // "old" exists before any Ensure call, so the first Ensure records only "a" and "a/b" below it.
  fs::create_directories(root / "old");
  {
    CreatedFolders folders;
    ASSERT_TRUE(folders.Ensure((root / "old" / "a" / "b").string()));
    // The trailing slash is trimmed before the walk, so "c" itself is recorded and later removed.
    ASSERT_TRUE(folders.Ensure((root / "c/").string()));
    ASSERT_TRUE(folders.Ensure((root / "kept").string()));
    // The file makes rmdir fail on "kept" when the scope ends, so that folder survives.
    std::fclose(std::fopen((root / "kept" / "frame.png").string().c_str(), "w"));
  }
  EXPECT_TRUE(fs::is_directory(root / "old"));
  EXPECT_FALSE(fs::exists(root / "old" / "a"));
  EXPECT_FALSE(fs::exists(root / "c"));
  EXPECT_TRUE(fs::exists(root / "kept" / "frame.png"));
  {
    CreatedFolders folders;
    ASSERT_TRUE(folders.Ensure((root / "done").string()));
    // Keep empties the record, so the destructor removes nothing.
    folders.Keep();
  }
  EXPECT_TRUE(fs::is_directory(root / "done"));
}

TEST(OutputFolder, IsTheFolderBeforeTheLastSlash) {
  // Only the last slash counts: "a//out.png" gives "a/", and "a/" gives "a".
  const std::pair<const char*, const char*> cases[] = {
      {"out.png", "."}, {"/out.png", "/"}, {"a/b/out.png", "a/b"}, {"a//out.png", "a/"}, {"a/", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOf(c.first), c.second) << c.first;

  const ScopedTempDir dir("tessen_path_");
  const std::string root = dir.path().string();
  EXPECT_TRUE(OutputFolderExists(root + "/out.png"));
  // A bare file name lies in ".", the current folder.
  EXPECT_TRUE(OutputFolderExists("out.png"));  // the current folder
  EXPECT_FALSE(OutputFolderExists(root + "/missing/out.png"));
  FILE* f = std::fopen((root + "/file").c_str(), "w");
  std::fclose(f);
  EXPECT_FALSE(OutputFolderExists(root + "/file/out.png"));  // a file is no folder
}

namespace {
// A fixed underlying type, as the program's enumerations have, so that 7 is a value it can hold.
enum Colour : int { kRed = 0, kGreen = 1 };
// kRed has two names; LookupName returns the first one, "red".
const NameTableEntry<Colour> kColourNames[] = {{"red", kRed}, {"RED_ALIAS", kRed}, {"green", kGreen}};
}  // namespace

TEST(NameTable, LooksUpIgnoringCaseAndReportsMissingNames) {
  EXPECT_EQ(LookupValue(kColourNames, "GREEN", kRed), kGreen);
  // The comparison covers the whole string, so a trailing space matches no entry and the fallback
  // kRed is returned.
  EXPECT_EQ(LookupValue(kColourNames, "green ", kRed), kRed);
  EXPECT_STREQ(LookupName(kColourNames, kRed, "colour", 1, "Colour"), "red");

  std::string seen;
  // The listener appends each logged text, so the ReportAssert message can be compared below.
  const int handle = AddLogListener([&](int, const std::string& text) { seen += text; });
  // No entry holds 7, so the lookup reports it and returns "Unknown".
  EXPECT_STREQ(LookupName(kColourNames, static_cast<Colour>(7), "colour", 12, "Colour"), "Unknown");
  RemoveLogListener(handle);
  EXPECT_EQ(seen, "ASSERT: \"Missing String for Colour (7)\" at colour:12.\n");
}

}  // namespace tessen
