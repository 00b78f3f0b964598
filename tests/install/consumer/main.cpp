// Uses the installed library from C++ and through its C interface, and runs
// the installed module. Usage: lobra_consumer MODULE
#include <lobra/lobra.h>
#include <lobra/lobra_c.h>

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const lobra::Shape ring = lobra::Generate({1, 0, 3, 32.0, false});
  LobraSettings settings{1, 0, 3, 32.0, 0};
  LobraShape* shape = nullptr;
  LobraFacts facts{};
  if (lobra_generate(&settings, &shape) != LOBRA_OK) return 1;
  if (lobra_shape_facts(shape, LOBRA_FLOAT, 1.0, &facts) != LOBRA_OK) return 1;
  lobra_shape_delete(shape);
  const lobra::Shape from_module = lobra::Module(argv[1]).run("");
  std::cout << ring.name() << ": " << ring.facts(lobra::Precision::kFloat).triangles
            << " triangles from C++, " << facts.triangles << " from C, module grid "
            << from_module.grid().rows << " x " << from_module.grid().points_per_row << "\n";
  return 0;
}
