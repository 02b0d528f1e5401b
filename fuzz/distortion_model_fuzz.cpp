// The distortion model object and its evaluation. The input is the model's JSON text,
// optionally followed by a NUL byte and raw 8-byte doubles: pairs (x, y) at which the model is
// evaluated besides a fixed set of awkward points. A model that reads must write and read back
// to the same JSON, and the evaluation must be safe at any point for any model the reader
// accepts, in double as in the automatic-differentiation instance of the fits. (The two are not
// compared: Ceres divides Jets by multiplying with the reciprocal, so their values may differ
// from the double result in the last bit.)
#include <ceres/jet.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "distortion/distortion_json.h"
#include "distortion/distortion_model.h"
#include "distortion/poly_distorter.h"
#include "fuzz_support.h"

using namespace tessen;

namespace {

using Jet = ceres::Jet<double, 2>;

// Results go here so that the optimiser keeps every evaluation.
volatile double sink;

void Evaluate(const DistortionModel& model, double x0, double y0) {
  double x = x0, y = y0;
  ApplyDistortion(model, x, y);

  // The fits evaluate trial coefficients and centres held as Jets.
  Jet coeffs[16];
  for (int k = 0; k < 16; ++k) coeffs[k] = Jet(model.coeffs[k]);
  const Jet centre[2] = {Jet(model.center_x), Jet(model.center_y)};
  Jet jx(x0, 0), jy(y0, 1);
  PolyDistorter<Jet>(model.type, model.nSplineCtrlPts, model.r2max, model.clampR2, jx, jy, coeffs, centre);
  sink = x + y + jx.a + jx.v[0] + jy.a + jy.v[1];

  // The spline by itself, at t = x0 (t is any value the evaluation can hand it).
  sink = EvalCubicBSpline(model.coeffs, model.nSplineCtrlPts, x0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TextAndTail input = fuzz::SplitAtNul(data, size);

  Json::Value value;
  Json::Reader reader;
  if (!reader.parse(input.text, value, false)) return 0;
  DistortionModel model;
  std::string error;
  if (!ReadDistortionModel(model, value, &error)) return 0;

  const Json::Value written = WriteDistortionModel(model);
  DistortionModel again;
  if (!ReadDistortionModel(again, written, &error)) fuzz::Fail("a written distortion model does not read: " + error);
  if (WriteDistortionModel(again) != written) {
    fuzz::Fail("a written distortion model reads back different: " + written.toStyledString());
  }

  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> points = {0,    0,     1,   0,    -0.5, 0.25, 1e-300, 1e-300, 1e300, -1e300,
                                4,    -4,    kInf, 0,   0,    -kInf, kNaN,  0,      0.7,   kNaN,
                                model.center_x, model.center_y};
  const std::vector<double> extra = fuzz::Doubles(input.tail, input.tailSize);
  points.insert(points.end(), extra.begin(), extra.end());
  for (const bool clamp : {true, false}) {
    model.clampR2 = clamp;
    for (size_t i = 0; i + 1 < points.size(); i += 2) Evaluate(model, points[i], points[i + 1]);
  }
  return 0;
}
