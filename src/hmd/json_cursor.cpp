/*
 * Walks a parsed JSON value while a record is read from it, keeping a printable path such as
 * "\"device\".\"num_windows\"" or "[1]" for messages. Member and Element return child cursors that
 * point at the child. When the child is absent or the parent has the wrong type, they point at the
 * shared null value with present_ false, and a wrong parent type is reported through the shared
 * JsonReadErrors. The typed readers return the fallback for absent members and for values that
 * fail their check, recording a message that names the path.
 */
#include "hmd/json_cursor.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "distortion/json_access.h"

namespace {

// Only the three number types count; bools are excluded.
bool IsNumeric(const Json::Value& v) {
  return v.type() == Json::intValue || v.type() == Json::uintValue || v.type() == Json::realValue;
}

}  // namespace

JsonCursor::JsonCursor(const Json::Value& root, JsonReadErrors& errors, std::string description)
    : value_(&root), present_(true), description_(std::move(description)), errors_(&errors) {}

JsonCursor::JsonCursor(const Json::Value* value, bool present, std::string path, JsonReadErrors* errors)
    : value_(value), present_(present), path_(std::move(path)), errors_(errors) {}

// The root cursor has an empty path, so its messages start with the description given at
// construction.
void JsonCursor::Fail(const std::string& problem) const {
  errors_->Fail((path_.empty() ? description_ : path_) + " " + problem);
}

void JsonCursor::FailInside(const std::string& message) const {
  std::string text = message;
  // At the root the message is passed on unchanged; deeper down PrefixJsonError adds the cursor's
  // path to it.
  if (!path_.empty()) PrefixJsonError(&text, path_);
  errors_->Fail(text);
}

// Null is accepted, so an absent member reads as an empty object or array without a message.
bool JsonCursor::ObjectOrNull() const {
  if (value_->isNull() || value_->isObject()) return true;
  Fail("is not an object");
  return false;
}

bool JsonCursor::ArrayOrNull() const {
  if (value_->isNull() || value_->isArray()) return true;
  Fail("is not an array");
  return false;
}

JsonCursor JsonCursor::Member(const char* key) const {
  const std::string member = std::string("\"") + key + "\"";
  const Json::Value* found = nullptr;
  if (ObjectOrNull() && value_->isObject()) found = value_->find(key, key + std::strlen(key));
  // Absent children point at the null singleton, so further Member and Element calls on them stay
  // silent and read as absent, while the path still grows.
  return JsonCursor(found ? found : &Json::Value::nullSingleton(), found != nullptr,
                    path_.empty() ? member : path_ + "." + member, errors_);
}

JsonCursor JsonCursor::Element(Json::ArrayIndex index) const {
  const Json::Value* found = nullptr;
  // An index past the end gives an absent element, not an error.
  if (ArrayOrNull() && value_->isArray() && index < value_->size()) found = &(*value_)[index];
  return JsonCursor(found ? found : &Json::Value::nullSingleton(), found != nullptr,
                    path_ + "[" + std::to_string(index) + "]", errors_);
}

bool JsonCursor::Has(const char* key) const {
  return ObjectOrNull() && value_->isObject() && value_->find(key, key + std::strlen(key)) != nullptr;
}

Json::ArrayIndex JsonCursor::Size() const {
  if (!ArrayOrNull() || !value_->isArray()) return 0;
  return value_->size();
}

double JsonCursor::Number(double fallback) const {
  double out = fallback;
  // Absent members keep the fallback without a message. Anything JsonToDouble rejects is reported
  // and gives the fallback.
  if (present_ && !JsonToDouble(*value_, &out)) {
    Fail("is not a number");
    return fallback;
  }
  return out;
}

float JsonCursor::Float(float fallback) const {
  if (!present_) return fallback;
  const double d = Number(fallback);
  // Magnitudes beyond the float maximum, such as 1e39, are refused rather than becoming infinity.
  // Tiny values such as 1e-46 pass and round toward zero.
  if (std::fabs(d) > std::numeric_limits<float>::max()) {
    Fail("is too large for a 32-bit float");
    return fallback;
  }
  return static_cast<float>(d);
}

int32_t JsonCursor::Int(int32_t fallback) const {
  int32_t out = fallback;
  if (present_ && !JsonToInt(*value_, &out)) {
    // Numbers that JsonToInt rejects, such as 0.5 or 4294967296, are told apart from values that
    // are not numbers at all.
    Fail(IsNumeric(*value_) ? "is not a whole number in the 32-bit range" : "is not an integer");
    return fallback;
  }
  return out;
}

int32_t JsonCursor::TruncatedInt(int32_t fallback) const {
  if (!present_) return fallback;
  const Json::Value& v = *value_;
  // Reals are truncated toward zero, so 2.9 reads 2 and -2.9 reads -2. Reals outside the int32
  // range, and every other type, go through Int and its messages.
  if (v.type() == Json::realValue) {
    const double d = std::trunc(v.asDouble());
    if (d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(d);
    }
  }
  return Int(fallback);
}

uint32_t JsonCursor::UInt(uint32_t fallback) const {
  if (!present_) return fallback;
  const Json::Value& v = *value_;
  // A present null reads as 0, not as the fallback.
  if (v.isNull()) return 0;
  // isUInt excludes negatives, so -1 falls through to the failure below.
  if ((v.type() == Json::intValue || v.type() == Json::uintValue) && v.isUInt()) return v.asUInt();
  if (v.type() == Json::realValue) {
    const double d = v.asDouble();
    // Whole reals within range are accepted, such as 4294967295.0. Values like 0.5 and
    // 4294967296.0 are refused.
    if (std::floor(d) == d && d >= 0 && d <= std::numeric_limits<uint32_t>::max()) {
      return static_cast<uint32_t>(d);
    }
  }
  Fail(IsNumeric(v) ? "is not a whole number from 0 to 4294967295" : "is not an unsigned integer");
  return fallback;
}

bool JsonCursor::Bool(bool fallback) const {
  if (!present_) return fallback;
  const Json::Value& v = *value_;
  // Null, bools and numbers are accepted and converted with asBool, so null reads false and any
  // nonzero number reads true.
  if (v.isNull() || v.isBool() || IsNumeric(v)) return v.asBool();
  Fail("is not a boolean");
  return fallback;
}

std::string JsonCursor::String(const std::string& fallback) const {
  std::string out = fallback;
  // What JsonToString accepts is its own rule. On refusal the fallback is returned along with the
  // message.
  if (present_ && !JsonToString(*value_, &out)) {
    Fail("is not a string");
    return fallback;
  }
  return out;
}
