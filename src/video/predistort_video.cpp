/*
 * Predistorts every frame of a video's main video stream through the remap and writes the result
 * into a new container, with the input's audio and subtitle streams copied. Go runs the steps in a
 * fixed order, each needing what the one before found: OpenInput fixes the decoder, rotation and
 * frame size; ChooseOutput fixes the container, encoder and work pixel format; BuildMaps makes the
 * fixed-point maps for the turned size; then OpenEncoder and OpenOutput follow. RunPipeline reads
 * and decodes on the calling thread, remaps on one worker per CPU and encodes on one more thread,
 * all sharing Pipeline under one mutex and condition variable. Frames carry a sequence number, so
 * the encoder takes them in decode order however the workers finish, and output frames come back
 * through a spare list. The first failure, or a caught interrupt, stops every thread, and the
 * output file is committed only after its trailer is written.
 */
#include "video/predistort_video.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "base/console.h"
#include "base/error.h"
#include "base/path.h"
#include "predistort/input_visibility.h"
#include "predistort/large_buffer_allocator.h"
#include "predistort/library_threads.h"
#include "predistort/predistort_run.h"
#include "predistort/sampled_windows.h"
#include "video/library_log.h"
#include "video/video_output.h"
#include "video/video_planes.h"

namespace tessen {

namespace {

// ---- owners of the libraries' objects ------------------------------------------------------

struct InputCloser {
  // Contexts opened by avformat_open_input must be closed with avformat_close_input, which takes
  // the pointer's address.
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
  // The output context is freed without closing its pb, which is file_'s IO and not the library's
  // own.
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// An alignment of 0 lets the library choose the buffer alignment. Both allocation failures surface
// as bad_alloc, which the workers and PredistortVideo catch.
FramePtr NewFrame(AVPixelFormat format, int width, int height) {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
  return frame;
}

// ---- interrupts ------------------------------------------------------------------------------

volatile std::sig_atomic_t gInterrupted = 0;

// The handler only sets the flag. The read loop and EncodeWorker poll it between frames.
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// While it lives, SIGINT, SIGTERM and SIGHUP end the run cleanly (the temporary removed, an
// error printed) instead of ending the process with a half-written file.
class InterruptCatcher {
 public:
  InterruptCatcher() {
    // Cleared so that an interrupt caught by an earlier run does not stop this one.
    gInterrupted = 0;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes an interrupted system call resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // The previous handlers are saved so the destructor can put them back.
    for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &action, &saved_[k]);
  }
  ~InterruptCatcher() {
    for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &saved_[k], nullptr);
  }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3];
};

// ---- what the run decides before the first frame -------------------------------------------

// The encoders of VideoEncoding::codec.
const AVCodec* FindEncoder(const std::string& codec) {
  // Any other name, including "h264", gets libx264. The result is null when the libraries lack
  // that encoder.
  if (codec == "hevc") return avcodec_find_encoder_by_name("libx265");
  if (codec == "ffv1") return avcodec_find_encoder(AV_CODEC_ID_FFV1);
  return avcodec_find_encoder_by_name("libx264");
}

// The full-range YUV formats that only relabel their range.
AVPixelFormat WithoutJpegRange(AVPixelFormat format, bool& fullRange) {
  // fullRange is only ever set here, never cleared, so callers pass it in false or already true.
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

bool SubsampledUnequally(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  // For example, 4:2:2 halves width only (1 against 0) and is unequal; 4:2:0 halves both ways (1
  // and 1) and is equal.
  return d->log2_chroma_w != d->log2_chroma_h;
}

// The format the frames are remapped and encoded in: the decoder's own when the encoder takes
// it and its planes can be remapped as they are, else the encoder's closest remappable one
// (frames are converted to it once, as they are decoded). A frame turned by 90 degrees needs
// chroma subsampled alike both ways.
AVPixelFormat WorkFormat(const AVCodec* encoder, AVPixelFormat decoded, bool quarterTurn) {
  std::vector<AVPixelFormat> usable;
  // pix_fmts may be null for an encoder that declares no formats, which yields an empty list.
  for (const AVPixelFormat* f = encoder->pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f)
    if (IsRemappablePixelFormat(*f) && !(quarterTurn && SubsampledUnequally(*f))) usable.push_back(*f);
  if (usable.empty()) return AV_PIX_FMT_NONE;
  if (std::find(usable.begin(), usable.end(), decoded) != usable.end()) return decoded;
  // avcodec_find_best_pix_fmt_of_list expects its list to end with AV_PIX_FMT_NONE.
  usable.push_back(AV_PIX_FMT_NONE);
  return avcodec_find_best_pix_fmt_of_list(usable.data(), decoded, 0, nullptr);
}

// The planar RGB format of the same depth, for the per-plane remaps.
AVPixelFormat PlanarRgbOf(AVPixelFormat format) {
  // The depth of the first component decides the result: yuv420p gives GBRP, yuv420p10le gives
  // GBRP10LE, and any depth above 12 gives GBRP16LE.
  const int depth = av_pix_fmt_desc_get(format)->comp[0].depth;
  if (depth <= 8) return AV_PIX_FMT_GBRP;
  if (depth <= 10) return AV_PIX_FMT_GBRP10LE;
  if (depth <= 12) return AV_PIX_FMT_GBRP12LE;
  return AV_PIX_FMT_GBRP16LE;
}

bool IsRgb(AVPixelFormat format) { return (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB) != 0; }

// Degrees clockwise that the display matrix turns the picture: 0, 90, 180 or 270.
int RotationOf(const AVStream* stream) {
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix == nullptr) return 0;
  const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  // av_display_rotation_get gives NaN for a matrix it cannot read, and that case counts as
  // unturned.
  if (std::isnan(counterClockwise)) return 0;
  // The angle is rounded to whole quarter turns and made clockwise. For a counterclockwise 90,
  // quarters is -1, and ((-1 % 4) + 4) % 4 = 3 gives 270. For -90, quarters is 1, which gives 90.
  const long quarters = std::lround(-counterClockwise / 90.0);
  return int(((quarters % 4) + 4) % 4) * 90;
}

// The H.264 levels: frame size and macroblock rate each level allows.
struct H264Level {
  int level;  // 10 x the level number
  long long maxFrameMacroblocks, maxMacroblocksPerSecond;
};
// The levels are in ascending order, so the first one that fits is the lowest.
constexpr H264Level kH264Levels[] = {
    {10, 99, 1485},          {11, 396, 3000},         {12, 396, 6000},         {13, 396, 11880},
    {20, 396, 11880},        {21, 792, 19800},        {22, 1620, 20250},       {30, 1620, 40500},
    {31, 3600, 108000},      {32, 5120, 216000},      {40, 8192, 245760},      {41, 8192, 245760},
    {42, 8704, 522240},      {50, 22080, 589824},     {51, 36864, 983040},     {52, 36864, 2073600},
    {60, 139264, 4177920},   {61, 139264, 8355840},   {62, 139264, 16711680},
};

