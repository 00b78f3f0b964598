/* The C interface from C itself: a ring written as STL, and the sizes read
 * back by pointer and size. Returns 0 when every step answered as expected,
 * otherwise the number of the step that did not. */
#include <string.h>

#include "lobra/lobra_c.h"

int lobra_test_c_api_from_c(void) {
  LobraSettings settings;
  lobra_default_settings(&settings);
  if (settings.count != 1 || settings.crystallized != 1) return 1;
  settings.type = 1;
  settings.count = 3;
  settings.depth = 32.0;
  settings.crystallized = 0;

  LobraShape* shape = NULL;
  if (lobra_generate(&settings, &shape) != LOBRA_OK || shape == NULL) return 2;
  LobraFacts facts;
  if (lobra_shape_facts(shape, LOBRA_FLOAT, 1.0, &facts) != LOBRA_OK) return 3;
  if (facts.triangles != 1112 || !facts.closed) return 4;

  LobraBytes* stl = NULL;
  if (lobra_write(shape, "stl", NULL, &stl) != LOBRA_OK) return 5;
  /* A binary STL: 80 bytes of header, a count, 50 bytes a triangle. */
  if (lobra_bytes_size(stl) != 84 + 50 * facts.triangles) return 6;
  if (memcmp(lobra_bytes_data(stl), "lobra", 5) != 0) return 7;
  lobra_bytes_delete(stl);

  LobraBytes* none = NULL;
  if (lobra_write(shape, "step", NULL, &none) != LOBRA_INVALID_ARGUMENT || none != NULL) return 8;
  if (strstr(lobra_last_error(), "unknown format 'step'") == NULL) return 9;
  lobra_shape_delete(shape);
  return 0;
}
