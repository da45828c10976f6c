// The PDF extractor beside poppler's pdfinfo and pdffonts on the same file:
// pages, boxes and fonts of a 200-page PDF, also after its cross-reference
// table had to be rebuilt; and a full extraction with the
// page-content visitor on a page of 10,000 paths. Times are wall-clock: the
// poppler tools run as processes of their own.

#include <fileinfo/extractor_pdf.h>
#include <fileinfo/file_info.h>
#include <syslib/file_spec.h>

#include <pdfobjects/pdf_document.h>  // before the qpdf headers

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "bench/two_hundred_pages_pdf.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

using Handle = QPDFObjectHandle;

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("fileinfo-pdf-bench-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

const std::string& TwoHundredPages() {
  static const std::string path = PdfBench::WriteTwoHundredPages(TempPath("200pages.pdf"));
  return path;
}

// The same file with its startxref 100 bytes short of the table: readers
// rebuild the cross-reference table when they open it.
const std::string& TwoHundredPagesRebuilt() {
  static const std::string path = [] {
    std::ifstream in(TwoHundredPages(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t keyword = bytes.rfind("startxref");
    size_t at = keyword + 9;
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    size_t end = at;
    while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
    const long offset = std::stol(bytes.substr(at, end - at));
    bytes.replace(at, end - at, std::to_string(offset - 100));
    const std::string out = TempPath("200pages-rebuilt.pdf");
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
  }();
  return path;
}

// One page of 10,000 filled and stroked paths in CMYK, RGB, grey and a
// DeviceN space.
const std::string& TenThousandPaths() {
  static const std::string path = [] {
    const std::string out = TempPath("10000paths.pdf");
    QPDF q;
    q.emptyPDF();
    Handle tint = Handle::newStream(&q, "{ 0 0 }");
    tint.getDict().replaceKey("/FunctionType", Handle::newInteger(4));
    tint.getDict().replaceKey("/Domain", Handle::parse("[0 1 0 1]"));
    tint.getDict().replaceKey("/Range", Handle::parse("[0 1 0 1 0 1 0 1]"));
    Handle space = Handle::parse(&q, "[/DeviceN [/SpotA /SpotB] /DeviceCMYK null]");
    space.setArrayItem(3, tint);
    std::string content;
    content.reserve(10000 * 48);
    for (int i = 0; i < 10000; ++i) {
      const int x = i % 100;
      const int y = i / 100;
      switch (i % 4) {
        case 0:
          content += "0 0 0 1 k ";
          break;
        case 1:
          content += "0.2 0.4 0.6 rg ";
          break;
        case 2:
          content += "0.5 G ";
          break;
        default:
          content += "/N cs 0.5 0 scn ";
          break;
      }
      content += std::to_string(x * 6) + " " + std::to_string(y * 7) + " 5 6 re " +
                 (i % 2 == 0 ? "f\n" : "B\n");
    }
    Handle page = q.makeIndirectObject(
        Handle::parse(&q, "<< /Type /Page /MediaBox [0 0 612 792] /TrimBox [0 0 600 700] >>"));
    Handle resources = Handle::parse(&q, "<< /ColorSpace << >> >>");
    resources.getKey("/ColorSpace").replaceKey("/N", space);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", Handle::newStream(&q, content));
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(q, out.c_str());
    writer.write();
    return out;
  }();
  return path;
}

void Extract(benchmark::State& state, const std::string& path, unsigned long flags) {
  const QorSys::FileSpec fileSpec{std::filesystem::path(path)};
  for (auto _ : state) {
    QorSys::QorFileInfoExtractorPDF extractor(fileSpec, nullptr);
    std::unique_ptr<QorSys::QorFileInfo> info(extractor.ExtractFileInfo(flags));
    benchmark::DoNotOptimize(info->GetPageCount());
    if (info->GetPageCount() == 0) state.SkipWithError("nothing extracted");
  }
}

void BM_PagesBoxesFonts_Extractor(benchmark::State& state) {
  Extract(state, TwoHundredPages(), 0x4 | 0x8 | 0x800);
}
BENCHMARK(BM_PagesBoxesFonts_Extractor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same after the cross-reference table was rebuilt: every page is read.
// The page walk is this less the opening below; it costs no more than the
// intact file's.
void BM_PagesBoxesFonts_Extractor_RebuiltTable(benchmark::State& state) {
  Extract(state, TwoHundredPagesRebuilt(), 0x4 | 0x8 | 0x800);
}
BENCHMARK(BM_PagesBoxesFonts_Extractor_RebuiltTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening alone, intact and with the table rebuilt.
void Open(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    GODocument document{std::filesystem::path(path)};
    benchmark::DoNotOptimize(document.GetPageCount());
    if (document.GetPageCount() != 200) state.SkipWithError("pages missing");
  }
}
void BM_Open_Intact(benchmark::State& state) { Open(state, TwoHundredPages()); }
BENCHMARK(BM_Open_Intact)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Open_RebuiltTable(benchmark::State& state) { Open(state, TwoHundredPagesRebuilt()); }
BENCHMARK(BM_Open_RebuiltTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// pdfinfo -box over all 200 pages plus pdffonts, as two processes.
void BM_PagesBoxesFonts_PdfinfoPlusPdffonts(benchmark::State& state) {
  const std::string& path = TwoHundredPages();
  if (std::system("command -v pdfinfo >/dev/null 2>&1 && command -v pdffonts >/dev/null 2>&1") !=
      0) {
    state.SkipWithError("poppler-utils not installed");
    return;
  }
  const std::string command =
      "pdfinfo -box -f 1 -l 200 '" + path + "' >/dev/null && pdffonts '" + path + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("pdfinfo or pdffonts failed");
  }
}
BENCHMARK(BM_PagesBoxesFonts_PdfinfoPlusPdffonts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullExtraction_TenThousandPaths(benchmark::State& state) {
  Extract(state, TenThousandPaths(), 0x13F7D);
}
BENCHMARK(BM_FullExtraction_TenThousandPaths)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the preview, and the preview alone (rendered at the
// default size): the visitor's share and the renderer's.
void BM_FullExtractionWithoutPreview_TenThousandPaths(benchmark::State& state) {
  Extract(state, TenThousandPaths(), 0x13F7C);
}
BENCHMARK(BM_FullExtractionWithoutPreview_TenThousandPaths)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PreviewOnly_TenThousandPaths(benchmark::State& state) {
  Extract(state, TenThousandPaths(), 0x1);
}
BENCHMARK(BM_PreviewOnly_TenThousandPaths)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
