// Typed, non-throwing reads from a parsed JSON document, for the HMD document readers.
//
// JsonCpp's conversions throw (a string read as a number) and its member lookup asserts on a
// value that is not an object. A JsonCursor checks the type first and, when the value can't be
// read as asked, records one message naming the member and hands back the fallback, so a
// reader runs to its end and the caller looks at the recorded problem once.
//
// What a read accepts follows the conventions of distortion/json_access.h, so that every
// document of the program refuses the same things:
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

// The first problem met while reading one document.
struct JsonReadErrors {
  bool failed = false;
  std::string message;

  void Fail(const std::string& text) {
    if (failed) return;
    failed = true;
    message = text;
  }
};

// A place in a document: a value, whether it exists, and its path for messages, in the form
// the distortion readers use (PrefixJsonError):
//   "tracking_to_eye_transform"[0]."undistort_r2_cutoff" is not a number
//   "tracking_to_eye_transform"[0]."scanout_scaling"."base"[2] is not an integer
class JsonCursor {
 public:
  // The root of a document; `root` and `errors` must outlive every cursor made from this one.
  // `description` names the root itself in messages ("the document is not an object").
  JsonCursor(const Json::Value& root, JsonReadErrors& errors, std::string description = "the document");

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
  bool ObjectOrNull() const;
  // True when the value is absent, null or an array; otherwise records "... is not an array".
  bool ArrayOrNull() const;

  // Records "<this member> <problem>", for example Fail("is not a whole number").
  void Fail(const std::string& problem) const;
  // Records a message of a nested reader about this value or a member inside it, with this
  // value's path put in front (PrefixJsonError): "\"r2max\" is not a number" read at
  // "distortion" becomes "\"distortion\".\"r2max\" is not a number".
  void FailInside(const std::string& message) const;

  bool failed() const { return errors_->failed; }

  // The path of this value, `"tracking_to_eye_transform"[0]."distortion"`; empty at the root.
  const std::string& Path() const { return path_; }

 private:
  JsonCursor(const Json::Value* value, bool present, std::string path, JsonReadErrors* errors);

  const Json::Value* value_;
  bool present_;
  std::string path_;         // empty at the root
  std::string description_;  // the root's name in messages
  JsonReadErrors* errors_;
};
