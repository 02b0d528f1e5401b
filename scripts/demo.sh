#!/usr/bin/env bash
# Installs what is missing, builds tessen and runs it on the bundled examples; the results go
# to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

tessen=build/tessen
out=out/demo
mkdir -p "$out"

# Each step: a title, then the command line; stops at the first failure.
run() {
  local title=$1
  shift
  echo
  echo "== $title"
  echo "   tessen $*"
  "$tessen" "$@"
}

run "Layer composition: RGBA foreground centred over a background" \
  /over examples/over/foreground.png examples/over/background.png "$out/over.png"

font=$(fc-match -f '%{file}' 'DejaVu Sans Mono')
run "Terminal: vrfont atlas, debug images and layout for the example HMD (screen 1 m wide, 1 m ahead)" \
  /maketerminal /hmdconfig examples/hmd/example_hmd.json \
  /withimagepose 1 0 0 0 0 1 0 0 0 0 1 -1 1.0 0.064 \
  /terminalfont "$font" /terminalfontoutput "$out/terminal.vrfont" \
  /terminaloutput "$out/terminal.bin" /terminalfontdebug

echo
echo "demo: output written to:"
for f in "$out"/*; do echo "  $(realpath "$f")"; done
