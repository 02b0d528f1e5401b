/*
 * Tests the sampling utilities against independent expectations: maps filled from a known
 * function, pixels set by hand, and the exact cv::Exception fields cv::error fills in.
 * GetScalarColorAt is checked for each accepted type, outside positions, empty images and refused
 * types; bilinearVec2Sample for exactness, edge clamping with NaN, and type refusal;
 * invertMapPoint for the one-step identity case, the iteration limit, convergence on a curved map
 * and early exit.
 */
#include "predistort/image_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessen {

namespace {

// A map whose element (x, y) holds f(x, y).
template <typename F>
cv::Mat MakeMap(int cols, int rows, F f) {
  // cv::Mat takes rows first, so element (x, y) sits at row y, column x.
  cv::Mat m(rows, cols, CV_32FC2);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<cv::Vec2f>(y, x) = f(float(x), float(y));
  return m;
}

cv::Mat IdentityMap(int cols, int rows) {
  // Away from the edges, central differences on this map give exactly the identity Jacobian, so
  // one Newton step lands on any target inside.
  return MakeMap(cols, rows, [](float x, float y) { return cv::Vec2f(x, y); });
}

// Runs `call`, which must raise OpenCV's assertion error, and returns the error.
template <typename F>
cv::Exception CatchCvError(F call) {
  try {
    call();
  } catch (const cv::Exception& e) {
    return e;
  }
  // Reached only when call returns normally; the default exception lets the caller's field checks
  // run and fail too.
  ADD_FAILURE() << "no cv::Exception raised";
  return cv::Exception();
}

TEST(GetScalarColorAt, ReadsPixelsInStoredOrderForEveryAcceptedType) {
  cv::Mat c3(2, 3, CV_8UC3, cv::Scalar(1, 1, 1));
  c3.at<cv::Vec3b>(1, 2) = cv::Vec3b(10, 20, 30);
  // Values come back in stored order, not reordered, with 0 as the fourth.
  EXPECT_EQ(GetScalarColorAt(c3, 2, 1), cv::Scalar(10, 20, 30, 0));

  cv::Mat c4(2, 3, CV_8UC4, cv::Scalar(1, 1, 1, 1));
  c4.at<cv::Vec4b>(0, 1) = cv::Vec4b(10, 20, 30, 40);
  EXPECT_EQ(GetScalarColorAt(c4, 1, 0), cv::Scalar(10, 20, 30, 40));

  cv::Mat w3(2, 3, CV_16UC3, cv::Scalar(1, 1, 1));
  w3.at<cv::Vec3w>(1, 0) = cv::Vec3w(1000, 2000, 65535);
  // 65535 shows the 16-bit path keeps the full range.
  EXPECT_EQ(GetScalarColorAt(w3, 0, 1), cv::Scalar(1000, 2000, 65535, 0));

  cv::Mat w4(1, 1, CV_16UC4, cv::Scalar(1, 2, 3, 65535));
  EXPECT_EQ(GetScalarColorAt(w4, 0, 0), cv::Scalar(1, 2, 3, 65535));
}

TEST(GetScalarColorAt, OutsideTheImageOrOnAnEmptyImageIsZeroWhateverTheType) {
  // The position test comes first, so even images the reader refuses give zeros there.
  const cv::Mat images[] = {cv::Mat(4, 5, CV_8UC3, cv::Scalar::all(7)), cv::Mat(4, 5, CV_8UC1, cv::Scalar(7)),
                            cv::Mat(4, 5, CV_32FC3, cv::Scalar::all(7))};
  // (5, 0) and (0, 4) are the first indices past the 5 x 4 image.
  const cv::Point outside[] = {{-1, 0}, {0, -1}, {5, 0}, {0, 4}, {5, 4}};
  for (const cv::Mat& img : images)
    for (const cv::Point& p : outside)
      EXPECT_EQ(GetScalarColorAt(img, p.x, p.y), cv::Scalar(0, 0, 0, 0)) << img.type() << " at " << p;
  EXPECT_EQ(GetScalarColorAt(cv::Mat(), 0, 0), cv::Scalar(0, 0, 0, 0));
}

TEST(GetScalarColorAt, RefusesOtherChannelCountsAndDepthsWithTheAssertionError) {
  struct Case {
    int type;
    const char* expression;
    int line;
  };
  // The channel test runs first: CV_16UC1 has an accepted depth yet fails it, while CV_32FC3 and
  // CV_8SC4 pass it and fail the depth test.
  const Case cases[] = {
      {CV_8UC1, "img.channels() == 3 || img.channels() == 4", 37},
      {CV_8UC2, "img.channels() == 3 || img.channels() == 4", 37},
      {CV_16UC1, "img.channels() == 3 || img.channels() == 4", 37},
      {CV_32FC3, "img.depth() == CV_8U || img.depth() == CV_16U", 38},
      {CV_8SC4, "img.depth() == CV_8U || img.depth() == CV_16U", 38},
  };
  for (const Case& c : cases) {
    const cv::Mat img(2, 2, c.type, cv::Scalar::all(0));
    const cv::Exception e = CatchCvError([&] { GetScalarColorAt(img, 0, 0); });
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.err, c.expression);
    EXPECT_EQ(e.func, "GetScalarColorAt");
    EXPECT_EQ(e.file, "tessen_utils");
    EXPECT_EQ(e.line, c.line);
  }
}