// The lowest H.264 level that holds width x height at `fps`, or 0 when none does.
int H264LevelFor(int width, int height, double fps) {
  // Sides are counted in 16-pixel macroblocks, rounded up. For 3840 x 1080 that is 240 x 68 =
  // 16320. At 30 fps level 4.2's 8704 is too small, and 5.0 fits: 16320 ≤ 22080, both sides ≤ 420
  // and 489600 ≤ 589824 per second.
  const long long across = (width + 15) / 16, down = (height + 15) / 16, frame = across * down;
  for (const H264Level& l : kH264Levels) {
    // A side may not exceed sqrt(8 * the frame size) macroblocks.
    const long long sideLimit = (long long)std::sqrt(8.0 * double(l.maxFrameMacroblocks));
    if (frame <= l.maxFrameMacroblocks && across <= sideLimit && down <= sideLimit &&
        double(frame) * fps <= double(l.maxMacroblocksPerSecond))
      return l.level;
  }
  return 0;
}

// The maps one frame size is remapped through, in the image library's fixed-point form with
// their sampled windows (sampled_windows.h): the same pixels as the single-image run's remap.
struct FixedMap {
  // The two arrays of the image library's fixed-point map form, passed together to RemapWindows.
  cv::Mat fixed[2];
  std::vector<cv::Rect> windows;
};
struct VideoMaps {
  // When true only colour is used; when false only plane is used.
  bool perPlane = false;
  // Planes remapped as they are: [0] luma (or every plane of planar RGB), [1] subsampled chroma.
  FixedMap plane[2];
  // Through planar RGB (/chromatic, scan-out scaling): the blue, green and red plane maps.
  FixedMap colour[3];
};

// One side of a colour conversion.
struct ColourSide {
  AVPixelFormat format;
  int width, height;
};

// A colour conversion that keeps its context from call to call.
class Converter {
 public:
  // Converts `in` into `out` (both allocated, of their own sizes and formats), by the stream's
  // matrix and range. False when the library cannot.
  bool Convert(const AVFrame* in, AVFrame* out, AVColorSpace space, bool fullRange) {
    // sws_getCachedContext frees the context it is given whenever it cannot reuse it. The pointer
    // is therefore released before the call and owned again after, so it is never freed twice.
    SwsContext* c = sws_getCachedContext(
        scaler_.release(), in->width, in->height, AVPixelFormat(in->format), out->width, out->height,
        AVPixelFormat(out->format), SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
        nullptr, nullptr, nullptr);
    scaler_.reset(c);
    if (c == nullptr) return false;
    const int* coefficients = sws_getCoefficients(space == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(space));
    // RGB sides are always full range, while YUV sides follow the stream's range.
    const bool inFull = IsRgb(AVPixelFormat(in->format)) || fullRange;
    const bool outFull = IsRgb(AVPixelFormat(out->format)) || fullRange;
    // Brightness is 0, and contrast and saturation are 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(c, coefficients, inFull ? 1 : 0, coefficients, outFull ? 1 : 0, 0, 1 << 16, 1 << 16);
    // The conversion counts as done only when every row of the output was written.
    return sws_scale(c, in->data, in->linesize, 0, in->height, out->data, out->linesize) == out->height;
  }

 private:
  ScalerPtr scaler_;
};

// The border an output buffer was last filled with (RemapWindows fills it once per buffer).
struct FrameBorder {
  // RemapWindows skips refilling the border (inPlace) when the next background equals value.
  bool filled = false;
  cv::Scalar value;
};

// The run's state shared by its threads.
struct Pipeline {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<long, FramePtr>> toRemap;  // decoded frames, by number
  // Keyed by sequence number so that the encoder can take frames in order even when the workers
  // finish them out of order.
  std::map<long, FramePtr> remapped;              // remapped frames, awaiting their turn
  std::vector<FramePtr> spare;                    // output frames to reuse
  // Queue keeps this below its limit, and EncodeWorker lowers it after each frame is encoded.
  int inFlight = 0;                               // frames decoded and not yet encoded
  bool decodingDone = false;
  long decoded = 0;  // frames handed to the remap
  bool failed = false;
  std::string failure;  // the first failure's message

  // Only the first message is kept, so the empty messages from interrupts and from the thread
  // guard never hide a real failure. notify_all wakes every waiter so that each one sees failed.
  void Fail(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failed) failure = message;
    failed = true;
    changed.notify_all();
  }
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mutex);
    return failed;
  }
};

// Progress, on the encoder's thread: one line that updates on a terminal, a line every few
// seconds otherwise (a log, or a quiet run's filter, which keeps none of them).
class Progress {
 public:
  explicit Progress(long expected) : expected_(expected), start_(Clock::now()), last_(start_) {
    terminal_ = ::isatty(STDOUT_FILENO) == 1;
  }
  void Frame(long done) {
    const auto now = Clock::now();
    const double sinceLast = std::chrono::duration<double>(now - last_).count();
    // The line is rewritten at most every 0.5 s on a terminal and every 5 s otherwise. The first
    // line also waits, since last_ starts at start_.
    if (sinceLast < (terminal_ ? 0.5 : 5.0)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    char line[160];
    if (expected_ > 0 && fps > 0) {
      // For example, with 3000 expected, 600 done and 20 fps, left is 2400 / 20 = 120 s, shown as
      // "2:00 left".
      const long left = std::lround(std::max(0L, expected_ - done) / fps);
      std::snprintf(line, sizeof(line), "Frame %ld of %ld ( %.1f fps, %ld:%02ld left )", done, expected_, fps,
                    left / 60, left % 60);
    } else {
      std::snprintf(line, sizeof(line), "Frame %ld ( %.1f fps )", done, fps);
    }
    if (terminal_) {
      // \r returns to the start of the line, and padding to 60 characters covers a longer previous
      // line.
      std::printf("\r%-60s", line);
      shown_ = true;
    } else {
      std::printf("%s\n", line);
    }
    std::fflush(stdout);
  }
  // Ends the updating line, so that what follows starts a line of its own.
  void End() {
    if (shown_) std::printf("\n");
    shown_ = false;
  }
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  long expected_;
  Clock::time_point start_, last_;
  bool terminal_ = false, shown_ = false;
};

// One video run. Each step returns false with `error` set (base/error.h).
class VideoRun {
 public:
  // run_ is held by reference, so the RunSettings must outlive the run.
  VideoRun(RunSettings& run, const std::string& input, const std::string& output, const VideoEncoding& encoding)
      : run_(run), inputName_(input), outputName_(output), encoding_(encoding) {}

  bool Go(std::string* error);

 private:
  bool OpenInput(std::string* error);
  bool ChooseOutput(std::string* error);
  bool BuildMaps(std::string* error);
  bool OpenEncoder(std::string* error);
  bool OpenOutput(std::string* error);
  bool RunPipeline(std::string* error);

