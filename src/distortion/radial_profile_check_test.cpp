#include "distortion/radial_profile_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tessen {

namespace {

DistortionModel Model(Distortion_Type type, std::initializer_list<double> coeffs, bool clampR2 = false,
                      double r2max = 16.0) {
  DistortionModel m;
  m.type = type;
  int i = 0;
  for (double c : coeffs) m.coeffs[i++] = c;
  m.clampR2 = clampR2;
  m.r2max = r2max;
  return m;
}

// Where r (1 - r^2 / 3) turns: its derivative 1 - r^2 is zero at r = 1.
TEST(CheckRadialProfile, FindsTheFoldOfAKnownProfile) {
  const DistortionModel barrel = Model(DISTORT_POLY2, {-1.0 / 3.0});
  std::string why;
  EXPECT_TRUE(CheckRadialProfile(barrel, 0.95, &why)) << why;
  ASSERT_FALSE(CheckRadialProfile(barrel, 1.2, &why));
  ASSERT_EQ(why.rfind("folds back at r = ", 0), 0u) << why;
  EXPECT_NEAR(std::stod(why.substr(18)), 1.0, 0.01) << why;

  // Off-centre, the check runs about the model's own centre.
  DistortionModel moved = barrel;
  moved.center_x = 40.0;
  moved.center_y = -3.0;
  EXPECT_TRUE(CheckRadialProfile(moved, 0.95, &why)) << why;

  // Clamped at r = 0.9, the factor freezes before the fold and the profile grows on linearly.
  const DistortionModel clamped = Model(DISTORT_POLY2, {-1.0 / 3.0}, /*clampR2=*/true, /*r2max=*/0.81);
  EXPECT_TRUE(CheckRadialProfile(clamped, 50.0, &why)) << why;
}

TEST(CheckRadialProfile, RefusesPolesHugeCoefficientsAndDegenerateSplines) {
  struct Case {
    const char* name;
    DistortionModel model;
    double rMax;
    const char* whyStarts;
  };
  DistortionModel flatSpline = Model(DISTORT_BSPLINE, {1, 1, 1, 1, 1, 1, 1, 1}, false, 0.0);
  DistortionModel collapsedSpline = Model(DISTORT_BSPLINE, {1e-300, 1e-300, 1e-300, 1e-300}, false, 4.0);
  collapsedSpline.nSplineCtrlPts = 4;
  const Case cases[] = {
      // 1 / (1 - r^2): a pole at r = 1, landing exactly on a sample.
      {"pole on a sample", Model(DISTORT_DPOLY3, {-1.0}), 2.0, "is not finite at r = 1"},
      {"pole between samples", Model(DISTORT_DPOLY3, {-1.0}), 1.3, "scales the radius by"},
      {"dpoly3 of 1e300", Model(DISTORT_DPOLY3, {1e300}), 1.0, "scales the radius by"},
      {"poly3 of 1e300", Model(DISTORT_POLY3, {1e300}), 1.0, "scales the radius by"},
      {"infinite coefficient", Model(DISTORT_POLY3, {0, 0, std::numeric_limits<double>::infinity()}), 1.0,
       "is not finite at r = 0.000488"},
      {"spline with r2max 0", flatSpline, 1.0, "is not finite"},
      {"spline collapsing to the centre", collapsedSpline, 1.0, "scales the radius by 1e-300"},
      {"panel scale of zero", Model(DISTORT_DPOLY4_PANELSCALE, {}), 1.0, "stops growing"},
      {"radius beyond any lens", Model(DISTORT_NONE, {}), 1e15, "is used out to r = 1e+15 (at most 100)"},
      {"radius not a number", Model(DISTORT_NONE, {}), std::numeric_limits<double>::quiet_NaN(), "is used out to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(CheckRadialProfile(c.model, c.rMax, &why));
    EXPECT_EQ(why.rfind(c.whyStarts, 0), 0u) << c.name << ": " << why;
  }
}

TEST(CheckRadialProfile, AcceptsRealLensesOverTheirField) {
  std::string why;
  // The bundled headset's green model over its display's corner (radius about 1.45 from its
  // centre), and the bundled camera's Brown-Conrady model over its image (about 1.8).
  EXPECT_TRUE(CheckRadialProfile(Model(DISTORT_DPOLY3, {-0.18, 0.02, -0.005}, true), 1.5, &why)) << why;
  EXPECT_TRUE(CheckRadialProfile(Model(DISTORT_POLY3_TANGENT, {-0.09, 0.02, 0.0004, -0.0003, -0.002}, true), 1.8,
                                 &why))
      << why;
  // Every type's identity, r = 0 and the f-theta limits included.
  for (Distortion_Type type : {DISTORT_NONE, DISTORT_POLY2, DISTORT_FTHETA, DISTORT_FOV1, DISTORT_DPOLY3}) {
    EXPECT_TRUE(CheckRadialProfile(Model(type, {}), 1.0, &why)) << type << ": " << why;
  }
  EXPECT_TRUE(CheckRadialProfile(Model(DISTORT_POLY3, {5.0}), 0.0, &why)) << why;
}

// r (1 - r^2 / 3) turns at r = 1, inside a 2:1 display's corner radius hypot(1, 0.5).
TEST(CheckDisplayModel, NamesTheMemberAndTheEyeInTheErrorLine) {
  const DistortionModel barrel = Model(DISTORT_POLY2, {-1.0 / 3.0});
  std::string error;
  EXPECT_TRUE(CheckDisplayModel(Model(DISTORT_NONE, {}), "distortion", "left", 200, 100, &error));
  ASSERT_FALSE(CheckDisplayModel(barrel, "distortion_red", "left", 200, 100, &error));
  EXPECT_EQ(error.rfind("ERROR:  The distortion_red of the left eye folds back at r = ", 0), 0u) << error;
  EXPECT_NE(error.find("(r = 1.12 from its centre, normalised by half the display width)."), std::string::npos)
      << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}


// Real barrel-correcting headset lenses fold back in the display's corners, outside what the lens
// shows. The folds of these profiles r / (1 + c0 r^2 + c1 r^4 + c2 r^6), found by a fine scan of
// the formula: 1.2765 for [0.21, 0.05, 0.012], 1.2974 for [0.2, 0.05, 0.01].
TEST(CheckShownDisplayModel, AcceptsFoldsOutsideTheShownRadiusOnly) {
  struct Case {
    const char* name;
    DistortionModel model;
    int W, H;
    float cutoff;
    double foldAt;         // accepted: where it folds (0: nowhere)
    const char* refusal;   // refused: the start of the reason after "ERROR:  The distortion of the left eye "
  };
  const DistortionModel headset = Model(DISTORT_DPOLY3, {0.21, 0.05, 0.012}, true, 2.2);
  DistortionModel offDisplay = headset;
  offDisplay.center_x = 1.2;
  DistortionModel offCentre = headset;
  offCentre.center_x = 0.3;  // the nearest edge 0.7 away
  const Case cases[] = {
      {"headset, 2160 x 2160", headset, 2160, 2160, 0.0f, 1.2765, nullptr},
      {"headset, 48 x 48", Model(DISTORT_DPOLY3, {0.2, 0.05, 0.01}), 48, 48, 0.0f, 1.2974, nullptr},
      {"off centre, inside its inscribed circle", offCentre, 100, 100, 0.0f, 1.2765, nullptr},
      {"cutoff short of the fold", headset, 100, 100, 1.44f, 1.2765, nullptr},
      {"no fold", Model(DISTORT_DPOLY3, {-0.18, 0.02, -0.005}, true), 100, 100, 0.0f, 0.0, nullptr},
      {"cutoff beyond the fold", headset, 100, 100, 1.69f, 0.0,
       "folds back at r = 1.28; a lens model must be finite and strictly increasing out to r = 1.3 (the square "
       "root of undistort_r2_cutoff 1.69) and finite out to the display's corner (r = 1.41 "},
      {"fold inside the inscribed circle", Model(DISTORT_POLY3, {-0.5}), 100, 100, 0.0f, 0.0,
       "folds back at r = 0.817; a lens model must be finite and strictly increasing out to r = 1 (the display's "
       "inscribed circle about the lens centre) and finite out to the display's corner (r = 1.41 "},
      // r (1 - r^2 / 3) turns at r = 1, beyond a 4:1 display's inscribed circle (0.25), inside its
      // corner (1.03).
      {"wide display", Model(DISTORT_POLY2, {-1.0 / 3.0}), 200, 50, 0.0f, 1.0, nullptr},
      // 1 / (1 - 0.8 r^2) has a pole at r = 1.118, outside the circle but inside the corner.
      {"pole in the corner", Model(DISTORT_DPOLY3, {-0.8}), 100, 100, 0.0f, 0.0, "scales the radius by "},
      {"centre off the display", offDisplay, 100, 100, 0.0f, 0.0,
       "folds back at r = 1.28; a lens model must be finite and strictly increasing out to the display's corner "
       "(r = 2.42 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OuterFold fold;
    std::string error;
    const bool accepted = CheckShownDisplayModel(c.model, "distortion", "left", c.W, c.H, c.cutoff, &fold, &error);
    ASSERT_EQ(accepted, c.refusal == nullptr) << error;
    if (accepted) {
      // Within one of the 2048 samples out to the corner.
      EXPECT_NEAR(fold.at, c.foldAt, c.foldAt == 0.0 ? 0.0 : 0.002);
      continue;
    }
    const std::string start = std::string("ERROR:  The distortion of the left eye ") + c.refusal;
    EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  // The strict check of what calibration makes still refuses the headset's model.
  std::string error;
  EXPECT_FALSE(CheckDisplayModel(headset, "distortion", "left", 2160, 2160, &error));
}

TEST(OuterFoldWarning, NamesTheModelTheFoldAndTheShownRadius) {
  OuterFold fold;
  ASSERT_TRUE(CheckShownDisplayModel(Model(DISTORT_DPOLY3, {0.21, 0.05, 0.012}, true, 2.2), "distortion_red",
                                     "right", 2160, 2160, 0.0f, &fold, nullptr));
  const std::string tail =
      "the display's inscribed circle about the lens centre), the part of the display the lens shows; it is used as "
      "it is, and the display beyond r = 1.28 shows the picture folded back.";
  EXPECT_EQ(OuterFoldWarning("distortion_red", "right", fold, 0),
            "WARNING:  The distortion_red of the right eye folds back at r = 1.28, outside r = 1 (" + tail);
  EXPECT_EQ(OuterFoldWarning("distortion_red", "right", fold, 2, "b.json"),
            "WARNING:  The distortion_red of the right eye ( b.json ) folds back at r = 1.28, outside r = 1 (" + tail +
                " So do 2 other models of the file.");
}

}  // namespace

}  // namespace tessen
