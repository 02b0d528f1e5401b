// Distortion meshes for runtimes that correct the lens on the GPU: a coarse grid of display
// positions per eye, each with the viewing direction that every colour channel shows there.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include "base/matrix.h"
#include "hmd/hmd_configuration.h"

namespace tessen {

constexpr int kDefaultMeshColumns = 61;  // 41 leaves 0.78 px of interpolation error at the
                                          // bundled HMD's corners; 61 keeps it below 0.5 px,
                                          // also on calibrated files (0.46 px)
constexpr int kDefaultMeshRows = 61;
constexpr int kMaxMeshVertices = 1024;  // per side

// One eye's mesh. Vertex (i, j), i = 0..columns-1 left to right and j = 0..rows-1 top to
// bottom, is element j * columns + i of each list; `display` holds its display position
//   (x, y), normalised to [-1, 1] with y up,
// i.e. display pixel ((x + 1) W/2, (1 - y) H/2) in the map's pixel coordinates (pixel k at k,
// so the right and bottom edges are at W and H). That is the regular grid position
//   (x, y) = (-1 + 2i / (columns-1), 1 - 2j / (rows-1))
// except near a channel's clamp radius, where PlaceMeshVertices (mesh_vertex_placement.h) moved
// the vertices onto it and evened out the cells around them (each by less than a cell; border
// vertices stay on their border, the corners where they are).
// A channel's tangent (tx, ty) is the direction (tx, ty, -1) in the eye's own frame (x right,
// y up, looking along -z, before eye_to_head) that the display position shows through the
// lens: the direction the pinhole map computes with that channel's model and projection centre.
// The direction in head space is eye_to_head * (tx, ty, -1).
struct EyeDistortionMesh {
  Matrix33f eye_to_head;
  // Signed tangents of the display's field of view: the smallest rectangle in tangent space
  // that holds every vertex of every channel (left and bottom are negative when they lie left
  // of and below straight ahead).
  double fovLeft = 0, fovRight = 0, fovBottom = 0, fovTop = 0;
  std::vector<cv::Point2d> display;
  std::vector<cv::Point2d> tangents[3];  // red, green, blue
};

struct DistortionMesh {
  int columns = 0, rows = 0;
  int W = 0, H = 0;  // per-eye display size in pixels
  EyeDistortionMesh eyes[2];
};

// Builds the mesh of both eyes. columns and rows must be 2..kMaxMeshVertices and the display
// size positive; false with `error` (base/error.h), one "ERROR:  " line, otherwise (the map
// builder's refusals included).
bool BuildDistortionMesh(const HmdConfiguration& config, int columns, int rows, DistortionMesh& mesh,
                         std::string* error);

// The mesh's JSON document (see the README's format section).
Json::Value DistortionMeshToJson(const DistortionMesh& mesh);

// How far bilinear interpolation of the mesh's tangents over each cell (the cell's corners at
// their `display` positions) lands from the exact ones, in display pixels: at each sampled
// display pixel the tangent error is carried back to the display through the inverse of the
// exact tangent field's local Jacobian. Every `step`-th pixel in both directions, both eyes, all
// three channels.
struct MeshInterpolationError {
  double maxPixels = 0;
  double rmsPixels = 0;
  long long samples = 0;
};
MeshInterpolationError MeasureMeshInterpolationError(const HmdConfiguration& config, const DistortionMesh& mesh,
                                                     int step);

// `/exportmesh`: loads the HMD file, builds the mesh and writes its JSON atomically; prints the
// interpolation error of the mesh. 0 on success, 1 after printing why not.
int ExportDistortionMesh(const std::string& hmdFilename, const std::string& outputFilename, int columns, int rows);

}  // namespace tessen
