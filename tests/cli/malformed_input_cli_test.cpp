// Malformed inputs and failing writes through the binary: each run exits with 1 and its message,
// writes no output, and leaves an earlier output byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_file_size_limit.h"
#include "base/scoped_temp_dir.h"
#include "run_tessen.h"
#include "terminal/testing/terminal_test_support.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// Two W x H eyes without distortion, with `eyeExtra` in both eye objects and `extra` at the top.
std::string Hmd(long long W, long long H, const std::string& eyeExtra = "", const std::string& extra = "") {
  // Both eye objects are the same text, so eyeExtra reaches each eye; extra is placed before
  // "device_class", which is why callers end it with ", ".
  const std::string eye = "{" + eyeExtra + "}";
  return "{" + extra + R"("device_class": "hmd", "device": {"eye_target_width_in_pixels": )" + std::to_string(W) +
         R"(, "eye_target_height_in_pixels": )" + std::to_string(H) +
         R"(, "num_windows": 1, "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
      "tracking_to_eye_transform": [)" + eye + ", " + eye + "]}";
}

// Fonts the fuzzer made that crashed the rasteriser once.
const std::string kFontFindings = std::string(TESSEN_SOURCE_DIR) + "/fuzz/corpus/font/";
// One out-of-range calibration parameter: the file SetUp writes it to, its JSON, and the exact
// line the program must print; MalformedInputsAreRefused runs each entry through both /calibrate
// and /simulatecapture.
struct BadParams {
  const char* file;
  const char* json;
  const char* message;  // the line naming the key and its range
};
// Each JSON holds a single key; the messages show values as the program prints them, so 1e300
// appears as 1e+300, and the threshold -2147483648 is the lowest 32-bit integer.
const BadParams kBadParams[] = {
    {"p_model.json", R"({"distortion_model": "DISTORT_POLY9"})",
     "\"distortion_model\" in calibration params JSON file is \"DISTORT_POLY9\"; it must name a model to fit, "
     "DISTORT_POLY2_TANGENT to DISTORT_BSPLINE."},
    {"p_model_number.json", R"({"distortion_model": 11})",
     "\"distortion_model\" in calibration params JSON file is \"11\"; it must name a model to fit, "
     "DISTORT_POLY2_TANGENT to DISTORT_BSPLINE."},
    {"p_threshold.json", R"({"dot_brightness_threshold": -2147483648})",
     "\"dot_brightness_threshold\" in calibration params JSON file is -2147483648; it must be 0 to 255 (a grey "
     "level of the 8-bit captures)."},
    {"p_loss_zero.json", R"({"loss_function_parameter": 0})",
     "\"loss_function_parameter\" in calibration params JSON file is 0; it must be 0.001 to 10000 display pixels."},
    {"p_loss_huge.json", R"({"loss_function_parameter": 1e300})",
     "\"loss_function_parameter\" in calibration params JSON file is 1e+300; it must be 0.001 to 10000 display "
     "pixels."},
    {"p_rotation.json", R"({"eyeball_rotation_estimate": [1e30, 0, 0]})",
     "\"eyeball_rotation_estimate\" in calibration params JSON file is a rotation by 1e+30 radians; it must be an "
     "angle-axis vector of length at most 3.14159 (180 degrees)."},
    {"p_outliers.json", R"({"outlier_error_threshold": -1})",
     "\"outlier_error_threshold\" in calibration params JSON file is -1; it must be a finite number of display "
     "pixels above 0."},
    {"p_fraction.json", R"({"max_outliers_to_reject": 12.7})",
     "\"max_outliers_to_reject\" in calibration params JSON file is not a whole number in the 32-bit range."},
    {"p_true.json", R"({"outlier_error_threshold": true})",
     "\"outlier_error_threshold\" in calibration params JSON file is not a number."},
    {"p_offset.json", R"({"subpixel_offsets": [[1e30, 1e30], [0, 0], [0, 0]]})",
     "\"subpixel_offsets\" in calibration params JSON file is 1e+30 for red x; it must be -4 to 4 display pixels."},
};

// Pose arguments for /withimagepose that MakeTerminal places before its extra arguments;
// posedNanWidth replaces the last two with a single "nan", which the program reports as the image
// width.
const std::vector<std::string> kPoseAhead = {"/withimagepose", "1", "0", "0", "0", "0", "1", "0",
                                             "0", "0", "0", "1", "-1", "1.0", "0"};

// One refused run for Check: its command line, the text expected at the end of its output, the
// files that must not be written, and the exit status expected.
struct Row {
  std::string name;
  std::vector<std::string> args;  // run in the test's folder
  std::string message;            // the end of what the run prints (with `contains`, a line within it)
  // Files the run would write: on Check's first pass none may appear, and on its second each must
  // keep the "earlier" bytes written beforehand.
  std::vector<std::string> outputs;
  // When true, message may appear anywhere in the output instead of having to be its tail.
  bool contains = false;
  // When true, the row is skipped if no DejaVu Sans Mono was found, since the fonts it uses are
  // built from that font in SetUp.
  bool needsFont = false;
  rlim_t fileSizeLimit = 0;  // > 0: writes beyond this many bytes fail (EFBIG)
  int status = 1;            // /maketerminal keeps its own 2 for a map it cannot build
};

