// /predistort of a video end to end. The clips are made, decoded and probed by the `ffmpeg` and
// `ffprobe` commands, independently of the program: the pre-distorted frames must be the
// single-image runs of the decoded input frames, and the rest of the file as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/scoped_temp_dir.h"
#include "run_tessen.h"

using namespace tessen;

namespace fs = std::filesystem;

namespace {

// Two 80 x 60 eyes whose lenses bend the picture (a cubic radial model), so the map samples
// between pixels everywhere.
const char* kBentEyesHmd = R"({
  "device_class": "hmd",
  "device": {"eye_target_width_in_pixels": 80, "eye_target_height_in_pixels": 60, "num_windows": 1,
             "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
  "tracking_to_eye_transform": [{"distortion": {"type": "DISTORT_POLY3", "coeffs": [0.2]}},
                                {"distortion": {"type": "DISTORT_POLY3", "coeffs": [0.2]}}]
})";

// The planes of one pixel format, as rawvideo lays them out.
struct RawLayout {
  const char* pixFmt;
  int bytes;           // per sample
  int chromaShift[2];  // log2 of the chroma subsampling across and down
};
constexpr RawLayout kYuv420p{"yuv420p", 1, {1, 1}};
constexpr RawLayout kYuv444p10{"yuv444p10le", 2, {0, 0}};

class VideoCli : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_.Path("hmd.json")) << kBentEyesHmd; }

  std::string Path(const std::string& name) const { return dir_.Path(name); }
  TessenRun Run(const std::vector<std::string>& args) { return RunTessen(args, dir_.path().string()); }

  // Runs ffmpeg in the test's folder; its output (binary) on standard output.
  std::string Ffmpeg(const std::string& args) {
    const TessenRun r = RunShell("cd " + ShellQuote(dir_.path().string()) + " && ffmpeg -nostdin -hide_banner "
                                 "-loglevel error -y " + args);
    EXPECT_EQ(r.status, 0) << "ffmpeg " << args;
    return r.out;
  }
  std::string Probe(const std::string& args) {
    return RunShell("cd " + ShellQuote(dir_.path().string()) + " && ffprobe -v error " + args).out;
  }

  // Plane p of frame k of the raw decode `raw` of w x h frames.
  static cv::Mat Plane(const std::string& raw, const RawLayout& layout, int w, int h, int k, int p) {
    const int cw = p == 0 ? w : (w + (1 << layout.chromaShift[0]) - 1) >> layout.chromaShift[0];
    const int ch = p == 0 ? h : (h + (1 << layout.chromaShift[1]) - 1) >> layout.chromaShift[1];
    const int lumaBytes = w * h * layout.bytes;
    const int chromaBytes = cw * ch * layout.bytes;
    const int cwh = ((w + (1 << layout.chromaShift[0]) - 1) >> layout.chromaShift[0]) *
                    ((h + (1 << layout.chromaShift[1]) - 1) >> layout.chromaShift[1]) * layout.bytes;
    const size_t frameBytes = size_t(lumaBytes + 2 * cwh);
    const size_t offset = k * frameBytes + (p == 0 ? 0 : lumaBytes + (p - 1) * cwh);
    if (raw.size() < offset + size_t(p == 0 ? lumaBytes : chromaBytes)) return cv::Mat();
    cv::Mat plane(ch, cw, layout.bytes == 1 ? CV_8UC1 : CV_16UC1);
    std::memcpy(plane.data, raw.data() + offset, plane.total() * plane.elemSize());
    return plane;
  }

  static long FrameCount(const std::string& raw, const RawLayout& layout, int w, int h) {
    const int cwh = ((w + (1 << layout.chromaShift[0]) - 1) >> layout.chromaShift[0]) *
                    ((h + (1 << layout.chromaShift[1]) - 1) >> layout.chromaShift[1]);
    return long(raw.size() / (size_t(w * h + 2 * cwh) * layout.bytes));
  }

  // The timestamps of the video frames of `file`, in seconds, as ffprobe reads them.
  std::vector<double> FrameTimes(const std::string& file) {
    std::istringstream lines(Probe("-select_streams v -show_entries frame=pts_time -of csv=p=0 " + file));
    std::vector<double> times;
    // A frame with side data gets a line of its own for them: only the numbers count.
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-'))
        times.push_back(std::stod(line));
    return times;
  }

  // Fails unless `file` does not exist and the folder holds no temporary of a write.
  void ExpectNothingWritten(const std::string& file) {
    EXPECT_FALSE(fs::exists(Path(file))) << file;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      EXPECT_EQ(entry.path().filename().string().find(".tessen-tmp."), std::string::npos) << entry.path();
  }

  ScopedTempDir dir_;
};

