// Colour-managed conversion against Little CMS called directly, from
// Ghostscript's default CMYK profile to its PostScript CMYK profile with the
// same intent (perceptual) and flags (no cache):
// - one colour at a time: ConvertValues on 65,536 colours of a job with the
//   four process inks and a spot ink, beside cmsDoTransform of one pixel at
//   a time on the same values;
// - rows of 1M values (262,144 CMYK pixels) through the row converter with
//   the link the colour-management settings build (a chain of device links),
//   and through the plain two-profile link, beside cmsDoTransform of the
//   same rows.
// Every iteration is timed (CPU time of the thread); the last benchmark
// prints the ratios of the medians (target: at most 1.2 each).

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/color_profile.h>
#include <genlib/colour_link.h>
#include <sysio/filref.h>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <time.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kColours = 65536;
constexpr int kRowPixels = 262144;  // 1M values
constexpr int kRows = 16;
constexpr int kFull = 25600;
const char* const kFrom = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kTo = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

std::vector<char> Load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every iteration's seconds by benchmark name.
std::map<std::string, std::vector<double>>& Times() {
  static std::map<std::string, std::vector<double>> times;
  return times;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The CPU time of the calling thread in seconds: on a shared machine the
// wall time mostly measures the other processes.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times one iteration of `work` (thread CPU time) into the named list.
template <class Work>
void Timed(const char* name, Work work) {
  const double start = ThreadSeconds();
  work();
  Times()[name].push_back(ThreadSeconds() - start);
}

const std::vector<uint8_t>& Rows() {
  static const std::vector<uint8_t> rows = [] {
    std::vector<uint8_t> pixels(static_cast<size_t>(kRowPixels) * kRows * 4);
    std::mt19937 random(7);
    for (auto& v : pixels) v = static_cast<uint8_t>(random());
    return pixels;
  }();
  return rows;
}

// A job with the process inks and one spot ink, and the settings link from
// the colour-management settings with the two profiles (perceptual).
struct Setup {
  Setup() {
    TivaneLibInitialize();
    job = jobnew(false);
    SeparationsController::Instance().AddCMYKSeparations(job);
    for (int i = 0; i < 4; ++i) process.push_back(sepgetcmyk(job, i));
    spot = TivaneLib::AddSeparation(job, "Spot", 45.0F, 0, 100, 0, 0);
    colsyngui& settings = colsyngui::instance();
    QorSys::filref from;
    QorSys::filref to;
    QorSys::filrefnew(&from, kFrom);
    QorSys::filrefnew(&to, kTo);
    settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace)->SetFileRef(from);
    settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileTarget)->SetFileRef(to);
    settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileTarget)->SetRenderingIntent(1);
    settings.mConversionModes = {2, 0, 0, 0};
    if (!settings.convGetSettings(converterSettings, job) || !converterSettings.link) {
      std::fprintf(stderr, "no settings link\n");
    }
    const std::vector<char> a = Load(kFrom);
    const std::vector<char> b = Load(kTo);
    plain = std::make_shared<QorGen::colsynlnk>();
    plain->add(QorGen::ColourProfile::FromICC(a.data(), a.size()), 0, QorGen::kSpaceCMYK);
    plain->add(QorGen::ColourProfile::FromICC(b.data(), b.size()), 0, QorGen::kSpaceCMYK);
    std::mt19937 random(11);
    colours.resize(static_cast<size_t>(kColours) * 64);
    for (int c = 0; c < kColours; ++c) {
      uint16_t* values = &colours[static_cast<size_t>(c) * 64];
      for (int slot : process) values[slot] = static_cast<uint16_t>(random() % (kFull + 1));
      values[spot] = static_cast<uint16_t>(random() % (kFull + 1));
    }
  }
  jobstr* job = nullptr;
  std::vector<int> process;
  int spot = -1;
  CM::Converter::Settings converterSettings;
  std::shared_ptr<QorGen::colsynlnk> plain;
  std::vector<uint16_t> colours;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Little CMS's own transform between the two profiles.
struct LittleCms {
  LittleCms() {
    const std::vector<char> from = Load(kFrom);
    const std::vector<char> to = Load(kTo);
    profiles[0] = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
    profiles[1] = cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
    cmsBool blackPoint[2] = {FALSE, FALSE};
    cmsUInt32Number intents[2] = {0, 0};
    cmsFloat64Number adaptation[2] = {1.0, 1.0};
    transform = cmsCreateExtendedTransform(nullptr, 2, profiles, blackPoint, intents, adaptation,
                                           nullptr, 0, TYPE_CMYK_8, TYPE_CMYK_8, cmsFLAGS_NOCACHE);
  }
  ~LittleCms() {
    cmsDeleteTransform(transform);
    cmsCloseProfile(profiles[0]);
    cmsCloseProfile(profiles[1]);
  }
  LittleCms(const LittleCms&) = delete;
  LittleCms& operator=(const LittleCms&) = delete;
  cmsHPROFILE profiles[2] = {nullptr, nullptr};
  cmsHTRANSFORM transform = nullptr;
};

