/*
 * Converts single JsonCpp values to double, int32 or string without throwing, and reads named
 * members of an object, using the caller's default when one is absent. It also reads fixed-length
 * number arrays. Each reader returns false on a JSON type mismatch and writes a message naming the
 * member or element. PrefixJsonError then lets each caller further up prepend the path it took, so
 * a nested fault reads as one dotted path.
 */
#include "distortion/json_access.h"

#include <cmath>
#include <limits>

bool JsonToDouble(const Json::Value& value, double* out) {
  if (value.isNull()) {
    *out = 0.0;
    return true;
  }
  if (!value.isNumeric()) return false;
  *out = value.asDouble();
  return true;
}

bool JsonToInt(const Json::Value& value, int32_t* out) {
  if (value.isNull()) {
    *out = 0;
    return true;
  }
  if (value.isInt()) {  // integral and within int32 range
    *out = value.asInt();
    return true;
  }
  if (value.isDouble() && !value.isIntegral()) {
    const double real = value.asDouble();
    // A fractional part or a value beyond the int32 limits is refused before the cast, since
    // casting an out-of-range double to int32 is undefined behaviour. NaN is refused too, as
    // floor(NaN) != NaN.
    if (std::floor(real) != real || real < std::numeric_limits<int32_t>::min() ||
        real > std::numeric_limits<int32_t>::max()) {
      return false;
    }
    *out = static_cast<int32_t>(real);
    return true;
  }
  // Strings, bools, arrays and objects end here as failures.
  return false;
}

bool JsonToString(const Json::Value& value, std::string* out) {
  if (value.isNull()) {
    out->clear();
    return true;
  }
  if (!value.isString()) return false;
  *out = value.asString();
  return true;
}

void SetJsonError(std::string* error, const std::string& name, const char* problem) {
  if (error) *error = "\"" + name + "\" " + problem;
}

std::string JsonMemberPath(const std::string& name) { return "\"" + name + "\""; }

std::string JsonElementPath(const std::string& name, int index) {
  return JsonMemberPath(name) + "[" + std::to_string(index) + "]";
}

void PrefixJsonError(std::string* error, const std::string& path) {
  if (!error) return;
  // An error that begins with a quote names a member, so the path is joined to it with a dot. Any
  // other text is a bare problem and gets a space instead.
  if (!error->empty() && error->front() == '"') {
    *error = path + "." + *error;
  } else {
    *error = path + " " + *error;
  }
}

namespace {

// The member, or nullptr when absent (null objects have no members).
const Json::Value* FindMember(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  // find takes a begin/end pair and returns nullptr when the key is absent, so a lookup never adds
  // a member.
  return object.find(key, key + std::char_traits<char>::length(key));
}

}  // namespace

// Only an absent member takes the fallback. A member that is present but null goes through
// JsonToDouble and becomes 0.0, not the fallback.
bool GetDoubleMember(const Json::Value& object, const char* key, double fallback, double* out,
                     std::string* error) {
  const Json::Value* member = FindMember(object, key);
  if (!member) {
    *out = fallback;
    return true;
  }
  if (JsonToDouble(*member, out)) return true;
  SetJsonError(error, key, "is not a number");
  return false;
}

// Same contract as GetDoubleMember. A present null gives 0, and a real such as 2.5 or 3e10 is
// refused.
bool GetIntMember(const Json::Value& object, const char* key, int32_t fallback, int32_t* out,
                  std::string* error) {
  const Json::Value* member = FindMember(object, key);
  if (!member) {
    *out = fallback;
    return true;
  }
  if (JsonToInt(*member, out)) return true;
  SetJsonError(error, key, "is not an integer");
  return false;
}

// A present null clears *out to "" rather than taking the fallback.
bool GetStringMember(const Json::Value& object, const char* key, const std::string& fallback,
                     std::string* out, std::string* error) {
  const Json::Value* member = FindMember(object, key);
  if (!member) {
    *out = fallback;
    return true;
  }
  if (JsonToString(*member, out)) return true;
  SetJsonError(error, key, "is not a string");
  return false;
}

bool GetNumberArray(const Json::Value& value, const std::string& name, int count, double fallback,
                    double* out, std::string* error) {
  // Null passes this test and has size 0, so every one of the count items takes the fallback.
  if (!value.isNull() && !value.isArray()) {
    SetJsonError(error, name, "is not an array");
    return false;
  }
  for (int j = 0; j < count; ++j) {
    const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(j);
    // Items the array lacks take the fallback. Items past count are never read, so a longer array
    // is accepted.
    if (index >= value.size()) {
      out[j] = fallback;
    } else if (!JsonToDouble(value[index], &out[j])) {
      if (error) *error = JsonElementPath(name, j) + " is not a number";
      return false;
    }
  }
  return true;
}
