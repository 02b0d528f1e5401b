// The figures of a JSON document shown on an HTML page (html_page.h), each marked with where it
// comes from, so that the page and the document can only say the same thing.
//
// A figure is <span class="fig" data-key="PATH">TEXT</span>: PATH the dotted path of the member
// in the document ("channels.green.residual.rms", array elements by number), TEXT its value as
// FormatFigure writes it, or, for an array, its number of elements. A missing member shows a dash.
#pragma once

#include <json/value.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessen {

// The value at a dotted path, or null; "" is the root.
const Json::Value& JsonAt(const Json::Value& root, const std::string& path);
// `path` + "." + `key` ("" + key for the root).
std::string JsonPathJoin(const std::string& path, const std::string& key);
// Whether a path can name the member `key`: not empty, no ".". The page leaves out the others.
bool IsPathMember(const std::string& key);

// A value's text: whole numbers as they are; other numbers to 4 significant digits below 1,
// with 3 decimals from 1 and 1 decimal from 1000; flags as yes/no; text as it is.
std::string FormatFigure(const Json::Value& value);

// A member's name as a reader reads it: "covered_median" -> "covered median".
std::string KeyWords(const std::string& key);

// Every leaf below `path` (a scalar or an array) as (label, its full path), appended to `out`; an
// object's members (IsPathMember) in key order, their labels `label` + " / " + KeyWords(member).
void JsonLeaves(const Json::Value& root, const std::string& path, const std::string& label,
                std::vector<std::pair<std::string, std::string>>& out);

// The marked figure at `path` (escaped).
std::string HtmlFigure(const Json::Value& root, const std::string& path);
// A table cell's content for the member at `path`: a figure; a short array of numbers as its
// figures joined by commas (an array of such arrays by semicolons); a longer or empty array by
// its length.
std::string HtmlFigureCell(const Json::Value& root, const std::string& path);
// A table of every figure below `path` but the members in `skip`, objects flattened into
// "name / name" rows: name and value, `pairs` of them to a row; with `keys`, the names as the
// document spells them (the names a user types), else KeyWords. "" when there is none.
std::string HtmlFigureTable(const Json::Value& root, const std::string& path, const std::set<std::string>& skip = {},
                            int pairs = 1, bool keys = false);

// <section id="id"><h2>title</h2>body</section>; `title` is escaped, `body` is HTML.
std::string HtmlSection(const std::string& id, const std::string& title, const std::string& body);
// A picture embedded as a data URI, with its caption and, when given, its file name.
std::string HtmlPicture(const std::vector<unsigned char>& png, const std::string& caption,
                        const std::string& name = "");

}  // namespace tessen
