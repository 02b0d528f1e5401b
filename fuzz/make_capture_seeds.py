#!/usr/bin/env python3
"""Writes the seeds of the simulate_capture and capture_set fuzz targets: a small setup of the
example headset (six dots, an 80 x 45 camera, the camera of capture_set_fuzz.cpp) and the
captures /simulatecapture makes of it, packed in each target's input layout.

    fuzz/make_capture_seeds.py build-sanitize/tessen      (run from the source folder)
"""
import os
import struct
import subprocess
import sys
import tempfile

PATTERN = b"""{ "dots": [ [600.5, 860.5], [1080.5, 860.5], [1560.5, 860.5],
            [600.5, 1300.5], [1080.5, 1300.5], [1560.5, 1300.5] ],
  "resolution": [2160, 2160] }
"""
CAMERA = b"""{ "width": 80, "height": 45, "focal_x": 25.83, "focal_y": 25.83, "center_x": 39.89, "center_y": 22.58,
  "distort": { "type": "DISTORT_POLY3_TANGENT", "coeffs": [ -0.09, 0.02, 0.0004, -0.0003, -0.002 ] } }
"""
CHANNELS = ["red", "green", "blue"]
BIT_CAPTURES = 4  # floor(log2 6) + 2


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    tessen = os.path.abspath(sys.argv[1])
    params = read("examples/calibration/params.json")
    green_params = params.replace(b'"eyeball_camera"', b'"green_only_calibration" : true,\n   "eyeball_camera"')
    hmd = read("examples/hmd/example_hmd.json")
    os.makedirs("fuzz/corpus/simulate_capture", exist_ok=True)
    os.makedirs("fuzz/corpus/capture_set", exist_ok=True)
    write("fuzz/corpus/simulate_capture/example_left.bin",
          b"\0".join([params, PATTERN, CAMERA, hmd, b"\x00\x01\x00\x00\x00"]))
    write("fuzz/corpus/simulate_capture/green_only_right.bin",
          b"\0".join([green_params, PATTERN, CAMERA, hmd, b"\x01\xff\xff\xff\xff"]))

    with tempfile.TemporaryDirectory() as folder:
        for name, data in [("params.json", params), ("pattern.json", PATTERN), ("camera.json", CAMERA),
                           ("hmd.json", hmd)]:
            write(os.path.join(folder, name), data)
        captures = os.path.join(folder, "captures")
        subprocess.run([tessen, "/simulatecapture"] + [os.path.join(folder, n) for n in
                       ["params.json", "pattern.json", "camera.json", "hmd.json"]] + ["left", captures],
                       check=True, stdout=subprocess.DEVNULL)
        # flags: bit 0 green only, bit 1 the "auto" dot threshold
        for channels, flags, seed in [(CHANNELS, b"\x00", "three_channels.bin"), (["green"], b"\x01", "green_only.bin"),
                                      (CHANNELS, b"\x02", "three_channels_auto.bin")]:
            blobs = b""
            for c in channels:
                names = [f"blackframe_{c}.png", f"darts_{c}_all.png"] + [f"darts_{c}_{j}.png" for j in range(BIT_CAPTURES)]
                for name in names:
                    png = read(os.path.join(captures, name))
                    blobs += struct.pack("<H", len(png)) + png
            write(os.path.join("fuzz/corpus/capture_set", seed), PATTERN + b"\0" + flags + b"\x0c" + blobs)


if __name__ == "__main__":
    main()
