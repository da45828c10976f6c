// Previews of PDF pages: rendered pages and embedded thumbnails, their size
// limits, the extraction preference and damaged input.

#include "tests/fileinfo/pdf_test_util.h"

#include <fileinfo/extractor_pdf.h>
#include <imagelib/image.h>
#include <imagelib/preview.h>
#include <pdfobjects/pdf_content.h>
#include <pdfobjects/pdf_document.h>
#include <pdfrender/pdf_page_render.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using PdfTest::Builder;
using PdfTest::Handle;
using QorSys::QorFileInfo;
using QorSys::QorFileInfoExtractorPDF;
using QorSys::QorImage;
using Generator = QorSys::QorPreviewGeneratorBase;
using Rgba = std::array<int, 4>;

struct Options {
  unsigned long maxSize = 64;
  Generator::PreviewExtractionPreference preference = Generator::kPreviewPreferenceDefault;
};

std::unique_ptr<QorFileInfo> ExtractPreview(const FileInfoTest::ScratchFile& file,
                                            const Options& options = {}) {
  QorFileInfoExtractorPDF extractor(file.Location(), nullptr);
  extractor.SetMaxPreviewSizes(options.maxSize, options.maxSize / 2, 0);
  extractor.SetPreviewExtractionPreference(options.preference);
  return std::unique_ptr<QorFileInfo>(extractor.ExtractFileInfo(QorFileInfo::kInfoPreview));
}

Rgba Pixel(const QorImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.GetRow(y) + size_t{x} * image.GetChannelCount();
  return {p[0], p[1], p[2], p[3]};
}

void ExpectNear(const Rgba& actual, const Rgba& expected, int tolerance) {
  for (size_t c = 0; c < 4; ++c) {
    EXPECT_LE(std::abs(actual[c] - expected[c]), tolerance)
        << "channel " << c << ": " << actual[c] << " vs " << expected[c];
  }
}

// An uncompressed 8-bit DeviceRGB thumbnail of `width` x `height` pixels,
// the left half `left` and the right half `right`.
Handle Thumbnail(Builder& pdf, int width, int height, Rgba left, Rgba right,
                 const std::string& extra = "") {
  std::string samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba& c = x < width / 2 ? left : right;
      for (int i = 0; i < 3; ++i) samples.push_back(static_cast<char>(c[i]));
    }
  }
  return pdf.Stream(samples, "<< /Width " + std::to_string(width) + " /Height " +
                                 std::to_string(height) +
                                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 " + extra + ">>");
}

}  // namespace

TEST(PdfPreview, RenderedPageShowsItsFillColour) {
  struct Case {
    const char* content;
    Rgba centre;
    int tolerance;
  };
  const Case cases[] = {
      {"1 0 0 rg 0 0 200 100 re f", {255, 0, 0, 255}, 2},
      {"0 0 1 RG 0 0 1 rg 0 0 200 100 re f", {0, 0, 255, 255}, 2},
      {"0.5 g 0 0 200 100 re f", {128, 128, 128, 255}, 2},
      // The renderer's CMYK black is a little lighter than RGB black.
      {"0 0 0 1 k 0 0 200 100 re f", {0, 0, 0, 255}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Builder pdf;
    pdf.AddPage("<< /MediaBox [0 0 200 100] >>", c.content);
    auto file = pdf.Write();
    auto info = ExtractPreview(*file);
    ASSERT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoPreview));
    const QorImage* preview = info->GetPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(info->GetPreviewType(), Generator::kPreviewTypePixels);
    EXPECT_EQ(preview->GetImageFormat(), QorImage::kImageFormatRGBAlpha);
    // The longer side fits the largest of the maximum sizes.
    EXPECT_EQ(preview->GetWidth(), 64u);
    EXPECT_EQ(preview->GetHeight(), 32u);
    uint32_t w = 0;
    uint32_t h = 0;
    preview->GetSizes(w, h);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 100u);
    ExpectNear(Pixel(*preview, 32, 16), c.centre, c.tolerance);
    ExpectNear(Pixel(*preview, 0, 0), c.centre, c.tolerance);
  }
}

