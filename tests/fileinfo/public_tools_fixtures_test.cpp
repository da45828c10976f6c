// Files made by public tools (Ghostscript, libtiff's tools, ImageMagick,
// exiftool, qpdf and a small script), each checked against the facts that
// pdfinfo, pdffonts, Ghostscript's inkcov and tiffsep devices, exiftool and
// tiffinfo give for it (see data/README.md; the tests never run the tools).

#include "tests/fileinfo/pdf_test_util.h"

#include <fileinfo/extractor.h>
#include <pdfobjects/pdf_document.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using FileInfoTest::Fixture;
using FileInfoTest::Utf8;
using QorSys::QorFileInfo;
using QorSys::QorFileInfoBox;
using QorSys::QorFileInfoExtractorPDF;
using QorSys::QorFileInfoFont;

using InkNames = std::vector<std::string>;

constexpr unsigned long kPdfFlags = QorFileInfo::kInfoSizes | QorFileInfo::kInfoFonts |
                                    QorFileInfo::kInfoSeparations | QorFileInfo::kInfoBoxes;

std::unique_ptr<QorFileInfo> ExtractPdf(const std::string& name, unsigned long flags) {
  QorFileInfoExtractorPDF extractor(Fixture("pdf/" + name), nullptr);
  return std::unique_ptr<QorFileInfo>(extractor.ExtractFileInfo(flags));
}

std::unique_ptr<QorFileInfo> ExtractPdfPage(const std::string& name, unsigned long flags,
                                            unsigned long page) {
  QorFileInfoExtractorPDF extractor(Fixture("pdf/" + name), nullptr);
  return std::unique_ptr<QorFileInfo>(extractor.ExtractFileInfo(flags, page));
}

// tiffsep gives the spot inks of each page, inkcov the process inks with
// coverage; the record lists the four process inks first.
const std::vector<InkNames> kInksPerPage = {
    {"Cyan"},         {"Magenta", "PANTONE 185 C"}, {},
    {"Black"},        {"Yellow", "Gold"},           {"Cyan", "Black"},
    {"Cyan", "PANTONE 185 C"}};

// pdffonts: name and "emb".
const std::map<std::string, QorFileInfoFont::FontEmbedded> kInks7Fonts = {
    {"ZYYVRT+NimbusSans-Regular", QorFileInfoFont::kFontEmbedded},
    {"Times-Roman", QorFileInfoFont::kFontNotEmbedded}};

std::map<std::string, QorFileInfoFont::FontEmbedded> Fonts(const QorFileInfo& info) {
  std::map<std::string, QorFileInfoFont::FontEmbedded> fonts;
  for (const auto& font : info.GetFonts()) fonts[Utf8(font.mName)] = font.mEmbedded;
  return fonts;
}

class SevenPagesOfInks : public testing::TestWithParam<const char*> {};

// Each page lists its own inks, not those of the pages before it; the file
// whose startxref is wrong reads to its last page like the intact one.
TEST_P(SevenPagesOfInks, EachPageListsItsOwnInks) {
  auto info = ExtractPdf(GetParam(), kPdfFlags);
  ASSERT_TRUE(info);
  // pdfinfo: 7 pages of 144 x 72 points.
  ASSERT_EQ(info->GetPageCount(), 7u);
  float w = 0;
  float h = 0;
  ASSERT_TRUE(info->GetSizes(w, h, QorSys::kFileSizeInches));
  EXPECT_FLOAT_EQ(w * 72.0f, 144.0f);
  EXPECT_FLOAT_EQ(h * 72.0f, 72.0f);
  for (uint32_t page = 0; page < 7; ++page) {
    EXPECT_EQ(PdfTest::Names(info->GetPageInfo(page).GetSeparations()), kInksPerPage[page])
        << "page " << page + 1;
  }
  EXPECT_EQ(PdfTest::Names(info->GetSeparations()),
            (InkNames{"Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 C", "Gold"}));
  EXPECT_EQ(Fonts(*info), kInks7Fonts);
  // The fonts of the last page come from its content too.
  ASSERT_EQ(info->GetPageInfo(6).GetFonts().size(), 1u);
  EXPECT_EQ(Utf8(info->GetPageInfo(6).GetFonts()[0].mName), "Times-Roman");
}

