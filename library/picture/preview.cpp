#include "picture/preview.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "mesh/check.h"
#include "picture/grid_lines.h"
#include "picture/raster.h"
#include "picture/shade.h"
#include "picture/workers.h"

namespace lobra::picture {
namespace {

using raster::kSupersample;
using raster::Reaching;
using raster::Segment;
using raster::Spans;
using raster::Strip;
using raster::Triangle;
using Vec = raster::Vec;

// Rows of samples rendered at a time, at most: memory stays small whatever
// the picture's height, and a strip stays near this many bytes (16 a sample).
constexpr int kStripRows = 16;
constexpr std::size_t kStripBytes = 256 * 1024;
// Up to this many strips, each looks at every triangle and line; beyond, they
// are first ordered by where they start.
constexpr int kStripsUnsorted = 16;

Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec normalize(const Vec& a) {
  const double l = std::sqrt(dot(a, a));
  return l > 0 ? scale(a, 1.0 / l) : a;
}

bool finite(const Vec& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// An orthographic camera looking at the shape from 27 degrees above the
// horizon, at azimuth -55 degrees. The direction is written out rather than
// computed, so that no platform's cosine changes a pixel.
struct Camera {
  Vec toward_eye{0.5110603469094963, -0.7298698157637306, 0.45399049973954675};
  Vec right, up;  // unit vectors
  Vec center{};
  double pixels_per_unit = 1;
  double offset_x = 0, offset_y = 0;

  Camera() {
    right = normalize(cross(Vec{0, 0, 1}, toward_eye));
    up = cross(toward_eye, right);
  }

  // Screen x, y in samples (y down) and depth (larger is nearer).
  Vec project(const Vec& p) const {
    const Vec d{p[0] - center[0], p[1] - center[1], p[2] - center[2]};
    return {offset_x + dot(d, right) * pixels_per_unit, offset_y - dot(d, up) * pixels_per_unit,
            dot(d, toward_eye)};
  }
};

/* x to the 40th, by squaring: the same bits everywhere, unlike pow. */
double power40(double x) {
  const double x2 = x * x, x4 = x2 * x2, x8 = x4 * x4, x16 = x8 * x8, x32 = x16 * x16;
  return x32 * x8;
}

/* The camera centred on the shape, its half extents on screen in the view's
   units, and the largest depth from the centre (which scales the lines'
   depth tolerance). */
Camera centredCamera(const mesh::Mesh& mesh, PictureFrame& frame, double& depth_extent) {
  Camera camera;
  const mesh::Bounds bounds = mesh::BoundsOf(mesh);
  camera.center = scale(add(bounds.low, bounds.high), 0.5);
  frame = {};
  depth_extent = 0;
  for (const Vec& v : mesh.vertices) {
    if (!finite(v)) continue;
    const Vec p = camera.project(v);
    frame.half_width = std::max(frame.half_width, std::fabs(p[0]));
    frame.half_height = std::max(frame.half_height, std::fabs(p[1]));
    depth_extent = std::max(depth_extent, std::fabs(p[2]));
  }
  return camera;
}

/* The camera that fits `frame` into a picture of w x h samples with a
   margin. */
void fitCamera(Camera& camera, const PictureFrame& frame, int w, int h) {
  const double fit =
      std::min(0.42 * w / std::max(frame.half_width, 1e-300), 0.42 * h / std::max(frame.half_height, 1e-300));
  camera.pixels_per_unit = std::isfinite(fit) && fit > 0 ? fit : 1;
  camera.offset_x = w / 2.0;
  camera.offset_y = h / 2.0;
}

/* The mesh's triangles on screen, each with its colour: a key light from the
   upper left and in front, a weaker fill from the right, and ambient light, so
   that faces turned differently read apart. A closed surface shows only the
   faces turned toward the eye; the others are not drawn at all. */
std::vector<Triangle> litTriangles(const mesh::Mesh& mesh, const Camera& camera) {
  const Vec key = normalize(add(add(camera.toward_eye, scale(camera.up, 0.45)), scale(camera.right, -1.1)));
  const Vec fill = normalize(add(add(camera.toward_eye, scale(camera.right, 1.0)), scale(camera.up, 0.8)));
  const Vec half = normalize(add(key, camera.toward_eye));  // for the highlight
  const bool cull = mesh::CheckTopology(mesh.vertices.size(), mesh.triangles).closed();
  std::vector<Triangle> triangles;
  triangles.reserve(mesh.triangles.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& tri = mesh.triangles[t];
    Triangle out;
    out.a = camera.project(mesh.vertices[tri[0]]);
    out.b = camera.project(mesh.vertices[tri[1]]);
    out.c = camera.project(mesh.vertices[tri[2]]);
    if (!finite(out.a) || !finite(out.b) || !finite(out.c)) continue;
    const double area =
        (out.b[0] - out.a[0]) * (out.c[1] - out.a[1]) - (out.b[1] - out.a[1]) * (out.c[0] - out.a[0]);
    if (area == 0 || !std::isfinite(area)) continue;
    Vec n = mesh::TriangleNormal(mesh, t);
    if (dot(n, camera.toward_eye) < 0) {
      if (cull) continue;
      n = scale(n, -1);  // seen from inside: light the side we see
    }
    const double diffuse = 0.70 * std::max(0.0, dot(n, key)) + 0.30 * std::max(0.0, dot(n, fill));
    const double specular = 0.28 * power40(std::max(0.0, dot(n, half)));
    for (int k = 0; k < 3; ++k)
      out.shade[k] = float(std::min(1.0, kBaseColour[k] * (0.22 + diffuse) + specular));
    out.top = std::min({out.a[1], out.b[1], out.c[1]}) - 0.5;
    out.bottom = std::max({out.a[1], out.b[1], out.c[1]}) - 0.5;
    triangles.push_back(out);
  }
  return triangles;
}

/* The grid's lines on screen. */
std::vector<Segment> lineSegments(const SurfaceGrid& grid, const Camera& camera) {
  const std::vector<double> lines = GridLines(grid, Axes::kZUp);
  std::vector<Segment> segments;
  segments.reserve(lines.size() / 6);
  for (std::size_t n = 0; n + 6 <= lines.size(); n += 6) {
    const Segment s{camera.project({lines[n], lines[n + 1], lines[n + 2]}),
                    camera.project({lines[n + 3], lines[n + 4], lines[n + 5]})};
    if (finite(s.a) && finite(s.b)) segments.push_back(s);
  }
  return segments;
}

}  // namespace

PictureFrame PictureFrameOf(const mesh::Mesh& mesh) {
  PictureFrame frame;
  double depth_extent = 0;
  centredCamera(mesh, frame, depth_extent);
  return frame;
}

namespace {

/* Sample rows in a strip: short enough for a core's cache however wide the
   picture is, and even, for the 2 x 2 blocks. */
int stripRowsFor(int width) {
  return std::clamp(int(kStripBytes / (std::size_t(width) * kSupersample * 16)) / 2 * 2, 2, kStripRows);
}

}  // namespace

int PreviewSegmentRows(int width, int height) {
  // Whole strips, about 64 rows: pieces enough for the workers to share, few
  // enough that packing each apart costs next to nothing in size. The same
  // in every build, so that the same deflate gives the same PNG bytes.
  const int band = stripRowsFor(width) / kSupersample;
  return std::min(height, band * ((64 + band - 1) / band));
}

namespace {

/* What a picture shows, seen by its camera: the lit triangles and the grid's
   lines in sample coordinates, and the rows of samples each spans (ordered by
   their tops for a picture of many strips). */
struct View {
  std::vector<Triangle> triangles;
  std::vector<Segment> segments;
  double tolerance = 0;  // how far in front a line must be to show over a face
  Spans triangle_spans, segment_spans;
};

View viewOf(const SurfaceGrid& grid, const mesh::Mesh& mesh, int w, int h, const PictureFrame* frame,
            int strip_rows) {
  View view;
  PictureFrame own;
  double depth_extent = 0;
  Camera camera = centredCamera(mesh, own, depth_extent);
  fitCamera(camera, frame != nullptr ? *frame : own, w, h);
  view.triangles = litTriangles(mesh, camera);
  view.segments = lineSegments(grid, camera);
  view.tolerance = 2e-3 * std::max(depth_extent, 1e-300);
  for (const Triangle& t : view.triangles) {
    view.triangle_spans.top.push_back(t.top);
    view.triangle_spans.bottom.push_back(t.bottom);
  }
  for (const Segment& s : view.segments) {
    view.segment_spans.top.push_back(std::min(s.a[1], s.b[1]));
    view.segment_spans.bottom.push_back(std::max(s.a[1], s.b[1]));
  }
  if ((h + strip_rows - 1) / strip_rows > kStripsUnsorted) {
    view.triangle_spans.order();
    view.segment_spans.order();
  }
  return view;
}

/* A worker's own buffers: a strip of samples, its pixels, and a row's
   pixels a channel at a time. */
struct StripBuffers {
  Strip strip{};
  std::vector<std::uint8_t> band;
  std::vector<std::uint8_t> scratch;

