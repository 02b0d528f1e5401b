// Checking decoded dot IDs against their decoded neighbours, so that a misread code word does
// not reach the fit.
//
// A misread bit turns a dot's ID into that of another pattern dot, usually far away in the
// pattern; a dot whose parity still holds after two misread bits (or two swapped bit captures)
// is decoded confidently and wrongly. Nothing in the code word can tell, but the geometry can:
// the lens and the camera map the display smoothly into the camera image, so around any dot the
// camera positions of nearby dots follow from their pattern positions by a smooth local map.
//
// For each decoded dot i (pattern position P_i, camera centroid C_i):
//   1. its neighbours are the kIdCheckNeighbours decoded dots nearest to P_i in the pattern,
//      i itself left out, of those no farther than kIdCheckRadius pattern spacings;
//   2. the local map camera = M(pattern) is fitted to the neighbours. A neighbour agrees with M
//      when M places it within kIdCheckTolerance x the camera spacing of its centroid; a wrong
//      neighbour lies at a random place in the camera, so it agrees with nothing. M is
//        - a least-squares quadratic in (pattern - P_i), refitted without the neighbours that
//          miss it by more than half the worst miss (and the tolerance) until all agree, when at
//          least half of kIdCheckNeighbours are left: quick, and true to the lens's curvature
//          over a dozen spacings;
//        - otherwise (many wrong neighbours, or few neighbours) an affine map by RANSAC
//          (cv::estimateAffine2D), its consensus the agreeing neighbours; the quadratic through
//          the consensus replaces it when that works as above;
//   3. with fewer than kIdCheckMinAgreeing agreeing neighbours the dot cannot be vouched for and
//      is dropped as unconfirmed: a wrong ID that names a pattern dot nobody decoded near lands
//      where no neighbour can place it;
//   4. otherwise the dot is predicted at M(P_i), and is dropped as a wrong ID when
//        |C_i - M(P_i)| > kIdCheckTolerance * s_i,   s_i = sqrt|det J| * patternSpacing,
//      J the Jacobian of M at P_i: s_i is the pattern's dot spacing carried into the camera
//      there, the local camera spacing. A dot decoded as a near pattern neighbour of its true
//      self is still about a spacing away from its prediction. A map whose s_i is more than
//      kIdCheckScaleRange times the camera's spacing or less than its
//      1 / kIdCheckScaleRange is no lens's but a consensus of chance: the dot is unconfirmed.
// The dot under test takes no part in its own map, nor in its own limit.
//
// Wrong IDs could still vouch for one another where they crowd, so the check runs again: the
// second pass judges the dots with only the dots the first pass confirmed as neighbours (the
// dots whose neighbours were all confirmed keep their judgement: it would come out the same),
// and a correct dot that the first pass dropped for bad company is taken back. Where decoding
// failed for most dots (a threshold too low for the camera's noise, a crowded pattern), a
// correct dot may have too few decoded dots within the radius; a third pass judges the dots
// still unconfirmed with the nearest confirmed dots at any distance (when kIdCheckNeighbours
// were confirmed), by the quadratic map alone: every one of at least half of them must agree.
//
// At the edges of the view the local maps extrapolate: a dot there has its decoded neighbours on
// one side only, spacings away where decoding failed for most dots, and a quadratic through them
// misses it by up to a spacing where the lens bends; a wrong ID that names a near pattern dot
// misses by about as much. The fourth pass judges the dots still dropped by one map G fitted to
// all confirmed dots: per camera axis a least-squares polynomial of total degree
// kIdCheckMapDegree in the pattern position. Degree 5 because the lens's radial distortion,
//   d = (p - c) * (1 + k1 |p - c|^2 + k2 |p - c|^4),
// is such a polynomial about any centre c, and the camera's view of the display through it adds
// only a slight, smooth perspective. (The first fit's lens model would predict better still, but
// it comes after the extraction, and it needs the dots this check hands it.) G is fitted to the
// confirmed dots it places within the tolerance, refitted until those stay the same; it is
// trusted only when it so places at least kIdCheckMapHolds of them (kIdCheckMapMinDots or more)
// and its terms are well determined. A dropped dot i, whose camera spacing s_i (from G's
// Jacobian, as above) is plausible, is taken back when
//   - it lies no farther than kIdCheckRadius pattern spacings outside the convex hull of the
//     confirmed dots (beyond them G extrapolates as well),
//   - its residual r_i = C_i - G(P_i) is at most kIdCheckTolerance * s_i, and
//   - it is consistent with its kIdCheckMinAgreeing nearest confirmed dots j (at any distance):
//     |r_i - r_j| <= kIdCheckTolerance * s_i, so that G holds where it is judged, and the dot
//     sits from each neighbour where G says it should.
// On simulated photographs G places the right edge dots within 0.16 camera spacings and no wrong
// ID nearer than 0.4. The pass only takes dots back: a dot the local passes confirmed stays.
#pragma once

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <vector>

