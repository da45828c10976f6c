// The PDF extractor on real files from Debian's documentation packages,
// against what pdfinfo and pdffonts (poppler-utils) report for them (see
// data/pdf/README.md).

#include "tests/fileinfo/pdf_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using QorSys::QorFileInfo;

// Runs one extraction per sample document and compares the resulting record with a table of known
// facts: page count, first size, boxes, fonts and format. Each RealFile is one row of that table
// and reaches the test body through GetParam. The record gives sizes in inches and boxes in
// millimetres, so the test converts between these and the table's points. Font names are gathered
// into a set, which makes their order irrelevant.
struct RealFile {
  const char* name;
  uint32_t pages;
  double mediaWidth;  // points
  double mediaHeight;
  std::set<std::string> fonts;  // all embedded
};

class PdfRealFiles : public testing::TestWithParam<RealFile> {};

TEST_P(PdfRealFiles, AgreesWithPdfinfoAndPdffonts) {
  const RealFile& expected = GetParam();
  QorSys::QorFileInfoExtractorPDF extractor(
      FileInfoTest::Fixture(std::string("pdf/") + expected.name), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x4 | 0x8 | 0x800 | 0x40));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetPageCount(), expected.pages);
  float w = 0;
  float h = 0;
  ASSERT_TRUE(info->GetSizes(w, h, QorSys::kFileSizeInches));
  // 72 points make an inch, so a width of 612 points has to come back as 8.5.
  EXPECT_NEAR(w * 72.0, expected.mediaWidth, 0.01);
  EXPECT_NEAR(h * 72.0, expected.mediaHeight, 0.01);
  // Every box the page holds is the media box (pdfinfo -box shows them all
  // the same).
  ASSERT_FALSE(info->GetBoxes().empty());
  for (const auto& box : info->GetBoxes()) {
    // Boxes are measured in millimetres: 612 points * 25.4 / 72 is 215.9.
    EXPECT_NEAR(box.GetWidth(), expected.mediaWidth * 25.4 / 72.0, 0.01);
    EXPECT_NEAR(box.GetHeight(), expected.mediaHeight * 25.4 / 72.0, 0.01);
  }
  // The set drops repeated names, so embedding is checked on each font inside the loop, before
  // duplicates merge.
  std::set<std::string> fonts;
  for (const auto& font : info->GetFonts()) {
    fonts.insert(FileInfoTest::Utf8(font.mName));
    EXPECT_EQ(font.mEmbedded, QorSys::QorFileInfoFont::kFontEmbedded);
  }
  EXPECT_EQ(fonts, expected.fonts);
  EXPECT_EQ(info->GetFileFormat(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, PdfRealFiles,
    testing::Values(RealFile{"mie-format.pdf",
                             22,
                             612,
                             792,
                             {"RZHHLT+Symbol", "FXXPTV+Times-Bold", "JNDVVL+Helvetica-Bold",
                              "ZJRFFM+Times-Roman", "DSUHWF+Courier", "XGBDBZ+ArialMT"}},
                    RealFile{
                        "shared-mime-info.pdf",
                        17,
                        609.714,
                        789.041,
                        {"XMKENB+NimbusSanL-Bold", "OLMHVN+NimbusRomNo9L-Regu",
                         "VEQMBL+NimbusRomNo9L-ReguItal", "JNNPWA+NimbusMonL-Regu",
                         "OYKDMY+NimbusMonL-Bold", "SEBOZB+NimbusRomNo9L-Medi", "BGWWRR+CMR6"}}),
    [](const testing::TestParamInfo<RealFile>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so
      // "mie-format.pdf" becomes "mie_format_pdf".
      std::string name = info.param.name;
      std::replace_if(
          name.begin(), name.end(),
          [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

}  // namespace
