#!/usr/bin/env bash
# Installs what is missing, builds the program alone (the tests are built by
# scripts/test.sh) and runs it on the bundled examples; the results go to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
TESSEN_BUILD_TARGET=tessen scripts/build.sh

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

hmd=examples/hmd/example_hmd.json
card=examples/images/test_card.png

# The main job: pre-distort the test card for both eyes of the example headset.
run "Predistortion, pinhole view with a focal length of 800 pixels" \
  /predistort "$hmd" "$card" "$out/predistort_pinhole.png" 800

run "Predistortion of a 3 m wide picture 1.5 m ahead, eyes 64 mm apart" \
  /predistort "$hmd" "$card" "$out/predistort_posed.png" \
  /withimagepose 1 0 0 0  0 1 0 0  0 0 1 -1.5  3 0.064

# A short clip with sound, made by ffmpeg (the test card drifting across, a tone), pre-distorted
# into a clip for the headset: the sound copied, the timing kept.
ffmpeg -nostdin -hide_banner -loglevel error -y -loop 1 -framerate 10 -i "$card" \
  -f lavfi -i "sine=frequency=440:duration=1" -t 1 -vf "scale=640:-2,crop=480:270:'t*100':0" \
  -c:v libx264 -pix_fmt yuv420p -c:a aac "$out/clip.mp4"
run "Predistortion of a 1 s video clip with sound, H.264 at CRF 28" \
  /videoquality 28 /predistort "$hmd" "$out/clip.mp4" "$out/predistort_clip.mp4" 400

run "Layer composition: RGBA foreground centred over a background" \
  /over examples/over/foreground.png examples/over/background.png "$out/over.png"

font=$(fc-match -f '%{file}' 'DejaVu Sans Mono')
run "Terminal: vrfont atlas, debug images and layout for the example HMD (screen 1 m wide, 1 m ahead)" \
  /maketerminal /hmdconfig examples/hmd/example_hmd.json \
  /withimagepose 1 0 0 0 0 1 0 0 0 0 1 -1 1.0 0.064 \
  /terminalfont "$font" /terminalfontoutput "$out/terminal.vrfont" \
  /terminaloutput "$out/terminal.bin" /terminalfontdebug

camera=examples/calibration/camera.json
run "Eyeball camera: undistort a photograph of a checkerboard wall" \
  /undistort "$camera" examples/calibration/checkerboard_photo.png "$out/undistorted.png"

run "Eyeball camera: field-of-view circles of 70 to 130 degrees in the photograph" \
  /fovcircles "$camera" examples/calibration/checkerboard_photo.png "$out/fov_circles.png"

echo
echo "demo: output written to:"
for f in "$out"/*; do echo "  $(realpath "$f")"; done
