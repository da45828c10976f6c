// The XMP layer beside exempi called directly: a packet of 64 inks, 64
// plates, 1,000 external references and 200 fonts set and serialised with
// 1,024 bytes of padding, then read back (parse and the array reads). Both
// sides write the same properties; the last row gives the ratios of the run,
// on the CPU time of the timed runs (each side runs once untimed first).

#include <xmptoolkit/xmplib.h>

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// The calling thread's CPU time. The machine runs other work beside the
// benchmark: wall time would count the waits for a core, which belong to
// neither side.
struct XmpBenchClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<XmpBenchClock>;
  [[maybe_unused]] static constexpr bool is_steady = true;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(static_cast<rep>(t.tv_sec) * 1000000000 + t.tv_nsec));
  }
};

constexpr int kXmpBenchInks = 64;
constexpr int kXmpBenchReferences = 1000;
constexpr int kXmpBenchFonts = 200;

std::map<std::string, double>& XmpBenchMeans() {
  static std::map<std::string, double> means;
  return means;
}

void XmpBenchNote(const std::string& name, XmpBenchClock::duration total,
                  const benchmark::State& state) {
  if (state.iterations() == 0) return;
  XmpBenchMeans()[name] =
      std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

std::vector<XMPlInk> XmpBenchInks() {
  std::vector<XMPlInk> inks;
  for (int i = 0; i < kXmpBenchInks; ++i) {
    XMPlInk ink;
    ink.name = "Ink " + std::to_string(i);
    ink.inkType = "designer";
    ink.inkBook = "none";
    ink.inkName = ink.name;
    ink.red = i / 64.0;
    ink.green = 0.5;
    ink.blue = 1.0 - i / 64.0;
    ink.use = "normal";
    ink.printingMethod = "unknown";
    ink.ruling = 150.0;
    ink.angle = 45.0;
    ink.dotShape = "Round";
    ink.coverageValid = true;
    ink.coverage = 12.5;
    ink.coverageArea = 1234.5;
    inks.push_back(ink);
  }
  return inks;
}

std::vector<XMPlExtRef> XmpBenchReferences() {
  std::vector<XMPlExtRef> references;
  for (int i = 0; i < kXmpBenchReferences; ++i) {
    references.push_back({"file://host/Art/picture" + std::to_string(i) + ".tif",
                          "application/tiff", 0, "", 1 + i % 5});
  }
  return references;
}

std::vector<XMPlFont> XmpBenchFonts() {
  std::vector<XMPlFont> fonts;
  for (int i = 0; i < kXmpBenchFonts; ++i) {
    fonts.push_back({"Font-" + std::to_string(i), "Type 1", false, "embedded"});
  }
  return fonts;
}

std::string XmpBenchDouble(double value) {
  char buffer[40];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string XmpBenchLayerPacket() {
  XMPlib xmp;
  const std::vector<XMPlInk> inks = XmpBenchInks();
  XMPlImposition imposition;
  for (const XMPlInk& ink : inks) imposition.plates.push_back({ink.name, ink.inkBook});
  xmp.SetInks(inks, true);
  xmp.SetImposition(imposition);
  xmp.SetExtRefs(XmpBenchReferences());
  xmp.SetFonts(XmpBenchFonts());
  return xmp.GetXMLPacket(false, 1024);
}

void BM_XmpLayerWrite(benchmark::State& state) {
  const std::vector<XMPlInk> inks = XmpBenchInks();
  const std::vector<XMPlExtRef> references = XmpBenchReferences();
  const std::vector<XMPlFont> fonts = XmpBenchFonts();
  XMPlImposition imposition;
  for (const XMPlInk& ink : inks) imposition.plates.push_back({ink.name, ink.inkBook});
  XmpBenchClock::duration total{};
  auto once = [&] {
    XMPlib xmp;
    xmp.SetInks(inks, true);
    xmp.SetImposition(imposition);
    xmp.SetExtRefs(references);
    xmp.SetFonts(fonts);
    benchmark::DoNotOptimize(xmp.GetXMLPacket(false, 1024));
  };
  // Untimed first run: it pays for the growth of the heap, which would
  // otherwise fall on whichever side runs first.
  once();
  for (auto _ : state) {
    const auto start = XmpBenchClock::now();
    once();
    total += XmpBenchClock::now() - start;
  }
  XmpBenchNote("layer write", total, state);
}
BENCHMARK(BM_XmpLayerWrite)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same properties through exempi's C calls.
void ExempiStruct(XmpPtr xmp, const char* ns, const std::string& item,
                  const std::vector<std::pair<const char*, std::string>>& fields) {
  for (const auto& [name, value] : fields) {
    xmp_set_property(xmp, ns, (item + "/" + name).c_str(), value.c_str(), 0);
  }
}

void BM_ExempiWrite(benchmark::State& state) {
  const std::vector<XMPlInk> inks = XmpBenchInks();
  const std::vector<XMPlExtRef> references = XmpBenchReferences();
  const std::vector<XMPlFont> fonts = XmpBenchFonts();
  XMPlib registers;  // registers the namespaces
  XmpBenchClock::duration total{};
  auto once = [&] {
    XmpPtr xmp = xmp_new_empty();
    const char* ns = kXmpProjectNamespace;
    xmp_set_property(xmp, ns, "Inks", nullptr, XMP_PROP_ARRAY_IS_ORDERED);
    for (size_t i = 0; i < inks.size(); ++i) {
      const XMPlInk& ink = inks[i];
      xmp_append_array_item(xmp, ns, "Inks", XMP_PROP_ARRAY_IS_ORDERED, nullptr,
                            XMP_PROP_VALUE_IS_STRUCT);
      ExempiStruct(xmp, ns, "Inks[" + std::to_string(i + 1) + "]",
                   {{"tivane:name", ink.name}, {"tivane:inkType", ink.inkType},
                    {"tivane:inkBook", ink.inkBook}, {"tivane:inkAlias", ink.inkAlias},
                    {"tivane:libraryName", ink.inkName}, {"tivane:red", XmpBenchDouble(ink.red)},
                    {"tivane:green", XmpBenchDouble(ink.green)},
                    {"tivane:blue", XmpBenchDouble(ink.blue)}, {"tivane:use", ink.use},
                    {"tivane:printingMethod", ink.printingMethod},
                    {"tivane:ruling", XmpBenchDouble(ink.ruling)},
                    {"tivane:angle", XmpBenchDouble(ink.angle)}, {"tivane:dotShape", ink.dotShape},
                    {"tivane:coverageValid", "True"},
                    {"tivane:coverage", XmpBenchDouble(ink.coverage)},
                    {"tivane:coverageArea", XmpBenchDouble(ink.coverageArea)}});
    }
    xmp_set_property(xmp, ns, "Plates", nullptr, XMP_PROP_ARRAY_IS_ORDERED);
    xmp_set_property(xmp, NS_TPG, "PlateNames", nullptr, XMP_PROP_ARRAY_IS_ORDERED);
    for (size_t i = 0; i < inks.size(); ++i) {
      xmp_append_array_item(xmp, ns, "Plates", XMP_PROP_ARRAY_IS_ORDERED, nullptr,
                            XMP_PROP_VALUE_IS_STRUCT);
      ExempiStruct(xmp, ns, "Plates[" + std::to_string(i + 1) + "]",
                   {{"tivane:name", inks[i].name}, {"tivane:book", inks[i].inkBook}});
      xmp_append_array_item(xmp, NS_TPG, "PlateNames", XMP_PROP_ARRAY_IS_ORDERED,
                            inks[i].name.c_str(), 0);
    }
    xmp_set_property(xmp, ns, "ExternalReferences", nullptr, XMP_PROP_ARRAY_IS_ORDERED);
    for (size_t i = 0; i < references.size(); ++i) {
      const XMPlExtRef& reference = references[i];
      xmp_append_array_item(xmp, ns, "ExternalReferences", XMP_PROP_ARRAY_IS_ORDERED, nullptr,
                            XMP_PROP_VALUE_IS_STRUCT);
      ExempiStruct(xmp, ns, "ExternalReferences[" + std::to_string(i + 1) + "]",
                   {{"tivane:url", reference.url}, {"tivane:mediaType", reference.mediaType},
                    {"tivane:page", "0"}, {"tivane:kind", reference.kind},
                    {"tivane:count", std::to_string(reference.count)}});
    }
    xmp_set_property(xmp, NS_TPG, "Fonts", "", XMP_PROP_VALUE_IS_ARRAY);
    for (size_t i = 0; i < fonts.size(); ++i) {
      xmp_append_array_item(xmp, NS_TPG, "Fonts", XMP_PROP_VALUE_IS_ARRAY, nullptr,
                            XMP_PROP_VALUE_IS_STRUCT);
      ExempiStruct(xmp, NS_TPG, "Fonts[" + std::to_string(i + 1) + "]",
                   {{"stFnt:fontName", fonts[i].name}, {"stFnt:fontType", fonts[i].type},
                    {"stFnt:composite", "False"}, {"tivane:embedding", fonts[i].embedding}});
    }
    XmpStringPtr text = xmp_string_new();
    xmp_serialize(xmp, text, 0, 1024);
    benchmark::DoNotOptimize(xmp_string_len(text));
    xmp_string_free(text);
    xmp_free(xmp);
  };
  // Untimed first run: it pays for the growth of the heap, which would
  // otherwise fall on whichever side runs first.
  once();
  for (auto _ : state) {
    const auto start = XmpBenchClock::now();
    once();
    total += XmpBenchClock::now() - start;
  }
  XmpBenchNote("exempi write", total, state);
}
BENCHMARK(BM_ExempiWrite)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XmpLayerRead(benchmark::State& state) {
  const std::string packet = XmpBenchLayerPacket();
  XmpBenchClock::duration total{};
  auto once = [&] {
    XMPlib xmp;
    xmp.SetXML(packet);
    std::vector<XMPlInk> inks;
    std::vector<XMPlExtRef> references;
    std::vector<XMPlFont> fonts;
    xmp.GetInks(inks);
    xmp.GetExtRefs(references);
    xmp.GetFonts(fonts);
    if (inks.size() != kXmpBenchInks || references.size() != kXmpBenchReferences) {
      state.SkipWithError("the packet did not read back");
    }
  };
  // Untimed first run: it pays for the growth of the heap, which would
  // otherwise fall on whichever side runs first.
  once();
  for (auto _ : state) {
    const auto start = XmpBenchClock::now();
    once();
    total += XmpBenchClock::now() - start;
  }
  XmpBenchNote("layer read", total, state);
}
BENCHMARK(BM_XmpLayerRead)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// xmp_parse and the field reads of every array item through exempi.
void BM_ExempiRead(benchmark::State& state) {
  const std::string packet = XmpBenchLayerPacket();
  static constexpr const char* kInkFields[] = {
      "tivane:name", "tivane:inkType", "tivane:inkBook", "tivane:inkAlias", "tivane:libraryName",
      "tivane:red", "tivane:green", "tivane:blue", "tivane:use", "tivane:printingMethod",
      "tivane:ruling", "tivane:angle", "tivane:dotShape", "tivane:coverageValid",
      "tivane:coverage", "tivane:coverageArea"};
  static constexpr const char* kReferenceFields[] = {"tivane:url", "tivane:mediaType",
                                                     "tivane:page", "tivane:kind", "tivane:count"};
  static constexpr const char* kFontFields[] = {"stFnt:fontName", "stFnt:fontType",
                                                "stFnt:composite", "tivane:embedding"};
  XmpBenchClock::duration total{};
  auto once = [&] {
    XmpPtr xmp = xmp_new_empty();
    xmp_parse(xmp, packet.data(), packet.size());
    XmpStringPtr value = xmp_string_new();
    size_t read = 0;
    auto readItems = [&](const char* ns, const char* array, const auto& fields) {
      for (int i = 1;; ++i) {
        const std::string item = std::string(array) + "[" + std::to_string(i) + "]";
        if (!xmp_get_property(xmp, ns, item.c_str(), value, nullptr)) break;
        for (const char* field : fields) {
          xmp_get_property(xmp, ns, (item + "/" + field).c_str(), value, nullptr);
          read += xmp_string_len(value);
        }
      }
    };
    readItems(kXmpProjectNamespace, "Inks", kInkFields);
    readItems(kXmpProjectNamespace, "ExternalReferences", kReferenceFields);
    readItems(NS_TPG, "Fonts", kFontFields);
    benchmark::DoNotOptimize(read);
    xmp_string_free(value);
    xmp_free(xmp);
  };
  // Untimed first run: it pays for the growth of the heap, which would
  // otherwise fall on whichever side runs first.
  once();
  for (auto _ : state) {
    const auto start = XmpBenchClock::now();
    once();
    total += XmpBenchClock::now() - start;
  }
  XmpBenchNote("exempi read", total, state);
}
BENCHMARK(BM_ExempiRead)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The layer's times over exempi's; 0 where a side did not run.
void BM_XmpRatios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto& m = XmpBenchMeans();
  auto ratio = [&](const char* a, const char* b) {
    const auto x = m.find(a);
    const auto y = m.find(b);
    return x != m.end() && y != m.end() && y->second > 0 ? x->second / y->second : 0.0;
  };
  state.counters["write_vs_exempi"] = ratio("layer write", "exempi write");
  state.counters["read_vs_exempi"] = ratio("layer read", "exempi read");
}
BENCHMARK(BM_XmpRatios)->Iterations(1);

}  // namespace