  StripBuffers(int w, int width, int strip_rows)
      : strip{w,
              0,
              strip_rows,
              std::vector<float>(std::size_t(w) * strip_rows * 3),
              std::vector<float>(std::size_t(w) * strip_rows),
              std::vector<float>(std::size_t(strip_rows) * 3),
              std::vector<float>(std::size_t(w))},
        band(std::size_t(width) * (strip_rows / 2) * 3),
        scratch(std::size_t(width) * 3) {}
};

}  // namespace

std::vector<std::unique_ptr<RowConsumer>> RenderPreviewSegments(const SurfaceGrid& grid,
                                                                const mesh::Mesh& mesh, int width, int height,
                                                                const PictureFrame* frame,
                                                                const ConsumerMaker& make) {
  const int w = width * kSupersample, h = height * kSupersample;
  const int strip_rows = stripRowsFor(width);
  const View view = viewOf(grid, mesh, w, h, frame, strip_rows);

  // The workers take the pieces in turn, each drawing its piece's strips into
  // buffers of its own and handing the rows to the piece's consumer: a pixel
  // comes out the same whichever worker draws it and whatever the strips'
  // height, and each consumer sees its rows in order.
  const int piece_rows = PreviewSegmentRows(width, height);
  const int piece_count = (height + piece_rows - 1) / piece_rows;
  const int workers =
      std::min(workerCount(std::size_t(w) * h, (h + strip_rows - 1) / strip_rows), piece_count);
  std::vector<std::unique_ptr<RowConsumer>> consumers(static_cast<std::size_t>(piece_count));
  std::vector<StripBuffers> buffers;
  buffers.reserve(static_cast<std::size_t>(workers));
  for (int n = 0; n < workers; ++n) buffers.emplace_back(w, width, strip_rows);
  std::atomic<int> next_piece{0};
  std::atomic<bool> failed{false};
  auto draw = [&](int worker) {
    StripBuffers& own_buffers = buffers[std::size_t(worker)];
    Strip& strip = own_buffers.strip;
    Reaching reaching_triangles(view.triangle_spans.top, view.triangle_spans.bottom,
                                view.triangle_spans.by_top);
    Reaching reaching_segments(view.segment_spans.top, view.segment_spans.bottom, view.segment_spans.by_top);
    try {
      // Pieces come in rising order, as the reaching lists need.
      for (int piece = next_piece++; piece < piece_count && !failed; piece = next_piece++) {
        const int first = piece * piece_rows, rows = std::min(piece_rows, height - first);
        std::unique_ptr<RowConsumer> consumer = make(first, rows);
        for (strip.first_row = first * kSupersample; strip.first_row < (first + rows) * kSupersample;
             strip.first_row += strip_rows) {
          strip.rows = std::min(strip_rows, h - strip.first_row);
          raster::RenderStrip(strip, h, view.triangles, view.segments, reaching_triangles, reaching_segments,
                              view.tolerance);
          raster::DownsampleStrip(strip, width, own_buffers.band.data(), own_buffers.scratch.data());
          consumer->add(own_buffers.band.data(), strip.rows / 2);
        }
        consumers[std::size_t(piece)] = std::move(consumer);
      }
    } catch (...) {
      failed = true;
      throw;
    }
  };
  runWorkers(workers, draw);
  return consumers;
}

Picture RenderPreview(const SurfaceGrid& grid, const mesh::Mesh& mesh, int width, int height,
                      const PictureFrame* frame) {
  Picture image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  // Each piece's rows straight into their place.
  class PixelCopier : public RowConsumer {
   public:
    PixelCopier(std::uint8_t* at, int width) : at_(at), width_(width) {}
    void add(const std::uint8_t* pixels, int rows) override {
      at_ = std::copy_n(pixels, std::size_t(rows) * width_ * 3, at_);
    }

   private:
    std::uint8_t* at_;
    int width_;
  };
  RenderPreviewSegments(
      grid, mesh, width, height, frame, [&](int first, int) -> std::unique_ptr<RowConsumer> {
        return std::make_unique<PixelCopier>(image.rgb.data() + std::size_t(first) * width * 3, width);
      });
  return image;
}

}  // namespace lobra::picture
