#include "distortion/display_frame.h"

#include "base/matrix_ops.h"

namespace tessen {

Matrix33 DisplayFrame::IntrinsicsOfPinhole(const double focus[2], const double pctr[2]) const {
  // The product itself rather than its closed form: the stored file's digits (and the signs of
  // its zeros) are those of N K M.
  const Matrix33 K = {{focus[0], 0, pctr[0], 0, focus[1], pctr[1], 0, 0, 1}};
  const Matrix33 N = {{2.0 / W, 0, -1, 0, -2.0 / H, 1, 0, 0, 1}};
  const Matrix33 M = DiagonalMatrix33(1, -1, -1);
  return Multiply(Multiply(N, K), M);
}

}  // namespace tessen
