// What a Shape holds, for the library's own sources: the grid record the
// generator or a module filled, and the meshes made from it so far.
#pragma once

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lobra/lobra.h"
#include "mesh/mesh.h"
#include "types/uCSType.h"

namespace lobra {

// Gives back a record the way it was taken (see ShapeFactory::Empty).
struct FreeRecord {
  bool mapped = false;  // straight from the system, zero pages untouched
  void operator()(SurfaceGrid* grid) const noexcept;
};

struct Shape::Impl {
  // A whole record, as a host gives a module: 800 KB, of which a grid
  // reaches a few hundred.
  std::unique_ptr<SurfaceGrid, FreeRecord> record;
  std::string name;
  std::optional<GeneratorSettings> settings;
  std::vector<std::string> notes;

  // A mesh and what was found out about it, each part made on first use.
  // Shared: a MeshView keeps its mesh alive after the shape lets it go.
  struct BuiltMesh {
    Precision precision;
    double scale;
    mesh::Mesh mesh;
    std::optional<Facts> measures;  // guarded by the shape's mutex
    std::optional<MeshCheck> check;
  };
  // A host that asks for many scales (a height slider) makes a mesh each;
  // a shape keeps only the few it was asked for last, so its memory stays
  // bounded and finding one takes the same short time however long it lives.
  static constexpr std::size_t kKeptMeshes = 4;
  mutable std::mutex mutex;                                // guards `recent` and what its meshes found out
  mutable std::vector<std::shared_ptr<BuiltMesh>> recent;  // the last asked for at the back

  // The mesh in `precision` at `scale`, made unless it is kept; the caller
  // has checked the scale (UsableScale).
  std::shared_ptr<BuiltMesh> built(Precision precision, double scale) const;
};

// Makes Shapes; the one friend of Shape's constructor.
class ShapeFactory {
 public:
  // A shape around a record for the generator or a module to fill. A module's
  // record is zeroed whole: what it leaves unwritten reads as nothing. The
  // generator's has only its header zeroed, since the generator writes every
  // point that is ever read, and zeroing 800 KB would cost more than
  // generating and meshing together.
  enum class Zeroing { kHeaderOnly, kWhole };
  static Shape Empty(std::string name, Zeroing zeroing);
  static SurfaceGrid& Record(Shape& shape) { return *shape.impl_->record; }
  static const SurfaceGrid& Record(const Shape& shape) { return *shape.impl_->record; }
  static Shape::Impl& ImplOf(const Shape& shape) { return *shape.impl_; }
  // The mesh for a caller of the public functions; throws Error for a scale
  // that UsableScale refuses.
  static std::shared_ptr<Shape::Impl::BuiltMesh> UsableMesh(const Shape& shape, Precision precision,
                                                            double scale);
};

// A coordinate that a file cannot hold, as a person reads it: "x of point 8
// of row 0 is 1.5e+39".
std::string CoordinateText(const mesh::CoordinateProblem& problem);

// Whether `scale` may make a mesh of `shape` in `precision`: a positive,
// finite number at which the format's numbers hold every coordinate. The one
// rule for a scale, however it is given (Write, mesh, facts, a height).
Status UsableScale(const Shape& shape, Precision precision, double scale);

}  // namespace lobra
