#!/usr/bin/env bash
# Installs every Debian package tessen needs to build, test and run its demo.
# Idempotent: packages already present are not touched. Works as root without a terminal.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  python3  # checks the modules' include lines against their declared dependencies
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libopencv-calib3d-dev  # test oracle only (cv::projectPoints)
  libceres-dev libeigen3-dev
  libjsoncpp-dev
  libstb-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev  # video through /predistort
  ffmpeg  # test and benchmark only: an independent maker and prober of video files
  libgtest-dev libgmock-dev
  libbenchmark-dev
  fonts-dejavu-core fontconfig
  man-db  # renders the manual page in the install test
  # Sanitizer build and fuzzing (scripts/sanitize.sh, scripts/fuzz.sh): Clang with its
  # sanitizer and libFuzzer run-times, lld to link, llvm-symbolizer for readable reports.
  clang lld libclang-rt-dev llvm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# For the tests only: the report pages are loaded in a headless browser. Where it cannot be
# installed those checks are skipped with a message, so its failure does not fail the set-up.
test_only=(chromium)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
updated=false

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  updated=true
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for p in "${test_only[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then continue; fi
  echo "setup: installing $p (tests only)"
  if ! { $updated || "${sudo_cmd[@]}" apt-get update -qq; } ||
     ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$p"; then
    echo "setup: $p could not be installed; the tests that need it will be skipped"
  fi
  updated=true
done