#include "calibration/capture/extraction_results.h"

namespace tessen {

// kIdCheckTolerance and kIdCheckRadius above are the settings "id_check_tolerance" (camera
// spacings) and "id_check_radius" (pattern spacings: the neighbourhood in the first two passes,
// and how far beyond the confirmed dots the fourth reaches) of ExtractionSettings.
constexpr int kIdCheckNeighbours = 20;
constexpr int kIdCheckMinAgreeing = 6;     // neighbours: the 3 an affine map needs and 3 more
constexpr double kIdCheckScaleRange = 4.0;
// RANSAC draws at most this many samples of 3 per dot: it misses a consensus of a third of the
// neighbours with a chance below 1 %, of a half below 1e-11 (it stops sooner when it finds one).
constexpr int kIdCheckRansacIterations = 200;
// The whole view's map (the fourth pass): its degree, the fewest confirmed dots it is fitted to
// (four per coefficient of an axis), and the share of them it must place within the tolerance.
constexpr int kIdCheckMapDegree = 5;
constexpr size_t kIdCheckMapMinDots = 4 * (kIdCheckMapDegree + 1) * (kIdCheckMapDegree + 2) / 2;
constexpr double kIdCheckMapHolds = 0.9;
// A pattern of fewer dots is not checked (ExtractCorrespondences): it gives no neighbourhoods to
// judge by.
constexpr size_t kIdCheckMinPatternDots = 20;
// The report lists at most this many dropped dots of each kind per channel.
constexpr size_t kMaxListedDroppedIds = 1000;

// The median, over the points, of the distance from each point to its nearest other point; 0
// for fewer than two points. A pattern's dot spacing, or the camera's (of the decoded dots).
double MedianNearestDistance(const std::vector<cv::Point2d>& points);

struct IdCheckResult {
  std::vector<bool> kept;                 // one per dot: true when the dot is used
  std::vector<DroppedDotId> wrong;        // far from their prediction, in dot order
  std::vector<DroppedDotId> unconfirmed;  // too few agreeing neighbours, in dot order
};

// Judges every dot of `dots` (its patternPoints, imagePoints and patternIds) as described
// above. `patternSpacing` is the whole pattern's MedianNearestDistance (display pixels),
// `cameraSpacing` that of the decoded dots' centroids (camera pixels: physical dots, wrong IDs
// or not, so not fooled by stray light; larger than the spacing of all dots where few decode).
// When either is not positive, every dot is kept. A dot whose positions are not finite is
// unconfirmed. Prints nothing. `settings` gives the tolerance and the radius.
IdCheckResult CheckDotIds(const ChannelCorrespondences& dots, double patternSpacing, double cameraSpacing,
                          const ExtractionSettings& settings = ExtractionSettings());

// CheckDotIds, then the dropped dots removed from `dots` (the rest keep their order), their
// numbers added to counts.wrongIdsDropped and counts.unconfirmedIdsDropped and the first
// kMaxListedDroppedIds of each appended to counts.wrongIds and counts.unconfirmedIds. Prints,
// when there are any:
//   "WARNING:  %d dots dropped as wrong IDs (far from where their neighbours place them).\n"
//   "WARNING:  %d dots dropped as unconfirmed IDs (too few decoded neighbours agree on where they
//    belong).\n"   (one line)
void DropInconsistentIds(ChannelCorrespondences& dots, double patternSpacing, double cameraSpacing,
                         ExtractionCounts& counts, const ExtractionSettings& settings = ExtractionSettings());

}  // namespace tessen
