/*
 * Checks the JSON figure helpers: how single values become text, how a dotted path such as
 * "a.b_c.1" finds a value and becomes the data-key of the HTML span around it, and how an object
 * is flattened into table rows.
 */
#include "base/json_figures.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <string>

namespace tessen {
namespace {

TEST(JsonFigures, TextOfEachKindOfValue) {
  // Doubles get different digit counts in these expectations: 0.0243127 keeps four significant
  // digits and -852.0004 keeps its zeros as -852.000, yet 4545524.5 is printed whole and 1.0
  // becomes 1.
  const std::pair<Json::Value, const char*> cases[] = {
      {Json::Value(1031), "1031"},         {Json::Value(Json::Int64(4545524)), "4545524"},
      {Json::Value(0.0243127), "0.02431"}, {Json::Value(0.00012346), "0.0001235"},
      {Json::Value(1.23456), "1.235"},     {Json::Value(-852.0004), "-852.000"},
      {Json::Value(4545524.5), "4545524.5"}, {Json::Value(1.0), "1"},
      {Json::Value(true), "yes"},
      {Json::Value("DISTORT_DPOLY3"), "DISTORT_DPOLY3"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatFigure(value), text) << value.toStyledString();
}

TEST(JsonFigures, MarkedByTheirPathAndFlattenedIntoTables) {
  Json::Value doc;
  Json::Reader().parse(R"({"a": {"b_c": [1.5, 2], "d": [[0, 1], [2, 3]], "long": [1,2,3,4,5,6,7,8,9]}, "t": "<x>"})", doc);
  EXPECT_EQ(HtmlFigure(doc, "a.b_c.1"), "<span class=\"fig\" data-key=\"a.b_c.1\">2</span>");
  EXPECT_EQ(HtmlFigure(doc, "t"), "<span class=\"fig\" data-key=\"t\">&lt;x&gt;</span>");
  // A path that finds nothing gives an en dash entity instead of a span.
  EXPECT_EQ(HtmlFigure(doc, "a.missing"), "&ndash;");
  // An array's cell shows its entry count, marked with the array's own path.
  EXPECT_EQ(HtmlFigureCell(doc, "a.long"), "<span class=\"fig\" data-key=\"a.long\">9</span> entries (in the JSON document)");
  // Naming "long" leaves that member out. An underscore in a name shows as a space in the header,
  // and nested arrays give one row per element, keyed by every index.
  const std::string table = HtmlFigureTable(doc, "a", {"long"});
  EXPECT_NE(table.find("<th>b c</th>"), std::string::npos) << table;
  EXPECT_NE(table.find("data-key=\"a.d.1.0\">2<"), std::string::npos) << table;
  EXPECT_EQ(table.find("a.long"), std::string::npos);
  EXPECT_EQ(JsonAt(doc, "").size(), 2u);
  // A member whose name holds a "." reads as a path; one past any index finds nothing.
  EXPECT_TRUE(JsonAt(doc, "a.long.99999999999999999999999").isNull());
  EXPECT_TRUE(JsonAt(doc, "a.long.9").isNull());
  EXPECT_EQ(JsonAt(doc, "a.long.8").asInt(), 9);

  // Members no path can name are left out: an empty name would name its own parent.
  Json::Value odd;
  Json::Reader().parse(R"({"": {"": {"x": 1}}, "a.b": 2, "c": 3})", odd);
  EXPECT_EQ(HtmlFigureTable(odd, ""), "<table>\n<tr><th>c</th><td class=\"num\"><span class=\"fig\" data-key=\"c\">3</span></td></tr>\n</table>\n");
}

}  // namespace
}  // namespace tessen