TEST(PdfPreview, UnpaintedPaperIsWhiteAndRotationTurnsThePreview) {
  Builder pdf;
  // The left half of a 200 x 100 page painted green, the page turned by 90.
  pdf.AddPage("<< /MediaBox [0 0 200 100] /Rotate 90 >>", "0 1 0 rg 0 0 100 100 re f");
  auto file = pdf.Write();
  auto info = ExtractPreview(*file);
  const QorImage* preview = info->GetPreview();
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->GetWidth(), 32u);
  ASSERT_EQ(preview->GetHeight(), 64u);
  uint32_t w = 0;
  uint32_t h = 0;
  preview->GetSizes(w, h);
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(h, 200u);
  // Turned clockwise, the page's left half is the preview's top half.
  ExpectNear(Pixel(*preview, 16, 8), {0, 255, 0, 255}, 2);
  ExpectNear(Pixel(*preview, 16, 56), {255, 255, 255, 255}, 0);
}

TEST(PdfPreview, EmbeddedThumbnailIsPreferredByDefault) {
  Builder pdf;
  Handle page = pdf.AddPage("<< /MediaBox [0 0 200 100] >>", "1 0 0 rg 0 0 200 100 re f");
  page.replaceKey("/Thumb", Thumbnail(pdf, 8, 4, {0, 255, 0, 255}, {0, 0, 255, 255}));
  auto file = pdf.Write();

  auto info = ExtractPreview(*file);
  const QorImage* preview = info->GetPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(info->GetPreviewType(), Generator::kPreviewTypeEmbedded);
  // A small thumbnail is not blown up.
  EXPECT_EQ(preview->GetWidth(), 8u);
  EXPECT_EQ(preview->GetHeight(), 4u);
  uint32_t w = 0;
  uint32_t h = 0;
  preview->GetSizes(w, h);
  EXPECT_EQ(w, 200u);
  EXPECT_EQ(h, 100u);
  ExpectNear(Pixel(*preview, 1, 1), {0, 255, 0, 255}, 0);
  ExpectNear(Pixel(*preview, 6, 1), {0, 0, 255, 255}, 0);

  // Asked for the pixels first, the page is rendered.
  info = ExtractPreview(*file, {64, Generator::kPreviewPreferPixels});
  ASSERT_NE(info->GetPreview(), nullptr);
  EXPECT_EQ(info->GetPreviewType(), Generator::kPreviewTypePixels);
  ExpectNear(Pixel(*info->GetPreview(), 10, 10), {255, 0, 0, 255}, 2);
}

TEST(PdfPreview, ThumbnailsLargerThanTheLimitAreAveragedDown) {
  Builder pdf;
  Handle page = pdf.AddPage("<< /MediaBox [0 0 200 100] >>");
  page.replaceKey("/Thumb", Thumbnail(pdf, 40, 20, {255, 0, 0, 255}, {0, 0, 255, 255}));
  auto file = pdf.Write();
  auto info = ExtractPreview(*file, {10});
  const QorImage* preview = info->GetPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetWidth(), 10u);
  EXPECT_EQ(preview->GetHeight(), 5u);
  ExpectNear(Pixel(*preview, 0, 4), {255, 0, 0, 255}, 0);
  ExpectNear(Pixel(*preview, 9, 0), {0, 0, 255, 255}, 0);
}

