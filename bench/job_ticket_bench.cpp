// Writing a job ticket with its DTD, validation included, beside xmllint
// validating the same output: a ticket of 64 separations and 2,000 screens
// (128,000 angles). Times are wall-clock (xmllint runs as a process of its
// own); the last row gives the ratio of the run.

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/output/job_ticket.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <xmllib/message.h>
#include <xmllib/stream.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times the writing of one large job ticket and xmllint's validation of the file that results. The
// ticket is built at its first use and shared; each write goes to memory, and its text is then
// saved to a temporary file outside the clock. Both sides put their mean under a name in one map,
// from which the last benchmark takes the quotient. Benchmarks run in the order they are
// registered, so the write has to stay ahead of xmllint, which reads its file, and the ratio has
// to stay last.
constexpr int kSeparations = 64;
constexpr int kScreens = 2000;

std::map<std::string, double>& Means() {
  static std::map<std::string, double> means;
  return means;
}

void NoteMean(const std::string& name, Clock::duration total, const benchmark::State& state) {
  // With no iterations nothing is stored, which avoids a division by zero and leaves the name
  // absent for the ratio to notice.
  if (state.iterations() == 0) return;
  Means()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

// The process id keeps two runs at once apart, while the writer, xmllint and the removal at exit
// all get the same path.
std::filesystem::path OutputPath() {
  return std::filesystem::temp_directory_path() /
         ("job_ticket_bench_" + std::to_string(::getpid()) + ".xml");
}

struct RemoveOutput {
  ~RemoveOutput() {
    // The error_code overload keeps a failed removal from throwing out of a destructor at program
    // exit.
    std::error_code error;
    std::filesystem::remove(OutputPath(), error);
  }
} gRemoveOutput;

void DropMessage(const char*) {}

// The ticket of a job with every separation used and 2,000 screens, each
// with an angle for every separation.
JobTicket& Ticket() {
  // The static initialiser runs once, and the write benchmark calls this before its loop, so
  // building the ticket is not timed.
  static std::unique_ptr<JobTicket> ticket = [] {
    TivaneLibInitialize();
    Xml::Message::InstallMessageHandler(&DropMessage);
    jobstr* job = jobnew(false);
    filnamset(job, "Bench.job", true);
    for (int i = 0; i < kSeparations; ++i) {
      TivaneLib::AddSeparation(job, "Separation " + std::to_string(i), -360.0F, 0, 0, 0, 100);
    }
    SetSeparationUsage(job, std::vector<int>(kSeparations, 1));
    auto made = std::make_unique<JobTicket>(job);
    made->addSeparations();
    std::vector<float> angles(64);
    for (int s = 0; s < kScreens; ++s) {
      for (int a = 0; a < 64; ++a)
        angles[static_cast<size_t>(a)] = static_cast<float>((s + a) % 90);
      const uint16_t screen =
          scrnew(job, ("Screen " + std::to_string(s)).c_str(), 1,
                 100.0F + static_cast<float>(s) * 0.25F, angles.data(), nullptr, nullptr, false);
      made->addScreening(job, screen);
    }
    return made;
  }();
  return *ticket;
}

void BM_JobTicketWrite(benchmark::State& state) {
  JobTicket& ticket = Ticket();
  Clock::duration total{};
  size_t bytes = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ticket.addDistortion(1, 1);
    Xml::StringOutStream stream;
    ticket.write(stream);
    const auto end = Clock::now();
    total += end - start;
    bytes = stream.GetText().size();
    state.PauseTiming();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint opens it; each iteration replaces the last one's text.
    std::ofstream(OutputPath(), std::ios::binary | std::ios::trunc) << stream.GetText();
    state.ResumeTiming();
  }
  NoteMean("write", total, state);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JobTicketWrite)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmllintValid(benchmark::State& state) {
  // Returning here stores no mean, so the ratio comes out as 0.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    state.SkipWithError("xmllint is not installed");
    return;
  }
  const std::string command = "xmllint --noout --valid '" + OutputPath().string() + "'";
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint refused the ticket");
    total += Clock::now() - start;
  }
  NoteMean("xmllint", total, state);
}
// Real time matters here: the work happens in a child process, whose CPU time is not this
// thread's.
BENCHMARK(BM_XmllintValid)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The write's time over xmllint's; 0 where a side did not run.
void BM_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto& m = Means();
  const auto a = m.find("write");
  const auto b = m.find("xmllint");
  state.counters["write_vs_xmllint"] =
      a != m.end() && b != m.end() && b->second > 0 ? a->second / b->second : 0.0;
}
BENCHMARK(BM_Ratios)->Iterations(1);

}  // namespace