class MalformedInputCli : public testing::Test {
 protected:
  void SetUp() override {
    // 80 x 60 colour noise; randu's upper bound is exclusive, so 256 gives the full range 0 to
    // 255.
    cv::Mat noise(60, 80, CV_8UC3);
    cv::randu(noise, 0, 256);
    ASSERT_TRUE(cv::imwrite(Path("in.png"), noise));
    // Four channels give fg.png an alpha channel; it is the foreground image for /over.
    cv::Mat foreground(40, 40, CV_8UC4);
    cv::randu(foreground, 0, 256);
    ASSERT_TRUE(cv::imwrite(Path("fg.png"), foreground));
    Write("hmd.json", Hmd(100, 100));
    Write("nul.json", Hmd(100, 100, "", R"("device_class\u0000note": "x", )"));
    // 1e39 is larger than the largest finite 32-bit float (about 3.4e38), so the value fits a
    // double but not a float.
    Write("gyro.json", Hmd(100, 100, "", R"("gyro_bias": [1e39, 0, 0], )"));
    // The byte after "caf" is not followed by any continuation byte, so the member's value is not
    // valid UTF-8.
    Write("latin1.json", Hmd(100, 100, "", "\"x_note\": \"caf\xE9\", "));
    {
      std::string typo = Hmd(100, 100);
      // find returns the first match, which is last_eye's value since first_eye is eEYE_LEFT; its
      // 10 characters are replaced with a transposed spelling, so the program should suggest
      // eEYE_RIGHT.
      typo.replace(typo.find("eEYE_RIGHT"), 10, "eEYE_RIGTH");
      Write("eye_typo.json", typo);
    }
    // The width is a string, not a number, and the file lacks tracking_to_eye_transform; the
    // expected error is about the width, so the type is checked first.
    Write("type.json", R"({"device_class": "hmd", "device": {"eye_target_width_in_pixels": "wide",
        "eye_target_height_in_pixels": 100, "num_windows": 1}})");
    // A display 1073741823 pixels wide and 1 high: one side far above 8192 although the other is
    // within range.
    Write("long.json", Hmd(1073741823, 1));
    Write("square.json", Hmd(20000, 20000));
    Write("singular_k.json", Hmd(100, 100, R"("intrinsics": [[0, 0, 0], [0, 1, 0], [0, 0, 1]])"));
    Write("singular_e.json", Hmd(100, 100, R"("eye_to_head": [[1, 0, 0], [1, 0, 0], [0, 0, 1]])"));
    // Writes bspline0.json and bspline-1.json, B-splines of eight coefficients whose r2max is zero
    // or negative.
    for (const char* r2max : {"0", "-1"})
      Write(std::string("bspline") + r2max + ".json",
            Hmd(100, 100, std::string(R"("distortion": {"type": "DISTORT_BSPLINE", "r2max": )") + r2max +
                              R"(, "coeffs": [1, 1, 1, 1, 1, 1, 1, 1]})"));
    // A huge coefficient with the centre moved by 0.001: the row expects the radius to be scaled
    // by 4.77e+293 at r = 0.000691, close to the centre.
    Write("nowhere.json", Hmd(100, 100, R"("distortion": {"type": "DISTORT_POLY3", "coeffs": [1e300],
        "center_x": 0.001})"));
    // 20000 x 20000 is beyond the 8192 limit; the file is also used as a wrong HMD file, where its
    // "dots" and "resolution" members are named in the error.
    Write("big_pattern.json", R"({"resolution": [20000, 20000], "dots": [[1.5, 1.5]]})");
    // Four zero bytes are just the count field BinaryDots writes, with a count of 0 and no dots
    // after it.
    Write("no_dots.bin", std::string(4, '\0'));
    // A binary pattern is built here as the count from BinaryDots followed by two 8-byte values
    // for each dot, x before y; this one has a NaN x and a y of 1.0.
    std::string nanDot = BinaryDots(1);
    for (int i = 0; i < 8; ++i) nanDot.push_back(i == 6 ? '\xF8' : i == 7 ? '\x7F' : '\0');  // NaN
    nanDot += std::string("\0\0\0\0\0\0\xF0\x3F", 8);                                           // 1.0
    Write("nan_dot.bin", nanDot);
    // 40,000 dots at (1.5, 1.5), and a pattern without a size as /dotpatterntojson writes one.
    std::string manyDots = BinaryDots(40000);
    const std::string dot("\0\0\0\0\0\0\xF8\x3F", 8);  // 1.5
    for (int i = 0; i < 2 * 40000; ++i) manyDots += dot;
    Write("many_dots.bin", manyDots);
    // A single dot at (1.5, 1.5), which lies outside a 1 x 1 resolution but inside 8193 x 10.
    Write("one_dot.bin", BinaryDots(1) + dot + dot);
    // A resolution of [0, 0] stands for a pattern with no size; the capture copy lets /calibrate
    // meet the same pattern.
    Write("sizeless.json", R"({"resolution": [0, 0], "dots": [[50, 50], [20, 30]]})");
    Write("sizeless_capture/dot_pattern.json", R"({"resolution": [0, 0], "dots": [[50, 50], [20, 30]]})");
    // Named pipes where files belong: an input, a camera, a pattern, a capture, an output.
    fs::create_directories(Path("pipecam"));
    fs::create_directories(Path("pipecap"));
    fs::create_directories(Path("hugecap"));
    fs::create_directories(Path("cam"));
    fs::create_directories(Path("bigcam"));
    fs::create_directories(Path("frames"));
    fs::create_directories(Path("frames_out"));
    // mkfifo makes named pipes where regular files are expected; opening one for reading blocks
    // until a writer appears, so these rows rely on the program refusing non-regular files, with
    // kTimeoutSeconds ending a run that waits.
    for (const char* pipe : {"pipe.png", "pipe.json", "pipecam/camera.json", "pipecap/blackframe_red.png"})
      ASSERT_EQ(::mkfifo(Path(pipe).c_str(), 0600), 0) << pipe;
    // A PNG whose header alone names 32768 x 32768 pixels (3 GiB decoded).
    const std::string hugePng("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x80\0\0\0\x80\0\x08\x02\0\0\0\0\0\0\0\0", 33);
    // The same header is used as a single input, as the only frame in frames, and as a capture.
    for (const char* huge : {"huge.png", "frames/huge.png", "hugecap/blackframe_red.png"}) Write(huge, hugePng);
    // A Radiance picture of 20000 x 20000 (4.8 GB decoded) under a PNG's name: its decoder is
    // chosen by its first bytes, and its header is read all the same.
    const std::string hugeRadiance = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 20000 +X 20000\n" + std::string(64, '\x02');
    fs::create_directories(Path("hdrframes"));
    fs::create_directories(Path("hdrframes_out"));
    // The Radiance header is written under .png names, both as an input and as the only frame of
    // hdrframes.
    for (const char* huge : {"huge_hdr.png", "hdrframes/huge.png"}) Write(huge, hugeRadiance);
    const fs::path examples = fs::path(TESSEN_SOURCE_DIR) / "examples" / "calibration";
    // The example pattern makes pipecap and hugecap complete capture folders apart from their
    // broken blackframe_red.png.
    for (const char* folder : {"pipecap", "hugecap"})
      fs::copy_file(examples / "dot_pattern.json", Path(std::string(folder) + "/dot_pattern.json"));
    fs::copy_file(examples / "camera.json", Path("cam/camera.json"));
    fs::copy_file(examples / "params.json", Path("params.json"));
    // A camera of 32640 x 18360, beyond 8192 on both sides, used by the calibration and
    // simulated-capture rows.
    Write("bigcam/camera.json", R"({"width": 32640, "height": 18360, "focal_x": 9000, "focal_y": 9000,
        "center_x": 16320, "center_y": 9180, "distort": {"type": "DISTORT_POLY3", "coeffs": [0.01]}})");
    // Lens models that fold back or run off to infinity inside the display (corner r = 1.41).
    Write("fold.json", Hmd(100, 100, R"("distortion": {"type": "DISTORT_POLY3", "coeffs": [-0.5]})"));
    // Only the red channel's model is broken, so the fault is found only by runs with /chromatic.
    Write("red.json", Hmd(100, 100, R"("distortion_red": {"type": "DISTORT_DPOLY3", "coeffs": [1e300]})"));
    // Folds back at r = 1.83, inside r = 2, the square root of the cutoff 4 over which
    // /addinverses fits the inverse.
    Write("fold_r2max.json", Hmd(100, 100, R"("distortion": {"type": "DISTORT_DPOLY3", "coeffs": [0.3]},
        "undistort_r2_cutoff": 4)"));
    // Folding back, or with a pole, in the display's corners: refused where the lens shows them.
    Write("fold_cutoff.json", Hmd(100, 100, R"("distortion": {"type": "DISTORT_DPOLY3", "coeffs": [0.21, 0.05, 0.012]},
        "undistort_r2_cutoff": 1.8)"));
    Write("corner_pole.json", Hmd(100, 100, R"("distortion": {"type": "DISTORT_DPOLY3", "coeffs": [-0.8]})"));
    // A cutoff of 1e30 asks for an inverse out to r = 1e15, its square root, beyond the cap of 100
    // the row names.
    Write("huge_r2max.json", Hmd(100, 100, R"("distortion": {"type": "DISTORT_DPOLY3", "coeffs": [-0.1]},
        "undistort_r2_cutoff": 1e30)"));
    // A valid 100 x 100 pattern with two dots, both standing alone and inside the capture folder.
    Write("pattern.json", R"({"resolution": [100, 100], "dots": [[50, 50], [20, 30]]})");
    Write("capture/dot_pattern.json", R"({"resolution": [100, 100], "dots": [[50, 50], [20, 30]]})");
    // Calibration parameters outside their limits, and cameras no lens can be.
    for (const auto& params : kBadParams) Write(params.file, params.json);
    // p_ok names cam_fold, so a calibration with "." as its camera folder is refused for the
    // camera's lens, not its parameters.
    Write("p_ok.json", R"({"eyeball_camera": "cam_fold"})");
    // Fields shared by every camera file below; each differs only in its focal lengths and its
    // distortion.
    const std::string camera = R"("width": 320, "height": 240, "center_x": 160, "center_y": 120, )";
    Write("camera.json", "{" + camera + R"("focal_x": 300, "focal_y": 300, "distort": {"type": "DISTORT_POLY3"}})");
    Write("cam_negative.json", "{" + camera + R"("focal_x": -300, "focal_y": 300, "distort": {"type": "DISTORT_POLY3"}})");
    Write("cam_far.json", "{" + camera + R"("focal_x": 300, "focal_y": 1e30, "distort": {"type": "DISTORT_POLY3"}})");
    Write("cam_fold.json", "{" + camera + R"("focal_x": 300, "focal_y": 300,
        "distort": {"type": "DISTORT_POLY3", "coeffs": [-1]}})");
    Write("cam_pole.json", "{" + camera + R"("focal_x": 300, "focal_y": 300,
        "distort": {"type": "DISTORT_DPOLY3", "coeffs": [-4]}})");
    // DejaVuSansMonoPath may return an empty path; then the derived fonts are not written and the
    // rows that need them are skipped in Check.
    fontPath_ = DejaVuSansMonoPath();
    if (!fontPath_.empty()) {
      // Both fonts are built from the real font's bytes: one whose cmap points outside the file,
      // one without ink.
      WriteBytes(Path("cmap.ttf"), FontWithCmapFarOutside(ReadBytes(fontPath_)));
      WriteBytes(Path("inkless.ttf"), FontWithoutInk(ReadBytes(fontPath_)));
    }
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const {
    // Parent folders are created first so names such as "capture/dot_pattern.json" can be written;
    // binary mode keeps bytes such as NUL and \xE9 as given.
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
  // Reads the whole file in binary mode, so Check can compare contents byte for byte.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The count as four bytes, least significant first: 40000 is 0x9C40, giving 0x40, 0x9C, 0, 0.
  static std::string BinaryDots(int count) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(char((count >> (8 * i)) & 0xFF));
    return bytes;
  }

  // Runs the row twice: without its outputs (none may appear) and with earlier outputs in place
  // (each must keep its bytes). Nothing else may appear in the folder, temporaries included.
  void Check(const Row& row) {
    // Every failure inside Check is labelled with the row's name.
    SCOPED_TRACE(row.name);
    if (row.needsFont && fontPath_.empty()) return;
    // Pass false checks that no output appears; pass true puts an earlier version of each output
    // in place and checks the refusal keeps it.
    for (bool earlier : {false, true}) {
      std::map<std::string, std::string> before;
      for (const std::string& output : row.outputs) {
        // On the first pass the outputs are left absent; each pass ends by removing them, so the
        // second pass starts from the same folder.
        if (!earlier) continue;
        fs::create_directories(fs::path(Path(output)).parent_path());
        // Each earlier output holds its own name, so a swapped or rewritten file shows up in the
        // comparison.
        Write(output, "earlier " + output);
        before[output] = "earlier " + output;
      }
      std::vector<std::string> folder;
      std::map<std::string, std::string> inputs;  // every file, inputs included, keeps its bytes
      // Every path and every regular file's bytes are recorded before the run, the earlier outputs
      // included, so the checks after it catch new files, temporaries and changed inputs.
      for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        folder.push_back(entry.path().string());
        if (entry.is_regular_file()) inputs[entry.path().string()] = ReadFile(entry.path().string());
      }

      TessenRun run;
      // The limit object exists only in this branch, so it is in force while the run executes and
      // not while the test writes or reads its own files.
      if (row.fileSizeLimit > 0) {
        const ScopedFileSizeLimit limit(row.fileSizeLimit);
        run = RunTessen(row.args, dir_.Path(""), kTimeoutSeconds);
      } else {
        run = RunTessen(row.args, dir_.Path(""), kTimeoutSeconds);
      }
      EXPECT_EQ(run.status, row.status) << run.out;
      if (row.contains) {
        EXPECT_NE(run.out.find(row.message), std::string::npos) << run.out;
      } else {
        // Guards the substr below: a shorter output would make the start position wrap around and
        // substr throw.
        ASSERT_GE(run.out.size(), row.message.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - row.message.size()), row.message) << run.out;
      }
      for (const std::string& output : row.outputs) {
        if (earlier) {
          // On the second pass the refused run must leave each earlier output with exactly the
          // bytes written before it.
          EXPECT_EQ(Read(output), before[output]) << output;
        } else {
          EXPECT_FALSE(fs::exists(Path(output))) << output;
        }
      }
      std::vector<std::string> after;
      // Both listings come from the same iteration, so any added path, such as a leftover
      // temporary or a new folder, makes them differ.
      for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) after.push_back(entry.path().string());
      EXPECT_EQ(after, folder) << "new files";
      for (const auto& [path, bytes] : inputs) EXPECT_EQ(ReadFile(path), bytes) << path << " changed";
      // Removes the outputs so the next pass and the next row start without them.
      for (const std::string& output : row.outputs) fs::remove_all(Path(output));
    }
  }

  // A run that waits on a pipe is killed and fails its row rather than hanging the suite.
  static constexpr int kTimeoutSeconds = 120;
  ScopedTempDir dir_{"tessen_malformed_cli_"};
  std::string fontPath_;
};

