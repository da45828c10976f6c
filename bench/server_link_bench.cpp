// The workflow-server link against a local HTTP server (the tests' server,
// cpp-httplib on 127.0.0.1): 1,000 GetJobID on distinct file URLs beside a
// bare cpp-httplib client POSTing the same requests (target at most 1.2);
// the same 1,000 answered from the proxy's cache beside a std::map lookup of
// their keys (target at most 2); CreateKXParameters with 10,000 global names
// beside 10,076 plain AddUserParameter calls (target at most 3), and with
// 1,000 names for the time per parameter (linear: a ratio near 1). Both
// sides of each pair run in this one process against the same server; the
// last benchmark prints the ratios of the means of this run.

#include "tests/support/kx_test_server.h"

#include "kernel/parameters/server_parameters_p.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/parameters/parameters.h>
#include <kernel/parameters/server_link.h>

#include <genlib/message.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/kernel_start.h"

namespace {

constexpr int kRequests = 1000;

std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

// How many global names the text-variable service lists (read by its
// handler at each request).
int gGlobalNames = 0;

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("server-link-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    std::ofstream(path / "known.job") << "job";
    return path;
  }();
  return folder;
}

// Every file URL is a known job: its id is "J-" and the path. The
// text-variable service lists gGlobalNames global names.
KXTestServer& Server() {
  static KXTestServer* server = [] {
    auto* s = new KXTestServer();
    s->On("Morrack", "ij", [](const ZR_TDict& request) {
      return ZR_TAny(ZR_TArray{true, "Carton", "J-" + request.at("P1").AsURL().GetPath()});
    });
    s->On("DXN", "ServerTreeName", [](const ZR_TDict&) { return ZR_TAny("T"); });
    s->On("DXN", "[]", [](const ZR_TDict& request) {
      const std::string path = request.at("A").AsArray().at(0).AsString();
      if (path == "/Resources/T/TemplateNames") return ZR_TAny(ZR_TTree{{"1", "S"}});
      ZR_TTree names;
      names.reserve(static_cast<size_t>(gGlobalNames));
      for (int i = 0; i < gGlobalNames; ++i)
        names.emplace_back("global" + std::to_string(i), ZR_TAny(ZR_TTree{{"Category", "Global"}}));
      return ZR_TAny(std::move(names));
    });
    s->On("Morrack", "GetProductPartFromURL", [](const ZR_TDict&) { return ZR_TAny::Null(); });
    return s;
  }();
  return *server;
}

std::vector<ZR_TURL> DistinctURLs(int round) {
  std::vector<ZR_TURL> urls;
  urls.reserve(kRequests);
  for (int i = 0; i < kRequests; ++i)
    urls.emplace_back("file://h/jobs/r" + std::to_string(round) + "/" + std::to_string(i) + ".job");
  return urls;
}

// 1,000 GetJobID on distinct file URLs (a new proxy each round, so that
// every URL is asked) and the same requests from a bare cpp-httplib client:
// one connection per request as our client makes, the body written by hand
// and the reply read as text. The two sides alternate request by request, so
// that the other work on the machine weighs on both alike.
void BM_ServerLink_JobIdBesideBarePost(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  KXTestServer& server = Server();
  const std::string address = server.Address();
  const int port = std::stoi(address.substr(address.rfind(':') + 1));
  double ours = 0, bare = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<ZR_TURL> urls = DistinctURLs(round);
    std::vector<std::string> bodies;
    bodies.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i)
      bodies.push_back(R"({"ElemType":"job","M":"ij","P1":{"$url":"file://h/jobs/b)" +
                       std::to_string(round) + "/" + std::to_string(i) +
                       R"(.job"},"P2":1,"P3":1})");
    ++round;
    server.ClearLog();
    state.ResumeTiming();
    TivaneLib::KXJobProxy proxy(address.c_str());
    for (int i = 0; i < kRequests; ++i) {
      auto start = std::chrono::steady_clock::now();
      if (proxy.GetJobID(urls[static_cast<size_t>(i)]).empty()) state.SkipWithError("no job id");
      auto end = std::chrono::steady_clock::now();
      ours += std::chrono::duration<double>(end - start).count();
      start = end;
      httplib::Client client("127.0.0.1", port);
      const auto result =
          client.Post("/Morrack", bodies[static_cast<size_t>(i)], "application/json");
      if (!result || result->status != 200 || result->body.empty())
        state.SkipWithError("the bare POST failed");
      bare += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const double rounds = static_cast<double>(state.iterations());
  Seconds()["distinct"] = ours / rounds;
  Seconds()["bare"] = bare / rounds;
  state.counters["ms_per_1000_job_ids"] = 1000 * ours / rounds;
  state.counters["ms_per_1000_bare_posts"] = 1000 * bare / rounds;
}

