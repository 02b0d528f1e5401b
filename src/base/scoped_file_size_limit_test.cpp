/*
 * Checks that ScopedFileSizeLimit cuts writes at the limit with EFBIG, never delivers SIGXFSZ, and
 * afterwards restores both the limit and the earlier signal handler.
 */
#include "base/scoped_file_size_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "base/scoped_temp_dir.h"

namespace tessen {

namespace {

// Set only if SIGXFSZ reaches NoteSignal, which the limit's SIG_IGN should prevent.
volatile std::sig_atomic_t signalled = 0;
void NoteSignal(int) { signalled = 1; }

}  // namespace

TEST(ScopedFileSizeLimit, CutsWritesShortWithoutKillingAndPutsEverythingBack) {
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const ScopedTempDir dir("tessen_file_size_limit_");
  const std::string bytes(3000, 'x');
  // A recognisable handler installed first lets the end of the test see that the destructor put
  // this one back.
  const auto original = std::signal(SIGXFSZ, NoteSignal);
  {
    const ScopedFileSizeLimit limit(1000);
    const int fd = ::open(dir.Path("big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), 1000);  // as far as the limit
    // Cleared so the EFBIG check sees only this write's error.
    errno = 0;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), -1);  // then an error, not SIGXFSZ
    EXPECT_EQ(errno, EFBIG);
    ::close(fd);
  }
  EXPECT_EQ(signalled, 0);
  struct rlimit after;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  EXPECT_EQ(std::signal(SIGXFSZ, original), NoteSignal);  // the handler from before is back
}

}  // namespace tessen