// Predistorts in.png into out.png with the given focal length, 100 by default.
std::vector<std::string> Predistort(const std::string& hmd, const std::string& focal = "100") {
  return {"/predistort", hmd, "in.png", "out.png", focal};
}

// The pose of kPoseAhead comes between the HMD file and the row's own terminal options.
std::vector<std::string> MakeTerminal(const std::string& hmd, std::vector<std::string> extra) {
  std::vector<std::string> args = {"/maketerminal", "/hmdconfig", hmd};
  args.insert(args.end(), kPoseAhead.begin(), kPoseAhead.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Calibrates the left eye into the work folder; the sixth argument is the HMD file the calibration
// writes, and Check's byte comparison confirms hmd.json stays unchanged on each refusal.
std::vector<std::string> Calibrate(const std::string& params, const std::string& capture, const std::string& camera) {
  return {"/calibrate", params, capture, camera, "work", "hmd.json", "left"};
}

// The two-line form of an HMD refusal: the file named on the first line, the reason indented on
// the second.
std::string HmdRefused(const std::string& hmd, const std::string& reason) {
  return "ERROR:  Could not read HMD JSON file ( " + hmd + " ).\n    " + reason + "\n";
}

// Some three hundred runs of the program (each row twice): minutes, so a suite of the slow ones.
class SlowMalformedInputCli : public MalformedInputCli {};

TEST_F(SlowMalformedInputCli, MalformedInputsAreRefused) {
  // The shared tail of every size refusal for displays and patterns.
  const std::string limit = "each side must be 1 to 8192 pixels.\n";
  std::vector<std::string> posedNanWidth = {"/predistort", "hmd.json", "in.png", "out.png"};
  posedNanWidth.insert(posedNanWidth.end(), kPoseAhead.begin(), kPoseAhead.end() - 2);
  posedNanWidth.push_back("nan");
  // /maketerminal rows all name t.bin as their only output.
  const std::vector<std::string> terminalOutputs = {"t.bin"};
  // Grouped by the input at fault; each row runs twice through Check, once without and once with
  // earlier outputs.
  const Row rows[] = {
      // The HMD file, read by /predistort and /maketerminal alike.
      {"NUL in a member name", Predistort("nul.json"),
       HmdRefused("nul.json", "\"device_class\\u0000note\" has a NUL character in its name"), {"out.png"}},
      {"NUL in a member name, terminal", MakeTerminal("nul.json", {"/terminaloutput", "t.bin"}),
       HmdRefused("nul.json", "\"device_class\\u0000note\" has a NUL character in its name"), terminalOutputs},
      {"member not UTF-8", Predistort("latin1.json"), HmdRefused("latin1.json", "\"x_note\" is not valid UTF-8"),
       {"out.png"}},
      {"dot pattern as the HMD file", MakeTerminal("big_pattern.json", {"/terminaloutput", "t.bin"}),
       HmdRefused("big_pattern.json", "not an HMD document: no \"device\" member, nor any other an HMD document "
                                      "has (it has \"dots\", \"resolution\")"),
       terminalOutputs},
      {"IMU value beyond a float", Predistort("gyro.json"),
       HmdRefused("gyro.json", "\"gyro_bias\"[0] is too large for a 32-bit float"), {"out.png"}},
      {"misspelt eye name", Predistort("eye_typo.json"),
       HmdRefused("eye_typo.json", "\"device\".\"last_eye\" is \"eEYE_RIGTH\", which names no eye; did you mean "
                                   "\"eEYE_RIGHT\"?"),
       {"out.png"}},
      {"display width not an integer", Predistort("type.json"),
       HmdRefused("type.json", "\"device\".\"eye_target_width_in_pixels\" is not an integer"), {"out.png"}},
      {"display of 1073741823 x 1", Predistort("long.json"),
       "ERROR:  Invalid display size ( 1073741823 x 1 ); " + limit, {"out.png"}},
      {"display of 20000 x 20000", Predistort("square.json"),
       "ERROR:  Invalid display size ( 20000 x 20000 ); " + limit, {"out.png"}},
      {"display of 20000 x 20000, terminal", MakeTerminal("square.json", {"/terminaloutput", "t.bin"}),
       "ERROR:  Invalid display size ( 20000 x 20000 ); " + limit + "ERROR:  Could not create distortion maps\n",
       terminalOutputs, false, false, 0, 2},
      {"singular intrinsics", Predistort("singular_k.json"),
       "ERROR:  The intrinsics of eye 0 (left) are singular or not finite ( K00 0, K02 0, K11 1, K12 0 ).\n",
       {"out.png"}},
      {"singular eye_to_head", Predistort("singular_e.json"),
       "ERROR:  The eye_to_head of eye 0 (left) is singular or not finite; use /donotrotate to ignore it.\n",
       {"out.png"}},
      {"B-spline with r2max 0", Predistort("bspline0.json"),
       "ERROR:  The distortion of eye 0 (left) is a B-spline with r2max 0; r2max must be positive.\n", {"out.png"}},
      {"B-spline with r2max -1", Predistort("bspline-1.json"),
       "ERROR:  The distortion of eye 0 (left) is a B-spline with r2max -1; r2max must be positive.\n", {"out.png"}},
      {"coefficient of 1e300", Predistort("nowhere.json"),
       "ERROR:  The distortion of the left eye scales the radius by 4.77e+293 at r = 0.000691", {"out.png"}, true},
      // Lens models that fold back or have a pole inside the display, wherever they are used.
      {"model folding back", Predistort("fold.json"),
       "ERROR:  The distortion of the left eye folds back at r = 0.817; a lens model must be finite and strictly "
       "increasing out to r = 1 (the display's inscribed circle about the lens centre) and finite out to the "
       "display's corner (r = 1.41 from its centre, normalised by half the display width).\n",
       {"out.png"}},
      {"model folding back inside its undistort_r2_cutoff", Predistort("fold_cutoff.json"),
       "ERROR:  The distortion of the left eye folds back at r = 1.28; a lens model must be finite and strictly "
       "increasing out to r = 1.34 (the square root of undistort_r2_cutoff 1.8) and finite out to the display's "
       "corner (r = 1.41 from its centre, normalised by half the display width).\n",
       {"out.png"}},
      {"pole in the display's corners, terminal", MakeTerminal("corner_pole.json", {"/terminaloutput", "t.bin"}),
       "ERROR:  The distortion of the left eye scales the radius by ", terminalOutputs, true, false, 0, 2},
      // Images are read only when they are regular files, and sized from their header first.
      {"input image that is a pipe", {"/predistort", "hmd.json", "pipe.png", "out.png", "100"},
       "ERROR:  Could not read input image ( pipe.png ); it is not a regular file.\n", {"out.png"}},
      {"input image of 32768 x 32768", {"/predistort", "hmd.json", "huge.png", "out.png", "100"},
       "ERROR:  Could not read input image ( huge.png ); it is 32768 x 32768 pixels; each side may be at most "
       "8192.\n",
       {"out.png"}},
      {"frame of 32768 x 32768", {"/predistort", "hmd.json", "frames", "frames_out", "100"},
       "ERROR:  Frame 1/1 skipped: could not read input image ( frames/huge.png ); it is 32768 x 32768 pixels; "
       "each side may be at most 8192.\n",
       {"frames_out/huge.png"}, true},
      // A run that writes no frame leaves no folder of its own behind.
      {"frame of 32768 x 32768 into a new folder", {"/predistort", "hmd.json", "frames", "frames_new/out", "100"},
       "ERROR:  Frame 1/1 skipped: could not read input image ( frames/huge.png ); it is 32768 x 32768 pixels; "
       "each side may be at most 8192.\n",
       {}, true},
      {"Radiance input of 20000 x 20000 named .png", {"/predistort", "hmd.json", "huge_hdr.png", "out.png", "100"},
       "ERROR:  Could not read input image ( huge_hdr.png ); it is 20000 x 20000 pixels; each side may be at most "
       "8192.\n",
       {"out.png"}},
      {"Radiance frame of 20000 x 20000 named .png", {"/predistort", "hmd.json", "hdrframes", "hdrframes_out", "100"},
       "ERROR:  Frame 1/1 skipped: could not read input image ( hdrframes/huge.png ); it is 20000 x 20000 pixels; "
       "each side may be at most 8192.\n",
       {"hdrframes_out/huge.png"}, true},
      {"HMD file that is a pipe", Predistort("pipe.json"), "ERROR:  Could not read HMD JSON file ( pipe.json ).\n",
       {"out.png"}, true},
      {"output that is a pipe", {"/predistort", "hmd.json", "in.png", "pipe.png", "100"},
       "ERROR:  Could not write outputimage ( pipe.png ).\n", {}},
      {"undistort input of 32768 x 32768", {"/undistort", "cam/camera.json", "huge.png", "out.png"},
       "ERROR:  Input image is 32768 x 32768, but the camera's images are 1920 x 1080.\n", {"out.png"}},
      {"undistort input that is a pipe", {"/undistort", "cam/camera.json", "pipe.png", "out.png"},
       "ERROR:  Could not read input image ( pipe.png ); it is not a regular file.\n", {"out.png"}},
      // The calibration's inputs: nothing of the run's work folder appears.
      {"camera of 32640 x 18360", Calibrate("params.json", "hugecap", "bigcam"),
       "ERROR:  Camera image size 32640 x 18360 is too large (at most 8192 pixels a side).\n"
       "ERROR:  CALIBRATION SOLVE FAILED\n",
       {"work/solvepts/left/solve_pts_green.txt"}},
      {"capture of 32768 x 32768", Calibrate("params.json", "hugecap", "cam"),
       "ERROR:  Capture ( hugecap/blackframe_red.png ) is 32768 x 32768; the camera's images are 1920 x 1080.\n"
       "ERROR:  CALIBRATION SOLVE FAILED\n",
       {"work/solvepts/left/solve_pts_green.txt"}},
      {"capture that is a pipe", Calibrate("params.json", "pipecap", "cam"),
       "ERROR:  Could not read input image ( pipecap/blackframe_red.png ); it is not a regular file.\n"
       "ERROR:  CALIBRATION SOLVE FAILED\n",
       {"work/solvepts/left/solve_pts_green.txt"}},
      {"camera file that is a pipe", Calibrate("params.json", "pipecap", "pipecam"),
       "ERROR:  CALIBRATION SOLVE FAILED\n", {"work/solvepts/left/solve_pts_green.txt"}},
      {"parameters that are a pipe", Calibrate("pipe.json", "pipecap", "cam"), "pipe.json", {}, true},
      {"dot pattern that is a pipe", {"/dotpatterntobinary", "pipe.json", "p.bin"}, "pipe.json", {"p.bin"}, true},
      {"inverse of a model folding back within r2max", {"/addinverses", "fold_r2max.json"},
       "ERROR:  The distortion of the left eye folds back at r = 1.83; its inverse is fitted out to r = 2 (the "
       "square root of r2max 4), where it must be finite and strictly increasing.\nERROR: add inverses failed.\n",
       {}},
      {"inverse over an undistort_r2_cutoff of 1e30", {"/addinverses", "huge_r2max.json"},
       "ERROR:  The distortion of the left eye is used out to r = 1e+15 (at most 100); its inverse is fitted out to "
       "r = 1e+15 (the square root of r2max 1e+30), where it must be finite and strictly increasing.\nERROR: add "
       "inverses failed.\n",
       {}},
      {"red model of 1e300, chromatic", {"/chromatic", "/predistort", "red.json", "in.png", "out.png", "100"},
       "ERROR:  The distortion_red of the left eye scales the radius by ", {"out.png"}, true},
      {"model folding back, mesh", {"/exportmesh", "fold.json", "mesh.json"},
       "ERROR:  The distortion of the left eye folds back at r = 0.817;", {"mesh.json"}, true},
      {"model folding back, simulated capture",
       {"/simulatecapture", "p_ok.json", "pattern.json", "camera.json", "fold.json", "left", "sim"},
       "ERROR:  The distortion of the left eye folds back at r = 0.817;", {"sim/dot_pattern.json"}, true},
      {"camera of 32767 x 18432, simulated capture",
       {"/simulatecapture", "params.json", "pattern.json", "bigcam/camera.json", "hmd.json", "left", "sim"},
       "ERROR:  Camera image size 32640 x 18360 is too large (at most 8192 pixels a side).\n",
       {"sim/dot_pattern.json"}},
      // Values of the command line.
      {"NaN focal length", Predistort("hmd.json", "nan"), "ERROR:  Invalid focal length ( nan ).\n", {"out.png"}},
      {"infinite focal length", Predistort("hmd.json", "inf"), "ERROR:  Invalid focal length ( inf ).\n", {"out.png"}},
      {"NaN image width", posedNanWidth, "ERROR:  Invalid image width ( nan ).\n", {"out.png"}},
      // Beyond these the board's points leave the single precision the camera fit keeps them in.
      {"square size of 1e308", {"/calibratecamera", "frames", "9", "6", "1e308", "cc.json"},
       "ERROR:  /calibratecamera: the square size must be 0.001 to 1000 metres (1e+308 given).\n",
       {"cc.json", "cc_coverage.png"}, true},
      {"square size of 1e-300", {"/calibratecamera", "frames", "9", "6", "1e-300", "cc.json"},
       "ERROR:  /calibratecamera: the square size must be 0.001 to 1000 metres (1e-300 given).\n",
       {"cc.json", "cc_coverage.png"}, true},
      {"board of 100000 x 6 corners", {"/calibratecamera", "frames", "100000", "6", "0.03", "cc.json"},
       "ERROR:  /calibratecamera: the board may have at most 200 inner corners across and down.\n",
       {"cc.json", "cc_coverage.png"}, true},
      {"terminal of 65535 x 65535 cells", MakeTerminal("hmd.json", {"/terminalsize", "65535", "65535",
                                                                    "/terminaloutput", "t.bin"}),
       "ERROR:  Invalid terminal size ( 65535 x 65535 ); columns and rows must be 1 to 1024.\n", terminalOutputs},
      // Fonts.
      {"font whose cmap points outside the file",
       MakeTerminal("hmd.json", {"/terminalfont", "cmap.ttf", "/terminalfontoutput", "t.vrfont"}),
       "ERROR:  Could not load font ( cmap.ttf ).\n    its cmap subtable lies outside the file\n",
       {"t.vrfont"}, false, true},
      {"font collection whose maxp lies at offset 0",
       MakeTerminal("hmd.json", {"/terminalfont", kFontFindings + "collection_maxp_at_offset_0.ttc",
                                 "/terminalfontoutput", "t.vrfont"}),
       "ERROR:  Could not load font ( " + kFontFindings + "collection_maxp_at_offset_0.ttc ).\n"
       "    it lacks one of the tables cmap, head, hhea, hmtx, maxp and loca\n",
       {"t.vrfont"}},
      {"font whose outline leaves its glyph box",
       MakeTerminal("hmd.json", {"/terminalfont", kFontFindings + "outline_above_glyph_box.ttf",
                                 "/terminalfontoutput", "t.vrfont", "/terminalfontdebug"}),
       "ERROR:  Could not draw font ( " + kFontFindings + "outline_above_glyph_box.ttf ).\n"
       "    the glyph of code point 79 (glyph 3) has outline points outside its bounding box\n",
       {"t.vrfont", "t.vrfont_debug_left.png", "t.vrfont_debug_right.png"}},
      {"font that is a pipe",
       MakeTerminal("hmd.json", {"/terminalfont", "pipe.png", "/terminalfontoutput", "t.vrfont"}),
       "ERROR:  Could not load font ( pipe.png ).\n    it is not a regular file\n", {"t.vrfont"}},
      {"font without ink", MakeTerminal("hmd.json", {"/terminalfont", "inkless.ttf", "/terminalfontoutput", "t.vrfont",
                                                     "/terminalfontdebug"}),
       "ERROR:  No glyph of the font ( inkless.ttf ) has ink for code points 33 to 192.\n",
       {"t.vrfont", "t.vrfont_debug_left.png", "t.vrfont_debug_right.png"}, false, true},
      // Dot patterns.
      {"no dots to generate", {"/generatedotpattern", "100", "100", "0", "10", "g.json"},
       "ERROR:  Invalid dot count ( 0 ); a pattern needs at least one dot.\n", {"g.json"}},
      {"a negative dot count", {"/generatedotpattern", "100", "100", "-5", "10", "g.json"},
       "ERROR:  Invalid dot count ( -5 ); a pattern needs at least one dot.\n", {"g.json"}},
      {"pattern of 20000 x 20000", {"/generatedotpattern", "20000", "20000", "10", "0", "g.json"},
       "ERROR:  Invalid dot pattern size 20000 x 20000; " + limit, {"g.json"}},
      {"more dots than bit codes", {"/generatedotpattern", "8192", "8192", "1000000", "0", "g.json"},
       "ERROR:  Cannot place 1000000 dots: a pattern holds at most 32767, the most the bit codes can tell apart.\n",
       {"g.json"}},
      {"dots denser than one per 16 pixels", {"/generatedotpattern", "100", "100", "700", "0", "g.json"},
       "ERROR:  Cannot place 700 dots: the 10000 pixels inside the margins hold at most 625 (one per 16 pixels).\n",
       {"g.json"}},
      {"margins that meet", {"/generatedotpattern", "100", "100", "5", "50", "g.json"},
       "ERROR:  A margin of 50 leaves no room for dots in a pattern of 100 x 100 pixels.\n    the margin is kept free "
       "along every edge, so it must be 0 or more and less than half the smaller side ( 50 )\n",
       {"g.json"}},
      {"margins that leave two pixels", {"/generatedotpattern", "100", "100", "5", "49", "g.json"},
       "ERROR:  Cannot place 5 dots: the 4 pixels inside the margins hold at most 0 (one per 16 pixels).\n", {"g.json"}},
      {"a margin that is not a number", {"/generatedotpattern", "100", "100", "5", "nan", "g.json"},
       "ERROR:  A margin of nan leaves no room for dots in a pattern of 100 x 100 pixels.\n    the margin is kept free "
       "along every edge, so it must be 0 or more and less than half the smaller side ( 50 )\n",
       {"g.json"}},
      {"bit-code images of a 20000 x 20000 pattern", {"/bitcodeimages", "big_pattern.json", "images"},
       "ERROR:  Invalid dot pattern JSON file ( big_pattern.json ).\n    its resolution 20000 x 20000 is not a "
       "display size (each side 1 to 8192 pixels)\n",
       {"images/left/bb_darts_red_all.png"}},
      {"binary pattern given a side of 8193", {"/dotpatterntojson", "one_dot.bin", "p.json", "8193", "10"},
       "ERROR:  The dot pattern cannot be used: its resolution 8193 x 10 is not a display size (each side 1 to 8192 "
       "pixels); nothing written ( p.json ).\n",
       {"p.json"}},
      {"binary pattern of 40000 dots given a size", {"/dotpatterntojson", "many_dots.bin", "p.json", "10", "10"},
       "ERROR:  The dot pattern cannot be used: its 40000 dots are more than the 32767 the bit codes can tell apart; "
       "nothing written ( p.json ).\n",
       {"p.json"}},
      {"binary pattern with a dot outside the size given", {"/dotpatterntojson", "one_dot.bin", "p.json", "1", "1"},
       "ERROR:  Dot 0 of the pattern ( 1.5, 1.5 ) lies outside its resolution of 1 x 1; nothing written ( p.json ).\n",
       {"p.json"}},
      // A pattern without a size: converted, but never drawn or calibrated with.
      {"bit-code images of a pattern without a size", {"/bitcodeimages", "sizeless.json", "images"},
       "ERROR:  The dot pattern has no size ( sizeless.json ).\n    its \"resolution\" is [0, 0], as "
       "/dotpatterntojson writes a binary pattern given no size: convert it again with the display's width and "
       "height\n",
       {"images/left/bb_darts_red_all.png"}},
      {"simulated capture of a pattern without a size",
       {"/simulatecapture", "params.json", "sizeless.json", "camera.json", "hmd.json", "left", "sim"},
       "ERROR:  The dot pattern has no size ( sizeless.json ).\n", {"sim/dot_pattern.json"}, true},
      {"calibration with a pattern without a size", Calibrate("params.json", "sizeless_capture", "cam"),
       "ERROR:  The dot pattern has no size ( sizeless_capture/dot_pattern.json ).\n    its \"resolution\" is [0, "
       "0], as /dotpatterntojson writes a binary pattern given no size: convert it again with the display's width "
       "and height\nERROR:  CALIBRATION SOLVE FAILED\n",
       {"work/solvepts/left/solve_pts_green.txt"}},
      {"binary pattern without dots", {"/dotpatterntojson", "no_dots.bin", "p.json", "10", "10"},
       "ERROR:  The dot pattern has no dots; nothing written ( p.json ).\n", {"p.json"}},
      {"binary pattern with a NaN dot", {"/dotpatterntojson", "nan_dot.bin", "p.json", "10", "10"},
       "ERROR:  Dot 0 of the pattern is not a finite position ( nan, 1 ); nothing written ( p.json ).\n", {"p.json"}},
  };
  // Rows run one after another in the same folder; Check removes each row's outputs before the
  // next.
  for (const Row& row : rows) Check(row);

  // Calibration parameters, refused before any capture is read, by /calibrate and /simulatecapture.
  for (const BadParams& params : kBadParams) {
    // Both tools end with the same two lines after the parameter's own message.
    const std::string ending = "ERROR:  Invalid calibration parameters.\nERROR:  Could not read calibration "
                               "parameters ( " + std::string(params.file) + " ).\n";
    // The camera folder "." is the fixture's folder, whose camera.json is valid, so only the
    // parameters can be at fault.
    Check({std::string("calibration ") + params.file,
           {"/calibrate", params.file, "capture", ".", "work", "cal.json", "left"},
           "ERROR:  " + std::string(params.message) + "\n" + ending,
           {"cal.json"}});
    // The same file through /simulatecapture, whose output would be the pattern copied into sim.
    Check({std::string("simulated capture ") + params.file,
           {"/simulatecapture", params.file, "pattern.json", "camera.json", "hmd.json", "left", "sim"},
           "ERROR:  " + std::string(params.message) + "\n" + ending,
           {"sim/dot_pattern.json"}});
  }

  // Camera files, through /undistort and /calibrate.
  const Row cameraRows[] = {
      {"negative focal length", {"/undistort", "cam_negative.json", "in.png", "u.png"},
       "ERROR:  Camera focal_x -300 is outside 1 to 1000000 pixels ( cam_negative.json ).\n", {"u.png"}},
      {"focal length of 1e30", {"/undistort", "cam_far.json", "in.png", "u.png"},
       "ERROR:  Camera focal_y 1e+30 is outside 1 to 1000000 pixels ( cam_far.json ).\n", {"u.png"}},
      {"lens folding back inside the image", {"/undistort", "cam_fold.json", "in.png", "u.png"},
       "ERROR:  The camera's lens model folds back at r = 0.57", {"u.png"}, true},
      {"lens with a pole inside the image", {"/undistort", "cam_pole.json", "in.png", "u.png"},
       "ERROR:  The camera's lens model ", {"u.png"}, true},
      {"lens folding back, calibration", {"/calibrate", "p_ok.json", "capture", ".", "work", "cal.json", "left"},
       "ERROR:  The camera's lens model folds back at r = 0.57", {"cal.json"}, true},
  };
  // The camera rows use the files written in SetUp; the last one reaches the camera through
  // p_ok.json.
  for (const Row& row : cameraRows) Check(row);
}

// A file an operation would write is one of its inputs: refused, the input kept byte for byte.
TEST_F(MalformedInputCli, OutputsThatAreInputsAreRefused) {
  // Rewritten so the calibration uses "camera" from the folder ".", which is why one message names
  // ./camera.json.
  Write("params.json", R"({"eyeball_camera": "camera"})");
  struct Case {
    std::vector<std::string> args;
    std::string input;    // the file that must keep its bytes
    std::string message;  // the end of what the run prints
  };
  // The /predistort and /simulatecapture entries are placeholders: the loop below replaces their
  // output, input and message before running them.
  const Case cases[] = {
      {{"/exportmesh", "hmd.json", "hmd.json"}, "hmd.json",
       "ERROR:  The output file ( hmd.json ) is the input file ( hmd.json ); it would be overwritten.\n"},
      {{"/exportmesh", "hmd.json", "./capture/../hmd.json"}, "hmd.json",
       "ERROR:  The output file ( ./capture/../hmd.json ) is the input file ( hmd.json ); it would be overwritten.\n"},
      {Predistort("hmd.json", "100"), "in.png", ""},
      {{"/over", "fg.png", "in.png", "fg.png"}, "fg.png",
       "ERROR:  The output file ( fg.png ) is the input file ( fg.png ); it would be overwritten.\n"},
      {{"/undistort", "camera.json", "in.png", "camera.json"}, "camera.json",
       "ERROR:  The output file ( camera.json ) is the input file ( camera.json ); it would be overwritten.\n"},
      {{"/calibrate", "params.json", "capture", ".", "work", "capture/dot_pattern.json", "left"},
       "capture/dot_pattern.json",
       "ERROR:  The output file ( capture/dot_pattern.json ) is the input file ( capture/dot_pattern.json ); it would "
       "be overwritten.\nERROR:  CALIBRATION SOLVE FAILED\n"},
      {{"/calibrate", "params.json", "capture", ".", "work", "camera.json", "left"}, "camera.json",
       "ERROR:  The output file ( camera.json ) is the input file ( ./camera.json ); it would be overwritten.\n"
       "ERROR:  CALIBRATION SOLVE FAILED\n"},
      {{"/calibrate", "params.json", "capture", ".", "work", "params.json", "left"}, "params.json",
       "ERROR:  The output file ( params.json ) is the input file ( params.json ); it would be overwritten.\n"
       "ERROR:  CALIBRATION SOLVE FAILED\n"},
      {{"/simulatecapture", "params.json", "pattern.json", "camera.json", "hmd.json", "left", "."}, "pattern.json",
       ""},
  };
  // Links, in a run's own output folders, to its inputs: a frame, the pattern, the capture set.
  fs::create_directories(Path("fin"));
  fs::create_directories(Path("fout"));
  fs::copy_file(Path("in.png"), Path("fin/f1.png"));
  fs::copy_file(Path("in.png"), Path("fin/f2.png"));
  // fout/f2.png links to the input frame fin/f2.png, so writing the second frame would overwrite
  // the input; f1 has no link.
  fs::create_symlink("../fin/f2.png", Path("fout/f2.png"));
  fs::create_directories(Path("bits/left"));
  // A copy of pattern.json under a name the bit-code run writes, passed to it as its pattern.
  fs::copy_file(Path("pattern.json"), Path("bits/left/bb_darts_green_1.png"));
  fs::create_directories(Path("work/report/left"));
  // The report file the calibration writes is a link to the capture's pattern, three folders up.
  fs::create_symlink("../../../capture/dot_pattern.json", Path("work/report/left/residual_histogram.png"));
  const Case linked[] = {
      {{"/predistort", "hmd.json", "fin", "fout", "100"}, "fin/f2.png",
       "ERROR:  The output file ( fout/f2.png ) is the input file ( fin/f2.png ); it would be overwritten.\n"},
      {{"/bitcodeimages", "bits/left/bb_darts_green_1.png", "bits"}, "bits/left/bb_darts_green_1.png",
       "ERROR:  The output file ( bits/left/bb_darts_green_1.png ) is the input file ( "
       "bits/left/bb_darts_green_1.png ); it would be overwritten.\n"},
      {{"/calibrate", "params.json", "capture", ".", "work", "hmd.json", "left"}, "capture/dot_pattern.json",
       "ERROR:  The output file ( work/report/left/residual_histogram.png ) is the input file ( "
       "capture/dot_pattern.json ); it would be overwritten.\nERROR:  CALIBRATION SOLVE FAILED\n"},
  };
  for (const Case& c : linked) {
    SCOPED_TRACE(c.args[0]);
    // hmd.json is read as well: the calibration case names it as its output, so it too must not
    // change.
    const std::string before = Read(c.input), hmd = Read("hmd.json");
    const TessenRun run = RunTessen(c.args, dir_.Path(""));
    EXPECT_EQ(run.status, 1) << run.out;
    ASSERT_GE(run.out.size(), c.message.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - c.message.size()), c.message) << run.out;
    EXPECT_EQ(Read(c.input), before);
    EXPECT_EQ(Read("hmd.json"), hmd);
  }
  // f1.png has no conflict, yet must not exist: the link is found before any frame is written.
  EXPECT_FALSE(fs::exists(Path("fout/f1.png"))) << "refused before any frame";
  // The bit-code run is refused before it makes the right eye's folder.
  EXPECT_FALSE(fs::exists(Path("bits/right")));

  // Each case is copied, so the edits below do not change the array.
  for (Case c : cases) {
    if (c.args[0] == "/predistort") {
      // The output is made the input image itself, in.png.
      c.args[3] = "in.png";
      c.message = "ERROR:  The output file ( in.png ) is the input file ( in.png ); it would be overwritten.\n";
    }
    if (c.args[0] == "/simulatecapture") {
      // A capture folder holding the pattern under a capture's name.
      fs::copy_file(Path("pattern.json"), Path("darts_red_0.png"), fs::copy_options::overwrite_existing);
      c.args[2] = "darts_red_0.png";
      c.input = "darts_red_0.png";
      c.message =
          "ERROR:  The output file ( ./darts_red_0.png ) is the input file ( darts_red_0.png ); it would be "
          "overwritten.\n";
    }
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const std::string before = Read(c.input);
    const TessenRun run = RunTessen(c.args, dir_.Path(""));
    EXPECT_EQ(run.status, 1) << run.out;
    ASSERT_GE(run.out.size(), c.message.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - c.message.size()), c.message) << run.out;
    EXPECT_EQ(Read(c.input), before);
  }
}

