// Generation of a calibration dot pattern: a best-candidate random placement with a shrinking
// minimum distance, and the sort that gives the dots near the centre the smallest IDs.
//
// Placement of N dots in a W x H area with a margin m:
//   - two MT19937 generators, seeded 916724239 (x) and 214194794 (y), fresh for every run;
//   - a uniform u in [0, 1] is (a + b * 2^32) / 2^64 in double from two successive outputs a, b
//     of one generator (it is exactly 1.0 when the sum rounds up to 2^64);
//   - a candidate is cx = floor(ux * ((W - m) - m) + m) + 0.5, likewise cy with H, where W - m
//     and H - m are single precision and the rest double, so every candidate is a pixel centre;
//   - L starts at 0.2 * min(W, H). One pass draws 1000 candidates (uy first, then ux) and keeps
//     the first one whose smallest squared distance to the placed dots is the largest of the
//     pass. If that distance exceeds L^2 the candidate is placed ("found %d points\n"); otherwise
//     L becomes 0.7 L ("new dist limit: %lf\n"). Passes run until N dots are placed.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "calibration/pattern/dot_pattern.h"

namespace tessen {

// The uniform described above from the outputs a (first) and b, and from `generator`, consuming
// two outputs. Unlike libstdc++'s generate_canonical, which turns 1.0 into the largest double
// below 1, this keeps the exact quotient.
double canonicalUniformFromOutputs(uint32_t a, uint32_t b);
double canonicalUniform(std::mt19937& generator);

// Candidate coordinate for a uniform u on one axis: floor(u * span + margin) + 0.5, where
// span = double(float(size) - margin) - double(margin).
double candidateSpan(int size, float margin);
double candidateCoordinate(double u, double span, float margin);

// Number of distinct pixel centres inside the margins: on each axis the pixels k whose
// [k, k + 1) meets [m, W - m) (W - m in single precision; (W - m, m] when the margins cross), the
// positions u in [0, 1) reaches. Not counted: the pixel at W - m itself when that is an integer,
// which only a u within about 2^-52 of 1 (or exactly 1) reaches through rounding. Saturates at
// 2^62; 0 when the margin is not a finite number.
long long countCandidatePositions(int width, int height, float margin);

// Empties the pattern, sets width = W and height = H and places N dots as described above (none
// for N <= 0), printing one progress line per pass. Returns false, with the message in `error`
// and the pattern left empty, for a count larger than countCandidatePositions (the passes would
// never end) and a margin that puts candidates outside +-2^31 (or is not a number).
//
// Each candidate's nearest placed dot is found through a uniform grid; the result is the same,
// dot for dot, as comparing every candidate with every placed dot.
bool placeDots(DotPattern& pattern, int W, int H, int N, float m, std::string* error);

// Sorts the dots by ascending (y - H/2)^2 + (x - W/2)^2; dots with equal keys keep their order.
void sortDotsFromCentre(DotPattern& pattern);

}  // namespace tessen
