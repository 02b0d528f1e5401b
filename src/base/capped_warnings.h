// Warnings that may come by the thousand (one per dot of a bad photograph), printed so that a
// person can still read the console: the first few lines of each kind, then one line saying how
// many more there were, with the first thousand of each kind kept for a report.
#pragma once

#include <string>
#include <vector>

namespace tessen {

class CappedWarnings {
 public:
  static constexpr int kPrintedPerKind = 10;
  static constexpr int kKeptPerKind = 1000;

  struct Kind {
    std::string name;                // e.g. "too_few_pixels"
    long count = 0;                  // every warning of the kind
    std::vector<std::string> lines;  // the first kKeptPerKind, as printed, without the "\n"
  };

  // Counts one warning of `kind`. The first kPrintedPerKind of a kind are printed (`line` as
  // it is, normally ending in "\n"); the first kKeptPerKind are kept.
  void Add(const std::string& kind, const std::string& line);

  // For every kind with more than kPrintedPerKind warnings, in the order of their first:
  //   "... and %ld more %s warnings (see the report)\n"
  void PrintSummary() const;

  // The kinds seen, in the order of their first warning.
  const std::vector<Kind>& Kinds() const { return kinds_; }

 private:
  std::vector<Kind> kinds_;
};

}  // namespace tessen