TEST(PdfPreview, IndexedAndGreyThumbnailsDecodeTheirSamples) {
  struct Case {
    const char* name;
    std::string samples;
    std::string dict;
    Rgba first;
    Rgba last;
  };
  const Case cases[] = {
      // 2 x 1, 1 bit: index 0 then 1 of a two-colour palette.
      {"indexed",
       std::string(1, '\x40'),
       "/ColorSpace [/Indexed /DeviceRGB 1 <FF00000000FF>] /BitsPerComponent 1",
       {255, 0, 0, 255},
       {0, 0, 255, 255}},
      {"grey 4 bits",
       std::string(1, '\x0F'),
       "/ColorSpace /DeviceGray /BitsPerComponent 4",
       {0, 0, 0, 255},
       {255, 255, 255, 255}},
      {"grey inverted",
       std::string("\x00\xFF", 2),
       "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
       {255, 255, 255, 255},
       {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder pdf;
    Handle page = pdf.AddPage("<< /MediaBox [0 0 200 100] >>");
    page.replaceKey("/Thumb", pdf.Stream(c.samples, "<< /Width 2 /Height 1 " + c.dict + " >>"));
    auto file = pdf.Write();
    auto info = ExtractPreview(*file, {64, Generator::kPreviewPreferEmbedded});
    const QorImage* preview = info->GetPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->GetWidth(), 2u);
    ExpectNear(Pixel(*preview, 0, 0), c.first, 0);
    ExpectNear(Pixel(*preview, 1, 0), c.last, 0);
  }
}

TEST(PdfPreview, ABrokenThumbnailFallsBackToRenderingUnlessOnlyTheThumbnailIsWanted) {
  Builder pdf;
  Handle page = pdf.AddPage("<< /MediaBox [0 0 100 100] >>", "0 0 1 rg 0 0 100 100 re f");
  // Fewer samples than 8 x 8 RGB pixels need.
  page.replaceKey("/Thumb", pdf.Stream(std::string(20, '\x7F'),
                                       "<< /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                                       "/BitsPerComponent 8 >>"));
  auto file = pdf.Write();
  auto info = ExtractPreview(*file);
  ASSERT_NE(info->GetPreview(), nullptr);
  EXPECT_EQ(info->GetPreviewType(), Generator::kPreviewTypePixels);
  ExpectNear(Pixel(*info->GetPreview(), 5, 5), {0, 0, 255, 255}, 2);

  info = ExtractPreview(*file, {64, Generator::kPreviewPreferEmbedded});
  EXPECT_EQ(info->GetPreview(), nullptr);
  EXPECT_EQ(info->GetPreviewType(), Generator::kPreviewTypeNone);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoPreview));
}

TEST(PdfPreview, SizeLimitsBoundTheRendering) {
  struct Case {
    const char* mediaBox;
    unsigned long maxSize;
    uint32_t width;
    uint32_t height;
  };
  const Case cases[] = {
      // No size given: the default square.
      {"[0 0 200 100]", 0, Generator::kDefaultMaxPreviewSize,
       Generator::kDefaultMaxPreviewSize / 2},
      // A huge size: the renderer's own largest side.
      {"[0 0 14400 1440]", 1ul << 30, GORenderLimits::kMaxSide, 410},
      // A page of 2 x 1 points is rendered at the finest resolution, not
      // blown up to the size asked for.
      {"[0 0 2 1]", 1024, 67, 33},
      // A sliver still gets one row.
      {"[0 0 1000 0.01]", 100, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mediaBox);
    Builder pdf;
    pdf.AddPage(std::string("<< /MediaBox ") + c.mediaBox + " >>", "0 g 0 0 14400 1440 re f");
    auto file = pdf.Write();
    auto info = ExtractPreview(*file, {c.maxSize});
    const QorImage* preview = info->GetPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetWidth(), c.width);
    EXPECT_EQ(preview->GetHeight(), c.height);
  }
}

