#!/usr/bin/env bash
# Timing and peak memory of /predistort on one 2 x 2160 x 2160 display and a 3840 x 2160 source.
#
#   scripts/bench_predistort.sh [rounds]      (default 15 rounds)
#
# 1. In-process timings, interleaved round by round (bench/predistort_runs_bench.cpp --compare):
#    CreateDistortionMaps against a bare cv::remap of the source through a map of the same
#    size, and the whole operation against reading the input and writing the output alone.
# 2. The same one measurement per fresh process, where all memory is new as in a real run.
# 3. Whole runs of the binary under /usr/bin/time: elapsed time and peak resident memory,
#    without and with scan-out scaling (/hmdconfig-velmoradefaults).
# The machine may be shared: run it when quiet and read the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-15}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target tessen predistort_runs_bench >/dev/null

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/predistort_runs_bench --write-inputs "$work"

echo "== in-process, $(nproc) cores"
build/predistort_runs_bench --compare "$rounds" "$work"

echo
echo "== one measurement per fresh process (new memory everywhere, as in a real run), medians of 9"
# The output image a run writes, for the floor to write again.
build/tessen /predistort "$work/hmd.json" "$work/source.png" "$work/reference.png" 1800 >/dev/null
: >"$work/once"
for _ in 1 2 3 4 5 6 7 8 9; do
  for what in run scan floor; do
    echo "$what $(build/predistort_runs_bench --once "$what" "$work")" >>"$work/once"
  done
done
for what in run scan floor; do
  printf '  %-6s %7.1f ms\n' "$what" "$(awk -v w="$what" '$1 == w { print $2 }' "$work/once" | median)"
done
paste -d' ' <(awk '$1 == "run" { print $2 }' "$work/once") <(awk '$1 == "scan" { print $2 }' "$work/once") \
  <(awk '$1 == "floor" { print $2 }' "$work/once") >"$work/rounds"
printf '  run / floor   %5.2f (median of per-round ratios)\n' "$(awk '{ print $1 / $3 }' "$work/rounds" | median)"
printf '  scan / floor  %5.2f\n' "$(awk '{ print $2 / $3 }' "$work/rounds" | median)"

echo
echo "== whole runs of the binary (/usr/bin/time), medians of 5"
for mode in plain scanout; do
  flags=()
  [ "$mode" = scanout ] && flags=(/hmdconfig-velmoradefaults)
  : >"$work/times"
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %M" -a -o "$work/times" \
      build/tessen "${flags[@]}" /predistort "$work/hmd.json" "$work/source.png" "$work/out.png" 1800 >/dev/null
  done
  seconds=$(cut -d' ' -f1 "$work/times" | median)
  kilobytes=$(cut -d' ' -f2 "$work/times" | median)
  printf '  %-8s elapsed %5.2f s   peak resident %4d MB\n' "$mode" "$seconds" "$((kilobytes / 1024))"
done