  // Decoding thread: a decoded frame, made a source frame (work format, turned) and queued.
  bool Queue(AVFrame* decoded);
  bool DecodePacket(const AVPacket* packet);
  void RemapWorker();
  void EncodeWorker();
  bool Remap(const AVFrame* source, AVFrame* out, Converter& toRgb, Converter& fromRgb, FramePtr& rgbIn,
             FramePtr& rgbOut, FrameBorder& outBorder, FrameBorder& rgbBorder);
  cv::Scalar Background(const AVFrame* source, bool rgb) const;
  bool WritePacket(AVPacket* packet, AVStream* stream, AVRational from);
  bool EncodeFrame(AVFrame* frame);  // null: flush
  std::string WriteFailure(int code) const;

  RunSettings& run_;
  const std::string inputName_, outputName_;
  const VideoEncoding encoding_;

  InputPtr input_;
  // Owned by input_ and valid for as long as input_ is.
  AVStream* videoIn_ = nullptr;
  CodecPtr decoder_;
  int rotation_ = 0;
  bool fullRange_ = false;
  AVColorSpace space_ = AVCOL_SPC_UNSPECIFIED;
  AVPixelFormat work_ = AV_PIX_FMT_NONE;
  int decodedW_ = 0, decodedH_ = 0;  // the stream's frame size before turning
  // For a 1920 x 1080 stream turned 90 degrees, srcW_ is 1080 and srcH_ is 1920.
  int srcW_ = 0, srcH_ = 0;          // the frames the maps are for (turned)
  long expectedFrames_ = 0;
  double fps_ = 0;

  const AVCodec* encoderCodec_ = nullptr;
  const AVOutputFormat* container_ = nullptr;
  CodecPtr encoder_;
  OutputPtr output_;
  AVStream* videoOut_ = nullptr;
  // Indexed like the input's streams. Entries stay null for the video stream and for streams that
  // are not copied.
  std::vector<AVStream*> copiedTo_;  // per input stream: its copy, or null
  VideoOutputFile file_;

  VideoMaps maps_;
  Pipeline pipe_;
  std::mutex muxing_;
  // Guarded by pipe_.mutex: Queue fills it on the decoding thread, and EncodeFrame removes each
  // entry when a packet with that pts comes out.
  std::map<int64_t, int64_t> durations_;  // frame pts -> duration, for the encoder's packets
  // Used only on the decoding thread, by Queue.
  Converter decodeConverter_;
  long skipped_ = 0;
  std::string firstSkip_;
  std::string endsEarly_;  // why the input could not be read to its end, when it could not
  long encoded_ = 0;  // frames given to the encoder
  long written_ = 0;  // frames it has given back, written
  std::optional<Progress> progress_;
  // lastPts_ and lastDuration_ fill in missing timestamps and keep them rising.
  int64_t lastPts_ = AV_NOPTS_VALUE, lastDuration_ = 0;
};

bool VideoRun::OpenInput(std::string* error) {
  AVFormatContext* raw = nullptr;
  int code = avformat_open_input(&raw, inputName_.c_str(), nullptr, nullptr);
  // On failure avformat_open_input frees the context and leaves raw null, so input_ then owns
  // nothing.
  input_.reset(raw);
  if (code >= 0) code = avformat_find_stream_info(raw, nullptr);
  if (code < 0) {
    // The libraries' own last error line, when there is one, is appended after the error code's
    // text.
    const std::string detail = TakeLibraryMessage();
    return Fail(error, "ERROR:  Could not read input video ( %s ): %s.", inputName_.c_str(),
                (LibraryErrorText(code) + (detail.empty() ? "" : "; " + detail)).c_str());
  }
  const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A stream that is only an attached picture counts as no video.
  if (index < 0 || (raw->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC))
    return Fail(error, "ERROR:  The input ( %s ) has no video stream.", inputName_.c_str());
  videoIn_ = raw->streams[index];
  const AVCodec* codec = avcodec_find_decoder(videoIn_->codecpar->codec_id);
  if (codec == nullptr) {
    return Fail(error, "ERROR:  Could not decode the video of ( %s ): no decoder for %s.", inputName_.c_str(),
                avcodec_get_name(videoIn_->codecpar->codec_id));
  }
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) throw std::bad_alloc();
  avcodec_parameters_to_context(decoder_.get(), videoIn_->codecpar);
  // Timestamps in the decoder's frames then stay in the stream's time base.
  decoder_->pkt_timebase = videoIn_->time_base;
  // The thread count is left for the library to choose.
  decoder_->thread_count = 0;  // one per core
  decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  code = avcodec_open2(decoder_.get(), codec, nullptr);
  if (code < 0) {
    return Fail(error, "ERROR:  Could not decode the video of ( %s ): %s.", inputName_.c_str(),
                LibraryErrorText(code).c_str());
  }
  // A JPEG-range format is relabelled as its plain YUV twin, with fullRange_ set instead.
  const AVPixelFormat format = WithoutJpegRange(decoder_->pix_fmt, fullRange_);
  if (format == AV_PIX_FMT_NONE || decoder_->width <= 0 || decoder_->height <= 0) {
    return Fail(error, "ERROR:  Could not decode the video of ( %s ): its frame size or pixel format is unknown.",
                inputName_.c_str());
  }
  fullRange_ = fullRange_ || decoder_->color_range == AVCOL_RANGE_JPEG;
  space_ = decoder_->colorspace;
  decodedW_ = decoder_->width;
  decodedH_ = decoder_->height;
  rotation_ = RotationOf(videoIn_);
  const bool quarterTurn = rotation_ == 90 || rotation_ == 270;
  srcW_ = quarterTurn ? decodedH_ : decodedW_;
  srcH_ = quarterTurn ? decodedW_ : decodedH_;
  // The average frame rate is preferred; r_frame_rate is used when the average is missing.
  AVRational rate = videoIn_->avg_frame_rate.num > 0 ? videoIn_->avg_frame_rate : videoIn_->r_frame_rate;
  fps_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
  expectedFrames_ = videoIn_->nb_frames;
  // When the container gives no frame count, it is estimated from the duration for the progress
  // line. For example, 10 s at 29.97 fps gives lround(299.7) = 300.
  if (expectedFrames_ <= 0 && fps_ > 0) {
    const double seconds = videoIn_->duration != AV_NOPTS_VALUE ? videoIn_->duration * av_q2d(videoIn_->time_base)
                           : raw->duration != AV_NOPTS_VALUE    ? raw->duration / double(AV_TIME_BASE)
                                                                : 0;
    expectedFrames_ = std::lround(seconds * fps_);
  }
  return true;
}

