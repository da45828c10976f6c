// Costs of the application core on the paths a job file read or write and an
// editing session take: numbering objects for the job file and dispatching
// change events to the host's receivers.
#include <appcore/event_dispatcher.h>
#include <appcore/object_file_id_map.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

QorDB::Object* FakeObject(int64_t n) {
  return reinterpret_cast<QorDB::Object*>(static_cast<uintptr_t>(0x10000 + 64 * n));
}

// A reader only adds objects and looks them up by number.
void BM_ObjectFileIDMapRead(benchmark::State& state) {
  const int64_t count = state.range(0);
  for (auto _ : state) {
    TivaneCore::ObjectFileIDMap map;
    for (int64_t i = 0; i < count; ++i) {
      map.AddObject(i % 10 == 0 ? nullptr : FakeObject(i));
    }
    for (int64_t i = 1; i <= count; i += 7) {
      benchmark::DoNotOptimize(map.GetObject(static_cast<int>(i)));
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ObjectFileIDMapRead)->Arg(1 << 20);

// A writer adds every object and asks for numbers of objects written before.
void BM_ObjectFileIDMapWrite(benchmark::State& state) {
  const int64_t count = state.range(0);
  for (auto _ : state) {
    TivaneCore::ObjectFileIDMap map;
    for (int64_t i = 0; i < count; ++i) {
      map.AddObject(FakeObject(i));
      if (i % 16 == 0) {
        benchmark::DoNotOptimize(map.GetID(FakeObject(i / 2)));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ObjectFileIDMapWrite)->Arg(1 << 20);

class CountingReceiver : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t,
                    const TivaneCore::EventParameter*) override {
    ++mCount;
  }
  int64_t mCount = 0;
};

void BM_DispatchEvent(benchmark::State& state) {
  TivaneCore::EventDispatcher dispatcher;
  std::vector<std::unique_ptr<CountingReceiver>> receivers;
  for (int64_t i = 0; i < state.range(0); ++i) {
    receivers.push_back(std::make_unique<CountingReceiver>());
    // Half listen to everything, half to one code.
    dispatcher.AddReceiver(receivers.back().get(),
                           i % 2 == 0 ? 0 : TivaneCore::FourCharCode("spar"));
  }
  TivaneCore::JobEventParameter parameter(nullptr);
  for (auto _ : state) {
    dispatcher.DispatchEvent(TivaneCore::FourCharCode("undc"), &parameter);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchEvent)->Arg(4)->Arg(64);

}  // namespace
