// Undo and redo of an artwork step that deleted part of a job's objects.
// The first undo after the step settles the levels of the whole job; every
// later undo and redo touches only the objects of the step's levels, so its
// cost follows the size of the step, not the size of the job: compare the
// rows with the same deleted count and different job sizes.

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/text.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct BenchJob {
  jobstr* job = nullptr;
  std::vector<QorDB::Object*> objects;
  int64_t stepDeleted = 0;  // the deleted count of the step in the history
};

// Back to a job without history whose objects carry no stamps.
void Fresh(BenchJob& bench) {
  for (QorDB::Object* object : bench.objects) {
    object->setCreationLevel(0);
    object->setDeletionLevel(0);
    QorDB::flacle(object, QorDB::kPropDeleted | QorDB::kPropSelected | QorDB::kPropNewlyShown);
  }
  UndoReset(bench.job);
  bench.stepDeleted = 0;
}

QorGen::RecordingMessageSink gQuiet;

// One job per size, kept for the whole run: building a million objects
// takes longer than the measurements.
BenchJob& JobOf(int64_t objects) {
  static std::map<int64_t, BenchJob> jobs;
  auto found = jobs.find(objects);
  if (found != jobs.end()) return found->second;
  static bool started = false;
  if (!started) {
    TivaneLibInitialize();
    QorGen::SetMessageSink(&gQuiet);
    started = true;
  }
  BenchJob& made = jobs[objects];
  made.job = jobnew(false);
  QorDB::Layer* layer = laynew(made.job, "Artwork", 0, nullptr);
  made.objects.reserve(static_cast<size_t>(objects));
  for (int64_t i = 0; i < objects; ++i) {
    const int v = static_cast<int>(i % 1000) * 1000;
    const int h = static_cast<int>(i / 1000) * 1000;
    QorDB::Object* box = QorDB::rec2pat(v, h, v + 500, h + 500);
    QorDB::addontop(layer, box);
    made.objects.push_back(box);
  }
  Fresh(made);
  return made;
}

// Opens a step that deletes `deleted` objects spread over the job.
void DeleteStep(BenchJob& bench, int64_t deleted) {
  TivaneLib::ProcessingMode scope(bench.job, QorSys::UTF8ToUni16String("DELETE"), 0, false);
  scope.EnableUsedSeparationsUpdate(false);
  const size_t stride = bench.objects.size() / static_cast<size_t>(deleted);
  for (int64_t i = 0; i < deleted; ++i) {
    QorDB::remove(bench.objects[static_cast<size_t>(i) * stride], true);
  }
}

// A job with the step made and undone and redone once: the levels are
// settled and the step's objects known.
UndoRedoOperations& Prepared(benchmark::State& state) {
  BenchJob& bench = JobOf(state.range(0));
  UndoRedoOperations& history = *GetUndoRedoOperations(bench.job);
  if (bench.stepDeleted != state.range(1) || history.getTopUndoOperation() == nullptr) {
    Fresh(bench);
    DeleteStep(bench, state.range(1));
    history.undo();
    history.redo();
    bench.stepDeleted = state.range(1);
  }
  return history;
}

void BM_Undo(benchmark::State& state) {
  UndoRedoOperations& history = Prepared(state);
  for (auto _ : state) {
    if (!history.undo()) state.SkipWithError("undo refused");
    state.PauseTiming();
    history.redo();
    state.ResumeTiming();
  }
  state.counters["deleted"] = static_cast<double>(state.range(1));
}

void BM_Redo(benchmark::State& state) {
  UndoRedoOperations& history = Prepared(state);
  for (auto _ : state) {
    state.PauseTiming();
    history.undo();
    state.ResumeTiming();
    if (!history.redo()) state.SkipWithError("redo refused");
  }
  state.counters["deleted"] = static_cast<double>(state.range(1));
}

// The first undo after the step: it settles the levels of the whole job
// and finds the step's objects, so it grows with the job.
void BM_FirstUndoAfterTheStep(benchmark::State& state) {
  BenchJob& bench = JobOf(state.range(0));
  UndoRedoOperations& history = *GetUndoRedoOperations(bench.job);
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(bench);
    DeleteStep(bench, state.range(1));
    state.ResumeTiming();
    if (!history.undo()) state.SkipWithError("undo refused");
  }
  Fresh(bench);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1'000'000, 100'000})
      ->Args({200'000, 100'000})
      ->Args({1'000'000, 10'000})
      ->Args({200'000, 10'000})
      ->ArgNames({"objects", "deleted"})
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Undo)->Apply(Sizes);
BENCHMARK(BM_Redo)->Apply(Sizes);
BENCHMARK(BM_FirstUndoAfterTheStep)->Apply(Sizes)->Iterations(5);

}  // namespace
