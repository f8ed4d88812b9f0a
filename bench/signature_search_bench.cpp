// Speed of the scan's signature search over one 51,200,000-byte chunk, side by side: the
// vector search, its portable form, one glibc memmem pass over the chunk, and the plain
// search of every 515-byte sector window. All four give the same per-sector answers; the run
// ends with each one's time relative to the vector search.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "carve/walk/signature_search.h"
#include "core/constants.h"

namespace {

using rozodo::carve::kNoSignature;

// Text-like filler with a sprinkling of 'P's and 'K's and one archive signature per 64 sectors.
const rozodo::core::ByteBuffer& Chunk() {
  static const rozodo::core::ByteBuffer chunk = [] {
    rozodo::core::ByteBuffer bytes(rozodo::core::kChunkBytes);
    std::mt19937 random(7);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz    \nPK0123456789";
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(alphabet[random() % alphabet.size()]);
    for (std::size_t at = 1000; at + 4 < bytes.size(); at += 64 * 512 + 77)
      std::memcpy(&bytes[at], "PK\x03\x04", 4);
    return bytes;
  }();
  return chunk;
}

void MemmemPerSector(rozodo::core::ByteView chunk, std::vector<std::uint16_t>& hits) {
  hits.assign((chunk.size() + 511) / 512, kNoSignature);
  const std::uint8_t* data = chunk.data();
  std::size_t at = 0;
  while (at + 4 <= chunk.size()) {
    const void* p = memmem(data + at, chunk.size() - at, "PK\x03\x04", 4);
    if (p == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - data);
    if (hits[at / 512] == kNoSignature) hits[at / 512] = static_cast<std::uint16_t>(at % 512);
    ++at;
  }
}

void WindowByWindow(rozodo::core::ByteView chunk, std::vector<std::uint16_t>& hits) {
  hits.assign((chunk.size() + 511) / 512, kNoSignature);
  for (std::size_t s = 0; s < hits.size(); ++s) {
    const std::size_t start = s * 512;
    const std::size_t length = std::min<std::size_t>(515, chunk.size() - start);
    const void* p = memmem(chunk.data() + start, length, "PK\x03\x04", 4);
    if (p != nullptr)
      hits[s] =
          static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(p) - chunk.data() - start);
  }
}

template <void (*Search)(rozodo::core::ByteView, std::vector<std::uint16_t>&)>
void Run(benchmark::State& state) {
  const auto& chunk = Chunk();
  std::vector<std::uint16_t> hits;
  std::vector<std::uint16_t> reference;
  rozodo::carve::FirstSignaturePerSectorPortable(chunk, reference);
  for (auto _ : state) {
    Search(chunk, hits);
    benchmark::DoNotOptimize(hits.data());
  }
  if (hits != reference) state.SkipWithError("answers differ from the window search");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(chunk.size()));
}

BENCHMARK(Run<rozodo::carve::FirstSignaturePerSector>)
    ->Name("vector search")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Run<rozodo::carve::FirstSignaturePerSectorPortable>)
    ->Name("portable search")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Run<MemmemPerSector>)->Name("glibc memmem, one pass")->Unit(benchmark::kMillisecond);
BENCHMARK(Run<WindowByWindow>)->Name("memmem per sector window")->Unit(benchmark::kMillisecond);

// Prints the usual table, then every run's time as a multiple of the vector search's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double base = times_["vector search"];
    if (base <= 0) return;
    std::cout << "\ntime relative to the vector search (same run):\n";
    for (const auto& [name, time] : times_)
      std::cout << "  " << name << ": " << time / base << "x\n";
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
