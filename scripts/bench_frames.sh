#!/usr/bin/env bash
# Timing of /predistort on a folder of frames: N frames of 1920 x 1080 (default 60) through the
# bundled HMD (two 2160 x 2160 eyes), focal length 800.
#
#   scripts/bench_frames.sh [frames] [rounds]     (defaults 60 frames, 3 rounds)
#
# Per round, one after the other so that a busy spell on a shared machine hits a whole round:
#   folder   one run of the binary over the input folder
#   separate one run of the binary per frame
#   floor    reading every input frame and writing its own output image (encode and atomic
#            write), on as many threads as the folder run uses (predistort_frames_bench)
# Prints the medians and the per-round ratios folder / separate and folder / floor.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-60}
rounds=${2:-3}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target tessen predistort_frames_bench >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now_ms() { date +%s%3N; }

hmd=examples/hmd/example_hmd.json
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/predistort_frames_bench --write-frames "$work/frames" "$frames" examples/images/test_card.png
build/tessen /predistort "$hmd" "$work/frames" "$work/reference" 800 >/dev/null

echo "== $frames frames of 1920 x 1080 -> 4320 x 2160, $(nproc) cores, $rounds rounds"
: >"$work/rounds"
for _ in $(seq "$rounds"); do
  rm -rf "$work/out" "$work/single" "$work/floor"
  start=$(now_ms)
  build/tessen /predistort "$hmd" "$work/frames" "$work/out" 800 >/dev/null
  folder=$(($(now_ms) - start))

  mkdir -p "$work/single"
  start=$(now_ms)
  for f in "$work"/frames/*.png; do
    build/tessen /predistort "$hmd" "$f" "$work/single/$(basename "$f")" 800 >/dev/null
  done
  separate=$(($(now_ms) - start))

  floor=$(build/predistort_frames_bench --floor "$work/frames" "$work/floor" "$work/reference")
  echo "$folder $separate $floor" >>"$work/rounds"
  echo "$folder $separate $floor" |
    awk '{ printf "  round: folder %6.1f s   separate %6.1f s   floor %6.1f s\n", $1 / 1000, $2 / 1000, $3 / 1000 }'
done
printf '  median folder   %6.1f s\n' "$(awk '{ print $1 / 1000 }' "$work/rounds" | median)"
printf '  median separate %6.1f s\n' "$(awk '{ print $2 / 1000 }' "$work/rounds" | median)"
printf '  median floor    %6.1f s\n' "$(awk '{ print $3 / 1000 }' "$work/rounds" | median)"
printf '  folder / separate %5.2f (median of per-round ratios; target <= 0.45)\n' \
  "$(awk '{ print $1 / $2 }' "$work/rounds" | median)"
printf '  folder / floor    %5.2f (target <= 1.3 on 2 cores)\n' "$(awk '{ print $1 / $3 }' "$work/rounds" | median)"
