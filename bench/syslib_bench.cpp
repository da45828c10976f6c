// The system layer's text and number helpers beside the C library doing the
// same work: Windows-1252 conversion against iconv, wildcard matching
// against fnmatch, and muldiv against plain 64-bit arithmetic.
#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include <syslib/numbers.h>
#include <syslib/text.h>

namespace {

// A separation-name-like text with a few characters outside ASCII.
std::string SampleUtf8(size_t repeat) {
  std::string text;
  // One round adds 26 bytes of UTF-8 for 23 characters: the euro sign takes three bytes and the
  // sharp s two. The literal is split before the last "e" because a hex escape takes in all hex
  // digits that follow it.
  for (size_t i = 0; i < repeat; ++i)
    text +=
        "PANTONE 185 C \xE2\x82\xAC Stra\xC3\x9F"
        "e ";
  return text;
}

void BM_Utf8ToPlatform_Syslib(benchmark::State& state) {
  const std::string text = SampleUtf8(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(QorSys::utf8ToPlatformCString(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ToPlatform_Syslib)->Arg(1)->Arg(64);

void BM_Utf8ToPlatform_Iconv(benchmark::State& state) {
  const std::string text = SampleUtf8(static_cast<size_t>(state.range(0)));
  iconv_t converter = iconv_open("WINDOWS-1252", "UTF-8");
  // iconv_open reports failure as -1 cast to the handle type, not as null.
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv has no WINDOWS-1252");
    return;
  }
  // Windows-1252 needs one byte a character and UTF-8 at least one, so the output never outgrows
  // the input.
  std::string out(text.size() + 1, '\0');
  for (auto _ : state) {
    // Null buffers put the converter back into its initial state, so no pass depends on the one
    // before.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // iconv moves both pointers and counts both sizes down, so all four are set afresh for each
    // pass.
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* target = out.data();
    size_t outLeft = out.size();
    iconv(converter, &in, &inLeft, &target, &outLeft);
    // outLeft is the room left over: for one round 27 - 4 gives the 23 bytes written.
    benchmark::DoNotOptimize(std::string(out.data(), out.size() - outLeft));
  }
  iconv_close(converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ToPlatform_Iconv)->Arg(1)->Arg(64);

void BM_Utf8ToUni16Buffer_Syslib(benchmark::State& state) {
  const std::string text = SampleUtf8(4);
  // UTF-16 never needs more units than UTF-8 needs bytes. The capacity passed below counts
  // elements, not bytes.
  std::vector<QorSys::uni16char> out(text.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(QorSys::UTF8ToUni16Char(text.c_str(), out.data(), out.size()));
  }
}
BENCHMARK(BM_Utf8ToUni16Buffer_Syslib);

const char* const kNames[] = {"PANTONE 185 C", "Cyan",    "Magenta",         "PANTONE 286 C",
                              "Black",         "Varnish", "PANTONE 7421 CP", "Yellow"};

void BM_Match_Syslib(benchmark::State& state) {
  for (auto _ : state) {
    int hits = 0;
    for (const char* name : kNames) hits += QorSys::match(name, "PANTONE*C?", 0) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_Match_Syslib);

void BM_Match_Fnmatch(benchmark::State& state) {
  for (auto _ : state) {
    int hits = 0;
    // fnmatch takes the pattern first and returns 0 for a match. Only "PANTONE 7421 CP" counts
    // here, since "?" needs a character after the C.
    for (const char* name : kNames) hits += fnmatch("PANTONE*C?", name, 0) == 0 ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_Match_Fnmatch);

void BM_MulDiv_Syslib(benchmark::State& state) {
  int value = 12345;
  for (auto _ : state) {
    value = QorSys::muldiv(value, 600, 72) % 100000 + 1;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_MulDiv_Syslib);

void BM_MulDiv_Int64(benchmark::State& state) {
  int value = 12345;
  for (auto _ : state) {
    // The result feeds the next pass, so the work can't be moved out of the loop. 12345 * 600 / 72
    // is 102875, which becomes 2876; the remainder keeps the value between 1 and 100000.
    value = static_cast<int>(static_cast<int64_t>(value) * 600 / 72) % 100000 + 1;
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_MulDiv_Int64);

}  // namespace
