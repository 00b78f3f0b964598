/* lobra.dll as a C program on Windows uses it: through its import library. */
#include <stdio.h>

int lobra_test_c_api_from_c(void);

int main(void) {
  const int failed_step = lobra_test_c_api_from_c();
  if (failed_step != 0)
    printf("step %d of the C interface failed\n", failed_step);
  else
    printf("lobra.dll: a ring generated, measured and written as STL from C\n");
  return failed_step;
}
