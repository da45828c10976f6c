// Job parameters: evaluating token streams of typical length, and resolving
// ids in a tree of 10,000 user parameters beside a std::unordered_map lookup
// of the same keys. Each loop does 1,000,000 calls; the per-call time is the
// reported time divided by that count.
//
// Reading parameter blocks of 2,000, 8,000 and 20,000 parameters into a new
// job, beside reading the same bytes with stdio into a std::unordered_map
// of case-folded keys. Each row reports the time per parameter
// (`per_parameter`); the last row prints the ratio of the largest to the
// smallest time per parameter of the reader (`spread`, linear reading keeps
// it below 2) and the reader's time per parameter over the map's at 20,000.

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/job/job_file.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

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

// ---- Reading parameter blocks ----

// Written blocks of `count` parameters, one file per count, removed at exit.
class BlockFiles {
 public:
  ~BlockFiles() {
    for (const auto& [count, path] : mPaths) std::filesystem::remove(path);
  }

  const std::string& Path(int count) {
    auto found = mPaths.find(count);
    if (found != mPaths.end()) return found->second;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tivane_parameters_bench_" + std::to_string(::getpid()) + "_" +
                               std::to_string(count) + ".bin"))
                                 .string();
    jobstr* job = jobnew(false);
    for (int i = 0; i < count; ++i) {
      // Mostly ASCII keys of mixed case, every tenth with a non-ASCII letter.
      std::string key = i % 10 == 0 ? "Gr\xC3\xB6\xC3\x9F" "e " : "Field ";
      key += std::to_string(i);
      const int id = parkey(job, 0, key, "", 0);
      SetParameterStringValue(job, id, "value " + std::to_string(i));
    }
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::saveFile(&file, &record, QorSys::FileSpec(path), QorSys::kFileTypeJob) >= 0) {
      WriteQorLinkToFile(job, &file);
      file.Close();
    }
    jobClose(job);
    return mPaths.emplace(count, path).first->second;
  }

 private:
  std::map<int, std::string> mPaths;
};

BlockFiles& Blocks() {
  static BlockFiles files;
  return files;
}

// Seconds per parameter of each row of this run, by name and count.
std::map<std::string, std::map<int, double>>& PerParameter() {
  static std::map<std::string, std::map<int, double>> seconds;
  return seconds;
}

void NotePerParameter(benchmark::State& state, const char* name, int count, double seconds) {
  if (state.iterations() == 0) return;
  const double each = seconds / static_cast<double>(state.iterations()) / count;
  PerParameter()[name][count] = each;
  state.counters["per_parameter"] = benchmark::Counter(each * 1e9);  // nanoseconds
  state.SetItemsProcessed(state.iterations() * count);
}

using Clock = std::chrono::steady_clock;

// The block sizes of both sides, 10 runs each.
void BlockSizes(benchmark::internal::Benchmark* rows) {
  rows->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(10);
}

// The first block of the file into a new job; the job is made and closed
// outside the measured time.
void BM_ReadParameterBlock(benchmark::State& state) {
  BenchJob();  // the library started
  const int count = static_cast<int>(state.range(0));
  const std::string& path = Blocks().Path(count);
  Clock::duration total{};
  for (auto _ : state) {
    jobstr* job = jobnew(false);
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) {
      state.SkipWithError("the block file cannot be opened");
      jobClose(job);
      return;
    }
    const auto start = Clock::now();
    QorSys::FilRead32(&file);  // the tag
    const long end = QorSys::filreapos(&file);
    ReadQorLinkFromFile(job, &file, false, ReadOptions(), static_cast<int>(end));
    total += Clock::now() - start;
    file.Close();
    if (parFindID(job, "field 1") == 0) state.SkipWithError("the block was not read");
    jobClose(job);
  }
  NotePerParameter(state, "reader", count, std::chrono::duration<double>(total).count());
}
BENCHMARK(BM_ReadParameterBlock)->Apply(BlockSizes);

uint32_t Big32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The same bytes with stdio: each record's key folded and its text stored
// in a std::unordered_map.
void BM_ReadBlockIntoAnUnorderedMap(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& path = Blocks().Path(count);
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
      state.SkipWithError("the block file cannot be opened");
      return;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    std::unordered_map<std::string, std::string> values;
    size_t at = 8;
    while (at + 4 <= got) {
      const uint32_t length = Big32(bytes.data() + at);
      at += 4;
      if (length == 0 || at + length > got) break;
      const char* key = reinterpret_cast<const char*>(bytes.data() + at);
      const size_t keyLength = ::strnlen(key, length);
      const char* text = key + keyLength + 1;
      values[QorSys::utf8FoldCase(std::string_view(key, keyLength))] = text;
      at += length;
    }
    total += Clock::now() - start;
    benchmark::DoNotOptimize(values.size());
  }
  NotePerParameter(state, "map", count, std::chrono::duration<double>(total).count());
}
BENCHMARK(BM_ReadBlockIntoAnUnorderedMap)->Apply(BlockSizes);

// The reader's largest time per parameter over its smallest, and its time
// per parameter over the map's at 20,000 parameters.
void BM_ReadParameterBlockRatios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto& reader = PerParameter()["reader"];
  const auto& map = PerParameter()["map"];
  if (reader.size() < 3) {
    state.SkipWithError("run the block rows first");
    return;
  }
  double least = reader.begin()->second;
  double most = least;
  for (const auto& [count, each] : reader) {
    least = std::min(least, each);
    most = std::max(most, each);
  }
  state.counters["spread"] = most / least;
  if (map.count(20000) && reader.count(20000)) {
    state.counters["reader_over_map"] = reader.at(20000) / map.at(20000);
  }
}
BENCHMARK(BM_ReadParameterBlockRatios)->Iterations(1);

}  // namespace
