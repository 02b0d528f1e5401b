#!/usr/bin/env bash
# Times a full 80 x 24 /maketerminal (atlas, debug images and layout) on the bundled 2160 x 2160
# example HMD. Usage: bench/make_terminal_timing.sh [runs] (default 5); needs a built build/tessen.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
font=$(fc-match -f '%{file}' 'DejaVu Sans Mono')
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s.%N)
  build/tessen /maketerminal /hmdconfig examples/hmd/example_hmd.json \
    /withimagepose 1 0 0 0 0 1 0 0 0 0 1 -1 1.0 0.064 \
    /terminalfont "$font" /terminalfontoutput "$out/terminal.vrfont" \
    /terminaloutput "$out/terminal.bin" /terminalfontdebug >/dev/null
  end=$(date +%s.%N)
  echo "run $i: $(echo "$end - $start" | bc) s"
done
