// Typed, non-throwing reads from a parsed JSON document, for every reader of the program's files.
//
// JsonCpp's conversions throw (a string read as a number) and its member lookup asserts on a
// value that is not an object. A JsonCursor checks the type first and, when the value can't be
// read as asked, records one message naming the member and hands back the fallback, so a
// reader runs to its end and the caller looks at the recorded problem once.
//
// What a read accepts, under the default rules (JsonReadRules):
//   number    integer or real; null reads as 0
//   integer   an integral number, or a whole-valued real, in the 32-bit range; null reads as 0
//   unsigned  as integer, from 0 to 2^32 - 1
//   boolean   boolean or number (non-zero is true, as JsonCpp converts); null reads as false
//   string    string; null reads as empty
// An absent member or element gives the caller's fallback.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace tessen {

// The first problem met while reading one document.
struct JsonReadErrors {
  bool failed = false;
  std::string message;  // where and what: "\"coeffs\"[1] is not a number"
  std::string problem;  // what alone: "is not a number" (the whole message when no place was known)

  void Fail(const std::string& text) { Fail(text, text); }
  void Fail(const std::string& text, const std::string& what) {
    if (failed) return;
    failed = true;
    message = text;
    problem = what;
  }
};

// How the values of one family of documents convert. Each family keeps its own rules: stored
// files and the messages users see rely on them.
struct JsonReadRules {
  enum class Conversions {
    // The table above: a value of another JSON type is refused.
    kChecked,
    // Whatever JsonCpp's own as*() converts (Json::Value::isConvertibleTo): booleans and null
    // read as numbers, reals truncate toward zero to integers, numbers and booleans read as their
    // text, floats narrow without a range check. A value that is no number where one is asked
    // "is not a number", an integer out of range "is out of range".
    kAsJsonCpp,
  };
  Conversions conversions = Conversions::kChecked;
  // When false, a JSON null is refused wherever a value is read, as any other wrong type is.
  bool nullReadsAsZero = true;
  // When false, an integer is refused as "is not an integer" whatever the reason; when true a
  // number out of range (or with a fraction) "is not a whole number in the 32-bit range".
  bool namesIntegerRange = true;
};

// A place in a document: a value, whether it exists, and its path for messages, in the form
//   "tracking_to_eye_transform"[0]."undistort_r2_cutoff" is not a number
//   "tracking_to_eye_transform"[0]."scanout_scaling"."base"[2] is not an integer
class JsonCursor {
 public:
  // The root of a document; `root` and `errors` must outlive every cursor made from this one.
  // `description` names the root itself in messages ("the document is not an object"); an empty
  // one gives the bare problem ("is not an object") for a caller that names the value itself.
  JsonCursor(const Json::Value& root, JsonReadErrors& errors, std::string description = "the document",
             JsonReadRules rules = JsonReadRules());

  // The member `key`; absent when this value is absent, null, or lacks it. Records a problem
  // when this value exists and is neither an object nor null.
  JsonCursor Member(const char* key) const;
  // Element `index`; absent beyond the end. Records a problem for a value that is neither an
  // array nor null.
  JsonCursor Element(Json::ArrayIndex index) const;
  // True when this value is an object holding `key` (records a problem as Member does).
  bool Has(const char* key) const;
  // Number of elements of an array; 0 for null or absent (records a problem as Element does).
  Json::ArrayIndex Size() const;

  // Calls visit(element, index) for each element of an array, in order, and stops once a
  // problem is recorded. Null has no elements; another value records "is not an array".
  template <typename Visit>
  void ForEachElement(Visit visit) const {
    ForEach(visit, false);
  }
  // As ForEachElement, and for an object its member values in key order, each named by its
  // position as an element is ("[1]").
  template <typename Visit>
  void ForEachElementOrValue(Visit visit) const {
    ForEach(visit, true);
  }

  // This place holding `value` instead, for a reader that reads a merged copy of a member
  // where the member stands; `value` must outlive the cursor.
  JsonCursor Holding(const Json::Value& value) const {
    return JsonCursor(&value, present_, path_, errors_, rules_, description_);
  }

