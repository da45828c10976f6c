// Placing files: `epsget` of a 100 MB EPS file (comments at the start, in
// the body and in the trailer) beside `grep -c '^%'` on the same file, which
// reads it once for its comment lines (target at most 2); `pdfget` of page
// 100 of a 200-page PDF beside poppler-utils' `pdfinfo -box`, `pdffonts` and
// `pdftoppm -r 144` of that page (target at most 1.5). Its last row prints
// the ratios. `pdfget` of a one-ink page whose content opens 200,000 nested
// q (drawn capped at the save depth) shows its time and the process's peak
// resident size (targets well under a second and 100 MB).
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/pdf_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include "bench/resident_size.h"
#include "bench/two_hundred_pages_pdf.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

using PlacedClock = std::chrono::steady_clock;

std::map<std::string, double>& PlacedMeans() {
  static std::map<std::string, double> means;
  return means;
}

void PlacedNoteMean(const std::string& name, PlacedClock::duration total,
                    const benchmark::State& state) {
  PlacedMeans()[name] =
      std::chrono::duration<double>(total).count() /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

std::string PlacedFolder() {
  static const std::string folder = (std::filesystem::temp_directory_path() /
                                     ("placed_files_bench_" + std::to_string(::getpid())))
                                        .string();
  std::filesystem::create_directories(folder);
  return folder;
}

// 100 MB of PostScript: DSC header, page bodies of drawing lines with a
// comment line every 50 lines, a trailer.
const std::string& PlacedEpsPath() {
  static const std::string path = [] {
    const std::string p = PlacedFolder() + "/big.eps";
    std::ofstream out(p, std::ios::binary);
    out << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n%%HiResBoundingBox: 0 0 612 "
           "792\n%%Creator: bench\n%%DocumentCustomColors: (Gold) (Silver)\n"
           "%%CMYKCustomColor: 0 .2 .8 0 (Gold)\n%%DocumentFonts: Times-Roman\n%%Pages: 1\n"
           "%%EndComments\n";
    const std::string line = "123.45 678.9 moveto 234.5 789.0 lineto 0.5 setlinewidth stroke\n";
    size_t written = 0;
    for (size_t i = 0; written < (size_t{100} << 20); ++i) {
      if (i % 50 == 0) {
        out << "%%PageTrailer\n";
        written += 14;
      }
      out << line;
      written += line.size();
    }
    out << "%%Trailer\n%%EOF\n";
    return p;
  }();
  return path;
}

void BM_EpsgetBigEps(benchmark::State& state) {
  TivaneLibInitialize();
  const std::string path = PlacedEpsPath();
  PlacedClock::duration total{};
  for (auto _ : state) {
    jobstr* job = jobnew(false);
    const auto start = PlacedClock::now();
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(path);
    QorSys::filope(&file, nullptr, ref);
    const int n = epsget(job, &file);
    total += PlacedClock::now() - start;
    if (n < 0) state.SkipWithError("epsget failed");
    jobClose(job);
  }
  PlacedNoteMean("epsget", total, state);
}

void BM_GrepComments(benchmark::State& state) {
  const std::string command = "grep -c '^%' " + PlacedEpsPath() + " >/dev/null";
  PlacedClock::duration total{};
  for (auto _ : state) {
    const auto start = PlacedClock::now();
    benchmark::DoNotOptimize(std::system(command.c_str()));
    total += PlacedClock::now() - start;
  }
  PlacedNoteMean("grep", total, state);
}

const std::string& PlacedPdfPath() {
  static const std::string path = PdfBench::WriteTwoHundredPages(PlacedFolder() + "/200pages.pdf");
  return path;
}

void BM_PdfgetPage100(benchmark::State& state) {
  TivaneLibInitialize();
  const std::string path = PlacedPdfPath();
  PlacedClock::duration total{};
  for (auto _ : state) {
    jobstr* job = jobnew(false);
    const auto start = PlacedClock::now();
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(path);
    QorSys::filope(&file, nullptr, ref);
    const int n = QorPDF::pdfget(job, &file, 99);
    total += PlacedClock::now() - start;
    if (n < 0) state.SkipWithError("pdfget failed");
    // The page is rendered for its preview, as pdftoppm renders it.
    if (n >= 0 && picPreview(job, kPdfPictureBase + n) == nullptr) {
      state.SkipWithError("pdfget rendered no preview");
    }
    jobClose(job);
  }
  PlacedNoteMean("pdfget", total, state);
}

// A one-ink page whose content opens 200,000 q before it fills, and
// closes none (400 kB).
const std::string& PlacedDeepSavesPath() {
  static const std::string path = [] {
    std::string content;
    for (int i = 0; i < 200000; ++i) content += "q ";
    content += "/CS0 cs 1 scn 100 100 200 200 re f\n";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Resources << "
        "/ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
        "/C0 [0 0 0 0] /C1 [0 0.3 1 0.2] /N 1 >>] >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::string file = "%PDF-1.4\n";
    std::string table;
    for (size_t i = 0; i < std::size(objects); ++i) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", file.size());
      table += entry;
      file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t start = file.size();
    file += "xref\n0 5\n0000000000 65535 f \n" + table + "trailer\n<< /Size 5 /Root 1 0 R >>\n" +
            "startxref\n" + std::to_string(start) + "\n%%EOF\n";
    const std::string p = PlacedFolder() + "/deep-saves.pdf";
    std::ofstream(p, std::ios::binary) << file;
    return p;
  }();
  return path;
}

void BM_PdfgetDeepSaves(benchmark::State& state) {
  TivaneLibInitialize();
  const std::string& path = PlacedDeepSavesPath();
  for (auto _ : state) {
    jobstr* job = jobnew(false);
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(path);
    QorSys::filope(&file, nullptr, ref);
    const int n = QorPDF::pdfget(job, &file, 0);
    if (n < 0 || picPreview(job, kPdfPictureBase + n) == nullptr) {
      state.SkipWithError("pdfget placed no page with a preview");
    }
    jobClose(job);
  }
  state.counters["peak_MB"] = static_cast<double>(BenchRun::PeakResidentMegabytes());
}

void BM_PopplerPage100(benchmark::State& state) {
  if (std::system("command -v pdfinfo >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") !=
      0) {
    state.SkipWithError("poppler-utils missing");
    return;
  }
  const std::string& path = PlacedPdfPath();
  // The poppler tools' complaints about the file's dummy embedded fonts go
  // to /dev/null with the output.
  const std::string command =
      "pdfinfo -box -f 100 -l 100 '" + path + "' >/dev/null 2>&1 && pdffonts '" + path +
      "' >/dev/null 2>&1 && pdftoppm -r 144 -f 100 -l 100 '" + path + "' >/dev/null 2>&1";
  PlacedClock::duration total{};
  for (auto _ : state) {
    const auto start = PlacedClock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("poppler-utils failed");
    total += PlacedClock::now() - start;
  }
  PlacedNoteMean("poppler", total, state);
}

void BM_PlacedRatios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const double grep = PlacedMeans()["grep"];
  std::printf("epsget / grep -c '^%%': %.2f (target at most 2)\n",
              grep > 0 ? PlacedMeans()["epsget"] / grep : 0.0);
  const double poppler = PlacedMeans()["poppler"];
  std::printf("pdfget / pdfinfo + pdffonts + pdftoppm: %.2f (target at most 1.5)\n",
              poppler > 0 ? PlacedMeans()["pdfget"] / poppler : 0.0);
  std::filesystem::remove_all(PlacedFolder());
}

BENCHMARK(BM_EpsgetBigEps)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrepComments)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PdfgetPage100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PdfgetDeepSaves)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PopplerPage100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlacedRatios)->Iterations(1);

}  // namespace
