// Loads a page from disk in headless Chromium (Debian's `chromium`, a test-only dependency that
// scripts/setup.sh installs where it can) and tells what a reader would meet: the document as
// rendered, the messages of the browser's console, the pictures that did not load, and a
// screenshot. Header-only; only tests use it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/scoped_temp_dir.h"

namespace tessen {
namespace browser_test {

// The path of the chromium program on PATH, or "" when it is not installed.
inline std::string ChromiumPath() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / "chromium";
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return "";
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct PageLoad {
  bool ran = false;                  // the browser ran and dumped the document
  std::string dom;                   // the document after loading, as the browser serialises it
  std::vector<std::string> console;  // every console message (the pages run no script: any is a fault)
  int images = -1, brokenImages = -1;  // <img> elements, and those that did not load and decode
  std::string log;                   // what the browser printed, for a failure message
};

// One headless run on `url` with `flags`; the document on standard output, the log (console
// messages among it) from standard error.
inline bool RunChromium(const std::string& chromium, const std::string& flags, const std::string& url,
                        const std::string& profile, std::string* out, std::string* log) {
  const std::string errPath = profile + "/stderr.txt";
  const std::string command = "timeout 120 " + Quote(chromium) +
                              " --headless --disable-gpu --no-sandbox --no-first-run --disable-extensions"
                              " --user-data-dir=" + Quote(profile + "/profile") +
                              " --enable-logging=stderr --v=0 --virtual-time-budget=10000 " + flags + " " + Quote(url) +
                              " 2>" + Quote(errPath);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[65536];
  size_t n;
  out->clear();
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out->append(buffer, n);
  const int status = ::pclose(pipe);
  *log += ReadAll(errPath);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Loads `pagePath` (an absolute path). The pages refuse scripts; to count the pictures that did
// not load, a copy beside it (so that relative links still resolve) lets in one inline script
// that does only that. With `screenshotPath`, a screenshot of the top `width` x `height` CSS
// pixels of the page is written there.
inline PageLoad LoadPage(const std::string& pagePath, const std::string& screenshotPath = "", int width = 1100,
                         int height = 1400) {
  PageLoad load;
  const std::string chromium = ChromiumPath();
  if (chromium.empty()) return load;
  ScopedTempDir profile("tessen_chromium_");
  const std::string url = "file://" + pagePath;
  if (!RunChromium(chromium, "--dump-dom", url, profile.path().string(), &load.dom, &load.log)) return load;
  const std::regex consoleLine(":CONSOLE[^\\]]*\\] (.*)");
  std::smatch m;
  std::istringstream lines(load.log);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, consoleLine)) load.console.push_back(m[1]);
  }

  std::string probe = ReadAll(pagePath);
  const std::string policy = "style-src 'unsafe-inline'";
  const size_t at = probe.find(policy);
  const size_t end = probe.rfind("</body>");
  if (at != std::string::npos && end != std::string::npos) {
    probe.insert(end,
                 "<script>window.addEventListener('load',function(){var b=0,n=document.images.length;"
                 "for(var i=0;i<n;++i){var m=document.images[i];if(!m.complete||m.naturalWidth===0)++b;}"
                 "var d=document.createElement('div');d.id='image-probe';d.setAttribute('data-images',n);"
                 "d.setAttribute('data-broken',b);document.body.appendChild(d);});</script>\n");
    probe.insert(at + policy.size(), "; script-src 'unsafe-inline'");
    const std::string probePath =
        (std::filesystem::path(pagePath).parent_path() / ".image_probe_of_page.html").string();
    std::ofstream(probePath, std::ios::binary) << probe;
    std::string dom;
    if (RunChromium(chromium, "--dump-dom", "file://" + probePath, profile.path().string(), &dom, &load.log) &&
        std::regex_search(dom, m, std::regex("id=\"image-probe\" data-images=\"(\\d+)\" data-broken=\"(\\d+)\""))) {
      load.images = std::stoi(m[1]);
      load.brokenImages = std::stoi(m[2]);
    }
    std::filesystem::remove(probePath);
  }

  if (!screenshotPath.empty()) {
    std::string ignored;
    RunChromium(chromium,
                "--hide-scrollbars --window-size=" + std::to_string(width) + "," + std::to_string(height) +
                    " --screenshot=" + Quote(screenshotPath),
                url, profile.path().string(), &ignored, &load.log);
  }
  load.ran = true;
  return load;
}

}  // namespace browser_test
}  // namespace tessen