bool VideoRun::ChooseOutput(std::string* error) {
  const std::string& out = outputName_;
  container_ = av_guess_format(nullptr, out.c_str(), nullptr);
  const size_t dot = out.find_last_of('.'), slash = out.find_last_of('/');
  // The extension exists only when the last dot follows the last slash. "out.mp4" gives ".mp4",
  // while "dir.v2/out" gives "".
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : out.substr(dot);
  // Rejected are formats that write no file, image sequences, and formats with no video codec.
  if (container_ == nullptr || (container_->flags & AVFMT_NOFILE) || std::string(container_->name) == "image2" ||
      container_->video_codec == AV_CODEC_ID_NONE) {
    return Fail(error,
                "ERROR:  Could not write outputvideo ( %s ): no video container is known for the extension \"%s\"; "
                "use .mp4, .mkv or .mov.",
                out.c_str(), extension.c_str());
  }
  encoderCodec_ = FindEncoder(encoding_.codec);
  if (encoderCodec_ == nullptr) {
    return Fail(error, "ERROR:  This build of FFmpeg's libraries has no %s encoder ( /videocodec %s ).",
                encoding_.codec == "hevc" ? "libx265" : encoding_.codec == "ffv1" ? "FFV1" : "libx264",
                encoding_.codec.c_str());
  }
  // avformat_query_codec returns 0 when the container cannot hold the codec and a negative value
  // when it does not know, so only a definite no fails.
  if (avformat_query_codec(container_, encoderCodec_->id, FF_COMPLIANCE_NORMAL) == 0) {
    return Fail(error, "ERROR:  Could not write outputvideo ( %s ): a %s file cannot hold %s video; use .mkv.",
                out.c_str(), extension.c_str(), encoding_.codec.c_str());
  }
  copiedTo_.assign(input_->nb_streams, nullptr);
  for (unsigned k = 0; k < input_->nb_streams; ++k) {
    const AVStream* s = input_->streams[k];
    const AVMediaType type = s->codecpar->codec_type;
    // OpenOutput copies every audio and subtitle stream, so each must fit the container; other
    // kinds of stream are dropped instead.
    if (s == videoIn_ || (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)) continue;
    if (avformat_query_codec(container_, s->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
      return Fail(error,
                  "ERROR:  Could not write outputvideo ( %s ): a %s file cannot hold the %s stream #%u ( %s ) of the "
                  "input; choose another container (.mkv holds most).",
                  out.c_str(), extension.c_str(), av_get_media_type_string(type), k,
                  avcodec_get_name(s->codecpar->codec_id));
    }
  }
  // Rotation of 90 or 270 counts as a quarter turn, which rules out formats subsampled unequally.
  work_ = WorkFormat(encoderCodec_, WithoutJpegRange(decoder_->pix_fmt, fullRange_), rotation_ % 180 != 0);
  if (work_ == AV_PIX_FMT_NONE)
    return Fail(error, "ERROR:  The %s encoder takes no planar pixel format.", encoding_.codec.c_str());
  return true;
}

bool VideoRun::BuildMaps(std::string* error) {
  const int W = run_.request.W, H = run_.request.H;
  cv::Mat greenMap;
  // The green channel's map at the source size also serves to check that the input is visible in
  // the output.
  if (!run_.BuildChannelMap(greenMap, kGreenChannel, srcW_, srcH_, error)) return false;
  if (!CheckInputVisible(greenMap, srcW_, srcH_, run_.request, inputName_, error)) return false;
  maps_.perPlane = run_.PerPlane();
  if (maps_.perPlane) {
    PlaneMaps planeMaps;
    if (!planeMaps.Prepare(run_, greenMap, srcW_, srcH_, error)) return false;
    // One map each for blue, green and red, in the order the plans come.
    for (int p = 0; p < 3; ++p)
      ToFixedPointMap(WholePlaneMap(planeMaps.plans()[p], greenMap.size()), run_.interpolation, srcW_, srcH_,
                      maps_.colour[p].fixed, maps_.colour[p].windows);
    return true;
  }
  // Luma, and every plane of a format with full-size planes, share this one map.
  ToFixedPointMap(greenMap, run_.interpolation, srcW_, srcH_, maps_.plane[0].fixed, maps_.plane[0].windows);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(work_);
  if (IsRgb(work_) || (d->log2_chroma_w == 0 && d->log2_chroma_h == 0)) return true;
  DistortionMapBuilder green;
  if (!run_.PrepareChannel(green, kGreenChannel, srcW_, srcH_, error)) return false;
  double sitingX = 0, sitingY = 0;
  ChromaSiting(work_, decoder_->chroma_sample_location, sitingX, sitingY);
  const cv::Mat chromaMap = SubsampledPlaneMap(green, W, H, d->log2_chroma_w, d->log2_chroma_h, sitingX, sitingY);
  // The source chroma size is rounded up. For example, a 1081-wide source with log2_chroma_w 1 has
  // 541-wide chroma.
  ToFixedPointMap(chromaMap, run_.interpolation, AV_CEIL_RSHIFT(srcW_, d->log2_chroma_w),
                  AV_CEIL_RSHIFT(srcH_, d->log2_chroma_h), maps_.plane[1].fixed, maps_.plane[1].windows);
  return true;
}

bool VideoRun::OpenEncoder(std::string* error) {
  // The encoded frame is twice the requested width.
  const int outW = 2 * run_.request.W, outH = run_.request.H;
  encoder_.reset(avcodec_alloc_context3(encoderCodec_));
  if (!encoder_) throw std::bad_alloc();
  AVCodecContext* e = encoder_.get();
  e->width = outW;
  e->height = outH;
  e->pix_fmt = work_;
  e->sample_aspect_ratio = AVRational{1, 1};
  // The encoder keeps the input stream's time base, so decoded pts pass through without rescaling.
  e->time_base = videoIn_->time_base;
  if (fps_ > 0) e->framerate = av_d2q(fps_, 1 << 20);
  // An RGB input encoded in YUV is tagged BT.709. space_ is changed to match before the pipeline
  // starts, so every later conversion and background value uses that matrix.
  const bool fromRgb = IsRgb(decoder_->pix_fmt) && !IsRgb(work_);
  e->color_range = IsRgb(work_) ? AVCOL_RANGE_JPEG : fullRange_ ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  e->color_primaries = decoder_->color_primaries;
  e->color_trc = decoder_->color_trc;
  e->colorspace = IsRgb(work_) ? AVCOL_SPC_RGB : fromRgb ? AVCOL_SPC_BT709 : decoder_->colorspace;
  if (fromRgb) space_ = AVCOL_SPC_BT709;
  e->chroma_sample_location = decoder_->chroma_sample_location;
  e->thread_count = 0;
  // Containers that want codec extradata in their header need the encoder to produce it globally.
  if (container_->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  const std::string crf = std::to_string(encoding_.quality);
  if (encoding_.codec == "ffv1") {
    e->level = 3;  // slices, coded in parallel, with their checksums
    e->slices = 4;
    av_dict_set(&options, "slicecrc", "1", 0);
  } else {
    // For the x264 and x265 encoders, quality is the constant rate factor.
    av_dict_set(&options, "crf", crf.c_str(), 0);
    av_dict_set(&options, "preset", "medium", 0);
    if (encoding_.codec == "hevc") av_dict_set(&options, "x265-params", "log-level=error", 0);
  }
  if (encoding_.codec == "h264") {
    // An unknown frame rate is assumed to be 30 fps when choosing the level.
    const int level = H264LevelFor(outW, outH, fps_ > 0 ? fps_ : 30);
    if (level == 0) {
      std::printf("H.264 has no level for %d x %d at %.2f fps; encoding at level 6.2, which few players take.\n",
                  outW, outH, fps_);
      e->level = 62;
    } else {
      e->level = level;
      // Only levels above 4.1 are announced.
      if (level > 41)
        std::printf("Encoding at H.264 level %d.%d, the lowest that holds %d x %d at %.2f fps.\n", level / 10,
                    level % 10, outW, outH, fps_);
    }
  }
  const int code = avcodec_open2(e, encoderCodec_, &options);
  // Options the encoder did not take are still in the dictionary and are freed here.
  av_dict_free(&options);
  if (code < 0) {
    const std::string detail = TakeLibraryMessage();
    return Fail(error, "ERROR:  Could not start the %s encoder for %d x %d %s: %s.", encoding_.codec.c_str(), outW,
                outH, av_get_pix_fmt_name(work_),
                (LibraryErrorText(code) + (detail.empty() ? "" : "; " + detail)).c_str());
  }
  return true;
}

bool VideoRun::OpenOutput(std::string* error) {
  AVFormatContext* raw = nullptr;
  // A failure here is treated as running out of memory.
  if (avformat_alloc_output_context2(&raw, container_, nullptr, outputName_.c_str()) < 0 || raw == nullptr)
    throw std::bad_alloc();
  output_.reset(raw);
  av_dict_copy(&raw->metadata, input_->metadata, 0);
  for (unsigned k = 0; k < input_->nb_streams; ++k) {
    const AVStream* in = input_->streams[k];
    const AVMediaType type = in->codecpar->codec_type;
    // Output streams are created in input order, skipping those not copied, so their indices can
    // differ from the input's.
    if (in != videoIn_ && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) continue;
    AVStream* out = avformat_new_stream(raw, nullptr);
    if (out == nullptr) throw std::bad_alloc();
    av_dict_copy(&out->metadata, in->metadata, 0);
    av_dict_set(&out->metadata, "DURATION", nullptr, 0);  // the container's writer counts its own
    out->disposition = in->disposition;
    if (in == videoIn_) {
      videoOut_ = out;
      // The parameters come from the opened encoder, including its global header, so OpenEncoder
      // must run first.
      avcodec_parameters_from_context(out->codecpar, encoder_.get());
      out->time_base = encoder_->time_base;
      out->avg_frame_rate = videoIn_->avg_frame_rate;
      // The frames are turned already, and encoded by another encoder.
      av_dict_set(&out->metadata, "rotate", nullptr, 0);
      av_dict_set(&out->metadata, "encoder", nullptr, 0);
    } else {
      copiedTo_[k] = out;
      avcodec_parameters_copy(out->codecpar, in->codecpar);
      // With a zero tag the muxer picks one valid for its own container.
      out->codecpar->codec_tag = 0;
      out->time_base = in->time_base;
    }
  }
  std::string why;
  if (!file_.Create(outputName_, &why))
    return Fail(error, "ERROR:  Could not write outputvideo ( %s ): %s.", outputName_.c_str(), why.c_str());
  raw->pb = file_.io();
  // The flag marks pb as the caller's own IO, which libavformat will not close.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int code = avformat_write_header(raw, nullptr);
  if (code < 0) return Fail(error, "%s", WriteFailure(code).c_str());
  return true;
}

std::string VideoRun::WriteFailure(int code) const {
  const std::string detail = TakeLibraryMessage();
  return "ERROR:  Could not write outputvideo ( " + outputName_ + " ): " + LibraryErrorText(code) +
         (detail.empty() || detail == LibraryErrorText(code) ? "" : "; " + detail) + ".";
}

cv::Scalar VideoRun::Background(const AVFrame* source, bool rgb) const {
  const int x = run_.bgColorPixel[0], y = run_.bgColorPixel[1];
  // A non-negative pixel position samples the source frame itself; otherwise bgColor is used.
  if (x >= 0 && y >= 0) {
    // The frame's own pixel, in the planes' values; beyond the frame, black.
    if (x >= source->width || y >= source->height)
      return rgb ? cv::Scalar(0, 0, 0, 0) : PlaneValuesOfRgb(0, 0, 0, work_, space_, fullRange_ ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(source->format));
    cv::Scalar value;
    for (int p = 0; p < 3; ++p) {
      const bool chroma = p > 0 && !rgb && !IsRgb(AVPixelFormat(source->format));
      // Chroma coordinates are shifted by the subsampling. At x = 101 in 4:2:0, the chroma sample
      // is at 50.
      const int px = chroma ? x >> d->log2_chroma_w : x, py = chroma ? y >> d->log2_chroma_h : y;
      const cv::Mat plane = PlaneOf(source, p);
      value[p] = plane.depth() == CV_8U ? plane.at<uint8_t>(py, px) : plane.at<uint16_t>(py, px);
    }
    return value;
  }
  const double r = run_.bgColor[0], g = run_.bgColor[1], b = run_.bgColor[2];
  if (rgb) return PlaneValuesOfRgb(r, g, b, PlanarRgbOf(work_), AVCOL_SPC_RGB, AVCOL_RANGE_JPEG);
  return PlaneValuesOfRgb(r, g, b, work_, space_, fullRange_ ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG);
}

bool VideoRun::Remap(const AVFrame* source, AVFrame* out, Converter& toRgb, Converter& fromRgb, FramePtr& rgbIn,
                     FramePtr& rgbOut, FrameBorder& outBorder, FrameBorder& rgbBorder) {
  const int interpolation = run_.interpolation;
  if (!maps_.perPlane) {
    const cv::Scalar background = Background(source, false);
    // inPlace is set when this buffer was last filled with the same background, so its border need
    // not be painted again.
    const bool inPlace = outBorder.filled && background == outBorder.value;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(work_);
    const bool subsampled = !IsRgb(work_) && (d->log2_chroma_w != 0 || d->log2_chroma_h != 0);
    for (int p = 0; p < 3; ++p) {
      // Both chroma planes use the subsampled map; all planes use the first map when none is
      // subsampled.
      const FixedMap& map = maps_.plane[p > 0 && subsampled ? 1 : 0];
      cv::Mat planeOut = PlaneOf(out, p);
      RemapWindows(PlaneOf(source, p), planeOut, map.fixed[0], map.fixed[1], map.windows, interpolation,
                   cv::Scalar(background[p]), inPlace);
    }
    outBorder = FrameBorder{true, background};
    return true;
  }
  // Through planar RGB: planes G, B, R; the plans are blue, green and red.
  const AVPixelFormat rgb = PlanarRgbOf(work_);
  // A conversion is needed unless the work format already is planar RGB of that depth; for
  // example, yuv420p goes through GBRP.
  const bool convert = rgb != work_;
  // Each worker allocates these once and reuses them for every frame.
  if (convert && !rgbIn) rgbIn = NewFrame(rgb, source->width, source->height);
  if (convert && !rgbOut) rgbOut = NewFrame(rgb, out->width, out->height);
  if (convert && !toRgb.Convert(source, rgbIn.get(), space_, fullRange_)) return false;
  const AVFrame* in = convert ? rgbIn.get() : source;
  AVFrame* remapped = convert ? rgbOut.get() : out;
  const cv::Scalar background = Background(in, true);  // G, B, R
  // rgbOut belongs to the worker, while the final frame carries its own border, so each buffer's
  // border is tracked where it lives.
  FrameBorder& border = convert ? rgbBorder : outBorder;
  const bool inPlace = border.filled && background == border.value;
  // Planar GBR stores green, blue and red as planes 0, 1 and 2. Plan 0 (blue) therefore writes
  // plane 1, plan 1 (green) plane 0, and plan 2 (red) plane 2.
  constexpr int kPlaneOfPlan[3] = {1, 0, 2};
  for (int k = 0; k < 3; ++k) {
    const int p = kPlaneOfPlan[k];
    cv::Mat planeOut = PlaneOf(remapped, p);
    RemapWindows(PlaneOf(in, p), planeOut, maps_.colour[k].fixed[0], maps_.colour[k].fixed[1],
                 maps_.colour[k].windows, interpolation, cv::Scalar(background[p]), inPlace);
  }
  border = FrameBorder{true, background};
  return !convert || fromRgb.Convert(remapped, out, space_, fullRange_);
}

bool VideoRun::Queue(AVFrame* decoded) {
  // Timestamps as decoded; one the stream lacks follows the frame before.
  int64_t pts = decoded->best_effort_timestamp;
  const int64_t duration = decoded->pkt_duration;
  // After a frame at 1000 lasting 40, a missing pts becomes 1040, or 1001 when the duration was 0.
  // A repeated 1000 becomes 1001.
  if (pts == AV_NOPTS_VALUE) pts = lastPts_ == AV_NOPTS_VALUE ? 0 : lastPts_ + std::max<int64_t>(1, lastDuration_);
  if (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_) pts = lastPts_ + 1;  // encoders need them rising
  lastPts_ = pts;
  lastDuration_ = duration;

  bool fullRange = false;
  // The decoded frame's own range is read separately and passed to the conversion.
  const AVPixelFormat format = WithoutJpegRange(AVPixelFormat(decoded->format), fullRange);
  FramePtr source;
  if (format == work_ && decoded->width == decodedW_ && decoded->height == decodedH_) {
    // The clone references the decoder's buffers rather than copying the pixels; only its format
    // label changes.
    source.reset(av_frame_clone(decoded));
    if (!source) throw std::bad_alloc();
    source->format = format;
  } else {
    // Another format, or a size change mid-stream: converted to the first frame's.
    source = NewFrame(work_, decodedW_, decodedH_);
    // A shallow copy relabelled, so the converter reads a JPEG-range frame as plain YUV and takes
    // the range from the flag.
    AVFrame relabelled = *decoded;
    relabelled.format = format;
    if (!decodeConverter_.Convert(&relabelled, source.get(), space_, fullRange || fullRange_)) {
      pipe_.Fail("ERROR:  Could not convert the frames of ( " + inputName_ + " ) from " +
                 av_get_pix_fmt_name(format) + " to " + av_get_pix_fmt_name(work_) + ".");
      return false;
    }
  }
  if (rotation_ != 0) {
    FramePtr turned = NewFrame(work_, srcW_, srcH_);
    // 270 degrees clockwise is one quarter turn counterclockwise.
    const int code = rotation_ == 90 ? cv::ROTATE_90_CLOCKWISE : rotation_ == 180 ? cv::ROTATE_180
                                                                                    : cv::ROTATE_90_COUNTERCLOCKWISE;
    for (int p = 0; p < 3; ++p) {
      cv::Mat to = PlaneOf(turned.get(), p);
      cv::rotate(PlaneOf(source.get(), p), to, code);
    }
    source = std::move(turned);
  }
  source->pts = pts;
  std::unique_lock<std::mutex> lock(pipe_.mutex);
  // The duration is recorded under the lock because the encoder thread reads and erases these
  // entries.
  durations_[pts] = duration;
  // Bounded: the decoder waits while the remap and the encoder catch up.
  const int limit = 2 * std::max(1, cv::getNumberOfCPUs()) + 2;
  pipe_.changed.wait(lock, [&] { return pipe_.failed || pipe_.inFlight < limit; });
  if (pipe_.failed) return false;
  ++pipe_.inFlight;
  // Numbers start at 0 and follow decode order, the order EncodeWorker waits for.
  pipe_.toRemap.emplace_back(pipe_.decoded++, std::move(source));
  pipe_.changed.notify_all();
  return true;
}

bool VideoRun::DecodePacket(const AVPacket* packet) {
  int code = avcodec_send_packet(decoder_.get(), packet);
  // Other errors cost only this packet's frame. The first skip's time and cause are kept for the
  // closing warning.
  if (code < 0 && code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
    // This frame is lost; the rest keep their timing.
    if (skipped_++ == 0) {
      // A null packet is the flush and is placed at 0 s.
      const double at = packet && packet->pts != AV_NOPTS_VALUE ? packet->pts * av_q2d(videoIn_->time_base) : 0;
      char where[64];
      std::snprintf(where, sizeof(where), "at %.3f s", at);
      firstSkip_ = std::string(where) + ": " + LibraryErrorText(code);
    }
  }
  FramePtr frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  while (true) {
    code = avcodec_receive_frame(decoder_.get(), frame.get());
    // EAGAIN means the decoder needs more input; EOF comes after the flush.
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) {
      // A frame the decoder fails to produce counts as skipped, and receiving goes on.
      if (skipped_++ == 0) firstSkip_ = LibraryErrorText(code);
      continue;
    }
    const bool queued = Queue(frame.get());
    // Queue has already cloned or converted the frame, so it is unreferenced for the next receive.
    av_frame_unref(frame.get());
    if (!queued) return false;
  }
}

void VideoRun::RemapWorker() {
  Converter toRgb, fromRgb;
  FramePtr rgbIn, rgbOut;
  FrameBorder rgbBorder;
  while (true) {
    std::pair<long, FramePtr> job;
    FramePtr out;
    {
      std::unique_lock<std::mutex> lock(pipe_.mutex);
      pipe_.changed.wait(lock, [&] { return pipe_.failed || !pipe_.toRemap.empty() || pipe_.decodingDone; });
      // A worker ends on failure, or once decoding is done and nothing is left to remap.
      if (pipe_.failed || pipe_.toRemap.empty()) return;
      job = std::move(pipe_.toRemap.front());
      pipe_.toRemap.pop_front();
      if (!pipe_.spare.empty()) {
        out = std::move(pipe_.spare.back());
        pipe_.spare.pop_back();
      }
    }
    try {
      // A frame the encoder still holds is copied first, its border with it. Each output frame
      // carries the border it was filled with.
      if (!out) out = NewFrame(work_, 2 * run_.request.W, run_.request.H);
      if (av_frame_make_writable(out.get()) < 0) throw std::bad_alloc();
      if (!out->opaque_ref) {
        // The FrameBorder lives in a zeroed buffer attached to the frame, so it travels with that
        // buffer through the spare list.
        out->opaque_ref = av_buffer_allocz(sizeof(FrameBorder));
        if (!out->opaque_ref) throw std::bad_alloc();
        new (out->opaque_ref->data) FrameBorder();
      }
      FrameBorder& outBorder = *reinterpret_cast<FrameBorder*>(out->opaque_ref->data);
      if (!Remap(job.second.get(), out.get(), toRgb, fromRgb, rgbIn, rgbOut, outBorder, rgbBorder)) {
        pipe_.Fail("ERROR:  Could not convert the frames of ( " + inputName_ + " ) to planar RGB.");
        return;
      }
      out->pts = job.second->pts;
    } catch (const cv::Exception& e) {
      pipe_.Fail("ERROR:  Could not predistort ( " + e.err + " ).");
      return;
    } catch (const std::bad_alloc&) {
      pipe_.Fail("ERROR:  Could not predistort ( out of memory ).");
      return;
    }
    // The source frame is released before the lock is taken again.
    job.second.reset();
    std::lock_guard<std::mutex> lock(pipe_.mutex);
    pipe_.remapped.emplace(job.first, std::move(out));
    pipe_.changed.notify_all();
  }
}

bool VideoRun::WritePacket(AVPacket* packet, AVStream* stream, AVRational from) {
  // Timestamps go from the source's time base to the output stream's.
  av_packet_rescale_ts(packet, from, stream->time_base);
  packet->stream_index = stream->index;
  packet->pos = -1;
  // The read loop, for copied streams, and the encoder thread both write, so muxing is serialised.
  std::lock_guard<std::mutex> lock(muxing_);
  const int code = av_interleaved_write_frame(output_.get(), packet);
  // The IO's own error is checked too, because a write error can surface there when the muxer
  // reports none.
  if (code < 0 || file_.io()->error < 0) {
    pipe_.Fail(WriteFailure(code < 0 ? code : file_.io()->error));
    return false;
  }
  return true;
}

bool VideoRun::EncodeFrame(AVFrame* frame) {
  int code = avcodec_send_frame(encoder_.get(), frame);
  // EOF from sending again after the flush is not a failure.
  if (code < 0 && code != AVERROR_EOF) {
    pipe_.Fail("ERROR:  Could not encode the video ( " + LibraryErrorText(code) + " ).");
    return false;
  }
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  while (true) {
    code = avcodec_receive_packet(encoder_.get(), packet.get());
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) {
      pipe_.Fail("ERROR:  Could not encode the video ( " + LibraryErrorText(code) + " ).");
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(pipe_.mutex);
      // Encoders can emit packets without a duration, so the decoded frame's is taken by pts. The
      // entry is erased so that the map does not grow.
      const auto d = durations_.find(packet->pts);
      if (d != durations_.end()) {
        if (packet->duration <= 0) packet->duration = d->second;
        durations_.erase(d);
      }
    }
    if (!WritePacket(packet.get(), videoOut_, encoder_->time_base)) return false;
    av_packet_unref(packet.get());
    // Progress counts the frames written: the encoder holds a few dozen before the first.
    progress_->Frame(++written_);
  }
}

