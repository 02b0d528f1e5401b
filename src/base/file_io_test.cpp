#include "base/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/scoped_file_size_limit.h"
#include "base/scoped_temp_dir.h"

namespace tessen {

namespace fs = std::filesystem;

namespace {

class FileIoTest : public ::testing::Test {
 protected:
  // A test may leave the folder read-only; it must be writable again to be removed.
  void TearDown() override { ::chmod(dir_.path().c_str(), 0755); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  ScopedTempDir dir_{"tessen_file_io_"};
};

TEST_F(FileIoTest, ReadWholeFileDropsByteOrderMarkAndCollapsesCrLf) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBFhi", "hi"},
      {"a\r\nb\rc\r\n", "a\nb\rc\n"},
      {"\r\r\n", "\r\n"},
      {"\r", "\r"},
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},  // only a leading mark is dropped
  };
  int i = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(ReadWholeFile(Write("f" + std::to_string(i++), c.bytes)), c.expected) << "case " << i;
  }
  EXPECT_EQ(ReadWholeFile(dir_.Path("missing")), "");
  EXPECT_EQ(ReadWholeFile(dir_.path().string()), "");  // a folder is not a file
}

TEST_F(FileIoTest, WriteTextFileReplacesAndReportsFailure) {
  const std::string path = Write("t.txt", "old content that is longer");
  ASSERT_TRUE(WriteTextFile(path, "new\n"));
  EXPECT_EQ(ReadWholeFile(path), "new\n");
  EXPECT_FALSE(WriteTextFile(dir_.Path("no/such/dir.txt"), "x"));
}

TEST_F(FileIoTest, AtomicWriteLeavesOldFileWhenItCannotWrite) {
  const std::string path = Write("keep.json", "{ \"revision\" : 7 }\n");
  ASSERT_TRUE(WriteTextFileAtomically(path, "replaced"));
  EXPECT_EQ(ReadWholeFile(path), "replaced");

  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  ::chmod(dir_.path().c_str(), 0555);
  EXPECT_FALSE(WriteTextFileAtomically(path, "lost?"));
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(ReadWholeFile(path), "replaced");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, AtomicWriteCutShortLeavesOldFile) {
  // A file-size limit makes the write fail part-way, even for root.
  const std::string path = Write("keep.json", "{ \"revision\" : 7 }\n");
  {
    const ScopedFileSizeLimit limit(1000);
    EXPECT_FALSE(WriteTextFileAtomically(path, std::string(5000, 'x')));
  }
  EXPECT_EQ(ReadWholeFile(path), "{ \"revision\" : 7 }\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, AtomicWriteIntoMissingFolderFailsCleanly) {
  EXPECT_FALSE(WriteTextFileAtomically(dir_.Path("missing/x.json"), "x"));
}

TEST_F(FileIoTest, AtomicWriteToADeviceWritesInPlaceInsteadOfReplacingIt) {
  // Renaming a temporary over /dev/null (as root) would turn the device into a plain file.
  struct stat before;
  if (::stat("/dev/null", &before) != 0 || !S_ISCHR(before.st_mode)) GTEST_SKIP() << "no /dev/null";
  EXPECT_TRUE(WriteTextFileAtomically("/dev/null", "discarded"));
  struct stat after;
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_FALSE(WriteTextFileAtomically(dir_.path(), "x"));  // a folder is not replaced either
}

// A named pipe given as any input or output: refused at once, never opened (which would wait for
// the other end), and left a pipe. A link to a regular file keeps working.
TEST_F(FileIoTest, PipesAreRefusedWithoutBlockingAndLinksToFilesStillWork) {
  const std::string pipe = dir_.Path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string problem;
  EXPECT_EQ(ReadWholeFile(pipe, &problem), "");
  EXPECT_EQ(problem, "it is not a regular file");
  EXPECT_EQ(OpenRegularFileForReading(pipe), -1);
  EXPECT_FALSE(WriteTextFileAtomically(pipe, "x"));
  StagedFiles staged;
  EXPECT_FALSE(staged.StageText(pipe, "x"));
  struct stat info;
  ASSERT_EQ(::stat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  EXPECT_EQ(RegularFileProblem(dir_.Path("missing")), "it does not exist");
  EXPECT_EQ(RegularFileProblem(dir_.path().string()), "it is a folder");
  Write("real.json", "{}");
  ASSERT_EQ(::symlink("real.json", dir_.Path("link.json").c_str()), 0);
  EXPECT_EQ(RegularFileProblem(dir_.Path("link.json")), "");
  EXPECT_EQ(ReadWholeFile(dir_.Path("link.json"), &problem), "{}");
  Write("empty", "");
  EXPECT_EQ(ReadWholeFile(dir_.Path("empty"), &problem), "");
  EXPECT_EQ(problem, "it is empty");
}

TEST_F(FileIoTest, StagedFilesReplaceTheirTargetsOnlyOnCommit) {
  const std::string a = Write("a.png", "old a"), b = Write("b.json", "old b");
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path())) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  {
    StagedFiles staged;
    ASSERT_TRUE(staged.StageText(a, "new a"));
    ASSERT_TRUE(staged.StageText(dir_.Path("c.png"), "new c"));
    EXPECT_EQ(ReadWholeFile(a), "old a");
    // A later file that cannot be written: the set is abandoned.
    const ScopedFileSizeLimit limit(1000);
    EXPECT_FALSE(staged.StageText(b, std::string(5000, 'x')));
  }
  EXPECT_EQ(ReadWholeFile(a), "old a");
  EXPECT_EQ(ReadWholeFile(b), "old b");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.png", "b.json"}));

  StagedFiles staged;
  ASSERT_TRUE(staged.StageText(a, "new a"));
  ASSERT_TRUE(staged.StageText(b, "new b"));
  ASSERT_TRUE(staged.Commit());
  EXPECT_EQ(ReadWholeFile(a), "new a");
  EXPECT_EQ(ReadWholeFile(b), "new b");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.png", "b.json"}));
}

