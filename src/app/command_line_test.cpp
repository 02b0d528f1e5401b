/*
 * Runs ScanCommandLine on literal argument lists and checks the resulting settings, outcomes,
 * usage messages, notes and reasons. The helpers Settings and UsageError run one scan and also
 * assert the expected outcome, so a check fails at the call when the scan took the other path,
 * while Op turns the selected operation row back into its switch name. Cases cover defaults, the
 * forms of the /predistort tail, overwrite order, number prefixes, each usage message, notes for
 * unknown and misplaced switches, SuggestSwitch's choices, help and version, and the calibration
 * and mesh-export switches.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace tessen {

namespace {

using Outcome = CommandLineScan::Outcome;

// On an unexpected usage error the message is streamed into the failure output; the settings are
// returned either way so later checks still run.
CommandLineSettings Settings(const std::vector<std::string>& args) {
  const CommandLineScan scan = ScanCommandLine(args);
  EXPECT_EQ(scan.outcome, Outcome::Run) << scan.usageError;
  return scan.settings;
}

// The switch of the operation the scan selected, "" for none.
std::string Op(const CommandLineSettings& s) { return s.operation ? s.operation->name : ""; }

// Returns only the message, so tests that check notes or usageReason call ScanCommandLine
// directly.
std::string UsageError(const std::vector<std::string>& args) {
  const CommandLineScan scan = ScanCommandLine(args);
  EXPECT_EQ(scan.outcome, Outcome::UsageError);
  return scan.usageError;
}

TEST(ScanCommandLine, DefaultsHoldUntilASwitchSetsThem) {
  // /maketerminal takes no values, so this is the shortest list that runs, leaving every other
  // field at its declared default.
  const CommandLineSettings s = Settings({"/maketerminal"});
  EXPECT_EQ(Op(s), "/maketerminal");
  EXPECT_TRUE(s.bUseEyeToHeadRotation);
  EXPECT_FALSE(s.addVelmoraDefaults);
  EXPECT_FALSE(s.terminalFontDebug);
  EXPECT_EQ(s.bgColor[0], 0);
  EXPECT_EQ(s.bgColor[1], 0);
  EXPECT_EQ(s.bgColor[2], 0);
  // -1 -1 is the "no pixel given" value.
  EXPECT_EQ(s.bgColorPixel[0], -1);
  EXPECT_EQ(s.bgColorPixel[1], -1);
  EXPECT_EQ(s.interpolation, 1);
  EXPECT_EQ(s.terminalSizeX, 80);
  EXPECT_EQ(s.terminalSizeY, 24);
  EXPECT_EQ(s.predistort.focalLengthPixels, 0.0f);
  EXPECT_EQ(s.imageWidthMeters, 0.0);
  EXPECT_EQ(s.ipdMeters, 0.0);
  // imagePose is value-initialised with {}, so all nine rotation entries and three translation
  // entries start at zero.
  for (double v : s.imagePose.R.m) EXPECT_EQ(v, 0.0);
  for (double v : s.imagePose.t) EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(s.hmdFilename.empty());
}

TEST(ScanCommandLine, SettingSwitchesBeforePredistortReachIt) {
  // "/BgColorPixel" and "/PREDISTORT" are matched ignoring case; every setting switch comes before
  // /predistort because its tail ends the scan.
  const CommandLineSettings s =
      Settings({"/V2", "/bgcolor", "1", "2", "3", "/BgColorPixel", "7", "8", "/interpolation", "2",
                "/hmdconfig-velmoradefaults", "/terminalimages", "u.png", "d.png", "/PREDISTORT", "h.json", "in.png",
                "out.png", "500"});
  EXPECT_EQ(Op(s), "/predistort");
  // The tail's first value goes to the shared hmdFilename, the same field /hmdconfig writes in
  // ScanFormOfImagePoseSetsAllFourteenValues.
  EXPECT_EQ(s.hmdFilename, "h.json");
  EXPECT_EQ(s.predistort.inputPath, "in.png");
  EXPECT_EQ(s.predistort.outputPath, "out.png");
  // "500" is read as the 32-bit float focal length.
  EXPECT_EQ(s.predistort.focalLengthPixels, 500.0f);
  EXPECT_TRUE(s.bUseEyeToHeadRotation);
  EXPECT_EQ(s.bgColor[0], 1);
  EXPECT_EQ(s.bgColor[1], 2);
  EXPECT_EQ(s.bgColor[2], 3);
  EXPECT_EQ(s.bgColorPixel[0], 7);
  EXPECT_EQ(s.bgColorPixel[1], 8);
  EXPECT_EQ(s.interpolation, 2);
  EXPECT_TRUE(s.addVelmoraDefaults);
  EXPECT_EQ(s.terminalUndistortPath, "u.png");
  EXPECT_EQ(s.terminalDistortPath, "d.png");
  // No pose was given, so the width keeps 0, the value meaning no image pose.
  EXPECT_EQ(s.imageWidthMeters, 0.0);
}

TEST(ScanCommandLine, PredistortTailForms) {
  // Twelve pose values in row order followed by the image width 0.5: thirteen numbers, the fewest
  // the tail's pose form takes.
  const std::vector<std::string> pose = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "0.5"};
  // Builds "/predistort h in out" then `middle` (tail switches) then `end` (numbers), so the count
  // after /predistort is 3 plus both parts.
  auto tail = [&](std::vector<std::string> middle, std::vector<std::string> end) {
    std::vector<std::string> args = {"/predistort", "h", "in", "out"};
    args.insert(args.end(), middle.begin(), middle.end());
    args.insert(args.end(), end.begin(), end.end());
    return args;
  };

  // The tail's /DoNotRotate is matched ignoring case and turns eye-to-head rotation off before the
  // focal length is read.
  CommandLineSettings s = Settings(tail({"/DoNotRotate"}, {"250.5"}));
  EXPECT_FALSE(s.bUseEyeToHeadRotation);
  EXPECT_EQ(s.predistort.focalLengthPixels, 250.5f);

  // Four arguments after /predistort with no number; the three file names alone are a usage error
  // in UsageErrors.
  s = Settings(tail({"/donotrotate"}, {}));  // neither focal length nor pose
  EXPECT_FALSE(s.bUseEyeToHeadRotation);
  EXPECT_EQ(s.predistort.focalLengthPixels, 0.0f);
  EXPECT_FALSE(s.predistort.poseInTail);

  // poseInTail records that /withimagepose came inside the tail rather than as a setting switch
  // before /predistort.
  s = Settings(tail({"/withimagepose"}, pose));
  EXPECT_TRUE(s.predistort.poseInTail);
  // r11 r12 r13 t1 r21 r22 r23 t2 r31 r32 r33 t3
  const double rotation[9] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
  // The streamed index names the entry that differs.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.imagePose.R.m[i], rotation[i]) << i;
  EXPECT_EQ(s.imagePose.t[0], 4);
  EXPECT_EQ(s.imagePose.t[1], 8);
  EXPECT_EQ(s.imagePose.t[2], 12);
  // 0.5 is the thirteenth number, the width; no fourteenth is given, so the IPD stays 0 and
  // rotation stays on.
  EXPECT_EQ(s.imageWidthMeters, 0.5);
  EXPECT_EQ(s.ipdMeters, 0.0);
  EXPECT_TRUE(s.bUseEyeToHeadRotation);

  // A fourteenth number, the IPD, after the width.
  std::vector<std::string> withIpd = pose;
  withIpd.push_back("0.064");
  s = Settings(tail({"/withimagepose"}, withIpd));
  EXPECT_EQ(s.ipdMeters, 0.064);

  // 3 file names + 2 tail switches + 13 numbers = 18 arguments.
  s = Settings(tail({"/donotrotate", "/withimagepose"}, pose));  // 18 arguments after /predistort
  EXPECT_FALSE(s.bUseEyeToHeadRotation);
  EXPECT_EQ(s.imageWidthMeters, 0.5);

  // /donotrotate in the scan also forbids the tail's IPD.
  std::vector<std::string> args = {"/donotrotate"};
  // /donotrotate as a setting switch before /predistort, then a tail with an IPD: the conflict is
  // found though the two come from different places.
  const std::vector<std::string> rest = tail({"/withimagepose"}, withIpd);
  args.insert(args.end(), rest.begin(), rest.end());
  EXPECT_EQ(UsageError(args),
            "IPD and /donotrotate are incompatible arguments, you should only one of those (or none)");
  // Both inside the tail: 3 + 2 + 14 = 19 arguments, the longest allowed, so the count passes and
  // the conflict is what fails.
  EXPECT_EQ(UsageError(tail({"/donotrotate", "/withimagepose"}, withIpd)),
            "IPD and /donotrotate are incompatible arguments, you should only one of those (or none)");
}

TEST(ScanCommandLine, ScanFormOfImagePoseSetsAllFourteenValues) {
  // The setting-switch form of /withimagepose takes all fourteen numbers (pose, width, IPD) before
  // any operation; /maketerminal and its terminal switches follow.
  const CommandLineSettings s =
      Settings({"/withimagepose", "1", "0", "0", "0.1", "0", "1", "0", "0.2", "0", "0", "1", "-2", "1.5", "0.063",
                "/maketerminal", "/hmdconfig", "x.json", "/terminalsize", "100", "30", "/terminalfont", "f.ttf",
                "/terminaloutput", "t.bin", "/terminalfontoutput", "f.vrfont", "/terminalfontdebug"});
  EXPECT_EQ(s.imagePose.R.m[0], 1);
  // The fourth number, 0.1, is the first row's translation, not a rotation entry.
  EXPECT_EQ(s.imagePose.t[0], 0.1);
  EXPECT_EQ(s.imagePose.t[1], 0.2);
  EXPECT_EQ(s.imagePose.t[2], -2);
  EXPECT_EQ(s.imagePose.R.m[8], 1);
  EXPECT_EQ(s.imageWidthMeters, 1.5);
  EXPECT_EQ(s.ipdMeters, 0.063);
  // The pose came before any operation, so poseInTail stays false.
  EXPECT_FALSE(s.predistort.poseInTail);
  EXPECT_EQ(s.hmdFilename, "x.json");
  EXPECT_EQ(s.terminalSizeX, 100);
  EXPECT_EQ(s.terminalSizeY, 30);
  EXPECT_EQ(s.terminalFontPath, "f.ttf");
  EXPECT_EQ(s.terminalOutputPath, "t.bin");
  EXPECT_EQ(s.terminalFontOutputPath, "f.vrfont");
  EXPECT_TRUE(s.terminalFontDebug);
}

TEST(ScanCommandLine, VideoEncodingSwitches) {
  // No video switch: codec and quality keep their defaults and videoEncodingGiven stays false.
  CommandLineSettings s = Settings({"/predistort", "h.json", "in.mp4", "out.mkv", "800"});
  EXPECT_EQ(s.videoCodec, "h264");
  EXPECT_EQ(s.videoQuality, 18);
  EXPECT_FALSE(s.videoEncodingGiven);
  // "FFV1" is stored as "ffv1"; quality 0, the bottom of the range, is accepted and marks the
  // encoding as given.
  s = Settings({"/videocodec", "FFV1", "/videoquality", "0", "/predistort", "h.json", "in.mp4", "out.mkv", "800"});
  EXPECT_EQ(s.videoCodec, "ffv1");
  EXPECT_EQ(s.videoQuality, 0);
  EXPECT_TRUE(s.videoEncodingGiven);
  // "-1" reads as an integer but lies below 0, so the message names the 0 to 51 range instead of a
  // parse failure.
  EXPECT_EQ(UsageError({"/videoquality", "-1", "/predistort", "h.json", "in.mp4", "out.mkv", "800"}),
            "/videoquality: '-1' is not a constant rate factor from 0 to 51");
  // /videocodec with nothing after it.
  EXPECT_EQ(UsageError({"/videocodec"}), "/videocodec requires h264, hevc or ffv1");
}

TEST(ScanCommandLine, LaterSwitchesOverwriteEarlierOnes) {
  // Each successful operation switch overwrites `operation`, so the last one given wins in either
  // order.
  EXPECT_EQ(Op(Settings({"/maketerminal", "/over", "a", "b", "c"})), "/over");
  EXPECT_EQ(Op(Settings({"/over", "a", "b", "c", "/maketerminal"})), "/maketerminal");
  // /addinverses takes one value, so /over after it is read as the next switch.
  EXPECT_EQ(Op(Settings({"/addinverses", "h.json", "/over", "a", "b", "c"})), "/over");
  EXPECT_EQ(Op(Settings({"/over", "a", "b", "c", "/undistort", "cam.json", "i", "o"})), "/undistort");
  // The second /bgcolor replaces all three channels (bgColor[0] becomes 4); the second /over takes
  // "/d" "/e" "/f" as its three values although each begins with '/'.
  const CommandLineSettings s = Settings({"/bgcolor", "1", "2", "3", "/bgcolor", "4", "5", "6", "/over", "a", "b",
                                          "c", "/over", "/d", "/e", "/f"});  // values are taken as they come
  EXPECT_EQ(s.bgColor[0], 4);
  EXPECT_EQ(s.over.foregroundPath, "/d");
  EXPECT_EQ(s.over.backgroundPath, "/e");
  EXPECT_EQ(s.over.outputPath, "/f");
}

TEST(ScanCommandLine, NumbersTakeTheLongestValidPrefix) {
  // Each is strtol's longest prefix: "12abc" keeps 12, " -3" skips the blank and keeps the sign,
  // "+7" gives 7.
  CommandLineSettings s = Settings({"/bgcolor", "12abc", " -3", "+7", "/over", "a", "b", "c"});
  EXPECT_EQ(s.bgColor[0], 12);
  EXPECT_EQ(s.bgColor[1], -3);
  EXPECT_EQ(s.bgColor[2], 7);
  // The exponent is read and "px" ignored, so 1.5e2 gives 150.
  s = Settings({"/predistort", "h", "i", "o", "1.5e2px"});
  EXPECT_EQ(s.predistort.focalLengthPixels, 150.0f);
  // Pose entry "inf" and width "nan" are accepted reals, and IPD "1e-400" underflows.
  s = Settings({"/withimagepose", "inf", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "0", "nan", "1e-400",
                "/maketerminal"});
  EXPECT_TRUE(std::isinf(s.imagePose.R.m[0]));
  EXPECT_TRUE(std::isnan(s.imageWidthMeters));
  EXPECT_EQ(s.ipdMeters, 0.0);  // underflow rounds to zero; only overflow is refused
}

TEST(ScanCommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // One message for a tail of the wrong length, whether 3 (too few) or 20 (too many) arguments
  // follow /predistort.
  const char* kPredistortCount =
      "/predistort requires hmd config, input image, and output image filename, and either source image focal "
      "length in pixels or /withimagepose followed by the values of the pose matrix and the image width";
  // Notable rows: "over" without its slash is unknown; a tail with /withimagepose but only 12
  // numbers gets the pose message, not the count one; a switch after a complete tail is "invalid
  // usage"; /predistort after another operation is "multiple basic operations specified", unlike
  // /over after /maketerminal; "-0.5" and "-inf" focal lengths are negative; "1e39" overflows a
  // float though a double would hold it; "-2147483649" is below INT32_MIN.
  const Case cases[] = {
      {{}, "no basic operation specified"},
      {{"/v2", "/donotrotate"}, "no basic operation specified"},
      {{"/bgcolor", "1", "2"}, "/bgcolor requires r g b args"},
      {{"/bgcolorpixel", "1"}, "/bgcolorpixel requires x y args"},
      {{"/interpolation"}, "/interpolation requires int args"},
      {{"/withimagepose", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"},
       "/withimagepose requires 12 values for the pose matrix, 1 for the image width, and 1 for IPD"},
      {{"/over", "a", "b"}, "/over <fg> <bg> <output>"},
      {{"/terminalsize", "1"}, "/terminalsize requires nx ny"},
      {{"/terminalimages", "a"}, "/terminalimages requires <undistort> <distort>"},
      {{"/terminalfont"}, "/terminalfont ttfpath"},
      {{"/hmdconfig"}, "/hmdconfig device_config.json"},
      {{"/terminaloutput"}, "/terminaloutput output"},
      {{"/terminalfontoutput"}, "/terminalfontoutput output.vrfont"},
      {{"/frobnicate"}, "invalid usage"},
      {{"over", "a", "b", "c"}, "invalid usage"},
      {{"/predistort", "h", "i", "o"}, kPredistortCount},
      {{"/predistort", "h", "i", "o", "/withimagepose", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
        "13", "14", "15", "16"},
       kPredistortCount},  // 20 arguments
      {{"/predistort", "h", "i", "o", "/withimagepose", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
       "/predistort ... /withimagepose requires 12 values for the pose matrix and the image width, and optionally "
       "the IPD"},
      {{"/predistort", "h", "i", "o", "500", "/bgcolor", "1", "2", "3"}, "invalid usage"},
      {{"/predistort", "h", "i", "o", "/donotrotate", "500", "/v2"}, "invalid usage"},
      {{"/over", "a", "b", "c", "/predistort", "h", "i", "o", "500"}, "multiple basic operations specified"},
      {{"/maketerminal", "/predistort", "h", "i", "o", "500"}, "multiple basic operations specified"},
      {{"/addinverses", "x", "/predistort", "h", "i", "o", "500"}, "multiple basic operations specified"},
      // Numbers that cannot be read name the switch and the value.
      {{"/bgcolor", "1", "x", "3"}, "/bgcolor: 'x' is not an integer"},
      {{"/bgcolorpixel", "", "1"}, "/bgcolorpixel: '' is not an integer"},
      {{"/interpolation", "2147483648"}, "/interpolation: '2147483648' is out of range"},
      {{"/terminalsize", "99999999999", "1"}, "/terminalsize: '99999999999' is out of range"},
      {{"/terminalsize", "80", "-2147483649"}, "/terminalsize: '-2147483649' is out of range"},
      {{"/withimagepose", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "w", "14"},
       "/withimagepose: 'w' is not a number"},
      {{"/withimagepose", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "1", "1e999"},
       "/withimagepose: '1e999' is out of range"},
      {{"/predistort", "h", "i", "o", "fifty"}, "/predistort: 'fifty' is not a number"},
      {{"/predistort", "h", "i", "o", "-0.5"}, "/predistort: focal length '-0.5' is negative"},
      {{"/predistort", "h", "i", "o", "/donotrotate", "-inf"}, "/predistort: focal length '-inf' is negative"},
      {{"/predistort", "h", "i", "o", "1e39"}, "/predistort: '1e39' is out of range"},  // beyond 32-bit float
      {{"/predistort", "h", "i", "o", "/withimagepose", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
        "0.5", "ipd"},
       "/withimagepose: 'ipd' is not a number"},
  };
  // The joined arguments are streamed so a failing row is identified by its input.
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(UsageError(c.args), c.message) << joined;
  }
}

TEST(ScanCommandLine, NotesExplainUnknownSwitchesAndSwitchesAfterThePredistortTail) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> notes;
    const char* message;
  };
  // Each misplaced-switch note is "ERROR:  Switch ( <arg>" followed by this text.
  const std::string kAfter = " ) given after the values of /predistort; switches go before /predistort.";
  // Rows: misspellings get a suggestion, arguments near no switch get only the unknown-switch
  // note; a setting switch or /donotrotate after the tail's values gets the misplaced note;
  // "/Interpolation" where the focal length belongs fails as a number yet still gets that note;
  // /donotrotate and /withimagepose in their own places, and switch names used as the three file
  // names, give no note.
  const Case cases[] = {
      {{"/predistrot", "h", "i", "o", "500"},
       {"ERROR:  Unknown switch ( /predistrot ).", "Did you mean /predistort?"}, "invalid usage"},
      {{"/bgcolor", "1", "2", "3", "/OVR", "a", "b", "c"}, {"ERROR:  Unknown switch ( /OVR ).", "Did you mean /over?"},
       "invalid usage"},
      {{"/over", "a", "b", "c", "/frobnicate"}, {"ERROR:  Unknown switch ( /frobnicate )."}, "invalid usage"},
      {{"picture.png"}, {"ERROR:  Unknown switch ( picture.png )."}, "invalid usage"},
      {{"/predistort", "h", "i", "o", "500", "/bgcolor", "1", "2", "3"}, {"ERROR:  Switch ( /bgcolor" + kAfter},
       "invalid usage"},
      {{"/predistort", "h", "i", "o", "/Interpolation", "2"}, {"ERROR:  Switch ( /Interpolation" + kAfter},
       "/predistort: '/Interpolation' is not a number"},
      {{"/predistort", "h", "i", "o", "500", "/donotrotate"}, {"ERROR:  Switch ( /donotrotate" + kAfter},
       "invalid usage"},
      // The tail's own switches in their places, and switches used as file names, are no mistake.
      {{"/predistort", "h", "i", "o", "/donotrotate", "/withimagepose", "1"}, {},
       "/predistort ... /withimagepose requires 12 values for the pose matrix and the image width, and optionally "
       "the IPD"},
      {{"/predistort", "/over", "/v2", "/help"}, {},
       "/predistort requires hmd config, input image, and output image filename, and either source image focal "
       "length in pixels or /withimagepose followed by the values of the pose matrix and the image width"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    // Called directly rather than through UsageError because the notes are compared too.
    const CommandLineScan scan = ScanCommandLine(c.args);
    EXPECT_EQ(scan.outcome, Outcome::UsageError) << joined;
    EXPECT_EQ(scan.usageError, c.message) << joined;
    EXPECT_EQ(scan.notes, c.notes) << joined;
  }
  // A successful scan leaves the notes empty.
  EXPECT_TRUE(ScanCommandLine({"/over", "a", "b", "c"}).notes.empty());
}

TEST(SuggestSwitch, FindsTheClosestSwitchWithinTwoEdits) {
  // Rows: "/predistrot" needs two edits for the swapped pair; "/bgcolour" is nearer /bgcolor than
  // /bgcolorpixel; "-version" is one edit from both /version and --version, and the one earlier in
  // KnownSwitchNames wins; "predistort" is one insertion away from /predistort.
  const std::pair<const char*, const char*> cases[] = {
      {"/predistrot", "/predistort"},       // two edits (a swap)
      {"/PREDISTORT2", "/predistort"},      // case is ignored
      {"/bgcolour", "/bgcolor"},            // closer than /bgcolorpixel
      {"/bgcolorpixle", "/bgcolorpixel"},
      {"/hmdconfig-velmora", ""},           // eight edits from the nearest
      {"/terminalfonts", "/terminalfont"},  // not /terminalfontdebug
      {"/calibrat", "/calibrate"},
      {"-version", "/version"},             // a tie: the first in the table
      {"/x", ""},                           // -h and /v2 are too short to suggest
      {"/v3", ""},
      {"predistort", "/predistort"},
  };
  // The streamed input names the failing row.
  for (const auto& c : cases) EXPECT_EQ(SuggestSwitch(c.first), c.second) << c.first;
}

TEST(ScanCommandLine, VersionWhereASwitchIsExpected) {
  // Each spelling is recognised both alone and after a complete /over with its values.
  for (const char* version : {"--version", "/version", "/VERSION"}) {
    EXPECT_EQ(ScanCommandLine({version}).outcome, Outcome::Version) << version;
    EXPECT_EQ(ScanCommandLine({"/over", "a", "b", "c", version}).outcome, Outcome::Version) << version;
  }
}

TEST(ScanCommandLine, HelpWhereASwitchIsExpected) {
  // "-H" matches "-h" because comparison ignores case.
  for (const char* help : {"/help", "/HELP", "--help", "-h", "-H"}) {
    EXPECT_EQ(ScanCommandLine({help}).outcome, Outcome::Help) << help;
    // The scan returns as soon as it meets the help switch, so the completed /over does not turn
    // it into a run.
    EXPECT_EQ(ScanCommandLine({"/over", "a", "b", "c", help}).outcome, Outcome::Help) << help;
  }
  // As a value it is just a value.
  EXPECT_EQ(Settings({"/over", "-h", "b", "c"}).over.foregroundPath, "-h");
}

TEST(ScanCommandLine, CalibrationSwitches) {
  // The switch is given in mixed case but Op returns the operation row's lower-case name.
  CommandLineSettings s = Settings({"/DotPatternToJson", "p.bin", "p.json"});
  EXPECT_EQ(Op(s), "/dotpatterntojson");
  EXPECT_EQ(s.dotPatternToJson.binaryPath, "p.bin");
  EXPECT_EQ(s.dotPatternToJson.jsonPath, "p.json");
  // No optional pair was given, so width and height stay 0.
  EXPECT_EQ(s.dotPatternToJson.width, 0);
  EXPECT_EQ(s.dotPatternToJson.height, 0);

  // "1920" and "1080" do not begin with '/', so both optional values are taken; "/v2" after them
  // is read as the next switch.
  s = Settings({"/dotpatterntojson", "p.bin", "p.json", "1920", "1080", "/v2"});
  EXPECT_EQ(s.dotPatternToJson.width, 1920);
  EXPECT_EQ(s.dotPatternToJson.height, 1080);

  s = Settings({"/dotpatterntobinary", "p.json", "p.bin"});
  EXPECT_EQ(Op(s), "/dotpatterntobinary");
  EXPECT_EQ(s.dotPatternToBinary.jsonPath, "p.json");
  EXPECT_EQ(s.dotPatternToBinary.binaryPath, "p.bin");

  // The margin is read as a 32-bit float; width, height and count are integers.
  s = Settings({"/generatedotpattern", "1440", "1600", "500", "12.5", "gen.json"});
  EXPECT_EQ(Op(s), "/generatedotpattern");
  EXPECT_EQ(s.generateDotPattern.width, 1440);
  EXPECT_EQ(s.generateDotPattern.height, 1600);
  EXPECT_EQ(s.generateDotPattern.count, 500);
  EXPECT_EQ(s.generateDotPattern.margin, 12.5f);
  EXPECT_EQ(s.generateDotPattern.jsonPath, "gen.json");

  // "/tmp/bits" begins with '/' yet is taken as a required value; only optional trailing values
  // are checked for a leading '/'.
  s = Settings({"/bitcodeimages", "p.json", "/tmp/bits"});
  EXPECT_EQ(Op(s), "/bitcodeimages");
  EXPECT_EQ(s.bitCodeImages.outputFolder, "/tmp/bits");
  EXPECT_EQ(s.bitCodeImages.dotDiameter, 0);
  // A third value is the optional dot diameter.
  EXPECT_EQ(Settings({"/bitcodeimages", "p.json", "bits", "9"}).bitCodeImages.dotDiameter, 9);
  // "/over" is not taken as the optional diameter, so it starts the next operation and that one
  // wins.
  EXPECT_EQ(Op(Settings({"/bitcodeimages", "p.json", "bits", "/over", "a", "b", "c"})), "/over");

  s = Settings({"/calibrate", "params.json", "cap", "cam", "work", "hmd.json", "left"});
  EXPECT_EQ(Op(s), "/calibrate");
  EXPECT_EQ(s.calibrate.paramsPath, "params.json");
  EXPECT_EQ(s.calibrate.captureFolder, "cap");
  EXPECT_EQ(s.calibrate.cameraFolder, "cam");
  EXPECT_EQ(s.calibrate.workFolder, "work");
  EXPECT_EQ(s.calibrate.hmdPath, "hmd.json");
  EXPECT_EQ(s.calibrate.eyeName, "left");
  // /calibrate keeps its HMD path in its own options, leaving the shared hmdFilename empty.
  EXPECT_TRUE(s.hmdFilename.empty());

  s = Settings({"/undistort", "cam.json", "in.png", "out.png"});
  EXPECT_EQ(Op(s), "/undistort");
  EXPECT_EQ(s.undistort.cameraPath, "cam.json");
  EXPECT_EQ(s.undistort.inputPath, "in.png");
  EXPECT_EQ(s.undistort.outputPath, "out.png");

  s = Settings({"/fovcircles", "cam.json", "in.png", "out.png"});
  EXPECT_EQ(Op(s), "/fovcircles");
  EXPECT_EQ(s.fovCircles.angleDegrees, 0.0);
  // The optional angle may be negative.
  EXPECT_EQ(Settings({"/fovcircles", "cam.json", "in.png", "out.png", "-95.5"}).fovCircles.angleDegrees, -95.5);

  s = Settings({"/addinverses", "hmd.json"});
  EXPECT_EQ(Op(s), "/addinverses");
  EXPECT_EQ(s.addInverses.hmdPath, "hmd.json");

  s = Settings({"/comparehmd", "a.json", "b.json", "right", "heat.png"});
  EXPECT_EQ(Op(s), "/comparehmd");
  EXPECT_EQ(s.compareHmd.hmdPaths[0], "a.json");
  EXPECT_EQ(s.compareHmd.hmdPaths[1], "b.json");
  EXPECT_EQ(s.compareHmd.eyeName, "right");
  EXPECT_EQ(s.compareHmd.measuredRadius, 0.0);
  // A fifth value sets the measured radius.
  EXPECT_EQ(Settings({"/comparehmd", "a.json", "b.json", "right", "heat.png", "800"}).compareHmd.measuredRadius, 800.0);
  EXPECT_EQ(s.compareHmd.outputPath, "heat.png");
  s = Settings({"/SimulateCapture", "params.json", "p.json", "cam.json", "hmd.json", "right", "cap"});
  EXPECT_EQ(Op(s), "/simulatecapture");
  EXPECT_EQ(s.simulateCapture.paramsPath, "params.json");
  EXPECT_EQ(s.simulateCapture.patternPath, "p.json");
  EXPECT_EQ(s.simulateCapture.cameraPath, "cam.json");
  EXPECT_EQ(s.simulateCapture.hmdPath, "hmd.json");
  EXPECT_EQ(s.simulateCapture.eyeName, "right");
  EXPECT_EQ(s.simulateCapture.captureFolder, "cap");
  EXPECT_EQ(s.simulateCapture.seed, 1u);
  // Seeds up to 4294967295 are accepted, beyond INT32_MAX, while 4294967296 fails in
  // CalibrationUsageErrors.
  EXPECT_EQ(Settings({"/simulatecapture", "a", "b", "c", "d", "left", "f", "2147483647"}).simulateCapture.seed,
            2147483647u);
  EXPECT_EQ(Settings({"/simulatecapture", "a", "b", "c", "d", "left", "f", "4294967295"}).simulateCapture.seed,
            4294967295u);

  s = Settings({"/simulatephoto", "params.json", "grid.png", "cam.json", "hmd.json", "left", "photo.png", "7"});
  EXPECT_EQ(Op(s), "/simulatephoto");
  EXPECT_EQ(s.simulatePhoto.displayImagePath, "grid.png");
  EXPECT_EQ(s.simulatePhoto.outputPath, "photo.png");
  // The seventh value is the seed.
  EXPECT_EQ(s.simulatePhoto.seed, 7u);
  s = Settings({"/validationimage", "hmd.json", "right", "grid.png"});
  EXPECT_EQ(Op(s), "/validationimage");
  EXPECT_EQ(s.validationImage.spacingDegrees, 0.0);
  // A fourth value sets the spacing.
  EXPECT_EQ(Settings({"/validationimage", "hmd.json", "right", "grid.png", "2.5"}).validationImage.spacingDegrees, 2.5);
  s = Settings({"/validate", "hmd.json", "left", "cam.json", "photo.png", "out", "4"});
  EXPECT_EQ(Op(s), "/validate");
  EXPECT_EQ(s.validate.cameraPath, "cam.json");
  EXPECT_EQ(s.validate.photoPath, "photo.png");
  EXPECT_EQ(s.validate.outputFolder, "out");
  // "4" lies inside the 0.2 to 30 degree range that "45" falls outside in CalibrationUsageErrors.
  EXPECT_EQ(s.validate.spacingDegrees, 4.0);
}

// A value left over after the /predistort tail is named on the line after "invalid usage"; a
// misplaced switch has its own note instead.
TEST(ScanCommandLine, AValueLeftOverAfterThePredistortTailIsNamed) {
  // The tail switch, twelve pose values and the width 2: fourteen arguments.
  const std::vector<std::string> pose = {"/withimagepose", "1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "-1", "2"};
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // Rows: a second number after a focal length, a value after /donotrotate's focal length, and a
  // value after pose, width and IPD are each named in usageReason; a misplaced switch after the
  // tail leaves the reason empty because its note already explains it.
  const Case cases[] = {
      {{"/predistort", "h", "i", "o", "800", "900"}, "\"900\" was not expected: one focal length follows the three file names"},
      {{"/predistort", "h", "i", "o", "/donotrotate", "800", "x"}, "\"x\" was not expected: one focal length follows the three file names"},
      {[&] {
         // 3 file names + 14 pose arguments + IPD 0.064 + the extra "7": 19 arguments after
         // /predistort, with "7" as the one left over.
         std::vector<std::string> a = {"/predistort", "h", "i", "o"};
         a.insert(a.end(), pose.begin(), pose.end());
         a.push_back("0.064");
         a.push_back("7");
         return a;
       }(),
       "\"7\" was not expected: the image pose, its width and the IPD are all given"},
      {{"/predistort", "h", "i", "o", "800", "/bgcolor", "1", "2", "3"}, ""},
  };
  // Every row shares "invalid usage"; only usageReason differs.
  for (const Case& c : cases) {
    const CommandLineScan scan = ScanCommandLine(c.args);
    EXPECT_EQ(scan.outcome, CommandLineScan::Outcome::UsageError);
    EXPECT_EQ(scan.usageError, "invalid usage");
    EXPECT_EQ(scan.usageReason, c.reason);
  }
}

TEST(ScanCommandLine, CalibrationUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Rows: too few required values give the switch's usage line; a lone optional value ("640"
  // without a height, or followed by "/v2") also gives it; unreadable numbers name the value;
  // range checks refuse a negative radius, a negative seed, a seed beyond 32 bits and a validate
  // spacing of 45.
  const Case cases[] = {
      {{"/dotpatterntojson", "p.bin"}, "/dotpatterntojson <binary pattern> <json output> [width height]"},
      {{"/dotpatterntojson", "p.bin", "p.json", "640"}, "/dotpatterntojson <binary pattern> <json output> [width height]"},
      {{"/dotpatterntojson", "p.bin", "p.json", "640", "/v2"},
       "/dotpatterntojson <binary pattern> <json output> [width height]"},
      {{"/dotpatterntojson", "p.bin", "p.json", "640", "tall"}, "/dotpatterntojson: 'tall' is not an integer"},
      {{"/dotpatterntobinary", "p.json"}, "/dotpatterntobinary <json pattern> <binary output>"},
      {{"/generatedotpattern", "1", "2", "3", "4"},
       "/generatedotpattern <width> <height> <count> <margin> <json output>"},
      {{"/generatedotpattern", "1", "2", "many", "4", "o.json"}, "/generatedotpattern: 'many' is not an integer"},
      {{"/generatedotpattern", "1", "2", "3", "wide", "o.json"}, "/generatedotpattern: 'wide' is not a number"},
      {{"/bitcodeimages", "p.json"}, "/bitcodeimages <pattern json> <output folder> [dot diameter]"},
      {{"/bitcodeimages", "p.json", "out", "big"}, "/bitcodeimages: 'big' is not an integer"},
      {{"/calibrate", "a", "b", "c", "d", "e"},
       "/calibrate <params json> <capture folder> <camera folder> <work folder> <hmd json> <left or right>"},
      {{"/undistort", "cam.json", "in.png"}, "/undistort <camera json> <input image> <output image>"},
      {{"/fovcircles", "cam.json", "in.png"}, "/fovcircles <camera json> <input image> <output image> [angle]"},
      {{"/fovcircles", "cam.json", "in.png", "out.png", "steep"}, "/fovcircles: 'steep' is not a number"},
      {{"/addinverses"}, "/addinverses <hmd json>"},
      {{"/comparehmd", "a.json", "b.json", "left"},
       "/comparehmd <hmd a> <hmd b> <left or right> <output png> [measured radius px]"},
      {{"/comparehmd", "a.json", "b.json", "left", "o.png", "wide"}, "/comparehmd: 'wide' is not a number"},
      {{"/comparehmd", "a.json", "b.json", "left", "o.png", "-5"},
       "/comparehmd measured radius must be a positive number of display pixels ( -5 )"},
      {{"/simulatecapture", "a", "b", "c", "d", "left"},
       "/simulatecapture <params json> <pattern json> <camera json> <hmd json> <left or right> <capture folder> "
       "[seed]"},
      {{"/simulatecapture", "a", "b", "c", "d", "left", "f", "lucky"}, "/simulatecapture: 'lucky' is not an integer"},
      {{"/simulatecapture", "a", "b", "c", "d", "left", "f", "-3"}, "/simulatecapture: the seed must not be negative"},
      {{"/simulatecapture", "a", "b", "c", "d", "left", "f", "4294967296"},
       "/simulatecapture: '4294967296' is out of range"},
      {{"/validate", "h.json", "left", "cam.json", "photo.png"},
       "/validate <hmd json> <left or right> <camera json> <photo> <output folder> [spacing degrees]"},
      {{"/validate", "h.json", "left", "cam.json", "photo.png", "out", "45"},
       "/validate spacing must be 0.2 to 30 degrees ( 45 )"},
      {{"/validationimage", "h.json", "left", "o.png", "wide"}, "/validationimage: 'wide' is not a number"},
  };
  for (const Case& c : cases) {
    // The message names the switch and how many values followed it.
    EXPECT_EQ(UsageError(c.args), c.message) << c.args[0] << " with " << c.args.size() - 1 << " values";
  }
}

}  // namespace

namespace {

TEST(ScanCommandLine, ChromaticAndExportMesh) {
  // /chromatic is off unless given; the next line shows it matched ignoring case before the tail.
  EXPECT_FALSE(Settings({"/predistort", "h", "i", "o", "800"}).chromatic);
  EXPECT_TRUE(Settings({"/Chromatic", "/predistort", "h", "i", "o", "800"}).chromatic);

  // /exportmesh writes its HMD path to the shared hmdFilename, and columns and rows default to 61
  // by 61.
  CommandLineSettings s = Settings({"/exportmesh", "h.json", "mesh.json"});
  EXPECT_EQ(Op(s), "/exportmesh");
  EXPECT_EQ(s.hmdFilename, "h.json");
  EXPECT_EQ(s.exportMesh.outputPath, "mesh.json");
  EXPECT_EQ(s.exportMesh.columns, 61);
  EXPECT_EQ(s.exportMesh.rows, 61);
  // The optional pair is taken; "/v2" after it is read as a switch.
  s = Settings({"/exportmesh", "h.json", "mesh.json", "9", "5", "/v2"});
  EXPECT_EQ(s.exportMesh.columns, 9);
  EXPECT_EQ(s.exportMesh.rows, 5);
  // Columns and rows come as a pair; a lone one is a usage error.
  const CommandLineScan lone = ScanCommandLine({"/exportmesh", "h.json", "mesh.json", "9"});
  // "9" alone, without a row count, is refused with the usage line.
  EXPECT_EQ(lone.outcome, CommandLineScan::Outcome::UsageError);
  EXPECT_EQ(lone.usageError, "/exportmesh <hmd json> <output json> [columns rows]");
}

}  // namespace

}  // namespace tessen
