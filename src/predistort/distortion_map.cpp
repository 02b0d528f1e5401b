#include "predistort/distortion_map.h"

#include <cmath>
#include <cstdio>

#include "distortion/poly_distorter.h"
#include "predistort/matrix_ops.h"

namespace {

// Everything one eye's pixel loop needs, formed once outside the loops.
struct EyePass {
  DistortionModel distortion;
  Matrix33 rayFromDisplay;  // Q^-1
  // Planar-image mode only.
  Matrix33 localFromEye;  // G.R^-1
  double planeNormal[3];  // third column of G.R
  double planePoint[3];   // G.t
  double normalDotPoint;  // planeNormal . planePoint
};

struct MapJob {
  int W, H, srcW, srcH;
  bool planar;
  double focal;
  double pixelsPerMeter;  // planar: 1 / imageWidthMeters (applied after the factor srcW)
  EyePass eyes[2];
};

Matrix33 DisplayProjection(const Matrix33f& K, int W, int H) {
  const float w = float(W), h = float(H);
  Matrix33 P = {{0, 0, 0, 0, 0, 0, 0, 0, 1}};
  P.m[0] = double(w * K.m[0]) / 2;
  P.m[2] = double((1 - K.m[2]) * w) / 2;
  P.m[4] = double(h * K.m[4]) / 2;
  P.m[5] = double((1 - K.m[5]) * h) / 2;
  return P;
}

void ComputeRow(const MapJob& job, int y, cv::Vec2f* row) {
  const double halfW = job.W / 2.0, halfH = job.H / 2.0;
  // Vertical normalisation by half the width, like the way back below.
  const double ny0 = (y - halfH) / halfW;
  const double srcCentreX = job.srcW * 0.5, srcCentreY = job.srcH * 0.5;
  const double planeCentreX = double(job.srcW / 2), planeCentreY = double(job.srcH / 2);
  for (int e = 0; e < 2; ++e) {
    const EyePass& eye = job.eyes[e];
    const double* q = eye.rayFromDisplay.m;
    cv::Vec2f* out = row + size_t(e) * job.W;
    for (int x = 0; x < job.W; ++x) {
      double nx = (x - halfW) / halfW, ny = ny0;
      ApplyDistortion(eye.distortion, nx, ny);
      const double u = (nx + 1) * halfW, v = halfH - halfW * ny;
      const double d0 = q[0] * u + q[1] * v + q[2];
      const double d1 = q[3] * u + q[4] * v + q[5];
      const double d2 = q[6] * u + q[7] * v + q[8];
      if (!job.planar) {
        out[x] = cv::Vec2f(float(job.focal * d0 / d2 + srcCentreX), float(job.focal * d1 / d2 + srcCentreY));
        continue;
      }
      const double len = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
      const double n0 = d0 / len, n1 = d1 / len, n2 = d2 / len;
      const double den = eye.planeNormal[0] * n0 + eye.planeNormal[1] * n1 + eye.planeNormal[2] * n2;
      if (den == 0 || std::isnan(den)) {
        out[x] = cv::Vec2f(-1, -1);
        continue;
      }
      const double lambda = eye.normalDotPoint / den;
      const double p[3] = {lambda * n0 - eye.planePoint[0], lambda * n1 - eye.planePoint[1],
                           lambda * n2 - eye.planePoint[2]};
      const double* g = eye.localFromEye.m;
      const double lx = g[0] * p[0] + g[1] * p[1] + g[2] * p[2];
      const double ly = g[3] * p[0] + g[4] * p[1] + g[5] * p[2];
      out[x] = cv::Vec2f(float(planeCentreX + lx * job.srcW * job.pixelsPerMeter),
                         float(planeCentreY - ly * job.srcW * job.pixelsPerMeter));
    }
  }
}

}  // namespace

bool CreateDistortionMaps(cv::Mat& map, const HmdConfiguration& config, int W, int H, int srcW, int srcH,
                          float flSourceImageFocalLengthInPixels, bool bUseEyeToHeadRotation,
                          const Matrix34& matHeadFromImageCenter, double imageWidthMeters, double ipdMeters) {
  if (W <= 0 || H <= 0 || W > (INT32_MAX / 2)) {
    std::printf("ERROR:  Invalid display size ( %d x %d ).\n", W, H);
    return false;
  }
  const bool planar = imageWidthMeters != 0 && !std::isnan(imageWidthMeters);
  if (planar) {
    if (imageWidthMeters < 0) {
      std::printf("ERROR:  Invalid image width ( %f ).\n", imageWidthMeters);
      return false;
    }
    if (std::fabs(Determinant(matHeadFromImageCenter.R) - 1) > 1e-4) {
      std::printf("ERROR:  The provided matHeadFromImageCenter does not contain a valid rortation.\n");
      return false;
    }
  }

  MapJob job;
  job.W = W;
  job.H = H;
  job.srcW = srcW;
  job.srcH = srcH;
  job.planar = planar;
  job.focal = flSourceImageFocalLengthInPixels;
  job.pixelsPerMeter = planar ? 1 / imageWidthMeters : 0;

  const Matrix33 S_yz = DiagonalMatrix33(1, -1, -1), S_z = DiagonalMatrix33(1, 1, -1);
  const Matrix33 S_x = DiagonalMatrix33(-1, 1, 1), S_xz = DiagonalMatrix33(-1, 1, -1);
  for (int e = 0; e < 2; ++e) {
    const EyeCalibration& calibration = config.eyes[e];
    EyePass& eye = job.eyes[e];
    eye.distortion = calibration.distortion;
    const Matrix33 P = DisplayProjection(calibration.intrinsics, W, H);
    Matrix33 Q;
    if (!planar) {
      Q = bUseEyeToHeadRotation
              ? Multiply(Multiply(Multiply(P, S_z), Widen(Inverse(calibration.eye_to_head))), S_x)
              : Multiply(P, S_yz);
    } else {
      Q = Multiply(P, S_x);
      Matrix34 G;
      if (bUseEyeToHeadRotation) {
        const Matrix34 headFromEye = {Widen(calibration.eye_to_head), {(e == 0 ? -0.5 : 0.5) * ipdMeters, 0, 0}};
        G = Compose(Multiply(S_xz, Inverse(headFromEye)), matHeadFromImageCenter);
      } else {
        G = Multiply(S_yz, matHeadFromImageCenter);
      }
      eye.localFromEye = Inverse(G.R);
      for (int i = 0; i < 3; ++i) {
        eye.planeNormal[i] = G.R.m[i * 3 + 2];
        eye.planePoint[i] = G.t[i];
      }
      eye.normalDotPoint = eye.planeNormal[0] * eye.planePoint[0] + eye.planeNormal[1] * eye.planePoint[1] +
                           eye.planeNormal[2] * eye.planePoint[2];
    }
    eye.rayFromDisplay = Inverse(Q);
  }

  map.release();  // a fresh buffer, never one shared with another matrix
  map.create(H, 2 * W, CV_32FC2);
  cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) ComputeRow(job, y, map.ptr<cv::Vec2f>(y));
  });
  return true;
}