TEST(BilinearVec2Sample, IsExactOnPixelsAndInterpolatesBetweenThem) {
  // An affine field is reproduced exactly by bilinear interpolation: an independent oracle.
  auto affine = [](float x, float y) { return cv::Vec2f(2 * x + 3 * y + 1, x - 0.5f * y); };
  const cv::Mat m = MakeMap(6, 5, affine);
  const cv::Vec2f points[] = {{0, 0}, {3, 2}, {5, 4}, {0.5f, 0}, {1.25f, 2.75f}, {4.9f, 0.1f}};
  for (const cv::Vec2f& p : points) {
    const cv::Vec2f v = bilinearVec2Sample(m, p[0], p[1]);
    EXPECT_NEAR(v[0], affine(p[0], p[1])[0], 1e-5) << p;
    EXPECT_NEAR(v[1], affine(p[0], p[1])[1], 1e-5) << p;
  }
  // At whole pixels fx and fy are 0, so the result is the stored element bit for bit.
  EXPECT_EQ(bilinearVec2Sample(m, 3, 2), m.at<cv::Vec2f>(2, 3));
  // On row 0 columns 0 and 1 hold (1, 0) and (3, 1); 1 + 2 * 0.5 and (1 + 3) * 0.5 are both 2, so
  // the equality is exact.
  EXPECT_EQ(bilinearVec2Sample(m, 0.5f, 0), (m.at<cv::Vec2f>(0, 0) + m.at<cv::Vec2f>(0, 1)) * 0.5f);
}

TEST(BilinearVec2Sample, RepeatsTheEdgeOutsideTheMap) {
  cv::Mat m = MakeMap(4, 3, [](float x, float y) { return cv::Vec2f(x * x, 10 * y + x); });
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y;
    int col, row;
  };
  // NaN fails the x > 0 test and becomes 0: (nan, 1) reads column 0, (2, nan) row 0; 9 and 99
  // clamp to the last column and row.
  const Case cases[] = {{-3, -3, 0, 0}, {4 + 5, 2, 3, 2}, {-0.5f, 1, 0, 1}, {2, 99, 2, 2}, {nan, 1, 0, 1},
                        {2, nan, 2, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(bilinearVec2Sample(m, c.x, c.y), m.at<cv::Vec2f>(c.row, c.col)) << c.x << ", " << c.y;
  // Beyond the last column only the row still interpolates.
  const cv::Vec2f v = bilinearVec2Sample(m, 10, 0.5f);
  // x clamps to 3, so fx is 0; column 3 holds (9, 3) and (9, 13), giving (9, 8).
  EXPECT_EQ(v, (m.at<cv::Vec2f>(0, 3) + m.at<cv::Vec2f>(1, 3)) * 0.5f);
}

TEST(BilinearVec2Sample, RefusesAMapOfAnotherType) {
  for (int type : {CV_32FC1, CV_64FC2, CV_32FC3}) {
    const cv::Mat m(3, 3, type, cv::Scalar::all(0));
    const cv::Exception e = CatchCvError([&] { bilinearVec2Sample(m, 1, 1); });
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.err, "m.type() == CV_32FC2");
    EXPECT_EQ(e.func, "bilinearVec2Sample");
    EXPECT_EQ(e.file, "tessen_utils");
    EXPECT_EQ(e.line, 76);
  }
}

