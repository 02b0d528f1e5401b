#!/usr/bin/env bash
# The whole CTest suite under AddressSanitizer and UndefinedBehaviorSanitizer (Clang build in
# build-sanitize/). Any sanitizer report ends the program that made it, so the test fails.
#
#   scripts/sanitize.sh [more ctest arguments]
#
# Tests labelled "slow" are left out: a test suite whose name begins with "Slow"
# (TEST(SlowCalibrationRun, ...)) gets that label (see CMakeLists.txt); use it for full-size runs
# that take many times longer instrumented. The fuzz targets' seed corpora are replayed as tests
# with the label "fuzz".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/sanitize_build.sh

# LeakSanitizer is on too (ASan's default on Linux): a leak fails the test that made it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# tessen does no OpenCL work, but the camera calibration asks OpenCV whether it could, which loads
# the system's OpenCL loader; LeakSanitizer then crashes reading that loader's thread-local storage.
export OPENCV_OPENCL_RUNTIME="${OPENCV_OPENCL_RUNTIME:-disabled}"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" --timeout 600 -LE slow "$@"
