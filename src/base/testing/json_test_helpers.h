// Helpers for tests that read and compare JSON documents.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cmath>
#include <string>

namespace tessen {

namespace json_test {

// The parsed document (comments allowed); a text that does not parse fails the test.
inline Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value)) << reader.getFormattedErrorMessages() << text;
  return value;
}

// Equal as JSON documents, numbers compared by value (the writer stores 2 as the real 2.0) and
// equal when they differ by at most `tolerance`.
inline bool SameJson(const Json::Value& a, const Json::Value& b, double tolerance = 0.0) {
  if (a.isNumeric() && b.isNumeric()) {
    return a.asDouble() == b.asDouble() || std::fabs(a.asDouble() - b.asDouble()) <= tolerance;
  }
  if (a.type() != b.type()) return false;
  if (a.isArray()) {
    if (a.size() != b.size()) return false;
    for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
      if (!SameJson(a[i], b[i], tolerance)) return false;
    }
    return true;
  }
  if (a.isObject()) {
    if (a.getMemberNames() != b.getMemberNames()) return false;
    for (const std::string& key : a.getMemberNames()) {
      if (!SameJson(a[key], b[key], tolerance)) return false;
    }
    return true;
  }
  return a == b;
}

// SameJson as an assertion that shows both documents when they differ.
inline testing::AssertionResult JsonNear(const Json::Value& actual, const Json::Value& expected,
                                         double tolerance = 0.0) {
  if (SameJson(actual, expected, tolerance)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\nactual:\n"
                                     << Json::StyledWriter().write(actual) << "expected:\n"
                                     << Json::StyledWriter().write(expected);
}

inline testing::AssertionResult JsonIs(const Json::Value& actual, const std::string& expected) {
  return JsonNear(actual, Parse(expected));
}

}  // namespace json_test

}  // namespace tessen
