// The report page of a calibration_report.json and a validation document (the input's two parts,
// cut at a NUL): any bytes must make a page or be refused with a message, never crash, and no
// text of the input may become markup: the page has no script and embeds nothing but its own
// data: pictures.
#include <json/reader.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "calibration/report/report_page.h"
#include "fuzz_support.h"

using namespace tessen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFolder folder("report_page");
  const std::vector<std::string> parts = fuzz::SplitAtNuls(data, size, 2);
  std::ofstream(folder.path() + "/calibration_report.json", std::ios::binary | std::ios::trunc) << parts[0];
  Json::Value validation;
  if (!parts[1].empty()) Json::Reader().parse(parts[1], validation);
  std::string error;
  if (!RewriteCalibrationReportPage(folder.path(), validation, &error)) {
    if (error.empty()) fuzz::Fail("a refused report without a message");
    return 0;
  }
  std::ifstream in(folder.path() + "/index.html", std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (page.find("<script") != std::string::npos) fuzz::Fail("the page holds a script");
  // Input text is escaped ('<' and '"' never pass), so the only tags are the page's own: every
  // picture must be embedded, and no other tag may load anything. (A member named "src=" can
  // end an attribute's value with the text src=", which is no attribute.)
  for (const char* tag : {"<iframe", "<object", "<embed", "<link", "<video", "<audio", "<source"}) {
    if (page.find(tag) != std::string::npos) fuzz::Fail("the page holds a tag that loads something");
  }
  for (size_t at = page.find("<img "); at != std::string::npos; at = page.find("<img ", at + 1)) {
    const size_t src = page.find(" src=\"", at);
    if (src == std::string::npos || src > page.find('>', at) ||
        page.compare(src + 6, 22, "data:image/png;base64,") != 0) {
      fuzz::Fail("the page loads something");
    }
  }
  return 0;
}