void BM_ConvertValues(benchmark::State& state) {
  Setup& setup = TheSetup();
  CM::Converter::Settings settings = setup.converterSettings;
  settings.link = std::make_shared<QorGen::colsynlnk>(*setup.converterSettings.link);
  settings.pictureMode = 0;
  CM::Converter converter(setup.job, settings, 0);
  const CM::ConverterImpl& impl = converter.GetImpl();
  uint16_t out[64];
  for (auto _ : state) {
    Timed("ConvertValues", [&] {
      for (int c = 0; c < kColours; ++c) {
        impl.ConvertValues(setup.job, &setup.colours[static_cast<size_t>(c) * 64], out);
        benchmark::DoNotOptimize(out[0]);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kColours);
}

void BM_cmsDoTransformOneColour(benchmark::State& state) {
  Setup& setup = TheSetup();
  const LittleCms lcms;
  for (auto _ : state) {
    Timed("cmsDoTransform one colour", [&] {
      for (int c = 0; c < kColours; ++c) {
        const uint16_t* values = &setup.colours[static_cast<size_t>(c) * 64];
        uint8_t pixel[4];
        for (size_t i = 0; i < 4; ++i)
          pixel[i] = static_cast<uint8_t>(values[setup.process[i]] * 255 / kFull);
        cmsDoTransform(lcms.transform, pixel, pixel, 1);
        benchmark::DoNotOptimize(pixel[0]);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kColours);
}

void RunRows(benchmark::State& state, const char* name,
             const std::shared_ptr<QorGen::colsynlnk>& link) {
  Setup& setup = TheSetup();
  CM::CmykRowConverter converter(setup.job, link, kRowPixels, setup.process, setup.process, false);
  const std::vector<uint8_t>& rows = Rows();
  std::vector<uint8_t> out(rows.size());
  for (auto _ : state) {
    Timed(name, [&] {
      for (int y = 0; y < kRows; ++y) {
        const size_t offset = static_cast<size_t>(y) * kRowPixels * 4;
        converter.ConvertRows(setup.job, rows.data() + offset, out.data() + offset);
      }
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRowPixels * kRows);
}

void BM_RowsSettingsLink(benchmark::State& state) {
  RunRows(state, "rows settings link", TheSetup().converterSettings.link);
}

void BM_RowsTwoProfileLink(benchmark::State& state) {
  RunRows(state, "rows two-profile link", TheSetup().plain);
}

void BM_cmsDoTransformRows(benchmark::State& state) {
  const LittleCms lcms;
  const std::vector<uint8_t>& rows = Rows();
  std::vector<uint8_t> out(rows.size());
  for (auto _ : state) {
    Timed("cmsDoTransform rows", [&] {
      for (int y = 0; y < kRows; ++y) {
        const size_t offset = static_cast<size_t>(y) * kRowPixels * 4;
        cmsDoTransform(lcms.transform, rows.data() + offset, out.data() + offset, kRowPixels);
      }
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRowPixels * kRows);
}

void BM_Ratio(benchmark::State& state) {
  const auto ratio = [](const char* ours, const char* theirs) {
    const double base = Median(Times()[theirs]);
    return base > 0 ? Median(Times()[ours]) / base : 0.0;
  };
  const double one = ratio("ConvertValues", "cmsDoTransform one colour");
  const double settingsRows = ratio("rows settings link", "cmsDoTransform rows");
  const double plainRows = ratio("rows two-profile link", "cmsDoTransform rows");
  for (auto _ : state) benchmark::DoNotOptimize(one);
  state.counters["one_colour"] = one;
  state.counters["rows_settings"] = settingsRows;
  state.counters["rows_two_profile"] = plainRows;
  std::printf(
      "medians / cmsDoTransform: one colour %.3f, rows (settings link) %.3f, rows (two-profile "
      "link) %.3f (target at most 1.2 each)\n",
      one, settingsRows, plainRows);
}

}  // namespace

BENCHMARK(BM_ConvertValues)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_cmsDoTransformOneColour)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_RowsSettingsLink)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_RowsTwoProfileLink)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_cmsDoTransformRows)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Ratio)->Iterations(1);