void VideoRun::EncodeWorker() {
  try {
    for (long next = 0;; ++next) {
      // The interrupt is checked once per frame.
      if (gInterrupted) {
        pipe_.Fail("");  // the run reports the interrupt
        return;
      }
      FramePtr frame;
      {
        std::unique_lock<std::mutex> lock(pipe_.mutex);
        pipe_.changed.wait(lock, [&] {
          // The wait ends on failure, when frame next is ready, or when decoding is done and every
          // numbered frame has been taken.
          return pipe_.failed || pipe_.remapped.count(next) != 0 || (pipe_.decodingDone && next >= pipe_.decoded);
        });
        if (pipe_.failed) return;
        if (pipe_.remapped.count(next) == 0) break;  // every frame is encoded
        frame = std::move(pipe_.remapped[next]);
        pipe_.remapped.erase(next);
      }
      if (!EncodeFrame(frame.get())) return;
      ++encoded_;
      std::lock_guard<std::mutex> lock(pipe_.mutex);
      // The frame goes back for reuse, and lowering inFlight lets a waiting Queue go on.
      pipe_.spare.push_back(std::move(frame));
      --pipe_.inFlight;
      pipe_.changed.notify_all();
    }
    // The null frame flushes the encoder, which then emits the frames it was holding.
    EncodeFrame(nullptr);
  } catch (const std::bad_alloc&) {
    pipe_.Fail("ERROR:  Could not predistort ( out of memory ).");
  }
}

