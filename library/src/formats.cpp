// The format table and the one writer that serves every format.
#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>

#include "formats/grid_text.h"
#include "formats/mesh_files.h"
#include "formats/png.h"
#include "mesh/mesh.h"
#include "picture/preview.h"
#include "platform/text.h"
#include "shape_impl.h"

namespace lobra {
namespace {

// Looks formats up in one table and turns a shape into the bytes of any of them. Both Write
// overloads go through write(), which checks availability and scale, sends the job by the row's
// kind to writeMesh, writePicture or a grid writer, and turns standard exceptions from these into
// a Status. The string overload also passes its string as `whole`, so that a binary STL or a PNG
// is built there directly, past the stream. InfoOf takes the enum's number as the row's index, so
// the rows must stand in the order of Format.
constexpr FormatInfo kFormats[] = {
    {Format::kStl, "stl", "STL", "mesh, binary (or text)", FormatKind::kMesh, Precision::kFloat,
     "none (slicers read millimetres)", "model/stl", true},
    {Format::kObj, "obj", "OBJ", "mesh, Wavefront text", FormatKind::kMesh, Precision::kDouble,
     "none (read as millimetres)", "model/obj", true},
    {Format::kPly, "ply", "PLY", "mesh, binary little-endian (or text)", FormatKind::kMesh,
     Precision::kDouble, "none (read as millimetres)", "application/octet-stream", true},
    {Format::k3mf, "3mf", "3MF", "mesh, 3MF core package, one object", FormatKind::kMesh, Precision::kFloat,
     "millimetre", "model/3mf", true},
    {Format::kGlb, "glb", "glTF (GLB)", "mesh, glTF 2.0 binary with normals and a plain material",
     FormatKind::kMesh, Precision::kFloat, "metre by glTF's rule; z-up turned to glTF's y-up",
     "model/gltf-binary", true},
    {Format::kPng, "png", "PNG", "preview picture", FormatKind::kPicture, Precision::kDouble, "pixels",
     "image/png", true},
    {Format::kCsv, "csv", "CSV", "the module's grid, one line a point", FormatKind::kGrid, Precision::kDouble,
     "the grid's own, never scaled", "text/csv", true},
    {Format::kJson, "json", "JSON", "the module's grid, rows of points", FormatKind::kGrid,
     Precision::kDouble, "the grid's own, never scaled", "application/json", true},
};

// A stream buffer that appends to a string, so that a file's bytes land in
// the string a host keeps instead of in a stream's own growing buffer.
class StringAppender : public std::streambuf {
 public:
  // No put area is set, so a single character goes to overflow() and a block to xsputn(). Nothing
  // waits in a buffer, and the string is complete without a flush. The string must outlive this
  // object.
  explicit StringAppender(std::string& bytes) : bytes_(bytes) {}

 protected:
  int_type overflow(int_type c) override {
    // An eof argument carries no character to append. not_eof() then answers with some other
    // value, because returning eof would tell the stream that the write failed.
    if (!traits_type::eq_int_type(c, traits_type::eof())) bytes_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    // If the string cannot grow, the exception is absorbed by the ostream call around this one,
    // which sets badbit; write() finds that when it tests `out` at the end.
    bytes_.append(data, static_cast<std::size_t>(size));
    return size;
  }

