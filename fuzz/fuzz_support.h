// Helpers shared by the libFuzzer targets: a scratch file for the readers that take a path, a
// quiet standard output, and the way a target reports a broken property.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tessen {

namespace fuzz {

// The readers print a line for every refused input; at thousands of inputs a second that is
// pure cost, so standard output goes to /dev/null unless TESSEN_FUZZ_VERBOSE is set (set it to
// see what the program says about one reproducer). libFuzzer itself reports on stderr.
struct QuietStdout {
  QuietStdout() {
    if (std::getenv("TESSEN_FUZZ_VERBOSE")) return;
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
};
inline QuietStdout quietStdout;

// A file of this process in memory-backed storage when there is some (/dev/shm), so that
// writing it, and the fsync of an atomic writer, costs next to nothing. Removed at exit.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& name) {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    path_ = std::string(base) + "/tessen-fuzz-" + std::to_string(::getpid()) + "-" + name;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

  void Write(const uint8_t* data, size_t size) const {
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
      std::perror(path_.c_str());
      std::abort();
    }
  }
  void Write(const std::string& text) const { Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

 private:
  std::string path_;
};

// A folder of this process beside the scratch files, for the readers that take a folder (a
// capture set). Created empty; removed with its contents at exit.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) : file_(name) {
    std::filesystem::remove_all(file_.path());
    std::filesystem::create_directory(file_.path());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(file_.path(), ignored);
  }
  const std::string& path() const { return file_.path(); }

 private:
  ScratchFile file_;  // only for its path
};

// A property of the program that the input broke: say which on stderr and abort, which
// libFuzzer records as a finding with its reproducer.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "\nPROPERTY BROKEN: %s\n", what.c_str());
  std::abort();
}

// The input up to its first NUL byte (all of it without one), and the bytes after that NUL.
struct TextAndTail {
  std::string text;
  const uint8_t* tail = nullptr;
  size_t tailSize = 0;
};
inline TextAndTail SplitAtNul(const uint8_t* data, size_t size) {
  TextAndTail parts;
  const void* nul = size ? std::memchr(data, 0, size) : nullptr;
  const size_t textSize = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  parts.text.assign(reinterpret_cast<const char*>(data), textSize);
  if (nul) {
    parts.tail = data + textSize + 1;
    parts.tailSize = size - textSize - 1;
  }
  return parts;
}

// The input cut at its first `count - 1` NUL bytes into `count` parts (the last one keeps any
// further NULs; parts the input does not reach are empty): several files in one input.
inline std::vector<std::string> SplitAtNuls(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> parts(count);
  size_t at = 0;
  for (size_t i = 0; i < count && at <= size; ++i) {
    const void* nul = (i + 1 < count && at < size) ? std::memchr(data + at, 0, size - at) : nullptr;
    const size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    parts[i].assign(reinterpret_cast<const char*>(data) + at, end - at);
    if (!nul) break;
    at = end + 1;
  }
  return parts;
}

// Consecutive 8-byte doubles of `bytes` in host order (a short remainder is ignored).
inline std::vector<double> Doubles(const uint8_t* bytes, size_t size) {
  std::vector<double> values(size / sizeof(double));
  if (!values.empty()) std::memcpy(values.data(), bytes, values.size() * sizeof(double));
  return values;
}

}  // namespace fuzz

}  // namespace tessen
