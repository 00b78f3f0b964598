/* A program in C alone against the library's C interface: generates the
   ring and prints its triangles. Usage: lobra_c_consumer */
#include <lobra/lobra_c.h>
#include <stdio.h>

int main(void) {
  LobraSettings settings = {1, 0, 3, 32.0, 0};
  LobraShape* shape = NULL;
  LobraFacts facts;
  if (lobra_generate(&settings, &shape) != LOBRA_OK) return 1;
  if (lobra_shape_facts(shape, LOBRA_FLOAT, 1.0, &facts) != LOBRA_OK) return 1;
  lobra_shape_delete(shape);
  printf("%zu triangles from C\n", (size_t)facts.triangles);
  return 0;
}
