// Helpers of scripts/bench_video.sh, which times /predistort of a video:
//
//   predistort_video_bench --floor IN OUT W H CRF   the floor of a video run: every frame of IN's
//                                                   video decoded and a W x H frame encoded for each
//                                                   (libx264, CRF, preset medium, the decoder's and
//                                                   encoder's threads as the run has them), the
//                                                   decoded picture copied into the middle of each
//                                                   half so that the encoder sees a picture like the
//                                                   run's; the audio copied; prints milliseconds
//   predistort_video_bench --maps HMD FOCAL SRCW SRCH XMAP YMAP
//                                                   the green map of HMD for a SRCW x SRCH source as
//                                                   the two 16-bit PGM images that FFmpeg's `remap`
//                                                   filter takes (nearest source pixel; a display
//                                                   pixel that shows nothing points beyond the
//                                                   source, so the filter fills it)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "predistort/distortion_map.h"
#include "predistort/predistort_run.h"

using namespace tessen;

namespace {

// Times the whole video pass, from opening IN to writing the trailer. It opens the demuxer and the
// decoder, with thread_count 0 so the library picks the count, and both frame and slice threading.
// It then builds a libx264 W x H output, adds a stream for each audio stream and pumps packets
// through both sides. Returns 1 if the input, decoder, encoder, output file or header fails,
// otherwise prints the elapsed milliseconds and returns 0.
int Floor(const char* in, const char* out, int W, int H, int crf) {
  const auto start = std::chrono::steady_clock::now();
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, in, nullptr, nullptr) < 0 || avformat_find_stream_info(input, nullptr) < 0) return 1;
  const int v = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* vs = input->streams[v];
  const AVCodec* decoderCodec = avcodec_find_decoder(vs->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(decoderCodec);
  avcodec_parameters_to_context(decoder, vs->codecpar);
  decoder->pkt_timebase = vs->time_base;
  decoder->thread_count = 0;
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(decoder, decoderCodec, nullptr) < 0) return 1;

  AVFormatContext* output = nullptr;
  avformat_alloc_output_context2(&output, nullptr, nullptr, out);
  const AVCodec* encoderCodec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* encoder = avcodec_alloc_context3(encoderCodec);
  encoder->width = W;
  encoder->height = H;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  // The encoder uses the input video stream's time base, so a decoded frame's
  // best_effort_timestamp can become big->pts without rescaling.
  encoder->time_base = vs->time_base;
  encoder->framerate = vs->avg_frame_rate;
  encoder->sample_aspect_ratio = AVRational{1, 1};
  encoder->thread_count = 0;
  // Containers that want a global header need the encoder's extradata in codecpar, and this flag
  // must be set before avcodec_open2 for the encoder to produce it.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "crf", std::to_string(crf).c_str(), 0);
  av_dict_set(&options, "preset", "medium", 0);
  if (avcodec_open2(encoder, encoderCodec, &options) < 0) return 1;
  av_dict_free(&options);
  AVStream* videoOut = avformat_new_stream(output, nullptr);
  avcodec_parameters_from_context(videoOut->codecpar, encoder);
  videoOut->time_base = encoder->time_base;
  // Indexed by input stream number; an entry stays nullptr for the video stream and for every
  // non-audio stream, and the read loop drops packets of those streams.
  std::vector<AVStream*> copies(input->nb_streams, nullptr);
  for (unsigned k = 0; k < input->nb_streams; ++k) {
    if (int(k) == v || input->streams[k]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    copies[k] = avformat_new_stream(output, nullptr);
    avcodec_parameters_copy(copies[k]->codecpar, input->streams[k]->codecpar);
    // Clearing the tag lets the output muxer choose one valid for its own container instead of
    // keeping the input container's.
    copies[k]->codecpar->codec_tag = 0;
    copies[k]->time_base = input->streams[k]->time_base;
  }
  // The header is written only after every stream exists, because the muxer may change stream time
  // bases here; drain and the copy path therefore rescale against the streams' time bases read
  // afterwards.
  if (avio_open(&output->pb, out, AVIO_FLAG_WRITE) < 0 || avformat_write_header(output, nullptr) < 0) return 1;

  AVFrame* frame = av_frame_alloc();
  AVFrame* big = av_frame_alloc();
  big->format = AV_PIX_FMT_YUV420P;
  big->width = W;
  big->height = H;
  // One W x H frame is reused for every output picture; av_frame_make_writable below gets a fresh
  // buffer if the encoder still holds a reference to the old one.
  av_frame_get_buffer(big, 0);
  AVPacket* packet = av_packet_alloc();
  AVPacket* encoded = av_packet_alloc();
  // Pulls every packet the encoder has ready, moves its timestamps from the encoder's time base to
  // the output stream's and writes it interleaved; stops at the first non-zero return.
  const auto drain = [&] {
    while (avcodec_receive_packet(encoder, encoded) == 0) {
      av_packet_rescale_ts(encoded, encoder->time_base, videoOut->time_base);
      encoded->stream_index = videoOut->index;
      av_interleaved_write_frame(output, encoded);
    }
  };
  // For each decoded frame, each plane of big is filled with black (luma 16, chroma 128), and the
  // centre of the decoded plane is copied into the centre of each half. Chroma planes use s = 1,
  // halving both sizes. Example: W 4320, H 2160, a 1920 x 1080 frame gives w 1920, h 1080, placed
  // at x 120 and 2280, y 540. A 3840 x 2160 frame gives w 2160, taken from x 840, so it is
  // cropped.
  const auto receive = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      av_frame_make_writable(big);
      for (int p = 0; p < 3; ++p) {
        const int s = p == 0 ? 0 : 1;
        cv::Mat to(H >> s, W >> s, CV_8UC1, big->data[p], big->linesize[p]);
        to.setTo(p == 0 ? 16 : 128);
        const cv::Mat from(frame->height >> s, frame->width >> s, CV_8UC1, frame->data[p], frame->linesize[p]);
        for (int eye = 0; eye < 2; ++eye) {
          const int w = std::min(from.cols, to.cols / 2), h = std::min(from.rows, to.rows);
          from(cv::Rect((from.cols - w) / 2, (from.rows - h) / 2, w, h))
              .copyTo(to(cv::Rect(eye * to.cols / 2 + (to.cols / 2 - w) / 2, (to.rows - h) / 2, w, h)));
        }
      }
      big->pts = frame->best_effort_timestamp;
      avcodec_send_frame(encoder, big);
      drain();
    }
  };
  // Video packets go to the decoder, and each frame it yields is encoded at once. Packets of
  // copied audio streams are retimed to their output stream and written. The packet is
  // unreferenced each pass so av_read_frame can refill it.
  while (av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == v) {
      avcodec_send_packet(decoder, packet);
      receive();
    } else if (copies[size_t(packet->stream_index)] != nullptr) {
      AVStream* to = copies[size_t(packet->stream_index)];
      av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base, to->time_base);
      packet->stream_index = to->index;
      av_interleaved_write_frame(output, packet);
    }
    av_packet_unref(packet);
  }
  // A null packet drains the frames the decoder still holds, then a null frame flushes the
  // encoder's delayed frames, so all of them reach the file before the trailer.
  avcodec_send_packet(decoder, nullptr);
  receive();
  avcodec_send_frame(encoder, nullptr);
  drain();
  av_write_trailer(output);
  avio_closep(&output->pb);
  av_packet_free(&packet);
  av_packet_free(&encoded);
  av_frame_free(&frame);
  av_frame_free(&big);
  avcodec_free_context(&encoder);
  avcodec_free_context(&decoder);
  avformat_free_context(output);
  avformat_close_input(&input);
  std::printf("%lld\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count());
  return 0;
}