bool VideoRun::RunPipeline(std::string* error) {
  progress_.emplace(expectedFrames_);
  const int workers = std::max(1, cv::getNumberOfCPUs());
  {
    // Each remap on its worker's thread alone: the image library's own threads would compete
    // with the other workers, the decoder and the encoder for the cores.
    const LibraryThreads oneLibraryThread(1);
    // The threads are joined however this block is left; an exception stops them first.
    struct Threads {
      Pipeline& pipe;
      std::vector<std::thread> remappers;
      std::thread encoder;
      bool finished = false;
      explicit Threads(Pipeline& p) : pipe(p) {}
      // On any exit before finished, including an exception on this thread, Fail wakes every
      // waiter so the joins below return.
      ~Threads() {
        if (!finished) pipe.Fail("");
        if (encoder.joinable()) encoder.join();
        for (std::thread& t : remappers) t.join();
      }
    } threads(pipe_);
    for (int k = 0; k < workers; ++k) threads.remappers.emplace_back([this] { RemapWorker(); });
    threads.encoder = std::thread([this] { EncodeWorker(); });
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    int code = 0;
    while (!pipe_.Stopped()) {
      if (gInterrupted) {
        pipe_.Fail("");  // stops the encoder at once, without draining its lookahead
        break;
      }
      code = av_read_frame(input_.get(), packet.get());
      // A negative code is either the end of the input or a read error, which is told apart after
      // the loop.
      if (code < 0) break;
      const int k = packet->stream_index;
      if (input_->streams[k] == videoIn_) {
        DecodePacket(packet.get());
      } else if (k < int(copiedTo_.size()) && copiedTo_[k] != nullptr) {
        // Packets of copied streams go straight to the muxer, which interleaves them with the
        // video.
        WritePacket(packet.get(), copiedTo_[k], input_->streams[k]->time_base);
      }
      av_packet_unref(packet.get());
    }
    // The decoder is flushed only when the run is still going. A read error other than EOF becomes
    // the ends-early warning.
    if (!pipe_.Stopped() && !gInterrupted) {
      if (code < 0 && code != AVERROR_EOF) endsEarly_ = LibraryErrorText(code);
      DecodePacket(nullptr);
    }
    {
      std::lock_guard<std::mutex> lock(pipe_.mutex);
      // Workers return once the queue is empty, and the encoder stops after the last numbered
      // frame.
      pipe_.decodingDone = true;
      pipe_.changed.notify_all();
    }
    threads.encoder.join();
    // The remap workers are joined by the guard's destructor; finished keeps it from failing the
    // pipe.
    threads.finished = true;
  }
  progress_->End();
  // The interrupt is tested before failed, since the interrupt set failed with an empty message.
  if (gInterrupted) return Fail(error, "ERROR:  Interrupted; no outputvideo written ( %s ).", outputName_.c_str());
  if (pipe_.failed) {
    *error = pipe_.failure;
    return false;
  }
  // With nothing encoded, no trailer is written and the file is never committed.
  if (encoded_ == 0) return Fail(error, "ERROR:  No frame of the input ( %s ) could be decoded.", inputName_.c_str());
  const int code = av_write_trailer(output_.get());
  if (code < 0 || file_.io()->error < 0) {
    *error = WriteFailure(code < 0 ? code : file_.io()->error);
    return false;
  }
  std::string why;
  // The file is committed only after the trailer and its IO are written without error.
  if (!file_.Commit(&why))
    return Fail(error, "ERROR:  Could not write outputvideo ( %s ): %s.", outputName_.c_str(), why.c_str());
  return true;
}

