/*
 * Turns the argument list into a CommandLineScan: each argument in switch position is matched,
 * ignoring case, first against the help and version switches, then the public setting switches,
 * then the operation switches, and each match's scan function consumes its own values through one
 * shared ArgumentScanner. A help or version switch returns at once with the settings gathered so
 * far. An unknown argument, a failed value scan or the absence of any operation ends in a usage
 * error carrying the scanner's message. An operation marked endsScan stops the loop, and when it
 * fails a note about a switch placed after its values may be added. KnownSwitchNames gathers every
 * recognised name once for SuggestSwitch.
 */
#include "app/command_line.h"

#include <strings.h>

#include "app/argument_scanner.h"
#include "app/predistort_tail.h"
#include "app/public_switches.h"
#include "base/closest_name.h"

namespace tessen {

namespace {

// Switches that end the scan with an outcome of their own, wherever a switch is expected.
struct OutcomeSwitch {
  const char* name;
  CommandLineScan::Outcome outcome;
};
// These are appended last in KnownSwitchNames in this order, so for "-version", one edit from both
// /version and --version, SuggestSwitch picks /version.
const OutcomeSwitch kOutcomeSwitches[] = {
    {"/help", CommandLineScan::Outcome::Help},
    {"--help", CommandLineScan::Outcome::Help},
    {"-h", CommandLineScan::Outcome::Help},
    {"/version", CommandLineScan::Outcome::Version},
    {"--version", CommandLineScan::Outcome::Version},
};

const OutcomeSwitch* FindOutcomeSwitch(const std::string& arg) {
  for (const OutcomeSwitch& o : kOutcomeSwitches)
    if (strcasecmp(arg.c_str(), o.name) == 0) return &o;
  return nullptr;
}

}  // namespace

const std::vector<std::string>& KnownSwitchNames() {
  // Built on the first call and kept afterwards; C++ initialises a function-local static once even
  // with concurrent callers.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const PublicSwitch& p : PublicSwitches()) v.push_back(p.name);
    for (const Operation& op : Operations()) v.push_back(op.name);
    for (const OutcomeSwitch& o : kOutcomeSwitches) v.push_back(o.name);
    return v;
  }();
  return names;
}

std::string SuggestSwitch(const std::string& arg) { return ClosestName(arg, KnownSwitchNames()); }

CommandLineScan ScanCommandLine(const std::vector<std::string>& args) {
  CommandLineScan scan;
  CommandLineSettings& s = scan.settings;
  ArgumentScanner in(args);

  bool ok = true;
  // A failed value scan clears ok, so the loop stops before reading another argument as a switch.
  while (ok && !in.AtEnd()) {
    const std::string& arg = in.Take();
    // Checked before any other table, so /help or /version in switch position wins even after a
    // complete operation.
    if (const OutcomeSwitch* outcome = FindOutcomeSwitch(arg)) {
      scan.outcome = outcome->outcome;
      return scan;
    }
    if (const PublicSwitch* setting = FindPublicSwitch(arg)) {
      ok = setting->scan(in, s);
      continue;
    }
    if (const Operation* op = FindOperation(arg)) {
      // Index of the operation's first value, handed to the note builder so it can look at what
      // followed the tail.
      const size_t valuesStart = in.Position();
      ok = op->scan(in, *op, s);
      // `operation` is overwritten on each success, so a later operation switch replaces an
      // earlier one.
      if (ok) s.operation = op;
      else scan.failedOperation = op;
      // No argument after an ending operation's values is read as a switch, whether its scan
      // succeeded or not.
      if (op->endsScan) {
        if (!ok) {
          const std::string note = SwitchAfterPredistortNote(args, valuesStart);
          if (!note.empty()) scan.notes.push_back(note);
        }
        break;
      }
      continue;
    }
    // Any argument matching no table, such as "picture.png" or "over" without its slash.
    scan.notes.push_back("ERROR:  Unknown switch ( " + arg + " ).");
    const std::string suggestion = SuggestSwitch(arg);
    if (!suggestion.empty()) scan.notes.push_back("Did you mean " + suggestion + "?");
    in.error = "invalid usage";
    ok = false;
  }

  // The loop ended cleanly without any operation, as for an empty list or only setting switches.
  if (ok && s.operation == nullptr) {
    in.error = "no basic operation specified";
    ok = false;
  }
  if (!ok) {
    scan.outcome = CommandLineScan::Outcome::UsageError;
    scan.usageError = in.error;
    // The note about a misplaced switch already says what is wrong.
    if (scan.notes.empty()) scan.usageReason = in.reason;
  }
  return scan;
}

}  // namespace tessen
