/*
 * Gives typed, non-throwing reads over a parsed JsonCpp tree, with each failure recorded under the
 * path of the value that caused it. Member and Element build child cursors that carry the parent's
 * rules, the same JsonReadErrors pointer, and a path grown from the parent's. A child that is not
 * found points at Json::Value::nullSingleton, so value_ can always be dereferenced and present_
 * tells absent apart from a stored null. Each read checks presence, then the null rule, then the
 * type under the chosen Conversions, and returns the fallback whenever it records a problem.
 * JsonReadErrors keeps only the first message, so later failures in the same document are dropped.
 */
#include "base/json_cursor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tessen {

// The root has an empty path_, so messages about the root itself use description_ instead.
JsonCursor::JsonCursor(const Json::Value& root, JsonReadErrors& errors, std::string description, JsonReadRules rules)
    : value_(&root), present_(true), description_(std::move(description)), errors_(&errors), rules_(rules) {}

// Children get an empty description by default, so only the root can name itself in messages.
JsonCursor::JsonCursor(const Json::Value* value, bool present, std::string path, JsonReadErrors* errors,
                       JsonReadRules rules, std::string description)
    : value_(value),
      present_(present),
      path_(std::move(path)),
      description_(std::move(description)),
      errors_(errors),
      rules_(rules) {}

void JsonCursor::Fail(const std::string& problem) const {
  // A path wins over the description. When both are empty the message is the bare problem: a root
  // with description "" gives "is not an array".
  const std::string& place = path_.empty() ? description_ : path_;
  errors_->Fail(place.empty() ? problem : place + " " + problem, problem);
}

void JsonCursor::FailInside(const std::string& message) const {
  // At the root, or for an empty message, the nested message is kept unchanged because there is no
  // path to put in front.
  if (path_.empty() || message.empty()) {
    errors_->Fail(message);
  } else if (message.front() == '"') {
    errors_->Fail(path_ + "." + message, message);
  } else if (message.front() == '[') {
    errors_->Fail(path_ + message, message);
  } else {
    errors_->Fail(path_ + " " + message, message);
  }
}

bool JsonCursor::RefusedNull(const char* problem) const {
  // Returns false both for a value that is not null and for a null the rules allow, so the caller
  // goes on and reads the null as zero, false or empty.
  if (rules_.nullReadsAsZero || !value_->isNull()) return false;
  Fail(problem);
  return true;
}

bool JsonCursor::ObjectOrNull() const {
  if (value_->isObject()) return true;
  // An absent value (present_ false) is accepted silently, so a missing member never fails even
  // under nullReadsAsZero = false. Only a null stored in the document goes through RefusedNull.
  if (value_->isNull()) return !present_ || !RefusedNull("is not an object");
  Fail("is not an object");
  return false;
}

bool JsonCursor::ArrayOrNull() const {
  if (value_->isArray()) return true;
  if (value_->isNull()) return !present_ || !RefusedNull("is not an array");
  Fail("is not an array");
  return false;
}

JsonCursor JsonCursor::Member(const char* key) const {
  const std::string member = std::string("\"") + key + "\"";
  const Json::Value* found = nullptr;
  // ObjectOrNull also returns true for null, so isObject is checked again before calling find.
  // find takes an explicit end pointer to the key.
  if (ObjectOrNull() && value_->isObject()) found = value_->find(key, key + std::strlen(key));
  return JsonCursor(found ? found : &Json::Value::nullSingleton(), found != nullptr,
                    path_.empty() ? member : path_ + "." + member, errors_, rules_);
}

JsonCursor JsonCursor::Element(Json::ArrayIndex index) const {
  const Json::Value* found = nullptr;
  // An index past the end gives an absent element, not a failure.
  if (ArrayOrNull() && value_->isArray() && index < value_->size()) found = &(*value_)[index];
  return JsonCursor(found ? found : &Json::Value::nullSingleton(), found != nullptr,
                    path_ + "[" + std::to_string(index) + "]", errors_, rules_);
}

bool JsonCursor::Has(const char* key) const {
  return ObjectOrNull() && value_->isObject() && value_->find(key, key + std::strlen(key)) != nullptr;
}

Json::ArrayIndex JsonCursor::Size() const {
  if (!ArrayOrNull() || !value_->isArray()) return 0;
  return value_->size();
}

bool JsonCursor::ConvertibleAsJsonCpp(Json::ValueType type) const {
  // Testing real conversion first separates the two messages: the string "7" gives "is not a
  // number", while 1e10 read as intValue gives "is out of range".
  if (!value_->isConvertibleTo(Json::realValue)) {
    Fail("is not a number");
    return false;
  }
  if (!value_->isConvertibleTo(type)) {
    Fail("is out of range");
    return false;
  }
  return true;
}

