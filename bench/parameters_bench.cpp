// Job parameters: evaluating token streams of typical length, and resolving
// ids in a tree of 10,000 user parameters beside a std::unordered_map lookup
// of the same keys. Each loop does 1,000,000 calls; the per-call time is the
// reported time divided by that count.

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/parameters/parameters.h>

#include <genlib/message.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kCalls = 1000000;
constexpr int kParameters = 10000;

class DroppingSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

jobstr* BenchJob() {
  static jobstr* job = [] {
    static DroppingSink sink;
    QorGen::SetMessageSink(&sink);
    TivaneLibInitialize();
    jobstr* made = jobnew(false);
    for (int i = 0; i < kParameters; ++i) {
      const int id = parkey(made, 0, std::string(1, 'P').append(std::to_string(i)), "", 0);
      parpoi(made, id)->SetStringValue("value");
    }
    return made;
  }();
  return job;
}

// The ids looked up: user ids of the tree in a scattered order.
const std::vector<int>& Keys() {
  static const std::vector<int> keys = [] {
    const int first = parFindID(BenchJob(), "P0");
    std::vector<int> made(kCalls);
    uint32_t state = 12345;
    for (int& key : made) {
      state = state * 1664525u + 1013904223u;
      key = first + static_cast<int>(state % kParameters);
    }
    return made;
  }();
  return keys;
}

void Add32(std::vector<unsigned char>& s, int32_t v) {
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  s.insert(s.end(), b, b + 4);
}

// Typical streams: one value token, or a distance, a reference and a text.
std::vector<std::vector<unsigned char>> Streams() {
  std::vector<unsigned char> number{kTokenNumber};
  Add32(number, 3);
  Add32(number, -300000000);
  number.push_back(kTokenEnd);
  std::vector<unsigned char> text{kTokenText, 'C', 'u', 's', 't', 'o', 'm', 'e', 'r', 0, kTokenEnd};
  std::vector<unsigned char> mixed{kTokenDistance};
  Add32(mixed, 25000);
  mixed.insert(mixed.end(), {0x03, 0x01, 0x00, 0x00, kTokenText, 'x', 'y', 0, kTokenEnd});
  return {number, text, mixed};
}

void BM_EvaluateTokenStreams(benchmark::State& state) {
  const auto streams = Streams();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      const auto& s = streams[static_cast<size_t>(i) % streams.size()];
      Value value;
      value.evaluate(s.data(), s.size(), true);
      benchmark::DoNotOptimize(value);
    }
  }
}
BENCHMARK(BM_EvaluateTokenStreams)->Unit(benchmark::kMillisecond);

void BM_ResolveIdsInTheTree(benchmark::State& state) {
  const jobstr* job = BenchJob();
  const auto& keys = Keys();
  for (auto _ : state) {
    for (const int key : keys) benchmark::DoNotOptimize(parpoi(job, key));
  }
}
BENCHMARK(BM_ResolveIdsInTheTree)->Unit(benchmark::kMillisecond);

void BM_ResolveIdsInAnUnorderedMap(benchmark::State& state) {
  const jobstr* job = BenchJob();
  std::unordered_map<int, partyp*> map;
  for (const int key : Keys()) map.emplace(key, parpoi(job, key));
  const auto& keys = Keys();
  for (auto _ : state) {
    for (const int key : keys) benchmark::DoNotOptimize(map.find(key)->second);
  }
}
BENCHMARK(BM_ResolveIdsInAnUnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace
