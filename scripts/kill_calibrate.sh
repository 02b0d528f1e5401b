#!/usr/bin/env bash
# Kills /calibrate with SIGKILL at random moments and counts what the killed runs leave behind:
# temporaries of the atomic writers (".<name>.tessen-tmp.XXXXXX") anywhere in the run's folders,
# and HMD files that are neither the one before nor a whole new one.
#
#   scripts/kill_calibrate.sh [kills] [seed]     (defaults 30 kills, seed 1)
#
# Half the kills fall anywhere in a run, half in its last 30 % (where the HMD file, the solve
# points and the report are written). The capture set is simulated once through a small camera.
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-30}
RANDOM=${2:-1}

TESSEN_BUILD_TARGET=tessen scripts/build.sh >/dev/null
tessen=$PWD/build/tessen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir cam
cat >cam/camera.json <<'JSON'
{ "width": 480, "height": 270, "focal_x": 150, "focal_y": 150, "center_x": 239.5, "center_y": 134.5,
  "distort": { "type": "DISTORT_POLY3_TANGENT", "coeffs": [ -0.05, 0.01, 0, 0, 0 ] } }
JSON
cat >params.json <<'JSON'
{ "eyeball_camera": "camera", "dot_brightness_threshold": 20, "eyeball_rotation_estimate": [ 0.01, -0.02, 0.005 ] }
JSON
cp "$OLDPWD/examples/hmd/example_hmd.json" hmd.json
"$tessen" /simulatecapture params.json "$OLDPWD/examples/calibration/dot_pattern.json" cam/camera.json hmd.json left \
  capture >/dev/null
cp hmd.json hmd_before.json

now_ms() { date +%s%3N; }
start=$(now_ms)
"$tessen" /calibrate params.json capture cam work hmd.json left >/dev/null
full=$(($(now_ms) - start))
cp hmd.json hmd_after.json
echo "== one uninterrupted /calibrate: ${full} ms; $kills kills"

left=0
torn=0
saved=0
for k in $(seq "$kills"); do
  cp hmd_before.json hmd.json
  if ((k % 2)); then at=$((RANDOM % full)); else at=$((full * 7 / 10 + RANDOM % (full * 3 / 10))); fi
  "$tessen" /calibrate params.json capture cam work hmd.json left >/dev/null &
  pid=$!
  sleep "$(awk -v ms="$at" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  found=$(find . -name '*.tessen-tmp.*' | wc -l)
  if ((found > 0)); then
    left=$((left + 1))
    find . -name '*.tessen-tmp.*' | sed 's/^/    left: /'
  fi
  if cmp -s hmd.json hmd_after.json; then saved=$((saved + 1)); elif ! cmp -s hmd.json hmd_before.json; then torn=$((torn + 1)); fi
  printf 'kill %2d at %5d ms: %d temporaries\n' "$k" "$at" "$found"
  # The next run removes what a killed one left; the count above is taken before it.
  find . -name '*.tessen-tmp.*' -delete
done
echo "== runs that left a temporary: $left of $kills; killed after saving the HMD file: $saved;" \
  "HMD files neither old nor new: $torn"
