// Small fixed-size matrices shared by the command line and the distortion map.
#pragma once

namespace tessen {

// 3x3 of 64-bit floats, row order: m[0] m[1] m[2] is the first row.
struct Matrix33 {
  double m[9];
};

// 3x3 of 32-bit floats, row order (the form of the per-eye intrinsics and eye_to_head).
struct Matrix33f {
  float m[9];
};

// Rigid transform x -> R*x + t: the rotation R (row order) followed by the translation t.
// On the command line: r11 r12 r13 t1 r21 r22 r23 t2 r31 r32 r33 t3.
struct Matrix34 {
  Matrix33 R;
  double t[3];
};

}  // namespace tessen
