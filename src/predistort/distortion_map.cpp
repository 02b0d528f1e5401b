#include "predistort/distortion_map.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/input_limits.h"
#include "base/matrix_ops.h"
#include "distortion/display_frame.h"
#include "distortion/poly_distorter.h"
#include "distortion/radial_profile_check.h"
#include "hmd/eye_names.h"
#include "predistort/large_buffer_allocator.h"

namespace tessen {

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

}  // namespace

struct DistortionMapJob {
  int W, H, srcW, srcH;
  bool planar;
  double focal;
  double pixelsPerMeter;  // planar: 1 / imageWidthMeters (applied after the factor srcW)
  EyePass eyes[2];
};

namespace {

using MapJob = DistortionMapJob;

// The eye's display pinhole on (u, v) display pixels with v running upward, read in single
// precision.
Matrix33 DisplayProjection(const Matrix33f& K, int W, int H) {
  const DisplayPinhole pinhole = DisplayFrame{W, H}.PinholeOfIntrinsics<float>(K);
  return {{pinhole.focus[0], 0, pinhole.pctr[0], 0, pinhole.focus[1], pinhole.pctrYUp, 0, 0, 1}};
}

// Pixels per block: the distorted points of one block stay in the first-level cache.
constexpr int kBlock = 256;

#define TESSEN_ALWAYS_INLINE inline __attribute__((always_inline))

// The eye's model on one block of a row. With the type a compile-time constant the evaluation
// reduces to that type's formula, which the compiler can then vectorise; the arithmetic is
// the evaluation's own, so the results are the same bits as one call per point.
template <int kType>
TESSEN_ALWAYS_INLINE void DistortBlock(const DistortionModel& d, const double* nx, double ny, int n, double* dx,
                                       double* dy) {
  const double centre[2] = {d.center_x, d.center_y};
  for (int i = 0; i < n; ++i) {
    double x = nx[i], y = ny;
    PolyDistorter<double>(Distortion_Type(kType), d.nSplineCtrlPts, d.r2max, d.clampR2, x, y, d.coeffs, centre);
    dx[i] = x;
    dy[i] = y;
  }
}

template <int... kTypes>
TESSEN_ALWAYS_INLINE void DistortBlockOfType(std::integer_sequence<int, kTypes...>, const DistortionModel& d,
                                             const double* nx, double ny, int n, double* dx, double* dy) {
  const bool known = ((d.type == kTypes ? (DistortBlock<kTypes>(d, nx, ny, n, dx, dy), true) : false) || ...);
  if (!known) {  // values beyond the named types: the evaluation leaves the point as it is
    for (int i = 0; i < n; ++i) {
      double x = nx[i], y = ny;
      ApplyDistortion(d, x, y);
      dx[i] = x;
      dy[i] = y;
    }
  }
}

// (u, v) = ((x' + 1) W/2, H/2 - (W/2) y'), the ray d = Q^-1 (u, v, 1), and its pinhole image.
// The map stores it as float; the mesh export keeps the double.
template <typename Out>
TESSEN_ALWAYS_INLINE void ProjectPinholeBlock(const MapJob& job, const EyePass& eye, const double* dx,
                                              const double* dy, int n, Out* out) {
  const double halfW = job.W / 2.0, halfH = job.H / 2.0;
  const double srcCentreX = job.srcW * 0.5, srcCentreY = job.srcH * 0.5;
  const double f = job.focal;
  const double* q = eye.rayFromDisplay.m;
  for (int i = 0; i < n; ++i) {
    const double u = (dx[i] + 1) * halfW, v = halfH - halfW * dy[i];
    const double d0 = q[0] * u + q[1] * v + q[2];
    const double d1 = q[3] * u + q[4] * v + q[5];
    const double d2 = q[6] * u + q[7] * v + q[8];
    out[2 * i] = Out(f * d0 / d2 + srcCentreX);
    out[2 * i + 1] = Out(f * d1 / d2 + srcCentreY);
  }
}

// The same ray met with the posed image plane; (-1, -1) where it runs parallel to the plane
// or meets it at or behind the eye.
template <typename Out>
TESSEN_ALWAYS_INLINE void ProjectPlanarBlock(const MapJob& job, const EyePass& eye, const double* dx,
                                             const double* dy, int n, Out* out) {
  const double halfW = job.W / 2.0, halfH = job.H / 2.0;
  const double planeCentreX = double(job.srcW / 2), planeCentreY = double(job.srcH / 2);
  const double* q = eye.rayFromDisplay.m;
  const double* g = eye.localFromEye.m;
  const double* m = eye.planeNormal;
  const double* t = eye.planePoint;
  for (int i = 0; i < n; ++i) {
    const double u = (dx[i] + 1) * halfW, v = halfH - halfW * dy[i];
    const double d0 = q[0] * u + q[1] * v + q[2];
    const double d1 = q[3] * u + q[4] * v + q[5];
    const double d2 = q[6] * u + q[7] * v + q[8];
    const double len = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
    const double n0 = d0 / len, n1 = d1 / len, n2 = d2 / len;
    const double den = m[0] * n0 + m[1] * n1 + m[2] * n2;
    const double lambda = eye.normalDotPoint / den;
    const double p0 = lambda * n0 - t[0], p1 = lambda * n1 - t[1], p2 = lambda * n2 - t[2];
    const double lx = g[0] * p0 + g[1] * p1 + g[2] * p2;
    const double ly = g[3] * p0 + g[4] * p1 + g[5] * p2;
    const Out x = Out(planeCentreX + lx * job.srcW * job.pixelsPerMeter);
    const Out y = Out(planeCentreY - ly * job.srcW * job.pixelsPerMeter);
    // No position where the ray runs parallel to the plane (den 0 or NaN) or meets it at or
    // behind the eye (lambda <= 0): a plane behind the viewer would otherwise show mirrored.
    const bool parallel = !(den < 0 || den > 0);
    const bool none = parallel || !(lambda > 0);
    out[2 * i] = none ? Out(-1) : x;
    out[2 * i + 1] = none ? Out(-1) : y;
  }
}

// Rows y0..y1-1 of the map, into rows 0.. of `out`. Compiled for AVX2 as well as the baseline,
// picked at run time; without fused multiply-add and with every operation rounded as written,
// both give the same bits. GCC is told to flatten the whole evaluation into each clone; Clang
// refuses flatten on a multi-versioned function and inlines the always-inline helpers on its own.
#if defined(__clang__)
#define TESSEN_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define TESSEN_ROW_KERNEL __attribute__((target_clones("avx2", "default"), flatten))
#endif
TESSEN_ROW_KERNEL void ComputeRows(const MapJob& job, const double* nxTable, cv::Mat& out, int y0, int y1) {
  const double halfW = job.W / 2.0, halfH = job.H / 2.0;
  double dx[kBlock], dy[kBlock];
  for (int y = y0; y < y1; ++y) {
    // Vertical normalisation by half the width, like the way back in the projection.
    const double ny = (y - halfH) / halfW;
    float* row = out.ptr<float>(y - y0);
    for (int e = 0; e < 2; ++e) {
      const EyePass& eye = job.eyes[e];
      for (int x0 = 0; x0 < job.W; x0 += kBlock) {
        const int n = std::min(kBlock, job.W - x0);
        DistortBlockOfType(std::make_integer_sequence<int, DISTORT__COUNT>(), eye.distortion, nxTable + x0, ny, n,
                           dx, dy);
        float* at = row + 2 * (size_t(e) * job.W + x0);
        if (job.planar) {
          ProjectPlanarBlock(job, eye, dx, dy, n, at);
        } else {
          ProjectPinholeBlock(job, eye, dx, dy, n, at);
        }
      }
    }
  }
}

}  // namespace

