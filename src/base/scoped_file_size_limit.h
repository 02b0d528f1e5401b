// A disk that fills up in the middle of a write, for tests: while the object lives, writing past
// `bytes` bytes in any file fails with EFBIG instead of killing the process. It works for root too,
// where permissions do not stop a write. Header-only; only tests use it.
#pragma once

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <system_error>

namespace tessen {

class ScopedFileSizeLimit {
 public:
  // Lowers the soft RLIMIT_FSIZE to `bytes` and ignores SIGXFSZ (which would otherwise end the
  // process at the limit); the destructor puts both back as they were.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::system_error(errno, std::generic_category(), "getrlimit");
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
      const int error = errno;
      std::signal(SIGXFSZ, previousHandler_);
      throw std::system_error(error, std::generic_category(), "setrlimit");
    }
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct rlimit saved_;
  void (*previousHandler_)(int);
};

}  // namespace tessen
