// The mean wall time of each timed piece of work of a benchmark program, by
// name, so that a closing benchmark can print ours beside the public tool's as
// a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace BenchRun {

inline std::map<std::string, double>& MeanSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// Runs `body` once per iteration and keeps its mean wall time under `name`.
template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& body) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (state.iterations() > 0) MeanSeconds()[name] = total / static_cast<double>(state.iterations());
}

}  // namespace BenchRun
