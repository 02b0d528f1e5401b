// Helpers shared by the HMD tests.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <string>

namespace hmd_test {

// On a parse failure this records a non-fatal test failure with the reader's messages and the
// text, and still returns whatever value the reader left.
inline Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value)) << reader.getFormattedErrorMessages() << text;
  return value;
}

// Equal as JSON documents, numbers compared by value (the writer stores 2 as the real 2.0).
inline bool SameJson(const Json::Value& a, const Json::Value& b) {
  // Numbers are compared before types, because JsonCpp gives 2 and 2.0 different types; both read
  // as 2.0, so they are equal.
  if (a.isNumeric() && b.isNumeric()) return a.asDouble() == b.asDouble();
  if (a.type() != b.type()) return false;
  if (a.isArray()) {
    if (a.size() != b.size()) return false;
    for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
      if (!SameJson(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.isObject()) {
    // The member-name lists must match exactly, so a member present on only one side makes the
    // objects unequal.
    if (a.getMemberNames() != b.getMemberNames()) return false;
    for (const std::string& key : a.getMemberNames()) {
      if (!SameJson(a[key], b[key])) return false;
    }
    return true;
  }
  return a == b;
}

inline testing::AssertionResult JsonIs(const Json::Value& actual, const std::string& expected) {
  // `expected` goes through Parse, so expected text that doesn't parse also fails the test.
  if (SameJson(actual, Parse(expected))) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got " << actual.toStyledString() << "expected " << expected;
}

}  // namespace hmd_test
