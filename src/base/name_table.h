// The shared pattern of the program's enumerations with fixed name tables.
#pragma once

#include <strings.h>

#include <cstddef>

#include "base/diagnostics.h"

namespace tessen {

template <typename Enum>
struct NameTableEntry {
  const char* name;
  Enum value;
};

// First entry whose name equals `text` ignoring ASCII case (whole string), else `fallback`.
template <typename Enum, size_t N>
Enum LookupValue(const NameTableEntry<Enum> (&table)[N], const char* text, Enum fallback) {
  if (!text) return fallback;
  for (const auto& entry : table) {
    if (strcasecmp(entry.name, text) == 0) return entry.value;
  }
  return fallback;
}

// Name of the first entry with `value`; otherwise reports "Missing String for <enumName> (<value>)"
// through ReportAssert (source `sourceName`, line `line`) and returns "Unknown".
template <typename Enum, size_t N>
const char* LookupName(const NameTableEntry<Enum> (&table)[N], Enum value, const char* sourceName,
                       int line, const char* enumName) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  ReportAssert(sourceName, line, 0, 3, "Missing String for %s (%d)", enumName, static_cast<int>(value));
  return "Unknown";
}

}  // namespace tessen
