// Typed reading of JSON members that refuses a member of the wrong JSON type instead of
// letting JsonCpp's as*() throw or reinterpret it (a number read as text, a bool as 1).
//
// Conventions shared by every reader of the program's documents:
// - an absent member takes the caller's default;
// - a member holding JSON null converts as JsonCpp does: 0, 0.0 or "" (files written with a
//   not-a-number value hold null there);
// - a wrong type returns false and sets *error (when given) to e.g. "\"r2max\" is not a number".
// A reader given a whole value of the wrong type says just "is not an object"; whoever took
// that value from a member puts the member in front with PrefixJsonError, so that a nested
// fault reads "\"tracked_cameras\"[1].\"intrinsics\".\"width\" is not an integer".
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

// Conversions of one value. Numbers are integers or reals; an integer is an integral JSON
// number in range or a whole-valued real in range.
bool JsonToDouble(const Json::Value& value, double* out);
bool JsonToInt(const Json::Value& value, int32_t* out);
bool JsonToString(const Json::Value& value, std::string* out);

// Sets *error (when error is not null) to "\"<name>\" <problem>".
void SetJsonError(std::string* error, const std::string& name, const char* problem);

// "\"<name>\"" and "\"<name>\"[<index>]": the path pieces for PrefixJsonError.
std::string JsonMemberPath(const std::string& name);
std::string JsonElementPath(const std::string& name, int index);

// Puts `path` in front of an error from reading the value found there:
// "is not an object" -> "<path> is not an object", "\"x\" is ..." -> "<path>.\"x\" is ...".
void PrefixJsonError(std::string* error, const std::string& path);

// `object` must be an object or null (null has no members).
bool GetDoubleMember(const Json::Value& object, const char* key, double fallback, double* out,
                     std::string* error);
bool GetIntMember(const Json::Value& object, const char* key, int32_t fallback, int32_t* out,
                  std::string* error);
bool GetStringMember(const Json::Value& object, const char* key, const std::string& fallback,
                     std::string* out, std::string* error);

// Reads up to `count` numbers from the array `value` (null reads as an empty array); items
// the array lacks take `fallback`, items past `count` are ignored. `name` is used in messages
// ("\"coeffs\"[3] is not a number"). On failure `out` may be partly written.
bool GetNumberArray(const Json::Value& value, const std::string& name, int count, double fallback,
                    double* out, std::string* error);
