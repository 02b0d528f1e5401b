/*
 * Checks JsonCursor reads, messages, iteration and ReadJsonRecord against small JSON inputs.
 * ReadAs wraps each JSON text as member "v" of a document, so every message starts with "\"v\"".
 * It returns either the value read, as text, or the recorded message. Each Case pairs an input,
 * rules, a reader and the expected text, and Check runs the cases with the input attached to
 * failures. Later tests build documents directly to check paths, that only the first problem is
 * kept, where iteration stops, and that a record is replaced only on success.
 */
#include "base/json_cursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/testing/json_test_helpers.h"

namespace tessen {

namespace {

using json_test::Parse;

// Each helper changes a single field from the default rules, so every case differs from kChecked
// in one way only.
JsonReadRules AsJsonCpp() {
  JsonReadRules rules;
  rules.conversions = JsonReadRules::Conversions::kAsJsonCpp;
  return rules;
}

JsonReadRules NoNulls() {
  JsonReadRules rules;
  rules.nullReadsAsZero = false;
  return rules;
}

JsonReadRules PlainIntegerMessages() {
  JsonReadRules rules;
  rules.namesIntegerRange = false;
  return rules;
}

// One read of the value `json` under `rules`: what it gave (as text) or the message it recorded.
using Read = std::function<std::string(const JsonCursor&)>;

std::string ReadAs(const std::string& json, const JsonReadRules& rules, const Read& read) {
  // Reading the value as a member gives it a path, so messages read "\"v\" is ..." rather than
  // naming the document.
  const Json::Value root = Parse("{\"v\": " + json + "}");
  JsonReadErrors errors;
  const std::string got = read(JsonCursor(root, errors, "the document", rules).Member("v"));
  // On failure the recorded message replaces the returned fallback, so expected holds the message
  // for refused reads.
  return errors.failed ? errors.message : got;
}

// Each reader has a fallback no case expects as a value (-1, 7, true, "fallback"), so a returned
// fallback is noticed. std::to_string prints a double with six decimals, as in "2.500000".
const Read kNumber = [](const JsonCursor& at) { return std::to_string(at.Number(-1.0)); };
const Read kFloat = [](const JsonCursor& at) { return std::to_string(at.Float(-1.0f)); };
const Read kInt = [](const JsonCursor& at) { return std::to_string(at.Int(-1)); };
const Read kTruncatedInt = [](const JsonCursor& at) { return std::to_string(at.TruncatedInt(-1)); };
const Read kUInt = [](const JsonCursor& at) { return std::to_string(at.UInt(7)); };
const Read kBool = [](const JsonCursor& at) { return std::string(at.Bool(true) ? "true" : "false"); };
const Read kString = [](const JsonCursor& at) { return "'" + at.String("fallback") + "'"; };

struct Case {
  const char* json;
  JsonReadRules rules;
  Read read;
  std::string expected;  // the value read, or the message
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(ReadAs(c.json, c.rules, c.read), c.expected);
  }
}

// Under the default rules a null reads as zero or empty, while true or "2" read as a number are
// refused.
TEST(JsonCursor, CheckedReadsRefuseOtherTypesAndReadNullAsZero) {
  const JsonReadRules checked;
  Check({
      {"2.5", checked, kNumber, "2.500000"},
      {"null", checked, kNumber, "0.000000"},
      {"true", checked, kNumber, "\"v\" is not a number"},
      {"\"2\"", checked, kNumber, "\"v\" is not a number"},
      {"1e300", checked, kFloat, "\"v\" is too large for a 32-bit float"},
      {"-3.0", checked, kInt, "-3"},
      {"2147483647", checked, kInt, "2147483647"},
      {"2147483648", checked, kInt, "\"v\" is not a whole number in the 32-bit range"},
      {"1.5", checked, kInt, "\"v\" is not a whole number in the 32-bit range"},
      {"1.5", PlainIntegerMessages(), kInt, "\"v\" is not an integer"},
      {"false", checked, kInt, "\"v\" is not an integer"},
      {"-7.9", checked, kTruncatedInt, "-7"},
      {"1e10", checked, kTruncatedInt, "\"v\" is not a whole number in the 32-bit range"},
      {"4294967295", checked, kUInt, "4294967295"},
      {"-1", checked, kUInt, "\"v\" is not a whole number from 0 to 4294967295"},
      {"\"1\"", checked, kUInt, "\"v\" is not an unsigned integer"},
      {"0.5", checked, kBool, "true"},
      {"null", checked, kBool, "false"},
      {"\"yes\"", checked, kBool, "\"v\" is not a boolean"},
      {"null", checked, kString, "''"},
      {"5", checked, kString, "\"v\" is not a string"},
  });
}

// JsonCpp conversion accepts booleans and truncates reals, and 1e300 as a float becomes inf
// because no range check is made.
TEST(JsonCursor, JsonCppConversionsAcceptWhatTheLibraryConverts) {
  Check({
      {"true", AsJsonCpp(), kNumber, "1.000000"},
      {"[1]", AsJsonCpp(), kNumber, "\"v\" is not a number"},
      {"1e300", AsJsonCpp(), kFloat, "inf"},
      {"7.9", AsJsonCpp(), kInt, "7"},
      {"-7.9", AsJsonCpp(), kInt, "-7"},
      {"true", AsJsonCpp(), kInt, "1"},
      {"\"7\"", AsJsonCpp(), kInt, "\"v\" is not a number"},
      {"1e10", AsJsonCpp(), kInt, "\"v\" is out of range"},
      {"-1", AsJsonCpp(), kUInt, "\"v\" is out of range"},
      {"5", AsJsonCpp(), kString, "'5'"},
      {"true", AsJsonCpp(), kString, "'true'"},
      {"{}", AsJsonCpp(), kString, "\"v\" is not a string"},
  });
}

// The last case shows that an absent member "x" and its absent Element(3) give the fallback 4 with
// no message, even though nulls are refused.
TEST(JsonCursor, NullCanBeRefusedWhileAbsentStillGivesTheFallback) {
  Check({
      {"null", NoNulls(), kNumber, "\"v\" is not a number"},
      {"null", NoNulls(), kInt, "\"v\" is not an integer"},
      {"null", NoNulls(), kString, "\"v\" is not a string"},
      {"null", NoNulls(), [](const JsonCursor& at) { return std::to_string(at.Size()); }, "\"v\" is not an array"},
      {"null", NoNulls(), [](const JsonCursor& at) { return at.Member("x").String("none"); },
       "\"v\" is not an object"},
      {"{}", NoNulls(), [](const JsonCursor& at) { return std::to_string(at.Member("x").Element(3).Int(4)); }, "4"},
  });
}

TEST(JsonCursor, MessagesNameThePathAndKeepTheFirstProblem) {
  const Json::Value root = Parse(R"({"eyes": [{"scale": {"base": [0, "x"]}}, {"gain": "loud"}], "flat": 5})");
  JsonReadErrors errors;
  const JsonCursor doc(root, errors, "the document");
  const JsonCursor eyes = doc.Member("eyes");
  // Int hits "x", records the first problem and returns the fallback 3.
  EXPECT_EQ(eyes.Element(0).Member("scale").Member("base").Element(1).Int(3), 3);
  // "loud" also fails and returns 2.0, but the message keeps the earlier problem.
  EXPECT_EQ(eyes.Element(1).Member("gain").Number(2.0), 2.0);
  EXPECT_EQ(errors.message, "\"eyes\"[0].\"scale\".\"base\"[1] is not an integer");
  EXPECT_EQ(errors.problem, "is not an integer");

  struct Place {
    std::string description;
    const char* member;  // nullptr: the root itself
    const char* expected;
  };
  // Three cases cover a named root, a root with an empty description giving the bare problem, and
  // a member's path.
  const Place places[] = {
      {"the document", nullptr, "the document is not an array"},
      {"", nullptr, "is not an array"},
      {"", "flat", "\"flat\" is not an array"},
  };
  for (const Place& place : places) {
    JsonReadErrors own;
    const JsonCursor at(root, own, place.description);
    (place.member ? at.Member(place.member) : at).Size();
    EXPECT_EQ(own.message, place.expected);
  }

  // A nested reader's message gets this place in front, in each of its three forms.
  const std::pair<const char*, const char*> nested[] = {
      {"\"r2max\" is not a number", "\"eyes\"[1].\"r2max\" is not a number"},
      {"[2] is not a number", "\"eyes\"[1][2] is not a number"},
      {"is not an object", "\"eyes\"[1] is not an object"},
  };
  for (const auto& [message, expected] : nested) {
    JsonReadErrors own;
    // The cursor's path is "\"eyes\"[1]", and each of FailInside's three joins is applied to it.
    JsonCursor(root, own).Member("eyes").Element(1).FailInside(message);
    EXPECT_EQ(own.message, expected);
  }
}

TEST(JsonCursor, ElementsOfAnArrayOrValuesOfAnObjectAreVisitedUntilAProblem) {
  const Json::Value root = Parse(R"({"list": [1, 2, "x", 4], "map": {"b": 2, "a": 1}, "text": "t"})");
  JsonReadErrors errors;
  const JsonCursor doc(root, errors);
  std::vector<int> seen;
  // Encoding index * 10 + value lets one vector check both order and values: element 1 holding 2
  // becomes 12.
  auto collect = [&](const JsonCursor& at, Json::ArrayIndex index) {
    seen.push_back(static_cast<int>(index) * 10 + at.Int(0));
  };

  doc.Member("map").ForEachElementOrValue(collect);
  EXPECT_EQ(seen, (std::vector<int>{1, 12}));  // key order: "a" then "b"
  seen.clear();
  doc.Member("list").ForEachElement(collect);
  // "x" at index 2 fails, so Int(0) adds 20 and the loop stops before 4.
  EXPECT_EQ(seen, (std::vector<int>{1, 12, 20}));
  EXPECT_EQ(errors.message, "\"list\"[2] is not an integer");

  JsonReadErrors own;
  // ForEachElement does not walk an object's values, so the object is refused as an array.
  JsonCursor(root, own).Member("map").ForEachElement(collect);
  EXPECT_EQ(own.message, "\"map\" is not an array");
}

TEST(JsonCursor, RecordIsReplacedOnlyWhenNothingWasRefused) {
  struct Pair {
    int a = 1;
    int b = 2;
  };
  // The unary + turns the captureless lambda into the function pointer that ReadJsonRecord takes.
  auto read = +[](Pair& pair, const JsonCursor& at) {
    pair.a = at.Member("a").Int(0);
    pair.b = at.Member("b").Int(0);
  };
  Pair pair;
  std::string error;
  // "b" is refused, so the copy is dropped and pair.a stays 1.
  EXPECT_FALSE(ReadJsonRecord(pair, Parse(R"({"a": 5, "b": "x"})"), &error, read));
  EXPECT_EQ(error, "\"b\" is not an integer");
  EXPECT_EQ(pair.a, 1);
  EXPECT_TRUE(ReadJsonRecord(pair, Parse(R"({"a": 5})"), &error, read));
  EXPECT_EQ(pair.a, 5);
  // The absent "b" read its fallback 0, and that value replaced 2.
  EXPECT_EQ(pair.b, 0);

  // A merged copy read where the member stands keeps the member's path.
  const Json::Value root = Parse(R"({"camera": {"width": 1}})");
  Json::Value merged = Parse(R"({"width": "wide"})");
  JsonReadErrors errors;
  // Holding keeps the "camera" path while reading the merged value, so the message names the
  // member as it stands in the document.
  JsonCursor(root, errors).Member("camera").Holding(merged).Member("width").Int(0);
  EXPECT_EQ(errors.message, "\"camera\".\"width\" is not an integer");
}

}  // namespace

}  // namespace tessen