 private:
  std::string& bytes_;
};

// `whole`, when given, takes a binary STL file made in one piece.
Status writeMesh(const Shape& shape, Format format, const WriteOptions& options, std::ostream& out,
                 std::string* whole) {
  const FormatInfo& info = InfoOf(format);
  // Judged before the mesh is built, and at the precision of the format's row: kFloat for STL,
  // kDouble for OBJ.
  if (Status usable = UsableScale(shape, info.precision, options.scale); !usable) return usable;
  // Kept in a variable to the end of the function, because `m` refers into what it points to.
  const auto built = ShapeFactory::ImplOf(shape).built(info.precision, options.scale);
  const mesh::Mesh& m = built->mesh;
  switch (format) {
    case Format::kStl:
      // Text STL goes through the stream even when `whole` is given. The binary case assigns to
      // `whole` and so replaces its content, which is why nothing may be written to the stream
      // before it.
      if (options.ascii)
        formats::WriteStlAscii(out, m);
      else if (whole != nullptr)
        *whole = formats::StlBinaryBytes(m);
      else
        formats::WriteStlBinary(out, m);
      break;
    case Format::kObj:
      formats::WriteObj(out, m);
      break;
    case Format::kPly:
      options.ascii ? formats::WritePlyAscii(out, m) : formats::WritePlyBinary(out, m);
      break;
    case Format::k3mf:
      formats::Write3mf(out, m);
      break;
    case Format::kGlb:
      formats::WriteGlb(out, m);
      break;
    // Picture and grid formats do not come here: write() calls this function for the kind kMesh
    // alone.
    default:
      break;
  }
  return {};
}

// The one check of a picture's size, for files and pictures alike.
Status pictureSizeStatus(int width, int height) {
  if (width < kMinPictureSide || width > kMaxPictureSide || height < kMinPictureSide ||
      height > kMaxPictureSide)
    return {StatusCode::kInvalidArgument, "a picture is " + std::to_string(kMinPictureSide) + " to " +
                                              std::to_string(kMaxPictureSide) + " pixels a side, not " +
                                              std::to_string(width) + "x" + std::to_string(height)};
  return {};
}

// The callback makes one PNG piece for a run of rows whenever the renderer asks for it. The pieces
// that come back are then joined in list order, and finish() follows the last one.
Status writePicture(const Shape& shape, const WriteOptions& options, std::ostream& out, std::string* whole) {
  if (Status size = pictureSizeStatus(options.width, options.height); !size) return size;
  // The shape as the grid has it, unscaled: the picture frames it anyway.
  // Pieces of rows are drawn and packed at once: no whole picture is held.
  std::string own;
  // With `whole` the PNG grows in the caller's string; without it, in `own`, which goes to the
  // stream at the end.
  std::string& png = whole != nullptr ? *whole : own;
  try {
    formats::PngWriter writer(options.width, options.height, png);
    const auto pieces = picture::RenderPreviewSegments(
        ShapeFactory::Record(shape), ShapeFactory::ImplOf(shape).built(Precision::kDouble, 1.0)->mesh,
        options.width, options.height, nullptr,
        [&](int first, int rows) { return writer.piece(first, rows); });
    // The cast is not checked at run time, so the callback above must return nothing but pieces
    // made by PngWriter.
    for (const auto& piece : pieces) writer.add(static_cast<formats::PngPiece&>(*piece));
    writer.finish();
  } catch (const std::bad_alloc&) {
    // Passed on so that write() can report "out of memory". bad_alloc is a std::exception too, and
    // the next clause would otherwise take it.
    throw;
  } catch (const std::exception& e) {
    return {StatusCode::kWriteFailed, e.what()};
  }
  // Skipped for `whole`: there `out` appends to that same string, and the picture would be in it
  // twice.
  if (whole == nullptr) out.write(png.data(), std::streamsize(png.size()));
  return {};
}

}  // namespace

PictureFrame FrameOf(const Shape& shape) {
  // Measured on the mesh that RenderPicture draws, kDouble at scale 1, so the frame and the
  // picture are in the same units.
  return picture::PictureFrameOf(ShapeFactory::ImplOf(shape).built(Precision::kDouble, 1.0)->mesh);
}

Picture RenderPicture(const Shape& shape, int width, int height, const PictureFrame* frame) {
  // The return type has no room for a Status, so a bad size is thrown here, while writePicture
  // returns it.
  if (Status size = pictureSizeStatus(width, height); !size) throw Error(std::move(size));
  return picture::RenderPreview(ShapeFactory::Record(shape),
                                ShapeFactory::ImplOf(shape).built(Precision::kDouble, 1.0)->mesh, width,
                                height, frame);
}

Status WritePicture(const Picture& picture, std::ostream& out) {
  try {
    formats::WritePng(out, picture.width, picture.height, picture.rgb);
  } catch (const std::exception& e) {
    return {StatusCode::kWriteFailed, e.what()};
  }
  // A stream normally tells of a failed write by its state and not by throwing, so the catch above
  // does not cover it.
  if (!out) return {StatusCode::kWriteFailed, "the bytes could not be written"};
  return {};
}

std::span<const FormatInfo> FormatsTable() noexcept { return kFormats; }

// The index is not checked: the caller must pass a Format that has a row.
const FormatInfo& InfoOf(Format format) noexcept { return kFormats[static_cast<int>(format)]; }

// The extension comes without its dot: "STL" finds the row "stl", while ".stl" finds none and
// gives null. The pointer leads into the static table and stays valid.
const FormatInfo* FindFormat(std::string_view extension) noexcept {
  for (const FormatInfo& info : kFormats)
    if (EqualIgnoringAsciiCase(extension, info.extension)) return &info;
  return nullptr;
}

namespace {

// `whole`, when given, must be the very string that `out` appends to, since some formats fill it
// directly and the others through the stream.
Status write(const Shape& shape, Format format, const WriteOptions& options, std::ostream& out,
             std::string* whole) {
  const FormatInfo& info = InfoOf(format);
  if (!info.available)
    return {StatusCode::kFormatUnavailable, std::string(info.label) + " is not written by this build"};
  // A picture and the grid formats never scale, yet they refuse a scale that
  // no format takes, in the words a mesh format refuses it with
  // (UsableScale): a host that passes the user's scale to every output hears
  // of a bad one whatever it writes.
  if (info.kind != FormatKind::kMesh && !(options.scale > 0 && std::isfinite(options.scale)))
    return {StatusCode::kInvalidArgument,
            "a scale must be a positive number, got " + ShortestText(options.scale)};
  Status status;
  try {
    switch (info.kind) {
      case FormatKind::kMesh:
        status = writeMesh(shape, format, options, out, whole);
        break;
      case FormatKind::kPicture:
        status = writePicture(shape, options, out, whole);
        break;
      case FormatKind::kGrid:
        // CSV is written without the test for non-finite coordinates. Whatever else has the kind
        // kGrid is taken for JSON.
        if (format == Format::kCsv) {
          formats::WriteGridCsv(out, ShapeFactory::Record(shape));
        } else if (const mesh::CoordinateProblem problem =
                       mesh::NonFiniteCoordinate(ShapeFactory::Record(shape))) {
          // JSON has no spelling for it; null would say nothing was there.
          status = {StatusCode::kUnfitCoordinate,
                    CoordinateText(problem) + ", which JSON cannot hold (CSV can)"};
        } else {
          formats::WriteGridJson(out, ShapeFactory::Record(shape), shape.name());
        }
        break;
    }
  } catch (const std::bad_alloc&) {
    return {StatusCode::kWriteFailed, "out of memory"};
  } catch (const std::exception& e) {
    return {StatusCode::kWriteFailed, e.what()};
  }
  // The stream is tested only after a success, so that a refusal keeps its own code and detail.
  if (status && !out) return {StatusCode::kWriteFailed, "the bytes could not be written"};
  return status;
}

}  // namespace

Status Write(const Shape& shape, Format format, const WriteOptions& options, std::ostream& out) {
  // The caller's stream has no string behind it that a writer could fill in one piece, hence the
  // null.
  return write(shape, format, options, out, nullptr);
}

Status Write(const Shape& shape, Format format, const WriteOptions& options, std::string& bytes) {
  // Emptied before the first check: a refused write leaves the string empty, not with its old
  // content. A failure midway may leave part of a file in it.
  bytes.clear();
  try {
    StringAppender appender(bytes);
    std::ostream out(&appender);
    return write(shape, format, options, out, &bytes);
  } catch (const std::bad_alloc&) {
    // Takes an allocation that fails outside write()'s own try, such as while the message of a
    // refusal is put together.
    return {StatusCode::kWriteFailed, "out of memory"};
  }
}

}  // namespace lobra
