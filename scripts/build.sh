#!/usr/bin/env bash
# Configures and builds tessen in build/ (Release). Used by demo.sh and test.sh.
# Uses ccache when it is installed (the cache is keyed relative to the checkout, so clones and
# worktrees share it).
#
# Other builds reuse it: TESSEN_BUILD_DIR names the folder, TESSEN_BUILD_TARGET one target to
# build instead of all, and the arguments are further CMake settings (they win over the ones
# here), e.g. sanitize_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${TESSEN_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
target=()
[ -n "${TESSEN_BUILD_TARGET:-}" ] && target=(--target "$TESSEN_BUILD_TARGET")
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
