#include "base/json_figures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/html_page.h"
#include "base/text_format.h"

namespace tessen {

// The value at a dotted path ("channels.green.residual.rms"; array elements by number), or null.
const Json::Value& JsonAt(const Json::Value& root, const std::string& path) {
  static const Json::Value kNull;
  if (path.empty()) return root;
  const Json::Value* v = &root;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('.', start), path.size());
    const std::string key = path.substr(start, end - start);
    if (v->isObject()) {
      if (!v->isMember(key)) return kNull;
      v = &(*v)[key];
    } else if (v->isArray() && !key.empty() && key.size() <= 9 &&
               key.find_first_not_of("0123456789") == std::string::npos) {
      // At most 9 digits: a member named like an index past any array (a "." in a member's
      // name) cannot overflow the conversion.
      const Json::ArrayIndex i = static_cast<Json::ArrayIndex>(std::stoul(key));
      if (i >= v->size()) return kNull;
      v = &(*v)[i];
    } else {
      return kNull;
    }
    start = end + 1;
  }
  return *v;
}

std::string JsonPathJoin(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

bool IsPathMember(const std::string& key) { return !key.empty() && key.find('.') == std::string::npos; }

// One figure of the document, marked with where it comes from; an array shows its length, a
// missing member a dash.
std::string HtmlFigure(const Json::Value& root, const std::string& path) {
  const Json::Value& v = JsonAt(root, path);
  if (v.isNull()) return "&ndash;";
  const std::string text = v.isArray() ? std::to_string(v.size()) : FormatFigure(v);
  return "<span class=\"fig\" data-key=\"" + HtmlEscape(path) + "\">" + HtmlEscape(text) + "</span>";
}

// A member's name as a reader reads it: "covered_median" -> "covered median".
std::string KeyWords(const std::string& key) {
  std::string text = key;
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

bool IsScalar(const Json::Value& v) { return !v.isObject() && !v.isArray(); }

// A short array of scalars is one cell ("[x, y]"); anything larger shows its length only.
static bool IsShortScalarArray(const Json::Value& v) {
  if (!v.isArray() || v.size() > 8) return false;
  for (const Json::Value& e : v) {
    if (!IsScalar(e)) return false;
  }
  return true;
}

std::string HtmlFigureCell(const Json::Value& root, const std::string& path) {
  const Json::Value& v = JsonAt(root, path);
  if (v.isArray() && v.empty()) return HtmlFigure(root, path);  // "0": an empty list
  if (IsShortScalarArray(v)) {
    std::string cell;
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) cell += (i ? ", " : "") + HtmlFigure(root, JsonPathJoin(path, std::to_string(i)));
    return cell;
  }
  bool nested = v.isArray() && v.size() <= 8;
  for (const Json::Value& e : v) nested = nested && IsShortScalarArray(e);
  if (nested) {
    std::string cell;
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) cell += (i ? "; " : "") + HtmlFigureCell(root, JsonPathJoin(path, std::to_string(i)));
    return cell;
  }
  if (v.isArray()) return HtmlFigure(root, path) + " entries (in the JSON document)";
  return HtmlFigure(root, path);
}

// Every leaf below `path` as (name relative to `path`, full path), objects flattened with " / ".
void JsonLeaves(const Json::Value& root, const std::string& path, const std::string& label,
            std::vector<std::pair<std::string, std::string>>& out) {
  const Json::Value& v = JsonAt(root, path);
  if (v.isObject()) {
    for (const std::string& key : v.getMemberNames()) {
      if (!IsPathMember(key)) continue;
      JsonLeaves(root, JsonPathJoin(path, key), label.empty() ? KeyWords(key) : label + " / " + KeyWords(key), out);
    }
  } else {
    out.emplace_back(label, path);
  }
}

// A table of every figure below `path`, except the members in `skip`: name and value, `pairs` of
// them to a row; with `keys`, the names as the document spells them (names a user types).
std::string HtmlFigureTable(const Json::Value& root, const std::string& path, const std::set<std::string>& skip,
                            int pairs, bool keys) {
  std::vector<std::pair<std::string, std::string>> rows;
  const Json::Value& v = JsonAt(root, path);
  if (v.isObject()) {
    for (const std::string& key : v.getMemberNames()) {
      if (!skip.count(key) && IsPathMember(key)) JsonLeaves(root, JsonPathJoin(path, key), keys ? key : KeyWords(key), rows);
    }
  } else {
    JsonLeaves(root, path, KeyWords(path), rows);
  }
  if (rows.empty()) return "";
  std::string html = "<table>\n";
  for (size_t i = 0; i < rows.size(); i += pairs) {
    html += "<tr>";
    for (size_t j = i; j < std::min(rows.size(), i + pairs); ++j) {
      const std::string name = HtmlEscape(rows[j].first);
      html += "<th>" + (keys ? "<code>" + name + "</code>" : name) + "</th><td class=\"num\">" +
              HtmlFigureCell(root, rows[j].second) + "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

std::string HtmlSection(const std::string& id, const std::string& title, const std::string& body) {
  return "<section id=\"" + id + "\">\n<h2>" + HtmlEscape(title) + "</h2>\n" + body + "</section>\n";
}

std::string FormatFigure(const Json::Value& value) {
  if (value.isBool()) return value.asBool() ? "yes" : "no";
  if (value.isInt64()) return std::to_string(value.asInt64());
  if (value.isUInt64()) return std::to_string(value.asUInt64());
  if (value.isDouble()) {
    const double v = value.asDouble();
    if (!std::isfinite(v)) return FormatText("%g", v);
    const double a = std::fabs(v);
    if (a < 1e15 && v == std::floor(v)) return FormatText("%.0f", v);
    if (a >= 1000) return FormatText("%.1f", v);
    if (a >= 1) return FormatText("%.3f", v);
    return FormatText("%.4g", v);
  }
  if (value.isString()) return value.asString();
  return "";
}

std::string HtmlPicture(const std::vector<unsigned char>& png, const std::string& caption, const std::string& name) {
  return "<figure><img src=\"" + PngDataUri(png) + "\" alt=\"" + HtmlEscape(caption) + "\"><figcaption>" +
         HtmlEscape(caption) + (name.empty() ? "" : " (" + HtmlEscape(name) + ")") + "</figcaption></figure>\n";
}

}  // namespace tessen
