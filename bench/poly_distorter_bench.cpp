// Cost of one PolyDistorter<double> call per distortion type, on a fixed grid of points
// around a centre (the predistortion map builder makes one call per display pixel).
#include <benchmark/benchmark.h>

#include <vector>

#include "distortion/distortion_type_names.h"
#include "distortion/poly_distorter.h"

using namespace tessen;

namespace {

struct Points {
  std::vector<double> x, y;
};

const Points& Grid() {
  static const Points grid = [] {
    Points p;
    for (int row = 0; row < 32; ++row) {
      for (int col = 0; col < 32; ++col) {
        p.x.push_back(-1.2 + 2.4 * col / 31.0);
        p.y.push_back(-1.1 + 2.2 * row / 31.0);
      }
    }
    return p;
  }();
  return grid;
}

void BM_PolyDistorter(benchmark::State& state) {
  const auto type = static_cast<Distortion_Type>(state.range(0));
  // Plausible small coefficients for every type (panel scales and spline points near 1).
  const double coeffs[16] = {0.21, -0.043, 0.011, 0.002, 0.0007, 1.01, 0.99, 0.003,
                             -0.002, 0.001, 0.0005, 0.9, 0.88, 0.85, 0.83, 0.8};
  double splineCoeffs[16];
  for (int j = 0; j < 16; ++j) splineCoeffs[j] = 1.0 - 0.02 * j;
  const double* c = type == DISTORT_BSPLINE ? splineCoeffs : coeffs;
  const double centre[2] = {0.01, -0.02};
  const Points& grid = Grid();
  const size_t count = grid.x.size();
  for (auto _ : state) {
    for (size_t k = 0; k < count; ++k) {
      double x = grid.x[k], y = grid.y[k];
      PolyDistorter<double>(type, 12, 2.0, true, x, y, c, centre);
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(count);
  // Seconds of CPU time per point (printed with an SI prefix, e.g. "5.1ns").
  state.counters["per_point"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(DistortionTypeName(type));
}

BENCHMARK(BM_PolyDistorter)->DenseRange(0, 19);

}  // namespace

BENCHMARK_MAIN();