  bool present() const { return present_; }
  // Absent, or present as JSON null.
  bool IsNull() const { return value_->isNull(); }
  const Json::Value& value() const { return *value_; }

  double Number(double fallback) const;
  // Number narrowed to 32 bits; a magnitude beyond the float range is refused.
  float Float(float fallback) const;
  int32_t Int(int32_t fallback) const;
  // As Int, but a real with a fraction is truncated toward zero instead of refused.
  int32_t TruncatedInt(int32_t fallback) const;
  uint32_t UInt(uint32_t fallback) const;
  bool Bool(bool fallback) const;
  std::string String(const std::string& fallback = std::string()) const;

  // True when the value is absent, null or an object; otherwise records "... is not an object".
  // (A present null counts only where the rules read null as empty.)
  bool ObjectOrNull() const;
  // True when the value is absent, null or an array; otherwise records "... is not an array".
  bool ArrayOrNull() const;

  // Records "<this member> <problem>", for example Fail("is not a whole number").
  void Fail(const std::string& problem) const;
  // Records a message of a nested reader about this value or a member inside it, with this
  // value's path put in front: "\"r2max\" is not a number" read at "distortion" becomes
  // "\"distortion\".\"r2max\" is not a number", "[2] is ..." becomes "\"distortion\"[2] is ...",
  // and "is not an object" becomes "\"distortion\" is not an object".
  void FailInside(const std::string& message) const;

  bool failed() const { return errors_->failed; }

  // The path of this value, `"tracking_to_eye_transform"[0]."distortion"`; empty at the root.
  const std::string& Path() const { return path_; }

 private:
  JsonCursor(const Json::Value* value, bool present, std::string path, JsonReadErrors* errors, JsonReadRules rules,
             std::string description = std::string());

  // True (after recording `problem`) for a null the rules refuse.
  bool RefusedNull(const char* problem) const;
  // True when the value fits: under kChecked when `checkedTypeFits`, under kAsJsonCpp when JsonCpp
  // converts it to `type`; otherwise records `problem`.
  bool Accepts(bool checkedTypeFits, Json::ValueType type, const char* problem) const;
  // For kAsJsonCpp integers: true when JsonCpp converts the value to `type`; otherwise records
  // "is not a number" or "is out of range".
  bool ConvertibleAsJsonCpp(Json::ValueType type) const;
  bool ChecksTypes() const { return rules_.conversions == JsonReadRules::Conversions::kChecked; }

  template <typename Visit>
  void ForEach(Visit& visit, bool objectValues) const {
    if (objectValues && value_->isObject()) {
      Json::ArrayIndex index = 0;
      for (const Json::Value& element : *value_) {
        if (failed()) return;
        visit(JsonCursor(&element, true, path_ + "[" + std::to_string(index) + "]", errors_, rules_), index);
        ++index;
      }
      return;
    }
    const Json::ArrayIndex size = Size();
    for (Json::ArrayIndex index = 0; index < size && !failed(); ++index) visit(Element(index), index);
  }

  const Json::Value* value_;
  bool present_;
  std::string path_;         // empty at the root
  std::string description_;  // the root's name in messages
  JsonReadErrors* errors_;
  JsonReadRules rules_;
};

// Reads `value` with read(copy, cursor) into a copy of `record`, which replaces `record` only
// when nothing was refused; otherwise `record` is left as it was and *error (when given) gets
// the message. Messages about `value` itself are bare ("is not an object"): the caller knows
// where the value came from.
template <typename Record>
bool ReadJsonRecord(Record& record, const Json::Value& value, std::string* error,
                    void (*read)(Record&, const JsonCursor&), JsonReadRules rules = JsonReadRules()) {
  JsonReadErrors errors;
  Record copy = record;
  read(copy, JsonCursor(value, errors, "", rules));
  if (errors.failed) {
    if (error) *error = errors.message;
    return false;
  }
  record = std::move(copy);
  return true;
}

}  // namespace tessen