// Builds the green channel's map for a SRCW x SRCH source as a run would and rounds each display
// pixel's source coordinate to the nearest pixel.
int Maps(const char* hmd, float focal, int srcW, int srcH, const char* xPath, const char* yPath) {
  RunSettings run;
  const int noColour[3] = {0, 0, 0}, noPixel[2] = {-1, -1};
  SetUpRun(run, hmd, focal, true, Matrix34{}, 0, 0, noColour, noPixel, 1, false, false);
  std::string error;
  cv::Mat map;
  if (!LoadRun(run, &error) || !run.BuildChannelMap(map, kGreenChannel, srcW, srcH, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  cv::Mat x(map.size(), CV_16UC1), y(map.size(), CV_16UC1);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.cols; ++c) {
      const cv::Vec2f p = map.at<cv::Vec2f>(r, c);
      const float px = std::round(p[0]), py = std::round(p[1]);
      // NaN, infinite or out-of-range coordinates become 65535, beyond any source narrower than
      // that, so the filter fills the pixel. With srcW 1920, 1919.6 rounds to 1920 and is refused;
      // -0.4 rounds to -0, which passes >= 0 and maps to 0.
      const bool inside = std::isfinite(px) && std::isfinite(py) && px >= 0 && py >= 0 && px < srcW && py < srcH;
      x.at<uint16_t>(r, c) = inside ? uint16_t(px) : uint16_t(65535);
      y.at<uint16_t>(r, c) = inside ? uint16_t(py) : uint16_t(65535);
    }
  }
  // Both 16-bit images must be written for a 0 return.
  return cv::imwrite(xPath, x) && cv::imwrite(yPath, y) ? 0 : 1;
}

}  // namespace

// Each mode needs its exact argument count; anything else prints usage and returns 2. Numbers go
// through atoi/atof, so non-numeric text reads as 0.
int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--floor") == 0)
    return Floor(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  if (argc == 8 && std::strcmp(argv[1], "--maps") == 0)
    return Maps(argv[2], float(std::atof(argv[3])), std::atoi(argv[4]), std::atoi(argv[5]), argv[6], argv[7]);
  std::fprintf(stderr, "usage: predistort_video_bench --floor IN OUT W H CRF | --maps HMD FOCAL SRCW SRCH XMAP YMAP\n");
  return 2;
}
