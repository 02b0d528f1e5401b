#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (build-sanitize/, Clang with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one from its seed corpus for a while.
#
#   scripts/fuzz.sh [seconds per target] [target name ...]    (default 60 s, every target)
#
#   FUZZ_JOBS=2 scripts/fuzz.sh 300      runs two targets at a time (default: one)
#
# A target is fuzz/<name>_fuzz.cpp with its seeds in fuzz/corpus/<name>/ (and an optional
# dictionary fuzz/<name>.dict). Inputs that reach new code are kept in
# build-sanitize/fuzz-corpus/<name>/ for later runs; the committed seeds are only read.
# A finding (crash, sanitizer report, broken property, timeout, out of memory) leaves its
# reproducer in the findings folder the script names, out/fuzz-findings/<date-time>/<name>/,
# and makes the script exit 1. Replay one with
#   build-sanitize/<name>_fuzz <reproducer>       (TESSEN_FUZZ_VERBOSE=1 shows tessen's output)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-1}

TESSEN_BUILD_TARGET=fuzzers scripts/sanitize_build.sh >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for src in fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

findings=out/fuzz-findings/$(date +%Y%m%d-%H%M%S)
logs=build-sanitize/fuzz-logs
mkdir -p "$logs"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local name=$1
  local corpus=build-sanitize/fuzz-corpus/$name
  local dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  mkdir -p "$corpus" "$findings/$name"
  local status=0
  # -timeout: one input running this long is a finding (a hang); -rss_limit_mb also bounds any
  # single allocation, so runaway memory from a few bytes of input is a finding too.
  "build-sanitize/${name}_fuzz" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$name/" "${dict[@]}" \
    "$corpus" "fuzz/corpus/$name" >"$logs/$name.log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
  if [ "$status" -eq 0 ]; then
    rmdir "$findings/$name" 2>/dev/null || true
    printf '%-22s %12s runs  ok\n' "$name" "${runs:-?}"
  else
    printf '%-22s %12s runs  FINDING (exit %d): %s\n' "$name" "${runs:-?}" "$status" \
      "$(ls "$findings/$name" 2>/dev/null | head -1)"
    grep -m1 -E '^(SUMMARY|PROPERTY BROKEN)' "$logs/$name.log" | sed 's/^/    /' || true
  fi
  return "$status"
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${jobs} at a time; logs in $logs/"
failed=0
running=0
for name in "${targets[@]}"; do
  if [ ! -x "build-sanitize/${name}_fuzz" ]; then
    echo "fuzz: no target named $name" >&2
    failed=1
    continue
  fi
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz: FINDINGS; reproducers are in $findings/"
  exit 1
fi
rmdir "$findings" 2>/dev/null || true
echo "fuzz: no findings"
