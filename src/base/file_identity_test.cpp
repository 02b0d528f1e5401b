/*
 * Builds real files, links and folders in a temporary directory. It checks that identity follows
 * the file rather than its spelling, that missing and empty paths match nothing, and that the
 * refusal names both paths without printing anything.
 */
#include "base/file_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/scoped_temp_dir.h"

namespace tessen {

namespace {

TEST(FileIdentity, SameFileHoweverItIsSpelt) {
  ScopedTempDir dir("tessen_identity_");
  const std::string file = dir.Path("hmd.json");
  std::ofstream(file) << "{}";
  // The folder must exist for sub/../hmd.json to resolve through stat.
  std::filesystem::create_directory(dir.Path("sub"));
  const std::string other = dir.Path("other.json");
  std::ofstream(other) << "{}";
  ASSERT_EQ(symlink(file.c_str(), dir.Path("link.json").c_str()), 0);
  // A hard link shares the inode outright, while the symbolic link matches only because stat
  // follows it.
  ASSERT_EQ(link(file.c_str(), dir.Path("hard.json").c_str()), 0);

  EXPECT_TRUE(IsSameFile(file, file));
  EXPECT_TRUE(IsSameFile(file, dir.Path("sub/../hmd.json")));
  EXPECT_TRUE(IsSameFile(file, dir.Path("./link.json")));
  EXPECT_TRUE(IsSameFile(dir.Path("hard.json"), file));
  EXPECT_FALSE(IsSameFile(file, other)) << "same content is not the same file";
  EXPECT_FALSE(IsSameFile(file, dir.Path("missing.json")));
  // Two spellings of one missing path still compare false, because stat fails on both.
  EXPECT_FALSE(IsSameFile(dir.Path("missing.json"), dir.Path("missing.json"))) << "nothing to overwrite";
  EXPECT_FALSE(IsSameFile("", ""));
}

TEST(FileIdentity, RefusalNamesTheOutputAndTheInputItMatches) {
  ScopedTempDir dir("tessen_identity_");
  const std::string a = dir.Path("a.json"), b = dir.Path("b.json"), empty;
  std::ofstream(a) << "1";
  std::ofstream(b) << "2";
  // The empty path is skipped and a is not the same file, so the third entry, b itself, is
  // returned.
  EXPECT_EQ(InputWrittenBy(dir.Path("./b.json"), {&empty, &a, &b}), &b);
  EXPECT_EQ(InputWrittenBy(dir.Path("c.json"), {&a, &b}), nullptr);

  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CheckOutputIsNoInput(b, {&a, &b}, &error));
  // CheckOutputIsNoInput only fills the error; printing it is the caller's job.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the caller prints";
  EXPECT_EQ(error, "ERROR:  The output file ( " + b + " ) is the input file ( " + b + " ); it would be overwritten.");
  EXPECT_TRUE(CheckOutputIsNoInput(dir.Path("c.json"), {&a, &b}, &error));
}

TEST(FileIdentity, InputFilesFindEveryInputAnOutputNames) {
  ScopedTempDir dir("tessen_identity_");
  const std::string a = dir.Path("a.png"), b = dir.Path("b.png");
  std::ofstream(a) << "1";
  std::ofstream(b) << "2";
  ASSERT_EQ(symlink(a.c_str(), dir.Path("to_a.png").c_str()), 0);
  InputFiles inputs;
  inputs.Add(a);
  inputs.Add(b);
  // missing.png is not recorded, so it matches nothing later.
  inputs.Add(dir.Path("missing.png"));
  // Asserted first, so the dereferences below never touch a null pointer.
  ASSERT_NE(inputs.WrittenBy(dir.Path("to_a.png")), nullptr);
  EXPECT_EQ(*inputs.WrittenBy(dir.Path("to_a.png")), a);
  EXPECT_EQ(*inputs.WrittenBy(dir.Path("./b.png")), b);
  EXPECT_EQ(inputs.WrittenBy(dir.Path("missing.png")), nullptr);
  std::string error;
  EXPECT_FALSE(inputs.Check(dir.Path("to_a.png"), &error));
  EXPECT_EQ(error, "ERROR:  The output file ( " + dir.Path("to_a.png") + " ) is the input file ( " + a +
                       " ); it would be overwritten.");
  EXPECT_TRUE(inputs.Check(dir.Path("c.png"), &error));
}

}  // namespace

}  // namespace tessen