TEST(InvertMapPoint, OneNewtonStepSolvesTheIdentityMap) {
  const cv::Mat m = IdentityMap(20, 12);
  cv::Vec2f out;
  // From (5, 6) the error is (-5.25, 1.5); with the identity Jacobian the step subtracts it,
  // reaching (10.25, 4.5).
  EXPECT_TRUE(invertMapPoint(m, {10.25f, 4.5f}, {5, 6}, out, 20, 0.001f));
  EXPECT_EQ(out, cv::Vec2f(10.25f, 4.5f));
  // One step, then the test that accepts it: two iterations are enough...
  EXPECT_TRUE(invertMapPoint(m, {10.25f, 4.5f}, {5, 6}, out, 2, 0.001f));
  // ...but one is not, although the step lands on the target.
  EXPECT_FALSE(invertMapPoint(m, {10.25f, 4.5f}, {5, 6}, out, 1, 0.001f));
  // The step was taken before the limit ended the search, so out holds the landed position.
  EXPECT_EQ(out, cv::Vec2f(10.25f, 4.5f));
}

TEST(InvertMapPoint, NoIterationsLeavesTheInitialPosition) {
  const cv::Mat m = IdentityMap(8, 8);
  for (int maxIterations : {0, -3}) {
    cv::Vec2f out(99, 99);
    // A limit of zero or less returns before any sample.
    EXPECT_FALSE(invertMapPoint(m, {4, 4}, {2.5f, 3.5f}, out, maxIterations, 0.001f));
    EXPECT_EQ(out, cv::Vec2f(2.5f, 3.5f));
  }
  // Already at the target: the first test accepts before any step.
  cv::Vec2f out;
  EXPECT_TRUE(invertMapPoint(m, {4, 4}, {4, 4}, out, 1, 0.001f));
  EXPECT_EQ(out, cv::Vec2f(4, 4));
}

TEST(InvertMapPoint, ConvergesOnACurvedMap) {
  auto f = [](float x, float y) { return cv::Vec2f(x + 0.01f * x * x + 0.05f * y, y + 0.002f * x * y); };
  const cv::Mat m = MakeMap(40, 30, f);
  cv::Vec2f out;
  // Between pixels the map is the bilinear blend of f, not f itself, so the found position is only
  // near (17.3, 11.6).
  ASSERT_TRUE(invertMapPoint(m, f(17.3f, 11.6f), {20, 15}, out, 20, 0.001f));
  EXPECT_NEAR(out[0], 17.3f, 0.01f);
  EXPECT_NEAR(out[1], 11.6f, 0.01f);
}

TEST(InvertMapPoint, StopsAsSoonAsTheSearchLeavesTheMap) {
  const cv::Mat m = IdentityMap(20, 12);
  cv::Vec2f out;
  // The first step from (5, 6) jumps straight to x = 500, past cols, and the search stops there.
  EXPECT_FALSE(invertMapPoint(m, {500, 4}, {5, 6}, out, 20, 0.001f));
  EXPECT_GT(out[0], 20.0f);
  EXPECT_FALSE(invertMapPoint(m, {5, -40}, {5, 6}, out, 20, 0.001f));
  EXPECT_LT(out[1], -1.0f);
  // A constant map has a zero Jacobian: no step is taken and the limit ends the search.
  const cv::Mat flat(6, 6, CV_32FC2, cv::Scalar(3, 3));
  // A zero determinant leaves both steps 0, so only the five-iteration limit ends the search.
  EXPECT_FALSE(invertMapPoint(flat, {1, 1}, {2, 2}, out, 5, 0.001f));
  EXPECT_EQ(out, cv::Vec2f(2, 2));
}

}  // namespace

}  // namespace tessen