bool VideoRun::Go(std::string* error) {
  // ChooseOutput needs the decoder's pixel format, the rotation and the input's streams.
  if (!OpenInput(error) || !ChooseOutput(error)) return false;
  // LoadRun and the map request come after the input is open, since the maps need the source size.
  if (!LoadRun(run_, error) || !run_.CheckMapRequest(error)) return false;
  PrintFoldWarning(run_);
  std::printf("dst_width %d\n", run_.request.W);
  std::printf("dst_height %d\n", run_.request.H);
  std::printf("src_width %d\n", srcW_);
  std::printf("src_height %d\n", srcH_);
  std::printf("flSourceImageFocalLengthInPixels %f\n", double(run_.request.flSourceImageFocalLengthInPixels));
  std::printf("bUseEyeToHeadRotation %d\n", run_.request.bUseEyeToHeadRotation ? 1 : 0);
  std::printf("Video: %s %s, %d x %d%s, %.3f fps, %ld frames; to %s %s, CRF %d\n",
              avcodec_get_name(videoIn_->codecpar->codec_id), av_get_pix_fmt_name(decoder_->pix_fmt), decodedW_,
              decodedH_, rotation_ ? (", turned " + std::to_string(rotation_) + " degrees").c_str() : "", fps_,
              expectedFrames_, encoding_.codec.c_str(), av_get_pix_fmt_name(work_), encoding_.quality);
  if (!BuildMaps(error)) return false;
  if (run_.PerPlane()) {
    PrintRemapMode(run_);
  } else {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(work_);
    const bool subsampled = !IsRgb(work_) && (d->log2_chroma_w != 0 || d->log2_chroma_h != 0);
    if (subsampled) {
      // For example, W 1920 and H 1080 in 4:2:0 give chroma maps of 1920 x 540.
      std::printf("Applying remap per plane ( luma through the map, chroma through maps of %d x %d )\n",
                  AV_CEIL_RSHIFT(2 * run_.request.W, d->log2_chroma_w),
                  AV_CEIL_RSHIFT(run_.request.H, d->log2_chroma_h));
    } else {
      std::printf("Applying remap per plane\n");
    }
  }
  if (!OpenEncoder(error) || !OpenOutput(error)) return false;
  if (!RunPipeline(error)) return false;
  std::printf("Wrote outputvideo ( %s ): %ld frames in %.1f s ( %.1f fps ).\n", outputName_.c_str(), written_,
              progress_->Seconds(), written_ / std::max(1e-9, progress_->Seconds()));
  if (!endsEarly_.empty()) {
    std::printf("WARNING:  The input ( %s ) ends early ( %s ); the frames before are kept.\n", inputName_.c_str(),
                endsEarly_.c_str());
  }
  if (skipped_ > 0) {
    std::printf("WARNING:  %ld frame%s of the input could not be decoded and %s skipped ( the first %s ).\n",
                skipped_, skipped_ == 1 ? "" : "s", skipped_ == 1 ? "was" : "were", firstSkip_.c_str());
  }
  return true;
}

}  // namespace