void BM_ServerLink_JobIdCached(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  TivaneLib::KXJobProxy proxy(Server().Address().c_str());
  const std::vector<ZR_TURL> urls = DistinctURLs(-1);
  for (const ZR_TURL& url : urls) proxy.GetJobID(url);
  double total = 0;
  size_t length = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const ZR_TURL& url : urls) length += proxy.GetJobID(url).size();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(length);
  Seconds()["cached"] = total / static_cast<double>(state.iterations());
}

// The cache's work without the proxy: the same keys (the URLs' texts) found
// in a std::map and their ids copied out.
void BM_ServerLink_MapLookupBaseline(benchmark::State& state) {
  const std::vector<ZR_TURL> urls = DistinctURLs(-1);
  std::map<std::string, std::string> ids;
  std::vector<std::string> keys;
  for (const ZR_TURL& url : urls) {
    keys.push_back(url.ToString(false));
    ids[keys.back()] = "J-" + url.GetPath();
  }
  double total = 0;
  size_t length = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& key : keys) {
      const std::string id = ids.find(key)->second;
      length += id.size();
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  benchmark::DoNotOptimize(length);
  Seconds()["map"] = total / static_cast<double>(state.iterations());
}

// A job whose file the server knows.
jobstr* KnownJob() {
  jobstr* job = jobnew(false);
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(Folder() / "known.job")) >= 0) {
    jobsetfilref(job, &file);
    file.Close();
  }
  return job;
}

void CloseJobs() {
  while (jobstr* open = jobGetFirstJob()) jobClose(open);
}

void BM_ServerLink_CreateParameters(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  const int names = static_cast<int>(state.range(0));
  gGlobalNames = names;
  TivaneLib::KexelProxy& link = TivaneLib::KexelProxy::Instance();
  link.UpdateConnection("", "");
  link.UpdateConnection(Server().Address(), "");
  if (static_cast<int>(link.GetGlobalVaritags().size()) != names) {
    state.SkipWithError("the global names were not listed");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = KnownJob();
    const int before = job->parameters->GetUserGroup()->GetChildCount();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    TivaneLib::CreateKXParameters(job);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (job->parameters->GetUserGroup()->GetChildCount() != before + 76 + names)
      state.SkipWithError("not every server parameter was made");
    CloseJobs();
    state.ResumeTiming();
  }
  link.UpdateConnection("", "");
  Seconds()["create/" + std::to_string(names)] = total / static_cast<double>(state.iterations());
}

void BM_ServerLink_AddUserParameterBaseline(benchmark::State& state) {
  FuzzSupport::StartKernelQuietly();
  const int count = 76 + 10000;
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back("_KXG_global" + std::to_string(i));
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jobstr* job = jobnew(false);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& key : keys) AddUserParameter(job, std::make_unique<partyp>(key));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    CloseJobs();
    state.ResumeTiming();
  }
  Seconds()["add"] = total / static_cast<double>(state.iterations());
}

void BM_ServerLink_Ratios(benchmark::State& state) {
  for (auto _ : state) {
  }
  auto& s = Seconds();
  if (s.count("distinct") && s.count("bare"))
    state.counters["ratio_job_id_to_bare_post"] = s["distinct"] / s["bare"];
  if (s.count("cached") && s.count("map"))
    state.counters["ratio_cached_to_map"] = s["cached"] / s["map"];
  if (s.count("create/10000") && s.count("add"))
    state.counters["ratio_create_to_add"] = s["create/10000"] / s["add"];
  if (s.count("create/10000") && s.count("create/1000"))
    state.counters["ratio_per_parameter_10000_to_1000"] =
        (s["create/10000"] / 10076) / (s["create/1000"] / 1076);
  std::filesystem::remove_all(Folder());
}

}  // namespace

BENCHMARK(BM_ServerLink_JobIdBesideBarePost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerLink_JobIdCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerLink_MapLookupBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerLink_CreateParameters)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerLink_AddUserParameterBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerLink_Ratios)->Iterations(1);