TEST(PdfPreview, DamagedFilesGiveNoPreviewAndNoCrash) {
  Builder pdf;
  pdf.AddPage("<< /MediaBox [0 0 200 100] >>", "1 0 0 rg 0 0 200 100 re f");
  auto good = pdf.Write();
  std::ifstream in(good->Path(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  struct Case {
    std::string content;
    bool readable;  // whether a repaired file may still give a preview
  };
  const Case cases[] = {
      {"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n", false},
      {"%PDF-1.7\n" + std::string(300, '\xFF'), false},
      {bytes.substr(0, bytes.size() / 3), true},
      {bytes.substr(0, bytes.size() - 40), true},
  };
  for (const Case& c : cases) {
    FileInfoTest::ScratchFile file(c.content, "damaged.pdf");
    auto info = ExtractPreview(file);
    ASSERT_TRUE(info);
    if (!c.readable) {
      EXPECT_EQ(info->GetPreview(), nullptr);
    }
    // Without a preview the type never claims one was made.
    if (info->GetPreview() == nullptr) {
      EXPECT_NE(info->GetPreviewType(), Generator::kPreviewTypePixels);
      EXPECT_NE(info->GetPreviewType(), Generator::kPreviewTypeEmbedded);
    }
  }
  // A missing page or file renders nothing.
  EXPECT_EQ(GORenderPage(good->Path(), 1, 64), nullptr);
  EXPECT_EQ(GORenderPage(good->Path().string() + ".missing", 0, 64), nullptr);
}

TEST(PdfPreview, ObjectNumbersFarPastTheFileSizeAreNotRendered) {
  // The renderer would size and copy a table of millions of entries for
  // every page; the file is read without the rendering, a thumbnail still
  // serves.
  const std::string page =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6666666 0 R";
  const std::string rest =
      " >> endobj\n6666666 0 obj << /Length 24 >> stream\n1 0 0 rg 0 0 100 100 re f\n"
      "endstream endobj\n"
      "7 0 obj << /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >> "
      "stream\n\x80\nendstream endobj\ntrailer << /Root 1 0 R /Size 8 >>\n%%EOF\n";
  for (const bool withThumbnail : {false, true}) {
    SCOPED_TRACE(withThumbnail);
    FileInfoTest::ScratchFile file(page + (withThumbnail ? " /Thumb 7 0 R" : "") + rest,
                                   "numbers.pdf");
    auto info = ExtractPreview(file);
    ASSERT_EQ(info->GetPageCount(), 1u);
    if (withThumbnail) {
      ASSERT_NE(info->GetPreview(), nullptr);
      EXPECT_EQ(info->GetPreviewType(), Generator::kPreviewTypeEmbedded);
      ExpectNear(Pixel(*info->GetPreview(), 0, 0), {128, 128, 128, 255}, 0);
    } else {
      EXPECT_EQ(info->GetPreview(), nullptr);
      EXPECT_EQ(info->GetPreviewType(), Generator::kPreviewTypeNone);
    }
  }
}

TEST(PdfPreview, FarObjectHeadersOutsideTheTableAreNotRendered) {
  // An object header that no table names, and that qpdf passes over, is
  // still taken by the renderer when it rebuilds the damaged table.
  const std::string body =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >> endobj\n"
      "4 0 obj << /Length 24 >> stream\n1 0 0 rg 0 0 100 100 re f\nendstream endobj\n";
  const std::string tail = "trailer << /Root 1 0 R /Size 5 >>\n%%EOF\n";
  struct Case {
    const char* extra;
    bool rendered;
  };
  for (const Case& c : {Case{"", true}, Case{"5 0 obj\nendobj\n", true},
                        Case{"6666666 0 objJ<< /Type /XObject >>\nendobj\n", false},
                        Case{"% 12345678 0 obj in a comment\n", false}}) {
    SCOPED_TRACE(c.extra);
    FileInfoTest::ScratchFile file(body + c.extra + tail, "headers.pdf");
    auto info = ExtractPreview(file);
    ASSERT_EQ(info->GetPageCount(), 1u);
    EXPECT_EQ(info->GetPreview() != nullptr, c.rendered);
  }
}

// A page box rendered for a placed page: the box asked for (here the
// MediaBox, larger than the crop box) at the resolution asked for, not
// turned by the page's rotation; what the page leaves blank and what lies
// outside the crop box has alpha 0. The largest side bounds the resolution.
TEST(PdfPreview, PageBoxRenderingShowsTheBoxUnturned) {
  Builder pdf;
  // A 200 x 100 page cropped to its left half, turned by 90; its left
  // quarter green.
  pdf.AddPage("<< /MediaBox [0 0 200 100] /CropBox [0 0 100 100] /Rotate 90 >>",
              "0 1 0 rg 0 0 50 100 re f 0 0 1 rg 150 0 50 100 re f");
  auto file = pdf.Write();
  GODocument document(file->Path());
  const std::unique_ptr<QorImage> image =
      QorSys::RenderPdfPageBox(document, file->Location(), 0, {0, 0, 200, 100}, 72.0, 4096);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImageFormat(), QorImage::kImageFormatRGBAlpha);
  ASSERT_EQ(image->GetWidth(), 200u);
  ASSERT_EQ(image->GetHeight(), 100u);
  ExpectNear(Pixel(*image, 25, 50), {0, 255, 0, 255}, 2);
  // What the page leaves blank is not painted, and neither is what lies
  // outside the crop box.
  ExpectNear(Pixel(*image, 75, 50), {255, 255, 255, 0}, 0);
  ExpectNear(Pixel(*image, 175, 50), {255, 255, 255, 0}, 0);

  // A part of the page at 144 pixels per inch, within 100 pixels a side.
  const std::unique_ptr<QorImage> part =
      QorSys::RenderPdfPageBox(document, file->Location(), 0, {25, 0, 75, 100}, 144.0, 100);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->GetWidth(), 50u);
  EXPECT_EQ(part->GetHeight(), 100u);
  ExpectNear(Pixel(*part, 10, 50), {0, 255, 0, 255}, 2);
  ExpectNear(Pixel(*part, 40, 50), {255, 255, 255, 0}, 0);

  // No page 1, and no box to render.
  EXPECT_EQ(QorSys::RenderPdfPageBox(document, file->Location(), 1, {0, 0, 200, 100}, 72.0, 4096),
            nullptr);
  EXPECT_EQ(QorSys::RenderPdfPageBox(document, file->Location(), 0, {5, 5, 5, 90}, 72.0, 4096),
            nullptr);
}