bool IsVideoCodecName(const std::string& name) { return name == "h264" || name == "hevc" || name == "ffv1"; }

int PredistortVideo(const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
                    const std::string& inputVideoFilename, const std::string& outputVideoFilename,
                    bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                    double ipdMeters, const int bgColor[3], const int bgColorPixel[2], int interpolation,
                    bool addVelmoraDefaults, bool chromatic, const VideoEncoding& encoding) {
  // An invalid interpolation is rejected before any library is set up.
  if (!IsRemapInterpolation(interpolation)) {
    PrintKept("ERROR:  Invalid interpolation ( %d ); use 0 (nearest), 1 (linear), 2 (cubic) or 4 (Lanczos).\n",
              interpolation);
    return 1;
  }
  RunSettings run;
  SetUpRun(run, hmdFilename, flSourceImageFocalLengthInPixels, bUseEyeToHeadRotation, imagePose, imageWidthMeters,
           ipdMeters, bgColor, bgColorPixel, interpolation, addVelmoraDefaults, chromatic);
  const ScopedLargeBufferAllocation largeBuffers;
  // The log scope and the interrupt handlers outlive the VideoRun declared inside the try, so both
  // stay in place while its destructor frees the libraries' objects.
  const ScopedLibraryLog libraryLog;
  const InterruptCatcher interrupts;
  try {
    std::string error;
    VideoRun video(run, inputVideoFilename, outputVideoFilename, encoding);
    if (video.Go(&error)) return 0;
    PrintError(error);
  } catch (const cv::Exception& e) {
    // Exceptions thrown on this thread land here, after the pipeline's guard has stopped and
    // joined its threads.
    PrintKept("ERROR:  Could not predistort ( %s ).\n", e.err.c_str());
  } catch (const std::bad_alloc&) {
    PrintKept("ERROR:  Could not predistort ( out of memory ).\n");
  } catch (const std::exception& e) {
    PrintKept("ERROR:  Could not predistort ( %s ).\n", e.what());
  }
  return 1;
}

}  // namespace tessen