// A disk that fills up: every writer fails cleanly, says so, and keeps the earlier file.
TEST_F(MalformedInputCli, WritesCutShortKeepTheEarlierOutput) {
  // A 400 x 400 pattern of 300 dots, in JSON and binary, both checked to be larger than the
  // 4096-byte limit.
  ASSERT_EQ(RunTessen({"/generatedotpattern", "400", "400", "300", "0", "p.json"}, dir_.Path("")).status, 0);
  ASSERT_EQ(RunTessen({"/dotpatterntobinary", "p.json", "p.bin"}, dir_.Path("")).status, 0);
  ASSERT_GT(fs::file_size(Path("p.json")), 4096u);
  ASSERT_GT(fs::file_size(Path("p.bin")), 4096u);
  // Most rows share this limit; the bit-code images and the capture set set their own.
  const rlim_t kLimit = 4096;
  // A small camera keeps the simulated captures quick; each is still beyond the limit.
  const std::string examples = std::string(TESSEN_SOURCE_DIR) + "/examples";
  fs::create_directories(Path("simcam"));
  // A 480 x 270 camera with tangential distortion, used only by the capture-set row.
  Write("simcam/camera.json", R"({ "width": 480, "height": 270, "focal_x": 150, "focal_y": 150,
      "center_x": 239.5, "center_y": 134.5, "distort": { "type": "DISTORT_POLY3_TANGENT", "coeffs": [ -0.05, 0.01 ] } })");
  Write("simparams.json", R"({ "eyeball_camera": "camera", "dot_brightness_threshold": 20,
      "eyeball_rotation_estimate": [ 0.01, -0.02, 0.005 ] })");
  fs::copy_file(examples + "/hmd/example_hmd.json", Path("cal_hmd.json"));
  // A full capture set made without any limit, which the calibration row solves from.
  const TessenRun simulated = RunTessen({"/simulatecapture", "params.json", examples + "/calibration/dot_pattern.json",
                                         "cam/camera.json", "cal_hmd.json", "left", "simcap_ok"},
                                        dir_.Path(""));
  ASSERT_EQ(simulated.status, 0) << simulated.out;
  const Row rows[] = {
      {"predistort output", Predistort("hmd.json"), "ERROR:  Could not write outputimage ( out.png ).\n", {"out.png"},
       false, false, kLimit},
      {"over output", {"/over", "fg.png", "in.png", "out.png"}, "Failed to write output image: out.png\n",
       {"out.png"}, false, false, kLimit},
      {"generated pattern", {"/generatedotpattern", "400", "400", "300", "0", "g.json"},
       "ERROR:  Could not write dot pattern to json file ( g.json ).\n", {"g.json"}, false, false, kLimit},
      {"pattern to binary", {"/dotpatterntobinary", "p.json", "q.bin"},
       "ERROR:  Could not write dot pattern file ( q.bin ).\n", {"q.bin"}, false, false, kLimit},
      {"pattern to JSON", {"/dotpatterntojson", "p.bin", "q.json", "400", "400"},
       "ERROR:  Could not write dot pattern to json file ( q.json ).\n", {"q.json"}, false, false, kLimit},
      {"bit-code images", {"/bitcodeimages", "p.json", "images"},
       "ERROR:  Could not write image ( images/left/bb_darts_red_all.png ).\n", {"images/left/bb_darts_red_all.png"},
       true, false, 100},
      {"terminal layout", MakeTerminal("hmd.json", {"/terminaloutput", "t.bin"}),
       "Creating terminal output...\nError. Could not output terminal file\n", {"t.bin"}, false, false, kLimit},
      {"terminal atlas", MakeTerminal("hmd.json", {"/terminalfont", fontPath_, "/terminalfontoutput", "t.vrfont"}),
       "Writing atlas...\nError. Could not output atlas file\n", {"t.vrfont"}, false, true, kLimit},
      // A capture set replaces the previous one whole: never a new pattern beside old captures.
      // The limit lets the pattern through, so that a set written in place would be half new.
      {"capture set", Concat({"/simulatecapture", "simparams.json", examples + "/calibration/dot_pattern.json"},
                             {"simcam/camera.json", examples + "/hmd/example_hmd.json", "left", "simcap"}),
       "ERROR:  Could not write capture ( simcap/", {"simcap/dot_pattern.json", "simcap/darts_red_all.png"}, true,
       false, 45000},  // the pattern (37.5 kB) fits, no capture (55 kB and more) does
      // A calibration whose HMD file cannot be saved: its dumps (written first) keep the previous
      // ones whole, and no report appears.
      {"solve points of a calibration not saved",
       {"/calibrate", "params.json", "simcap_ok", "cam", "work", "cal_hmd.json", "left"},
       "ERROR:  Could not write hmd file ( cal_hmd.json ).\nERROR:  CALIBRATION SOLVE FAILED\n",
       {"work/solvepts/left/solve_pts_green.txt", "work/report/left/residuals_red.png"}, false, false, kLimit},
  };
  // The folders these runs create are made before each row, so their creation is part of Check's
  // first listing and not reported as new files.
  for (const Row& row : rows) {
    // The bit-code run creates its folders; they may stay.
    fs::create_directories(Path("images/left"));
    fs::create_directories(Path("images/right"));
    fs::create_directories(Path("simcap"));
    fs::create_directories(Path("work/solvepts/left"));
    fs::create_directories(Path("work/report/left"));
    Check(row);
  }
}

// Not refused: a scan-out rectangle far beyond the display is clipped to it.
TEST_F(MalformedInputCli, ScanoutRectangleBeyondTheIntRangeIsClipped) {
  // The scan-out rectangle starts at x = 2147483647, the largest 32-bit int; adding red_dest's
  // 2147482649 gives 4294966296, outside the int range.
  Write("far.json", Hmd(100, 100, R"("scanout_scaling": {"base": [2147483647, 0, 100, 100],
      "red_dest": [2147482649, 0, 0, 0]})"));
  const TessenRun run = RunTessen(Predistort("far.json"), dir_.Path(""));
  EXPECT_EQ(run.status, 0) << run.out;
  // The program prints the sum 4294966296 in full rather than wrapped to a negative int.
  EXPECT_NE(run.out.find("    red dst 4294966296 0 100 100\n"), std::string::npos) << run.out;
  // cv::Size takes width first: the output stays 200 wide and 100 high despite the rectangle.
  EXPECT_EQ(cv::imread(Path("out.png")).size(), cv::Size(200, 100));
}

}  // namespace
