#!/usr/bin/env bash
# Checks that every figure README.md and docs/*.md quote from a run is what a run prints now:
# runs the calibration walkthrough and the other quoted commands with build/tessen (built first
# when missing) in a temporary folder, a few minutes on two cores. Exit status 1 lists each
# stale figure as file:line: quoted X, measured Y.
#   scripts/check_docs.sh            check
#   scripts/check_docs.sh --update   rewrite the quoted figures and remake the pictures in docs/
# The markers in the documents and the options: scripts/check_docs.py --help and its header.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/tessen ]; then
  TESSEN_BUILD_TARGET=tessen scripts/build.sh
fi
exec python3 scripts/check_docs.py "$@"
