// The row converter of colour-managed pictures against Little CMS called
// directly: a 4096 x 4096 CMYK image converted row by row from Ghostscript's
// default CMYK profile to its PostScript CMYK profile, with the same intent
// (perceptual) and flags (no cache) on the same buffer. The last benchmark
// prints the ratio of the means of this run (target: at most 1.2).

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/cm_converter.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <genlib/colour_link.h>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 4096;
const char* const kFrom = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kTo = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

std::vector<char> Load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = [] {
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
    std::mt19937 random(7);
    for (auto& v : pixels) v = static_cast<uint8_t>(random());
    return pixels;
  }();
  return image;
}

double gOurs = 0;
double gLittleCms = 0;

void BM_CmykRowConverter(benchmark::State& state) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  SeparationsController::Instance().AddCMYKSeparations(job);
  std::vector<int> slots;
  for (int i = 0; i < 4; ++i) slots.push_back(sepgetcmyk(job, i));
  const std::vector<char> from = Load(kFrom);
  const std::vector<char> to = Load(kTo);
  auto link = std::make_shared<QorGen::colsynlnk>();
  link->add(QorGen::ColourProfile::FromICC(from.data(), from.size()), 0, QorGen::kSpaceCMYK);
  link->add(QorGen::ColourProfile::FromICC(to.data(), to.size()), 0, QorGen::kSpaceCMYK);
  CM::CmykRowConverter converter(job, link, kSide, slots, slots, false);
  const std::vector<uint8_t>& image = Image();
  std::vector<uint8_t> out(image.size());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < kSide; ++y) {
      const size_t offset = static_cast<size_t>(y) * kSide * 4;
      converter.ConvertRows(job, image.data() + offset, out.data() + offset);
    }
    gOurs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_cmsDoTransform(benchmark::State& state) {
  const std::vector<char> from = Load(kFrom);
  const std::vector<char> to = Load(kTo);
  cmsHPROFILE profiles[2] = {cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size())),
                             cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()))};
  cmsBool blackPoint[2] = {FALSE, FALSE};
  cmsUInt32Number intents[2] = {0, 0};
  cmsFloat64Number adaptation[2] = {1.0, 1.0};
  cmsHTRANSFORM transform =
      cmsCreateExtendedTransform(nullptr, 2, profiles, blackPoint, intents, adaptation, nullptr, 0,
                                 TYPE_CMYK_8, TYPE_CMYK_8, cmsFLAGS_NOCACHE);
  const std::vector<uint8_t>& image = Image();
  std::vector<uint8_t> out(image.size());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < kSide; ++y) {
      const size_t offset = static_cast<size_t>(y) * kSide * 4;
      cmsDoTransform(transform, image.data() + offset, out.data() + offset, kSide);
    }
    gLittleCms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  cmsDeleteTransform(transform);
  cmsCloseProfile(profiles[0]);
  cmsCloseProfile(profiles[1]);
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gOurs);
  const double ratio = gLittleCms > 0 ? gOurs / gLittleCms : 0;
  state.counters["ratio"] = ratio;
  std::printf("CmykRowConverter / cmsDoTransform: %.3f (target at most 1.2)\n", ratio);
}

}  // namespace

BENCHMARK(BM_CmykRowConverter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_cmsDoTransform)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ratio)->Iterations(1);
