// What the fuzz targets share: the input as text, and the runtime's raised errors
// (the parsers' documented way to refuse input) told apart from real faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/err/ErrObject.h"

namespace fuzzing {

inline std::string_view AsText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// Runs the step; a RaisedError is an answer, anything else escapes to the fuzzer.
template <class Step>
void Tolerating(Step step) {
  try {
    step();
  } catch (const platform::RaisedError&) {
  }
}

// The bytes cut as a peer's sends may arrive: pieces of `size` bytes, the last one shorter;
// all in one piece when `size` is 0.
std::vector<std::string_view> Pieces(std::string_view bytes, size_t size);

// Stops the fuzzer with a message when the check fails: a finding, not an answer.
void Expect(bool holds, const char* what);

}  // namespace fuzzing
