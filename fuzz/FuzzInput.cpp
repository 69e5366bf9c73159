/*
 * Cuts fuzz input into arrival pieces and stops the fuzzer on a failed check.
 */
#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

std::vector<std::string_view> Pieces(std::string_view bytes, size_t size) {
  // With size 3, "abcdefg" gives "abc", "def", "g"; empty bytes with a nonzero size give no
  // pieces.
  if (size == 0) return {bytes};
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < bytes.size(); at += size) pieces.push_back(bytes.substr(at, size));
  return pieces;
}

void Expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzzing
