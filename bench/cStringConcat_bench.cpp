// Appending 1 GiB in 16 KiB pieces: cStringConcat against std::string::append of the
// same pieces. The goal is at most 1.5 times the std::string time.
#include <benchmark/benchmark.h>

#include <string>

#include "netcourier/util/cStringConcat.h"

namespace {

// 2^30 / 2^14 gives 65,536 pieces per run, so each timed iteration makes 65,536 Concat calls that
// together add exactly kTotal bytes.
constexpr size_t kPieceSize = 16 * 1024;
constexpr size_t kTotal = size_t{1} << 30;
constexpr size_t kPieces = kTotal / kPieceSize;

// The piece is built once, on the first call, and later calls only return a reference to it, so no
// string is built inside the append loops after that.
const std::string& Piece() {
  static const std::string piece(kPieceSize, 'n');
  return piece;
}

void SetCounters(benchmark::State& state) {
  // Each iteration moves one GiB, so five iterations report 5 GiB, and the library turns that into
  // a bytes-per-second rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

void BM_cStringConcat_Append1GiB(benchmark::State& state) {
  for (auto _ : state) {
    netcourier::cStringConcat text;
    for (size_t i = 0; i < kPieces; ++i) text.Concat(Piece());
    benchmark::DoNotOptimize(text.View().data());
    // A length other than 1 GiB marks the run as failed with "content lost" rather than reporting
    // a time for it.
    if (static_cast<size_t>(text.Length()) != kTotal) state.SkipWithError("content lost");
  }
  SetCounters(state);
}

void BM_StdString_Append1GiB(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    for (size_t i = 0; i < kPieces; ++i) text.append(Piece());
    benchmark::DoNotOptimize(text.data());
  }
  SetCounters(state);
}

}  // namespace

// A fixed count of five keeps the total work at 5 GiB per benchmark.
BENCHMARK(BM_cStringConcat_Append1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StdString_Append1GiB)->Unit(benchmark::kMillisecond)->Iterations(5);
