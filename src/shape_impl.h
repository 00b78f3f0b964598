// What a Shape holds, for the library's own sources: the grid record the
// generator or a module filled, and the meshes made from it so far.
#pragma once

#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lobra/lobra.h"
#include "mesh/mesh.h"
#include "types/uCSType.h"

namespace lobra {

struct FreeRecord {
  void operator()(SurfaceGrid* grid) const noexcept { std::free(grid); }
};

struct Shape::Impl {
  // From calloc: the pages of the 800 KB record that a grid does not reach
  // are never touched.
  std::unique_ptr<SurfaceGrid, FreeRecord> record;
  std::string name;
  std::optional<GeneratorSettings> settings;

  struct BuiltMesh {
    Precision precision;
    double scale;
    mesh::Mesh mesh;
    Facts facts;
  };
  mutable std::mutex mutex;             // guards `meshes`
  mutable std::list<BuiltMesh> meshes;  // a list: entries never move once made

  const BuiltMesh& built(Precision precision, double scale) const;
};

// Makes Shapes; the one friend of Shape's constructor.
class ShapeFactory {
 public:
  // A shape around a zeroed record, for a generator or a module to fill.
  static Shape Empty(std::string name);
  static SurfaceGrid& Record(Shape& shape) { return *shape.impl_->record; }
  static const SurfaceGrid& Record(const Shape& shape) { return *shape.impl_->record; }
  static Shape::Impl& ImplOf(const Shape& shape) { return *shape.impl_; }
};

inline mesh::Precision ToMeshPrecision(Precision precision) {
  return precision == Precision::kFloat ? mesh::Precision::kFloat : mesh::Precision::kDouble;
}

}  // namespace lobra
