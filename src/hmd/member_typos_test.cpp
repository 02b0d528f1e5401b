/*
 * Tests MemberTypoWarnings on documents built from a fixed two-eye skeleton, with each case's
 * members placed at the top level or inside either eye, and compares the exact warning lines in
 * order. A second test loads a document through ParseHmdDocument and checks three things: the
 * misspelt top-level member is warned about, it is not read into the configuration, and it
 * survives a save.
 */
#include "hmd/member_typos.h"

#include <gtest/gtest.h>

#include "base/testing/json_test_helpers.h"
#include "hmd/hmd_configuration.h"
#include "hmd/hmd_document.h"
#include "hmd/hmd_file.h"

namespace tessen {

namespace {

using json_test::Parse;

// Two eyes, the typo under test placed in the document by each case.
std::string Document(const std::string& top, const std::string& leftEye, const std::string& rightEye) {
  // `top` must end in ", " because "device" follows it; each eye fragment fills its braces alone,
  // so it needs no trailing comma.
  return R"({"device_class": "hmd", )" + top +
         R"("device": {"eye_target_width_in_pixels": 100, "eye_target_height_in_pixels": 100, "num_windows": 1,
                       "last_eye": "eEYE_RIGHT"},
            "tracking_to_eye_transform": [{)" +
         leftEye + "}, {" + rightEye + "}]}";
}

TEST(MemberTypoWarnings, NamesTheMemberItsPlaceAndTheKnownNameWithinTwoEdits) {
  struct Case {
    std::string top, left, right;
    std::vector<std::string> warnings;
  };
  // Expected lines follow the walk order: in the fourth case, "Type" in "distortion_red" comes
  // before "redsrc" in "scanout_scaling" because the models are checked before the scaling. The
  // second case puts its typo in the right eye, so the place reads [1].
  const Case cases[] = {
      {"", R"("distortion": {"type": "DISTORT_POLY3", "coefs": [0.1]})", "",
       {"WARNING:  unknown member \"coefs\" in \"distortion\"; did you mean \"coeffs\"?"}},
      {"", "", R"("eye_to_heads": [[1, 0, 0], [0, 1, 0], [0, 0, 1]])",
       {"WARNING:  unknown member \"eye_to_heads\" in \"tracking_to_eye_transform\"[1]; did you mean \"eye_to_head\"?"}},
      {R"("manufactuer": "x", )", "", "",
       {"WARNING:  unknown member \"manufactuer\" in the document; did you mean \"manufacturer\"?"}},
      // Members are matched exactly, so a difference of case is a typo too.
      {"", R"("distortion_red": {"Type": "DISTORT_POLY3"}, "scanout_scaling": {"base": [0, 0, 1, 1], "redsrc": 3})",
       "",
       {"WARNING:  unknown member \"Type\" in \"distortion_red\"; did you mean \"type\"?",
        "WARNING:  unknown member \"redsrc\" in \"scanout_scaling\"; did you mean \"red_src\"?"}},
      {R"("ipd": {"min_step_mm": 1}, )", "", "",
       {"WARNING:  unknown member \"min_step_mm\" in \"ipd\"; did you mean \"minstep_mm\"?"}},
      // Members far from every known one, and the known ones, are not mentioned.
      {R"("factory_notes": "kept", "revision": 3, )", R"("distortion": {"comment": "x", "coeffs": [0.1]})",
       R"("notes": 1)", {}},
  };
  for (const Case& c : cases) {
    const std::string text = Document(c.top, c.left, c.right);
    EXPECT_EQ(MemberTypoWarnings(Parse(text)), c.warnings) << text;
  }
  // A root that is not an object gives no lines.
  EXPECT_TRUE(MemberTypoWarnings(Parse("[1, 2]")).empty());
}

TEST(MemberTypoWarnings, TheLoadWarnsAndTheSaveKeepsTheUnknownTopLevelMember) {
  HmdConfiguration config;
  std::string error;
  std::vector<std::string> warnings;
  // The load still succeeds, and the typo comes back as exactly one warning.
  ASSERT_TRUE(ParseHmdDocument(config, Document(R"("manufactuer": "Velmora", )", "", ""), &error, &warnings)) << error;
  ASSERT_EQ(warnings.size(), 1u);
  // The misspelt member does not fill `manufacturer`.
  EXPECT_EQ(config.manufacturer, "");
  // Saving writes the unknown member back with its value unchanged.
  EXPECT_EQ(Parse(HmdConfigurationToText(config))["manufactuer"].asString(), "Velmora");
}

}  // namespace

}  // namespace tessen