namespace {

template <typename Scalar>
bool AllFinite(const Scalar* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// False with the line refusing one eye's record.
bool CheckEye(const EyeCalibration& eye, int e, int W, int H, bool planar, bool bUseEyeToHeadRotation,
              std::string* error) {
  const Matrix33f& K = eye.intrinsics;
  const Matrix33 P = DisplayProjection(K, W, H);
  const Matrix33 PInverse = Inverse(P);
  if (!AllFinite(P.m, 9) || !AllFinite(PInverse.m, 9)) {
    return Fail(error,
                "ERROR:  The intrinsics of eye %d (%s) are singular or not finite ( K00 %g, K02 %g, K11 %g, "
                "K12 %g ).",
                e, EyeSideName(e), double(K.m[0]), double(K.m[2]), double(K.m[4]), double(K.m[5]));
  }
  if (bUseEyeToHeadRotation) {
    // Pinhole mode inverts E in single precision, planar-image mode in double; either must exist.
    const bool invertible = planar ? AllFinite(Inverse(Widen(eye.eye_to_head)).m, 9)
                                   : AllFinite(Inverse(eye.eye_to_head).m, 9);
    if (!AllFinite(eye.eye_to_head.m, 9) || !invertible) {
      return Fail(error,
                  "ERROR:  The eye_to_head of eye %d (%s) is singular or not finite; use /donotrotate to ignore it.",
                  e, EyeSideName(e));
    }
  }
  const DistortionModel& d = eye.distortion;
  if (d.type == DISTORT_BSPLINE && !(d.r2max > 0)) {
    return Fail(error, "ERROR:  The distortion of eye %d (%s) is a B-spline with r2max %g; r2max must be positive.",
                e, EyeSideName(e), d.r2max);
  }
  return CheckShownDisplayModel(d, "distortion", EyeSideName(e), W, H, eye.undistort_r2_cutoff, nullptr, error);
}

bool SameModel(const DistortionModel& a, const DistortionModel& b) {
  return a.type == b.type && std::equal(a.coeffs, a.coeffs + 16, b.coeffs) && a.center_x == b.center_x &&
         a.center_y == b.center_y && a.nSplineCtrlPts == b.nSplineCtrlPts && a.r2max == b.r2max &&
         a.clampR2 == b.clampR2;
}

// True when some element of the map is finite. The no-position (-1, -1) counts: an image the
// eyes cannot see gives a picture of background, which is a sound result.
bool HasAnyFinitePosition(const cv::Mat& map) {
  for (int y = 0; y < map.rows; ++y) {
    const cv::Vec2f* row = map.ptr<cv::Vec2f>(y);
    for (int x = 0; x < map.cols; ++x)
      if (std::isfinite(row[x][0]) && std::isfinite(row[x][1])) return true;
  }
  return false;
}

}  // namespace

bool CheckDistortionMapRequest(const HmdConfiguration& config, const MapRequest& request, std::string* error) {
  const int W = request.W, H = request.H;
  const float flSourceImageFocalLengthInPixels = request.flSourceImageFocalLengthInPixels;
  const bool bUseEyeToHeadRotation = request.bUseEyeToHeadRotation;
  const Matrix34& matHeadFromImageCenter = request.matHeadFromImageCenter;
  const double imageWidthMeters = request.imageWidthMeters, ipdMeters = request.ipdMeters;
  if (W <= 0 || H <= 0 || W > kMaxDisplaySidePixels || H > kMaxDisplaySidePixels) {
    return Fail(error, "ERROR:  Invalid display size ( %d x %d ); each side must be 1 to %d pixels.", W, H,
                kMaxDisplaySidePixels);
  }
  if (!std::isfinite(imageWidthMeters) || imageWidthMeters < 0)
    return Fail(error, "ERROR:  Invalid image width ( %f ).", imageWidthMeters);
  const bool planar = imageWidthMeters != 0;
  if (!planar && !std::isfinite(flSourceImageFocalLengthInPixels))
    return Fail(error, "ERROR:  Invalid focal length ( %f ).", double(flSourceImageFocalLengthInPixels));
  if (planar) {
    if (!AllFinite(matHeadFromImageCenter.R.m, 9) || !AllFinite(matHeadFromImageCenter.t, 3) ||
        !(std::fabs(Determinant(matHeadFromImageCenter.R) - 1) <= 1e-4))
      return Fail(error, "ERROR:  The provided matHeadFromImageCenter does not contain a valid rortation.");
    if (bUseEyeToHeadRotation && !std::isfinite(ipdMeters))
      return Fail(error, "ERROR:  Invalid IPD ( %f ).", ipdMeters);
  }
  for (int e = 0; e < 2; ++e) {
    if (!CheckEye(config.eyes[e], e, W, H, planar, bUseEyeToHeadRotation, error)) return false;
  }
  return true;
}

std::string DisplayFoldWarning(const HmdConfiguration& config, int W, int H, bool allChannels, int eye,
                               const std::string& file) {
  const Channel kOrder[3] = {kGreenChannel, kRedChannel, kBlueChannel};
  OuterFold first;
  Channel firstChannel = kGreenChannel;
  int firstEye = -1, others = 0;
  for (int e = 0; e < 2; ++e) {
    if (eye >= 0 && e != eye) continue;
    const EyeCalibration& calibration = config.eyes[e];
    for (int k = 0; k < (allChannels ? 3 : 1); ++k) {
      const DistortionModel& model = calibration.model(kOrder[k]);
      // A red or blue member the file leaves out is green's copy: one model, not two.
      bool counted = false;
      for (int j = 0; j < k; ++j) counted = counted || SameModel(model, calibration.model(kOrder[j]));
      if (counted) continue;
      OuterFold fold;
      std::string refusal;  // the maps report it
      if (!CheckShownDisplayModel(model, DistortionMemberName(kOrder[k]), EyeSideName(e), W, H,
                                  calibration.undistort_r2_cutoff, &fold, &refusal) ||
          fold.at == 0.0)
        continue;
      if (firstEye >= 0) {
        ++others;
        continue;
      }
      first = fold;
      firstChannel = kOrder[k];
      firstEye = e;
    }
  }
  if (firstEye < 0) return "";
  return OuterFoldWarning(DistortionMemberName(firstChannel), EyeSideName(firstEye), first, others, file);
}

bool DistortionMapBuilder::Prepare(const HmdConfiguration& config, Channel channel, const MapRequest& request,
                                   std::string* error) {
  const int W = request.W, H = request.H;
  const bool bUseEyeToHeadRotation = request.bUseEyeToHeadRotation;
  const Matrix34& matHeadFromImageCenter = request.matHeadFromImageCenter;
  const double imageWidthMeters = request.imageWidthMeters, ipdMeters = request.ipdMeters;
  job_.reset();
  if (!CheckDistortionMapRequest(config, request, error)) return false;
  // The green models were checked with the arguments; a red or blue map uses its own model.
  if (channel != kGreenChannel) {
    for (int e = 0; e < 2; ++e) {
      if (!CheckShownDisplayModel(config.eyes[e].model(channel), DistortionMemberName(channel), EyeSideName(e), W,
                                  H, config.eyes[e].undistort_r2_cutoff, nullptr, error))
        return false;
    }
  }
  const bool planar = imageWidthMeters != 0;

  auto job = std::make_shared<MapJob>();
  job->W = W;
  job->H = H;
  job->srcW = request.srcW;
  job->srcH = request.srcH;
  job->planar = planar;
  job->focal = request.flSourceImageFocalLengthInPixels;
  job->pixelsPerMeter = planar ? 1 / imageWidthMeters : 0;

  const Matrix33 S_yz = DiagonalMatrix33(1, -1, -1), S_z = DiagonalMatrix33(1, 1, -1);
  const Matrix33 S_x = DiagonalMatrix33(-1, 1, 1), S_xz = DiagonalMatrix33(-1, 1, -1);
  for (int e = 0; e < 2; ++e) {
    const EyeCalibration& calibration = config.eyes[e];
    EyePass& eye = job->eyes[e];
    Matrix33 P = DisplayProjection(calibration.intrinsics, W, H);
    if (channel == kGreenChannel) {
      eye.distortion = calibration.distortion;
    } else {
      // The calibration fits red and blue with the projection centre moved by their sub-pixel
      // offsets and records the move in the model's centre, relative to green's.
      eye.distortion = calibration.model(channel);
      double dx, dy;
      DisplayFrame{W, H}.CentreShift(eye.distortion, calibration.distortion, dx, dy);
      P.m[2] += dx;
      P.m[5] -= dy;  // P's v runs upward
    }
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

  // The normalised column of every display pixel, the same for both eyes and every row.
  nxTable_.resize(W);
  const double halfW = W / 2.0;
  for (int x = 0; x < W; ++x) nxTable_[x] = (x - halfW) / halfW;
  job_ = std::move(job);
  return true;
}

int DistortionMapBuilder::rows() const { return job_ ? job_->H : 0; }
int DistortionMapBuilder::cols() const { return job_ ? 2 * job_->W : 0; }

void DistortionMapBuilder::FillRows(int y0, int y1, cv::Mat& out) const {
  CV_Assert(job_ && 0 <= y0 && y0 <= y1 && y1 <= job_->H);
  out.create(y1 - y0, 2 * job_->W, CV_32FC2);
  ComputeRows(*job_, nxTable_.data(), out, y0, y1);
}

cv::Vec2d DistortionMapBuilder::ValueAt(int eye, double x, double y) const {
  CV_Assert(job_ && (eye == 0 || eye == 1));
  const MapJob& job = *job_;
  const double halfW = job.W / 2.0, halfH = job.H / 2.0;
  // The same operations as a row of the map, on one point.
  const double nx = (x - halfW) / halfW, ny = (y - halfH) / halfW;
  double dx, dy, out[2];
  DistortBlockOfType(std::make_integer_sequence<int, DISTORT__COUNT>(), job.eyes[eye].distortion, &nx, ny, 1, &dx,
                     &dy);
  if (job.planar) {
    ProjectPlanarBlock(job, job.eyes[eye], &dx, &dy, 1, out);
  } else {
    ProjectPinholeBlock(job, job.eyes[eye], &dx, &dy, 1, out);
  }
  return cv::Vec2d(out[0], out[1]);
}

bool CreateChannelDistortionMap(cv::Mat& map, const HmdConfiguration& config, Channel channel,
                                const MapRequest& request, std::string* error) {
  DistortionMapBuilder builder;
  if (!builder.Prepare(config, channel, request, error)) return false;
  const int W = request.W, H = request.H;
  map.release();  // a fresh buffer, never one shared with another matrix
  map.allocator = LargeBufferAllocator();
  map.create(H, 2 * W, CV_32FC2);
  cv::parallel_for_(cv::Range(0, H), [&](const cv::Range& rows) {
    cv::Mat part = map.rowRange(rows.start, rows.end);
    builder.FillRows(rows.start, rows.end, part);
  });
  // A map of nothing but NaN and infinities comes from values no headset has.
  if (!HasAnyFinitePosition(map))
    return Fail(error,
                "ERROR:  No display pixel has a source position; check the HMD file's intrinsics, distortion and "
                "eye_to_head, and the image pose.");
  return true;
}

bool CreateDistortionMaps(cv::Mat& map, const HmdConfiguration& config, const MapRequest& request,
                          std::string* error) {
  return CreateChannelDistortionMap(map, config, kGreenChannel, request, error);
}

}  // namespace tessen