// A link at an output is replaced, never written through: followed, it could put the output on
// an input of the run (a frame, a photograph). Only a link to a device is written through.
TEST_F(FileIoTest, AWriteReplacesALinkAndLeavesWhatItPointsTo) {
  fs::create_directories(dir_.Path("folder"));
  struct Case {
    const char* pointsTo;
    bool staged;
  };
  const Case cases[] = {{"real.json", false}, {"real.json", true}, {"missing.json", false},
                        {"missing.json", true}, {"folder", false},   {"folder", true}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pointsTo) + (c.staged ? " staged" : ""));
    Write("real.json", "input");
    const std::string link = dir_.Path("link" + std::to_string(i++) + ".json");
    ASSERT_EQ(::symlink(c.pointsTo, link.c_str()), 0);
    if (c.staged) {
      StagedFiles staged;
      ASSERT_TRUE(staged.StageText(link, "new"));
      ASSERT_TRUE(staged.Commit());
    } else {
      ASSERT_TRUE(WriteTextFileAtomically(link, "new"));
    }
    struct stat info;
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ((info.st_mode & 0777), 0666 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());
    EXPECT_EQ(ReadWholeFile(link), "new");
    EXPECT_EQ(ReadWholeFile(dir_.Path("real.json")), "input");
    EXPECT_FALSE(fs::exists(dir_.Path("missing.json")));
    EXPECT_TRUE(fs::is_directory(dir_.Path("folder")));
  }
  struct stat device;
  if (::stat("/dev/null", &device) != 0 || !S_ISCHR(device.st_mode)) return;
  const std::string null = dir_.Path("null");
  ASSERT_EQ(::symlink("/dev/null", null.c_str()), 0);
  EXPECT_TRUE(WriteTextFileAtomically(null, "discarded"));
  EXPECT_TRUE(fs::is_symlink(null));
}

// Temporaries a killed run left are removed by the next write into their folder; one that a
// live writer holds, and names only like one, are kept.
TEST_F(FileIoTest, StaleTemporariesAreRemovedAndLiveOnesKept) {
  fs::create_directories(dir_.Path("out"));
  const std::string stale = Write("out/.f1.png.tessen-tmp.Ab12Cd", "stale");
  const std::string live = Write("out/.f2.png.tessen-tmp.Ef34Gh", "live");
  const std::string unlike[] = {Write("out/.f3.png.tessen-tmp.short", "x"), Write("out/f4.png.tessen-tmp.Ij56Kl", "x"),
                                Write("out/f5.png", "x")};
  const int holder = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ASSERT_TRUE(WriteTextFileAtomically(dir_.Path("out/f1.png"), "new"));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  for (const std::string& path : unlike) EXPECT_TRUE(fs::exists(path)) << path;
  ::close(holder);
  EXPECT_EQ(RemoveStaleTemporaries(dir_.Path("out")), 1);
  EXPECT_FALSE(fs::exists(live));
}

TEST_F(FileIoTest, TemporaryIsAHiddenMarkedNameBesideTheTarget) {
  EXPECT_EQ(AtomicWriteTemporaryPattern("out/left/bb_darts_red_0.png"),
            "out/left/.bb_darts_red_0.png.tessen-tmp.XXXXXX");
  EXPECT_EQ(AtomicWriteTemporaryPattern("p.json"), ".p.json.tessen-tmp.XXXXXX");
  // A 250-byte name still gives a temporary within the 255-byte limit of a file name.
  const std::string longName(250, 'n');
  ASSERT_TRUE(WriteTextFileAtomically(dir_.Path(longName), "x"));
  EXPECT_EQ(ReadWholeFile(dir_.Path(longName)), "x");
}

TEST_F(FileIoTest, AWriteKilledMidwayLeavesTheOldFileAndNoTemporary) {
  const std::string path = Write("darts_capture.png", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGXFSZ keeps its default action: the child dies in the middle of its write.
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WriteTextFileAtomically(path, std::string(100000, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

  EXPECT_EQ(ReadWholeFile(path), "old");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
  // An unnamed temporary leaves nothing; a file system without them leaves a marked one.
  const int unnamed = ::open(dir_.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (unnamed >= 0) {
    ::close(unnamed);
    EXPECT_EQ(names, std::vector<std::string>{"darts_capture.png"});
    return;
  }
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    if (name == "darts_capture.png") continue;
    EXPECT_EQ(name.rfind(".darts_capture.png.tessen-tmp.", 0), 0u) << name;
  }
}

}  // namespace

}  // namespace tessen
