#!/usr/bin/env bash
# Timing of /predistort on a video: a 10 s 1920 x 1080 30 fps H.264 clip with stereo AAC (made
# here by ffmpeg, CRF 18) through the bundled HMD (two 2160 x 2160 eyes, so 4320 x 2160 frames),
# focal length 800, libx264 CRF 18 preset medium. Takes minutes: not part of the tests.
#
#   scripts/bench_video.sh [rounds]     (default 1)
#
# Per round, one after the other so that a busy spell on a shared machine hits a whole round:
#   run     the binary, with its peak memory (GNU time's maximum resident set size)
#   floor   decoding the same clip and encoding as many 4320 x 2160 frames with the same
#           encoder settings through the same libraries (predistort_video_bench --floor)
#   filter  the same clip through FFmpeg's own `remap` filter with the same map (nearest
#           pixel), the alternative a user would reach for, also CRF 18 preset medium
# Prints each run's seconds, frames per second and peak memory, and the ratio run / floor.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-1}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target tessen predistort_video_bench >/dev/null

hmd=examples/hmd/example_hmd.json
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 \
  -f lavfi -i "sine=frequency=440:duration=10,aformat=channel_layouts=stereo" -c:v libx264 -preset medium \
  -crf 18 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$work/clip.mp4"
build/predistort_video_bench --maps "$hmd" 800 1920 1080 "$work/xmap.pgm" "$work/ymap.pgm"
frames=300

timed() {  # seconds and peak kilobytes of a command
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}

echo "== 10 s of 1920 x 1080 H.264 + AAC -> 4320 x 2160 H.264 CRF 18 medium, $(nproc) cores, $rounds rounds"
for _ in $(seq "$rounds"); do
  rm -f "$work"/out*.mp4
  read -r run runKb < <(timed build/tessen /predistort "$hmd" "$work/clip.mp4" "$work/out.mp4" 800)
  read -r floor floorKb < <(timed build/predistort_video_bench --floor "$work/clip.mp4" "$work/out_floor.mp4" 4320 2160 18)
  read -r filter filterKb < <(timed ffmpeg -nostdin -y -i "$work/clip.mp4" -i "$work/xmap.pgm" -i "$work/ymap.pgm" \
    -lavfi "[0:v][1:v][2:v]remap=fill=black" -map 0:a -c:v libx264 -crf 18 -preset medium -c:a copy \
    "$work/out_filter.mp4")
  for row in "run $run $runKb" "floor $floor $floorKb" "filter $filter $filterKb"; do
    echo "$row" | awk -v n=$frames '{ printf "  %-7s %6.1f s  %5.2f fps  peak %5.0f MB\n", $1, $2, n / $2, $3 / 1024 }'
  done
  echo "$run $floor $filter" | awk '{ printf "  run / floor %5.2f (target <= 1.10)   run / filter %5.2f\n", $1 / $2, $1 / $3 }'
done
