#!/usr/bin/env bash
# Times whole /calibrate runs of one eye on the bundled example: 1,500 dots per channel seen by a
# 1920 x 1080 camera (simulated once with /simulatecapture). Usage:
# bench/calibrate_timing.sh [runs] (default 3); needs a built build/tessen. Where the time goes
# inside a run: build/calibration_solve_bench.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
ex=examples/calibration
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/camera"
cp "$ex/camera.json" "$out/camera/camera.json"
cp examples/hmd/example_hmd.json "$out/hmd.json"
build/tessen /simulatecapture "$ex/params.json" "$ex/dot_pattern.json" "$ex/camera.json" "$out/hmd.json" left \
  "$out/capture" >/dev/null
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s.%N)
  build/tessen /calibrate "$ex/params.json" "$out/capture" "$out/camera" "$out/work" "$out/hmd.json" left \
    >"$out/log.txt"
  end=$(date +%s.%N)
  echo "run $i: $(echo "$end - $start" | bc) s  ($(grep -c '^solved' "$out/log.txt") fits)"
done