bool JsonCursor::Accepts(bool checkedTypeFits, Json::ValueType type, const char* problem) const {
  // Under kChecked the caller's own type test decides, and under kAsJsonCpp JsonCpp's
  // isConvertibleTo decides.
  if (ChecksTypes() ? checkedTypeFits : value_->isConvertibleTo(type)) return true;
  Fail(problem);
  return false;
}

double JsonCursor::Number(double fallback) const {
  if (!present_ || RefusedNull("is not a number")) return fallback;
  const Json::Value& v = *value_;
  // A null reaches this point only when the rules allow it, and asDouble gives 0 for it.
  return Accepts(v.isNull() || v.isNumeric(), Json::realValue, "is not a number") ? v.asDouble() : fallback;
}

float JsonCursor::Float(float fallback) const {
  if (!present_) return fallback;
  const double d = Number(fallback);
  // The range check applies only under kChecked: 1e300 is refused there, but under kAsJsonCpp the
  // cast gives inf.
  if (ChecksTypes() && std::fabs(d) > std::numeric_limits<float>::max()) {
    Fail("is too large for a 32-bit float");
    return fallback;
  }
  return static_cast<float>(d);
}

int32_t JsonCursor::Int(int32_t fallback) const {
  if (!present_ || RefusedNull(ChecksTypes() ? "is not an integer" : "is not a number")) return fallback;
  const Json::Value& v = *value_;
  // JsonCpp conversion lets true read as 1 and truncates 7.9 to 7.
  if (!ChecksTypes()) return ConvertibleAsJsonCpp(Json::intValue) ? v.asInt() : fallback;
  if (v.isNull()) return 0;
  if (v.isInt()) return v.asInt();  // also a whole-valued real in range
  // Numeric failures such as 2147483648 or 1.5 get the range wording. A non-number such as false
  // gets "is not an integer".
  Fail(v.isNumeric() && rules_.namesIntegerRange ? "is not a whole number in the 32-bit range" : "is not an integer");
  return fallback;
}

int32_t JsonCursor::TruncatedInt(int32_t fallback) const {
  if (!present_) return fallback;
  const Json::Value& v = *value_;
  // Only reals are truncated, so -7.9 gives -7. The range test comes before the cast because
  // casting a value out of range is undefined. 1e10 falls through to Int, which refuses it.
  if (ChecksTypes() && v.type() == Json::realValue) {
    const double d = std::trunc(v.asDouble());
    if (d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(d);
    }
  }
  return Int(fallback);
}

uint32_t JsonCursor::UInt(uint32_t fallback) const {
  if (!present_ || RefusedNull(ChecksTypes() ? "is not an unsigned integer" : "is not a number")) return fallback;
  const Json::Value& v = *value_;
  if (!ChecksTypes()) return ConvertibleAsJsonCpp(Json::uintValue) ? v.asUInt() : fallback;
  if (v.isNull()) return 0;
  // Only integer types are read here, so -1 fails isUInt and reaches the message below.
  if ((v.type() == Json::intValue || v.type() == Json::uintValue) && v.isUInt()) return v.asUInt();
  if (v.type() == Json::realValue) {
    const double d = v.asDouble();
    // A whole-valued real from 0 to 4294967295 is accepted: 3.0 gives 3, while 0.5 or -2.0 fail.
    if (std::floor(d) == d && d >= 0 && d <= std::numeric_limits<uint32_t>::max()) {
      return static_cast<uint32_t>(d);
    }
  }
  Fail(v.isNumeric() ? "is not a whole number from 0 to 4294967295" : "is not an unsigned integer");
  return fallback;
}

bool JsonCursor::Bool(bool fallback) const {
  if (!present_ || RefusedNull("is not a boolean")) return fallback;
  const Json::Value& v = *value_;
  // Numbers count as JsonCpp converts them, so both kinds of rules agree here.
  return Accepts(v.isNull() || v.isBool() || v.isNumeric(), Json::booleanValue, "is not a boolean") ? v.asBool()
                                                                                                   : fallback;
}

std::string JsonCursor::String(const std::string& fallback) const {
  if (!present_ || RefusedNull("is not a string")) return fallback;
  const Json::Value& v = *value_;
  // Under kChecked only strings are accepted. Under kAsJsonCpp, 5 and true read as "5" and "true",
  // while an object is refused.
  return Accepts(v.isNull() || v.isString(), Json::stringValue, "is not a string") ? v.asString() : fallback;
}

}  // namespace tessen
