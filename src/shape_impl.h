// What a Shape holds, for the library's own sources: the grid record the
// generator or a module filled, and the meshes made from it so far.
#pragma once

#include <cstdlib>
#include <list>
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

  struct BuiltMesh {
    Precision precision;
    double scale;
    mesh::Mesh mesh;
    mutable std::optional<Facts> facts;  // made on first use
  };
  mutable std::mutex mutex;             // guards `meshes`
  mutable std::list<BuiltMesh> meshes;  // a list: entries never move once made

  const BuiltMesh& built(Precision precision, double scale) const;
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
};

// A coordinate that a file cannot hold, as a person reads it: "x of point 8
// of row 0 is 1.5e+39".
std::string CoordinateText(const mesh::CoordinateProblem& problem);

}  // namespace lobra