// A box whose sides are not whole pixels at the resolution asked for is
// rendered so that its whole pixels cover it exactly: what the page paints
// near its far edge lands where it lies, not stretched or squeezed by the
// rounding of the pixel count. A 150 mm wide page (425.2 pt, 850.4 pixels
// at 144 ppi rendered into 850) with 1 pt bars at 10, 100 and 147 mm,
// slanted by 0.2 pt over their height so that the renderer does not snap
// their edges to whole pixels as it does a rectangle's.
TEST(PdfPreview, PageBoxRenderingCoversTheBoxExactly) {
  const double width = 150.0 / 25.4 * 72.0;
  const double bars[] = {10.0 / 25.4 * 72.0, 100.0 / 25.4 * 72.0, 147.0 / 25.4 * 72.0};
  std::string content = "0 g";
  for (const double x : bars) {
    content += " " + std::to_string(x - 0.5) + " 0 m " + std::to_string(x + 0.5) + " 0 l " +
               std::to_string(x + 0.7) + " 40 l " + std::to_string(x - 0.3) + " 40 l f";
  }
  Builder pdf;
  pdf.AddPage("<< /MediaBox [0 0 " + std::to_string(width) + " 40] >>", content);
  auto file = pdf.Write();
  GODocument document(file->Path());
  const std::unique_ptr<QorImage> image =
      QorSys::RenderPdfPageBox(document, file->Location(), 0, {0, 0, width, 40}, 144.0, 4096);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->GetWidth(), 850u);
  ASSERT_EQ(image->GetHeight(), 80u);
  const double columnsPerPoint = 850.0 / width;
  // Row 40 is the page's y of 19.75 pt, where a bar lies 0.09875 pt right of
  // its foot.
  const double slant = 0.2 * 19.75 / 40.0;
  for (const double bar : bars) {
    SCOPED_TRACE(bar);
    const double x = bar + slant;
    // The coverage-weighted centre of the bar along the row.
    double weight = 0.0, sum = 0.0;
    const auto centre = static_cast<long>(x * columnsPerPoint);
    for (long column = centre - 6; column <= centre + 6; ++column) {
      const int alpha = Pixel(*image, static_cast<uint32_t>(column), 40)[3];
      weight += alpha;
      sum += alpha * (column + 0.5);
    }
    ASSERT_GT(weight, 0.0);
    EXPECT_NEAR(sum / weight, x * columnsPerPoint, 0.2);
  }
}

// The alpha of a rendered page box is what the page covers: paint of any
// colour, white too, is opaque; a blank part is transparent; paint at half
// opacity covers half, its colour kept straight (not mixed with the paper).
TEST(PdfPreview, PageBoxRenderingHasThePagesCoverageAsAlpha) {
  Builder pdf;
  pdf.AddPage("<< /MediaBox [0 0 160 40] /Resources << /ExtGState << /Half << /ca 0.5 >> >> >> >>",
              "0 0 1 rg 0 0 40 40 re f 1 g 40 0 40 40 re f "
              "q /Half gs 1 0 0 rg 120 0 40 40 re f Q");
  auto file = pdf.Write();
  GODocument document(file->Path());
  const std::unique_ptr<QorImage> image =
      QorSys::RenderPdfPageBox(document, file->Location(), 0, {0, 0, 160, 40}, 72.0, 4096);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->GetWidth(), 160u);
  const struct {
    uint32_t x;
    Rgba pixel;
    int tolerance;
  } cases[] = {
      {20, {0, 0, 255, 255}, 2},      // blue
      {60, {255, 255, 255, 255}, 0},  // painted white
      {100, {255, 255, 255, 0}, 0},   // blank
      {140, {255, 0, 0, 128}, 3},     // red at half opacity
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    for (uint32_t y : {0u, 20u, 39u}) ExpectNear(Pixel(*image, c.x, y), c.pixel, c.tolerance);
  }
}

