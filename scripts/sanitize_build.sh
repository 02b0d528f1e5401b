#!/usr/bin/env bash
# Configures and builds the instrumented build in build-sanitize/ with Clang: everything carries
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets of fuzz/ are built too.
# Used by sanitize.sh and fuzz.sh, which share the build (fuzz.sh builds only the target
# "fuzzers", through TESSEN_BUILD_TARGET).
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ TESSEN_BUILD_DIR=build-sanitize scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DTESSEN_BUILD_FUZZERS=ON -DTESSEN_BUILD_BENCHMARKS=OFF