// A page read alone gives the same list as in the whole file.
TEST_P(SevenPagesOfInks, APageAloneGivesTheSameInks) {
  for (uint32_t page = 0; page < 7; ++page) {
    auto alone = ExtractPdfPage(GetParam(), QorFileInfo::kInfoSeparations, page);
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->GetPageCount(), 7u);
    EXPECT_EQ(PdfTest::Names(alone->GetPageInfo(page).GetSeparations()), kInksPerPage[page])
        << "page " << page + 1;
    EXPECT_EQ(PdfTest::Names(alone->GetSeparations()), kInksPerPage[page]) << "page " << page + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(GhostscriptFiles, SevenPagesOfInks,
                         testing::Values("inks7.pdf", "inks7_startxref.pdf"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("Intact")
                                                  : std::string("WrongStartxref");
                         });

// qpdf --check: the broken file's table is rebuilt (a warning of the
// opening), the intact one opens without a word. The rebuilt table is set
// aside as a recovery and is not reported as an error.
TEST(RebuiltCrossReference, IsARecoveryOfTheOpeningAndNoError) {
  struct Counting : GOErrorReporter {
    void ReportError(const std::string&) override { ++errors; }
    int errors = 0;
  } reporter;
  GOErrorReporterScope scope(&reporter);
  GODocument intact(Fixture("pdf/inks7.pdf").GetPath());
  GODocument broken(Fixture("pdf/inks7_startxref.pdf").GetPath());
  EXPECT_TRUE(intact.GetRecoveries().empty());
  ASSERT_FALSE(broken.GetRecoveries().empty());
  bool rebuilt = false;
  for (const auto& text : broken.GetRecoveries()) {
    rebuilt = rebuilt || text.find("reconstruct cross-reference table") != std::string::npos;
  }
  EXPECT_TRUE(rebuilt);
  EXPECT_EQ(broken.GetPageCount(), 7u);
  EXPECT_EQ(broken.FlushWarnings(), 0u);
  EXPECT_EQ(reporter.errors, 0);
}

// pdfinfo -box clips every box to the media box; qpdf --show-object shows
// the raw boxes: CropBox [-40 -20 230 120], BleedBox [-10 -10 190 110],
// ArtBox [150 50 260 130] on a MediaBox [0 0 200 100], and no TrimBox.
TEST(OversizedBoxes, AreClippedToTheMediaBoxAndOnlyThePagesOwnAreListed) {
  auto info = ExtractPdf("oversized.pdf", QorFileInfo::kInfoBoxes);
  ASSERT_TRUE(info);
  struct Expected {
    QorFileInfoBox::Box type;
    double width;  // points
    double height;
  };
  const Expected expected[] = {{QorFileInfoBox::kMediaBox, 200, 100},
                               {QorFileInfoBox::kCropBox, 200, 100},
                               {QorFileInfoBox::kBleedBox, 190, 100},
                               {QorFileInfoBox::kArtBox, 50, 50}};
  const auto& boxes = info->GetBoxes();
  ASSERT_EQ(boxes.size(), std::size(expected));
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].GetType(), expected[i].type) << i;
    EXPECT_NEAR(boxes[i].GetWidth(), expected[i].width * 25.4 / 72.0, 1e-4) << i;
    EXPECT_NEAR(boxes[i].GetHeight(), expected[i].height * 25.4 / 72.0, 1e-4) << i;
  }
  EXPECT_EQ(info->GetPageInfo(0).GetBoxes(), boxes);
  // Without a trim box the centre is the clipped crop box's, not the raw
  // one's (95, 50).
  EXPECT_EQ(info->GetTrimBoxCenter(), std::make_pair(100.0, 50.0));
}

// ---- Raster files -------------------------------------------------------------------

struct RasterCase {
  const char* file;
  uint32_t horizontal;  // whole pixels per inch
  uint32_t vertical;
  float width;  // pixels
  float height;
};

void PrintTo(const RasterCase& c, std::ostream* out) { *out << c.file; }

class RasterResolutions : public testing::TestWithParam<RasterCase> {};

// tiffinfo "Resolution: 96, 48 pixels/inch"; exiftool's [IFD0] X and Y
// Resolution of a JPEG whose JFIF density has no unit; exiftool's
// [Photoshop] X and Y Resolution (101.6 stored as 101).
TEST_P(RasterResolutions, BothAxesAndThePhysicalSizeFollowingEach) {
  const RasterCase& c = GetParam();
  QorSys::QorFileInfoExtractor dispatcher(Fixture(c.file), nullptr);
  std::unique_ptr<QorFileInfo> info(dispatcher.ExtractFileInfo(QorFileInfo::kInfoSizes));
  ASSERT_TRUE(info);
  uint32_t horizontal = 0;
  uint32_t vertical = 0;
  info->GetResolutions(horizontal, vertical);
  EXPECT_EQ(horizontal, c.horizontal);
  EXPECT_EQ(vertical, c.vertical);
  float w = 0;
  float h = 0;
  ASSERT_TRUE(info->GetSizes(w, h, QorSys::kFileSizePixels));
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
  ASSERT_TRUE(info->GetSizes(w, h, QorSys::kFileSizeInches));
  EXPECT_FLOAT_EQ(w, c.width / static_cast<float>(c.horizontal));
  EXPECT_FLOAT_EQ(h, c.height / static_cast<float>(c.vertical));
}

INSTANTIATE_TEST_SUITE_P(PublicTools, RasterResolutions,
                         testing::Values(RasterCase{"res96x48.tif", 96, 48, 8, 6},
                                         RasterCase{"exif_only.jpg", 200, 100, 16, 8},
                                         RasterCase{"psd150.psd", 150, 150, 8, 6},
                                         RasterCase{"psd40cm.psd", 101, 101, 8, 6},
                                         RasterCase{"psdcmyk.psd", 12, 12, 12, 8},
                                         // Files that were right before stay so.
                                         RasterCase{"gray150.jpg", 150, 150, 16, 8},
                                         RasterCase{"tiffsep.tif", 12, 12, 12, 8}),
                         [](const testing::TestParamInfo<RasterCase>& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