namespace {

std::string Repeat(const char* word, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += std::string(word) + " ";
  return text;
}

// Content `depth` levels deep that sets `colour` at the bottom, returns
// to level `kept` and only then fills `rectangle`: drawn as capped there,
// the colour is still in force.
std::string DeepFill(int depth, int kept, const std::string& colour, const std::string& rectangle) {
  kept = std::min(depth, kept);
  return Repeat("q", depth) + colour + " " + Repeat("Q", depth - kept) + rectangle + " re f " +
         Repeat("Q", kept);
}

// Builds a page whose content (split over two streams, the nesting running
// across them) nests `depth` levels and its form `formDepth`.
std::unique_ptr<FileInfoTest::ScratchFile> NestedPage(int depth, int formDepth) {
  Builder pdf;
  Handle form =
      pdf.Stream(DeepFill(formDepth, GOLimits::kMaxDrawnSaveDepth, "0 1 0 rg", "100 0 100 100"),
                 "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] >>");
  Handle page = pdf.AddPage("<< /MediaBox [0 0 200 100] >>", "", "<< /XObject << >> >>");
  page.getKey("/Resources").getKey("/XObject").replaceKey("/Fm", form);
  const std::string content =
      DeepFill(depth, GOLimits::kMaxSaveDepth, "1 0 0 rg", "0 0 100 100") + "/Fm Do";
  const size_t half = content.size() / 2;
  const size_t cut = content.find(' ', half);
  Handle contents = Handle::newArray();
  contents.appendItem(pdf.Stream(content.substr(0, cut)));
  contents.appendItem(pdf.Stream(content.substr(cut)));
  page.replaceKey("/Contents", contents);
  return pdf.Write();
}

}  // namespace

// A page that nests graphics states past the save depths, in its content and
// in a form, is rendered as the page capped there: the same pixels as the
// page written with the depths' levels only (the red and green set at the
// bottom fill both halves), the document gets the note, and the capped copy
// of the file nests no deeper.
TEST(PdfPreview, PagesNestingPastTheSaveDepthRenderAsCapped) {
  const int depth = GOLimits::kMaxSaveDepth;
  const int drawnDepth = GOLimits::kMaxDrawnSaveDepth;
  auto deepFile = NestedPage(3000, 3000);
  auto cappedFile = NestedPage(depth, drawnDepth);
  GODocument deep(deepFile->Path());
  GODocument capped(cappedFile->Path());

  GOCappedFile copy;
  EXPECT_FALSE(GOCapPageSaveNesting(capped, cappedFile->Path(), 0, depth, drawnDepth, &copy));
  EXPECT_TRUE(copy.bytes.empty());
  ASSERT_TRUE(GOCapPageSaveNesting(deep, deepFile->Path(), 0, depth, drawnDepth, &copy));
  EXPECT_EQ(copy.droppedSaves, uint64_t{3000 - depth} + uint64_t{3000 - drawnDepth});
  FileInfoTest::ScratchFile copyFile(copy.bytes, "copy.pdf");
  GODocument reopened(copyFile.Path());
  EXPECT_FALSE(GOCapPageSaveNesting(reopened, copyFile.Path(), 0, depth, drawnDepth, nullptr));
  EXPECT_TRUE(deep.GetContentNotes().empty());  // the check alone notes nothing

  const std::unique_ptr<QorImage> expected =
      GORenderPageBox(cappedFile->Path(), 0, {0, 0, 200, 100}, 36.0, 4096, &capped);
  const std::unique_ptr<QorImage> shown =
      GORenderPageBox(deepFile->Path(), 0, {0, 0, 200, 100}, 36.0, 4096, &deep);
  ASSERT_NE(expected, nullptr);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(capped.GetContentNotes().empty());
  EXPECT_EQ(deep.GetContentNotes(), std::vector<std::string>{GOSaveDepthNote(0)});
  ASSERT_EQ(shown->GetWidth(), expected->GetWidth());
  ASSERT_EQ(shown->GetHeight(), expected->GetHeight());
  for (uint32_t y = 0; y < shown->GetHeight(); ++y) {
    for (uint32_t x = 0; x < shown->GetWidth(); ++x) {
      ASSERT_EQ(Pixel(*shown, x, y), Pixel(*expected, x, y)) << x << ", " << y;
    }
  }
  ExpectNear(Pixel(*shown, 25, 25), {255, 0, 0, 255}, 2);
  ExpectNear(Pixel(*shown, 75, 25), {0, 255, 0, 255}, 2);

  // The whole page as a preview, without a document at hand.
  const std::unique_ptr<QorImage> page = GORenderPage(deepFile->Path(), 0, 100);
  const std::unique_ptr<QorImage> cappedPage = GORenderPage(cappedFile->Path(), 0, 100);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(cappedPage, nullptr);
  ExpectNear(Pixel(*page, 25, 25), Pixel(*cappedPage, 25, 25), 0);
  ExpectNear(Pixel(*page, 75, 25), Pixel(*cappedPage, 75, 25), 0);
}
