// Shapes: the grid record, and meshes and facts made from it on demand.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

#include "formats/number_text.h"
#include "generator/surface.h"
#include "mesh/check.h"
#include "picture/grid_lines.h"
#include "picture/shade.h"
#include "platform/utf.h"
#include "plugin/exports.h"
#include "shape_impl.h"

namespace lobra {

// Turns one grid record into meshes, measurements and picture data, made when they are asked for.
// ShapeFactory::Empty makes the record, and a generator or module must fill it before anything
// reads it. A request with a caller's scale passes through UsableMesh, which refuses a bad scale
// and then takes the mesh from the small cache in Impl::built. Measures and check are stored
// beside that mesh under the shape's mutex. The two scaleFor functions measure the unscaled mesh
// and hand back a factor, which UsableScale judges when it is used.
double CreaseDegrees() noexcept { return picture::kCreaseDegrees; }

std::array<double, 3> ShapeColour() noexcept { return picture::kBaseColour; }

// The base class is initialised first, so it reads the detail text before the status is moved
// away.
Error::Error(Status status) : std::runtime_error(status.detail), status_(std::move(status)) {}

Shape::Shape(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shape::Shape(Shape&&) noexcept = default;
Shape& Shape::operator=(Shape&&) noexcept = default;
// unique_ptr can destroy an Impl only where its full definition is visible, so the moves and
// destructor are defaulted here. A moved-from Shape holds no Impl: it may be destroyed or assigned
// to, but the other methods would dereference null.
Shape::~Shape() = default;

void FreeRecord::operator()(SurfaceGrid* grid) const noexcept {
  if (grid == nullptr) return;
#if defined(_WIN32)
  // MEM_RELEASE gives back the whole reservation and requires a size of 0.
  if (mapped) return void(VirtualFree(grid, 0, MEM_RELEASE));
#elif !defined(__EMSCRIPTEN__)
  if (mapped) return void(munmap(grid, sizeof(SurfaceGrid)));
#endif
  std::free(grid);
}

Shape ShapeFactory::Empty(std::string name, Zeroing zeroing) {
  auto impl = std::make_unique<Shape::Impl>();
  if (zeroing == Zeroing::kHeaderOnly) {
    // reset leaves the deleter as it is, with `mapped` false, so this heap block goes back through
    // free.
    impl->record.reset(static_cast<SurfaceGrid*>(std::malloc(sizeof(SurfaceGrid))));
    if (!impl->record) throw std::bad_alloc();
    std::memset(impl->record.get(), 0, kGridHeaderBytes);
  } else {
    // A whole zeroed record from the system's own zero pages: only the pages
    // a module writes are ever touched. (From the heap, calloc would clear
    // all 800 KB each time, which cost more than generating and meshing.)
#if defined(_WIN32)
    void* pages = VirtualAlloc(nullptr, sizeof(SurfaceGrid), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
#elif defined(__EMSCRIPTEN__)
    void* pages = std::calloc(1, sizeof(SurfaceGrid));
#else
    void* pages =
        mmap(nullptr, sizeof(SurfaceGrid), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null; turning it into null lets the one test below
    // serve every platform.
    if (pages == MAP_FAILED) pages = nullptr;
#endif
    if (pages == nullptr) throw std::bad_alloc();
#if defined(__EMSCRIPTEN__)
    impl->record =
        std::unique_ptr<SurfaceGrid, FreeRecord>(static_cast<SurfaceGrid*>(pages), FreeRecord{false});
#else
    // The whole pointer is assigned, not reset, because the deleter must change too: with `mapped`
    // still false, free would be handed pages that never came from the heap.
    impl->record =
        std::unique_ptr<SurfaceGrid, FreeRecord>(static_cast<SurfaceGrid*>(pages), FreeRecord{true});
#endif
  }
  impl->name = std::move(name);
  return Shape(std::move(impl));
}

GridView Shape::grid() const noexcept {
  const SurfaceGrid& g = *impl_->record;
  // Rows lie a full row capacity apart however few points they use: with 10 columns the next row
  // still starts kGridRowCapacity * 3 doubles on, not 30.
  return {&g.Points[0][0].x, g.RowCount, g.ColumnCount, std::ptrdiff_t(kGridRowCapacity * 3),
          g.ClosedProfile != 0};
}

const std::string& Shape::name() const noexcept { return impl_->name; }

const std::optional<GeneratorSettings>& Shape::settings() const noexcept { return impl_->settings; }

const std::vector<std::string>& Shape::notes() const noexcept { return impl_->notes; }

std::shared_ptr<Shape::Impl::BuiltMesh> Shape::Impl::built(Precision precision, double scale) const {
  // Held while the mesh is built as well, so two threads that ask for the same scale build it
  // once.
  const std::lock_guard<std::mutex> lock(mutex);
  for (auto it = recent.begin(); it != recent.end(); ++it)
    if ((*it)->precision == precision && (*it)->scale == scale) {
      // The pointer is copied before the erase, which would otherwise drop the cache's own
      // reference and invalidate `it`.
      std::shared_ptr<BuiltMesh> found = *it;
      recent.erase(it);
      recent.push_back(found);
      return found;
    }
  // The front is the least recently asked for. With A B C D kept, asking for B gives A C D B, and
  // asking for E then drops A and gives C D B E.
  if (recent.size() == kKeptMeshes) recent.erase(recent.begin());
  return recent.emplace_back(std::make_shared<BuiltMesh>(
      BuiltMesh{precision, scale, mesh::BuildMesh(*record, precision, scale), {}, {}}));
}

std::shared_ptr<Shape::Impl::BuiltMesh> ShapeFactory::UsableMesh(const Shape& shape, Precision precision,
                                                                 double scale) {
  if (Status usable = UsableScale(shape, precision, scale); !usable) throw Error(std::move(usable));
  return shape.impl_->built(precision, scale);
}

Status UsableScale(const Shape& shape, Precision precision, double scale) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // too.
  if (!(scale > 0) || !std::isfinite(scale))
    return {StatusCode::kInvalidArgument, "a scale must be a positive number, got " + ShortestText(scale)};
  return shape.fits(precision, scale);
}

namespace {

// `check`, where the mesh's exact check is made already, holds the counts
// of its edges that tell whether it is closed, as CheckTopology counts
// them: they are not counted again.
Facts measuresOf(const SurfaceGrid& record, const mesh::Mesh& m, double scale,
                 const MeshCheck* check = nullptr) {
  Facts f;
  f.rows = record.RowCount;
  f.points = record.ColumnCount;
  f.closed_profile = record.ClosedProfile != 0;
  f.vertices = m.vertices.size();
  f.triangles = m.triangles.size();
  f.volume = mesh::SignedVolume(m);
  const mesh::Bounds bounds = mesh::BoundsOf(m);
  f.low = bounds.low;
  f.high = bounds.high;
  // Finiteness is tested first because the edge counts look only at vertex indices: a mesh with a
  // NaN corner could pass them.
  f.closed =
      mesh::AllFinite(m) &&
      (check != nullptr ? check->closed() : mesh::CheckTopology(m.vertices.size(), m.triangles).closed());
  // One axis without extent is enough: a disc from z = 2 to z = 2 is flat however wide it is.
  f.flat = !(f.high[0] > f.low[0] && f.high[1] > f.low[1] && f.high[2] > f.low[2]);
  f.scale = scale;
  return f;
}

}  // namespace

MeshView Shape::mesh(Precision precision, double scale) const {
  const std::shared_ptr<const Impl::BuiltMesh> built = ShapeFactory::UsableMesh(*this, precision, scale);
  // No lock is needed to read the mesh: after built makes it, only its measures and check are
  // filled in.
  return {built->mesh.vertices, built->mesh.triangles, built};
}

Facts Shape::measures(Precision precision, double scale) const {
  const std::shared_ptr<Impl::BuiltMesh> built = ShapeFactory::UsableMesh(*this, precision, scale);
  // Taken only after UsableMesh returns, since built locks the same non-recursive mutex.
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!built->measures) built->measures = measuresOf(*impl_->record, built->mesh, scale);
  return *built->measures;
}

Facts Shape::facts(Precision precision, double scale) const {
  // The check is made when first asked for: a host that only wants the mesh
  // or its sizes never pays for it.
  const std::shared_ptr<Impl::BuiltMesh> built = ShapeFactory::UsableMesh(*this, precision, scale);
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  // The check comes before the measures so that measuresOf can reuse its edge counts.
  if (!built->check) built->check = mesh::CheckMesh(built->mesh.vertices, built->mesh.triangles);
  if (!built->measures) built->measures = measuresOf(*impl_->record, built->mesh, scale, &*built->check);
  // The check is added to a copy, so the stored measures stay without it and measures() returns
  // the same facts whether or not facts() ran before.
  Facts f = *built->measures;
  f.check = built->check;
  return f;
}

Status Shape::fits(Precision precision, double scale) const {
  using Reason = mesh::CoordinateProblem::Reason;
  const mesh::CoordinateProblem problem = mesh::UnfitCoordinate(*impl_->record, precision, scale);
  switch (problem.reason) {
    case Reason::kNone:
      return {};
    case Reason::kNotFinite:
      return {StatusCode::kUnfitCoordinate, CoordinateText(problem) + ", which no mesh can hold"};
    case Reason::kBeyondFloat:
      return {StatusCode::kUnfitCoordinate,
              CoordinateText(problem) + ", beyond the 32-bit floats that this format stores"};
    // For example, a largest x of 1e-39 is refused for floats, whose normal numbers start near
    // 1.2e-38, but passes for doubles.
    case Reason::kTooSmall:
      break;
  }
  return {StatusCode::kUnfitCoordinate,
          CoordinateText(problem) +
              (precision == Precision::kFloat ? ", too small for the 32-bit floats that this format stores"
                                              : ", too small for the doubles that this format stores") +
              ": the shape would collapse"};
}

Status Shape::scaleForHeight(double height, double& scale) const {
  if (!(height > 0) || !std::isfinite(height))
    return {StatusCode::kInvalidArgument, "a height must be a positive number, got " + ShortestText(height)};
  // The height of the grid's finite points, whatever a format can hold.
  const mesh::Bounds unscaled = mesh::BoundsOf(impl_->built(Precision::kDouble, 1.0)->mesh);
  const double tall = unscaled.high[2] - unscaled.low[2];
  if (!(tall > 0) || !std::isfinite(tall))
    return {StatusCode::kInvalidArgument, "the shape has no height to scale"};
  // A shape from z = -2 to z = 6 is 8 tall, so a height of 40 gives 5. `scale` is written only on
  // success.
  scale = height / tall;
  return {};
}

Status Shape::scaleForLargestSide(double side, double& scale) const {
  if (!(side > 0) || !std::isfinite(side))
    return {StatusCode::kInvalidArgument, "a side must be a positive number, got " + ShortestText(side)};
  // The sides of the grid's finite points, as scaleForHeight measures the height.
  const mesh::Bounds unscaled = mesh::BoundsOf(impl_->built(Precision::kDouble, 1.0)->mesh);
  double largest = 0;
  for (int k = 0; k < 3; ++k) largest = std::max(largest, unscaled.high[k] - unscaled.low[k]);
  if (!(largest > 0) || !std::isfinite(largest))
    return {StatusCode::kInvalidArgument, "the shape has no size to scale"};
  // Sides of 30, 20 and 45 with a wanted side of 90 give 90 / 45 = 2; the other sides follow in
  // proportion.
  scale = side / largest;
  return {};
}

RenderMesh Shape::renderMesh(double scale) const {
  // The temporary shared pointer lasts until ShadeMesh returns, so the mesh stays alive even if
  // another thread pushes it out of the cache.
  return picture::ShadeMesh(ShapeFactory::UsableMesh(*this, Precision::kFloat, scale)->mesh);
}

std::vector<double> Shape::gridLines(Axes axes) const { return picture::GridLines(*impl_->record, axes); }

std::string CoordinateText(const mesh::CoordinateProblem& problem) {
  // Indexed by the problem's axis, which must be 0 to 2; row and point are printed as they index
  // the record, from zero.
  static const char* const kAxis[] = {"x", "y", "z"};
  return std::string(kAxis[problem.axis]) + " of point " + std::to_string(problem.point) + " of row " +
         std::to_string(problem.row) + " is " + formats::FormatDouble(problem.value);
}

Shape Generate(const GeneratorSettings& settings) {
  // A name that does not convert becomes empty instead of failing the generation.
  Shape shape = ShapeFactory::Empty(Utf16ToUtf8(reinterpret_cast<const char16_t*>(kPluginName)).value_or(""),
                                    ShapeFactory::Zeroing::kHeaderOnly);
  GenerateSurface(settings, &ShapeFactory::Record(shape));
  // Empty leaves the settings unset, so a shape has them only once they are stored here.
  ShapeFactory::ImplOf(shape).settings = settings;
  return shape;
}

}  // namespace lobra
