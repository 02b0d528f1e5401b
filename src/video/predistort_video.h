// `/predistort` of a video: every frame pre-distorted for both eyes, the rest of the file kept.
#pragma once

#include <string>

#include "base/matrix.h"

namespace tessen {

// How the pre-distorted video stream is encoded.
struct VideoEncoding {
  std::string codec = "h264";  // "h264" (libx264), "hevc" (libx265) or "ffv1" (lossless)
  int quality = 18;            // the constant rate factor of h264 and hevc, 0 to 51; ffv1 has none
};

// True for the names VideoEncoding::codec takes.
bool IsVideoCodecName(const std::string& name);

// Pre-distorts the video stream of `inputVideoFilename` (IsVideoFile) into `outputVideoFilename`,
// the container chosen by its extension (.mp4, .mkv, .mov, ...) and the video encoded as
// `encoding` says. The arguments are PredistortImage's, and each frame is remapped as that image
// would be:
// - without /chromatic and scan-out scaling each plane of the decoded frame is remapped on its
//   own, luma through the green map and subsampled chroma through a map built for its own size
//   and siting (video_planes.h), so luma is byte for byte the single-image run of the luma
//   plane as a grey image;
// - with them, the frame goes through planar RGB and each colour plane through its own map.
// A rotation stated by the input's display matrix (phone videos) is applied to every frame
// first, and the output states none. Every audio and subtitle stream is copied packet for
// packet; the frame timestamps and durations (a variable frame rate stays variable), the colour
// range, primaries, transfer and matrix, the chroma siting and the container's and streams'
// metadata are kept. Decoding, remapping (on every core) and encoding overlap with a bounded
// number of frames in flight.
//
// Progress: on a terminal one line that updates (frame n of N, fps, time left), otherwise a
// line every few seconds. A frame that cannot be decoded is skipped and counted; the run ends
// with a warning that says how many.
//
// The output is written to a temporary beside it and renamed into place at the end, so a run
// that fails (no video stream, an undecodable file, an extension no container has, a full disk,
// an interrupt by SIGINT, SIGTERM or SIGHUP) prints one error and leaves nothing at the output
// path. Returns 0 when the output was written, 1 otherwise.
int PredistortVideo(const std::string& hmdFilename, float flSourceImageFocalLengthInPixels,
                    const std::string& inputVideoFilename, const std::string& outputVideoFilename,
                    bool bUseEyeToHeadRotation, const Matrix34& imagePose, double imageWidthMeters,
                    double ipdMeters, const int bgColor[3], const int bgColorPixel[2], int interpolation,
                    bool addVelmoraDefaults, bool chromatic, const VideoEncoding& encoding);

}  // namespace tessen
