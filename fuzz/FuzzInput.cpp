#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

void Expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