// Output frame k of a lossless (FFV1) output is, plane by plane, the single-image /predistort of
// plane k of the decoded input: luma always, and every plane of a 4:4:4 input (its chroma planes
// are full size, so their maps are the luma map). The border is the plane's value of black.
TEST_F(VideoCli, FramesAreTheSingleImageRunsOfTheDecodedFrames) {
  struct Case {
    const char* name;
    const char* make;  // ffmpeg's arguments for in.<ext>
    const char* input;
    RawLayout layout;
    int planes;                 // planes compared
    std::vector<int> black;     // per plane
  };
  const Case cases[] = {
      {"8-bit 4:2:0 H.264 with audio",
       "-f lavfi -i testsrc2=size=96x64:rate=10:duration=0.6 -f lavfi -i sine=duration=0.6 -c:v libx264 "
       "-pix_fmt yuv420p -c:a aac -shortest in.mp4",
       "in.mp4", kYuv420p, 1, {16}},
      {"10-bit 4:4:4 FFV1",
       "-f lavfi -i testsrc2=size=96x64:rate=10:duration=0.4 -c:v ffv1 -pix_fmt yuv444p10le in.mkv", "in.mkv",
       kYuv444p10, 3, {64, 512, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ffmpeg(c.make);
    const TessenRun run = Run({"/videocodec", "ffv1", "/predistort", "hmd.json", c.input, "out.mkv", "70"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Wrote outputvideo ( out.mkv ): "), std::string::npos) << run.out;
    EXPECT_EQ(Probe("-show_entries stream=codec_name -select_streams v -of csv=p=0 out.mkv"), "ffv1\n");

    const std::string in = Ffmpeg(std::string("-i ") + c.input + " -map 0:v -f rawvideo -pix_fmt " +
                                  c.layout.pixFmt + " -");
    const std::string out = Ffmpeg(std::string("-i out.mkv -f rawvideo -pix_fmt ") + c.layout.pixFmt + " -");
    const long frames = FrameCount(in, c.layout, 96, 64);
    ASSERT_GT(frames, 2);
    ASSERT_EQ(FrameCount(out, c.layout, 160, 60), frames);
    for (long k : {0L, frames - 1}) {
      for (int p = 0; p < c.planes; ++p) {
        SCOPED_TRACE("frame " + std::to_string(k) + " plane " + std::to_string(p));
        ASSERT_TRUE(cv::imwrite(Path("plane.png"), Plane(in, c.layout, 96, 64, k, p)));
        const std::string black = std::to_string(c.black[size_t(p)]);
        const TessenRun single =
            Run({"/bgcolor", black, black, black, "/predistort", "hmd.json", "plane.png", "expected.png", "70"});
        ASSERT_EQ(single.status, 0) << single.out;
        const cv::Mat expected = cv::imread(Path("expected.png"), cv::IMREAD_UNCHANGED);
        const cv::Mat got = Plane(out, c.layout, 160, 60, k, p);
        ASSERT_EQ(expected.size(), got.size());
        ASSERT_EQ(expected.type(), got.type());
        EXPECT_EQ(cv::norm(expected, got, cv::NORM_INF), 0);
      }
    }
  }
}

// Audio packets are copied as they are (their checksums and timing), and so are the container's
// metadata, the colour flags and the frame count.
TEST_F(VideoCli, AudioMetadataAndColourFlagsAreKept) {
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -f lavfi -i sine=frequency=300:duration=1 "
         "-c:v libx264 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 "
         "-color_range tv -c:a aac -b:a 96k -metadata title=Lens -metadata:s:a language=fra in.mp4");
  const TessenRun run = Run({"/predistort", "hmd.json", "in.mp4", "out.mp4", "70"});
  ASSERT_EQ(run.status, 0) << run.out;

  const std::string audioHashes = "-map 0:a -c copy -f framemd5 -";
  const std::string inAudio = Ffmpeg("-i in.mp4 " + audioHashes), outAudio = Ffmpeg("-i out.mp4 " + audioHashes);
  EXPECT_GT(std::count(inAudio.begin(), inAudio.end(), '\n'), 40);
  EXPECT_EQ(outAudio, inAudio);

  const std::string flags =
      "-select_streams v -show_entries stream=codec_name,color_range,color_space,color_primaries,color_transfer,"
      "nb_read_frames -count_frames -of default=nw=1 ";
  EXPECT_EQ(Probe(flags + "out.mp4"),
            "codec_name=h264\ncolor_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n"
            "nb_read_frames=25\n");
  EXPECT_EQ(Probe("-show_entries format_tags=title -of csv=p=0 out.mp4"), "Lens\n");
  EXPECT_EQ(Probe("-select_streams a -show_entries stream_tags=language -of csv=p=0 out.mp4"), "fra\n");
}

// A variable frame rate stays variable: every frame keeps its timestamp, in the same container
// and in another one; a quiet run prints its result and no progress.
TEST_F(VideoCli, VariableFrameRateTimestampsAreKept) {
  // Frame n at n^2 / 100 s: gaps of 10 ms to 190 ms.
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=100:duration=0.2 -vf \"setpts=N*N/100/TB\" -fps_mode passthrough "
         "-c:v libx264 -pix_fmt yuv420p in.mkv");
  const std::vector<double> expected = FrameTimes("in.mkv");
  ASSERT_EQ(expected.size(), 20u);
  EXPECT_DOUBLE_EQ(expected[19], 3.61);
  for (const char* output : {"out.mkv", "out.mov"}) {
    SCOPED_TRACE(output);
    const TessenRun run = Run({"/quiet", "/predistort", "hmd.json", "in.mkv", output, "70"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "Wrote outputvideo ( " + std::string(output) + " ): 20 frames" +
                           run.out.substr(run.out.find(" frames") + 7));
    const std::vector<double> got = FrameTimes(output);
    ASSERT_EQ(got.size(), expected.size());
    // Matroska keeps times to a millisecond.
    for (size_t n = 0; n < got.size(); ++n) EXPECT_NEAR(got[n], expected[n], 0.0011) << "frame " << n;
  }
}

// A phone clip (a display matrix turning it a quarter) is turned before it is pre-distorted, as
// ffmpeg turns it on decoding, and the output states no turn of its own.
TEST_F(VideoCli, RotatedPhoneClipIsTurnedFirst) {
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=10:duration=0.3 -c:v libx264 -pix_fmt yuv420p plain.mp4");
  Ffmpeg("-i plain.mp4 -c copy -metadata:s:v rotate=90 in.mp4");
  ASSERT_NE(Probe("-show_streams in.mp4").find("rotation="), std::string::npos) << "no display matrix";
  const TessenRun run = Run({"/videocodec", "ffv1", "/predistort", "hmd.json", "in.mp4", "out.mkv", "70"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("src_width 64\nsrc_height 96\n"), std::string::npos) << run.out;
  EXPECT_EQ(Probe("-show_streams out.mkv").find("rotation"), std::string::npos);

  // ffmpeg turns the decoded frames by the matrix itself.
  const std::string turned = Ffmpeg("-i in.mp4 -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  ASSERT_TRUE(cv::imwrite(Path("plane.png"), Plane(turned, kYuv420p, 64, 96, 0, 0)));
  ASSERT_EQ(Run({"/bgcolor", "16", "16", "16", "/predistort", "hmd.json", "plane.png", "expected.png", "70"}).status, 0);
  const std::string out = Ffmpeg("-i out.mkv -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  const cv::Mat expected = cv::imread(Path("expected.png"), cv::IMREAD_UNCHANGED);
  const cv::Mat got = Plane(out, kYuv420p, 160, 60, 0, 0);
  ASSERT_EQ(expected.size(), got.size());
  EXPECT_EQ(cv::norm(expected, got, cv::NORM_INF), 0);
}

// The background colour reaches the output in the plain YUV remap and in the RGB one of
// /chromatic: a corner of the display that shows nothing is red.
TEST_F(VideoCli, BackgroundColourInBothRemaps) {
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=10:duration=0.2 -c:v libx264 -pix_fmt yuv420p in.mp4");
  for (const char* chromatic : {"", "/chromatic"}) {
    SCOPED_TRACE(*chromatic ? "through RGB" : "plane by plane");
    std::vector<std::string> args = {"/bgcolor", "255", "0", "0"};
    if (*chromatic) args.push_back(chromatic);
    const TessenRun run = Run(Concat(args, {"/videocodec", "ffv1", "/predistort", "hmd.json", "in.mp4", "out.mkv",
                                            "40"}));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string rgb = Ffmpeg("-i out.mkv -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), size_t(160 * 60 * 3));
    for (int corner : {0, 159 * 3, (59 * 160) * 3}) {
      EXPECT_NEAR(uint8_t(rgb[size_t(corner)]), 255, 3) << corner;
      EXPECT_NEAR(uint8_t(rgb[size_t(corner) + 1]), 0, 3) << corner;
      EXPECT_NEAR(uint8_t(rgb[size_t(corner) + 2]), 0, 3) << corner;
    }
  }
}

// A frame that cannot be decoded is skipped and counted; the others keep their timestamps.
TEST_F(VideoCli, UndecodableFrameIsSkippedAndCounted) {
  // Every byte of the fourth JPEG scrambled.
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=10:duration=1 -c:v mjpeg -bsf:v \"noise=amount=if(eq(n\\,3)\\,1\\,0)\" "
         "in.mkv");
  const TessenRun run = Run({"/predistort", "hmd.json", "in.mkv", "out.mkv", "70"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("WARNING:  1 frame of the input could not be decoded and was skipped"), std::string::npos)
      << run.out;
  EXPECT_EQ(FrameTimes("out.mkv"), (std::vector<double>{0, 0.1, 0.2, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}));
}

// What cannot be done is refused with one clear error, exit status 1, and nothing at the output
// path (nor a temporary beside it).
TEST_F(VideoCli, RefusalsLeaveNoOutput) {
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=10:duration=0.5 -c:v libx264 -pix_fmt yuv420p in.mp4");
  Ffmpeg("-f lavfi -i sine=duration=0.5 -c:a aac sound.mp4");
  {
    std::ifstream whole(Path("in.mp4"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    std::ofstream(Path("truncated.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(Path("garbage.mkv"), std::ios::binary) << std::string(5000, 'x');
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* output;
    const char* message;
  };
  const Case cases[] = {
      {"no video stream", {"/predistort", "hmd.json", "sound.mp4", "out.mp4", "70"}, "out.mp4",
       "ERROR:  The input ( sound.mp4 ) has no video stream."},
      {"undecodable", {"/predistort", "hmd.json", "garbage.mkv", "out.mp4", "70"}, "out.mp4",
       "ERROR:  Could not read input video ( garbage.mkv ): Invalid data found when processing input"},
      {"truncated", {"/predistort", "hmd.json", "truncated.mp4", "out.mp4", "70"}, "out.mp4",
       "ERROR:  Could not read input video ( truncated.mp4 )"},
      {"no container for the extension", {"/predistort", "hmd.json", "in.mp4", "out.xyz", "70"}, "out.xyz",
       "ERROR:  Could not write outputvideo ( out.xyz ): no video container is known for the extension \".xyz\""},
      {"an image extension", {"/predistort", "hmd.json", "in.mp4", "out.png", "70"}, "out.png",
       "no video container is known for the extension \".png\""},
      {"FFV1 in MP4", {"/videocodec", "ffv1", "/predistort", "hmd.json", "in.mp4", "out.mp4", "70"}, "out.mp4",
       "ERROR:  Could not write outputvideo ( out.mp4 ): a .mp4 file cannot hold ffv1 video; use .mkv."},
      {"output folder missing", {"/predistort", "hmd.json", "in.mp4", "no/out.mp4", "70"}, "no/out.mp4",
       "ERROR:  Could not write outputvideo ( no/out.mp4 ): No such file or directory."},
      {"unknown codec", {"/videocodec", "vp9", "/predistort", "hmd.json", "in.mp4", "out.mp4", "70"}, "out.mp4",
       "ERROR:  /videocodec: 'vp9' is none of h264, hevc and ffv1."},
      {"quality out of range", {"/videoquality", "52", "/predistort", "hmd.json", "in.mp4", "out.mp4", "70"},
       "out.mp4", "ERROR:  /videoquality: '52' is not a constant rate factor from 0 to 51."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TessenRun run = Run(c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    ExpectNothingWritten(c.output);
  }
  // The output is the input: refused before anything is read, the input left as it was.
  const auto before = fs::file_size(Path("in.mp4"));
  const TessenRun same = Run({"/predistort", "hmd.json", "in.mp4", "./in.mp4", "70"});
  EXPECT_EQ(same.status, 1) << same.out;
  EXPECT_NE(same.out.find("ERROR:  "), std::string::npos) << same.out;
  EXPECT_EQ(fs::file_size(Path("in.mp4")), before);
}

// A disk that fills and a kill end the run with an error and leave nothing at the output path.
TEST_F(VideoCli, FullDiskAndInterruptLeaveNoOutput) {
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=8 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
         "in.mp4");
  const std::string tessen = ShellQuote(TESSEN_BINARY);
  const std::string here = "cd " + ShellQuote(dir_.path().string()) + " && ";
  {
    // Writes beyond 64 KiB fail with EFBIG (the signal that would end the process ignored).
    const TessenRun run = RunShell(here + "trap '' XFSZ; ulimit -f 64; " + tessen +
                                   " /videocodec ffv1 /predistort hmd.json in.mp4 out.mkv 70");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("ERROR:  Could not write outputvideo ( out.mkv ): File too large"), std::string::npos)
        << run.out;
    ExpectNothingWritten("out.mkv");
  }
  {
    // Wide eyes make the run long enough to be interrupted in the middle.
    std::ofstream(Path("wide.json")) << R"({"device_class": "hmd",
      "device": {"eye_target_width_in_pixels": 1200, "eye_target_height_in_pixels": 1200, "num_windows": 1,
                 "first_eye": "eEYE_LEFT", "last_eye": "eEYE_RIGHT"},
      "tracking_to_eye_transform": [{}, {}]})";
    // Interrupted once the output's temporary exists: the run is under way, however busy the machine.
    const TessenRun run = RunShell(
        "cd " + ShellQuote(dir_.path().string()) + " || exit; " + tessen +
        " /predistort wide.json in.mp4 out.mp4 900 & pid=$!; for i in $(seq 1200); do "
        "ls -a | grep -q tessen-tmp && break; sleep 0.05; done; sleep 0.2; kill -TERM $pid; wait $pid; "
        "echo status $?");
    EXPECT_NE(run.out.find("ERROR:  Interrupted; no outputvideo written ( out.mp4 )."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("status 1\n"), std::string::npos) << run.out;
    ExpectNothingWritten("out.mp4");
  }
}

}  // namespace
