#!/usr/bin/env bash
# Configures and builds the instrumented build in build-sanitize/ with Clang: everything carries
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets of fuzz/ are built too.
# Used by sanitize.sh and fuzz.sh, which share the build.
#
#   scripts/sanitize_build.sh [cmake --build arguments, e.g. --target fuzzers]
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  -DTESSEN_BUILD_FUZZERS=ON -DTESSEN_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build build-sanitize -j "$(nproc)" "$@"
