// Report documents written as PDF: the pages, texts in the standard fonts
// (escaped, centred by the fonts' widths, WinAnsi characters), colours, and
// a save that writes the whole file or nothing.
#include <appcore/localization.h>
#include <appcore/output_document.h>

#include <sysio/file_error.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/appcore/src/qpdf_headers_p.h"
#include "tests/support/file_size_limit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

class OutputDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(mFolder); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }
  // The content streams of the pages of a written PDF.
  static std::vector<std::string> PageContents(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::string> contents;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      std::string text;
      for (QPDFObjectHandle& stream : page.getPageContents()) {
        auto buffer = stream.getStreamData();
        text.append(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
      }
      contents.push_back(text);
    }
    return contents;
  }
  std::filesystem::path mFolder = std::filesystem::temp_directory_path() /
                                  ("output-document-test-" + std::to_string(::getpid()));
};

TEST_F(OutputDocumentTest, PagesTextsAndColours) {
  TivaneCore::OutputDocumentPDF document;
  ASSERT_TRUE(document.Initialize());
  document.SetFontSize(12);
  document.DrawText(10, 700, "a (b) \\ \xc3\xa9 \xe2\x82\xac \xe4\xb8\xad");
  document.SetFillColorCMYK(1.0, 0.5, 2.0, -1.0);
  document.FillRectangle(10, 20, 30, 40);
  document.NewPage();
  document.SetFontStyle(TivaneCore::OutputDocument::kStyleBold);
  document.SetTextAlignment(TivaneCore::OutputDocument::kAlignCentre);
  document.SetFontSize(10);
  document.DrawText(100, 50, "AV");
  EXPECT_EQ(document.GetPageCount(), 2);
  EXPECT_NE(document.GetColorCapabilities() & TivaneCore::OutputDocument::kProcessColours, 0U);
  const auto path = mFolder / "doc.pdf";
  ASSERT_EQ(document.Save(QorSys::FileSpec(path)), 0) << document.GetErrorText();
  const std::vector<std::string> pages = PageContents(path);
  ASSERT_EQ(pages.size(), 2U);
  // Parentheses and backslash escaped; é and € in WinAnsi, the rest '?'.
  EXPECT_NE(pages[0].find("/F1 12 Tf 10 700 Td (a \\(b\\) \\\\ \\351 \\200 ?) Tj"),
            std::string::npos)
      << pages[0];
  EXPECT_NE(pages[0].find("1 0.5 1 0 k"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("10 20 30 40 re f"), std::string::npos) << pages[0];
  // "AV" in Helvetica-Bold is 722 + 667 thousandths: 13.89 points at 10.
  EXPECT_NEAR(TivaneCore::HelveticaTextWidth("AV", 10, true), 13.89, 1e-9);
  EXPECT_NE(pages[1].find("/F2 10 Tf 93.055 50 Td (AV) Tj"), std::string::npos) << pages[1];
}

TEST_F(OutputDocumentTest, AFailedSaveLeavesNothing) {
  TivaneCore::OutputDocumentPDF document;
  ASSERT_TRUE(document.Initialize());
  document.DrawText(10, 10, "x");
  struct Case {
    const char* name;
    std::filesystem::path path;
    int code;
  };
  const std::vector<Case> cases = {
      {"missing folder", mFolder / "missing" / "doc.pdf", QorSys::kFilErrFolderNotFound},
      {"a folder", mFolder, QorSys::kFilErrNotAFile},
      {"no name", {}, QorSys::kFilErrBadName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(document.Save(QorSys::FileSpec(c.path)), c.code);
    EXPECT_FALSE(document.GetErrorText().empty());
  }
  {
    // A write past the file size limit makes a file too large, not an
    // input/output error.
    TestSupport::FileSizeLimit limit(16);
    ASSERT_TRUE(limit.IsSet());
    EXPECT_EQ(document.Save(QorSys::FileSpec(mFolder / "limited.pdf")), QorSys::kFilErrTooLarge);
    EXPECT_FALSE(document.GetErrorText().empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(mFolder));
}

TEST_F(OutputDocumentTest, InkCoverageTextsHaveEnglishDefaults) {
  EXPECT_EQ(TivaneCore::GetLocalizedUTF8String("INKCOVERAGE/JOB NAME"), "Job: %s");
  EXPECT_EQ(TivaneCore::GetLocalizedUTF8String("INKCOVERAGE/TIVANE INK COVERAGE"),
            "Tivane Ink Coverage");
  // Other keys still show as themselves.
  EXPECT_EQ(TivaneCore::GetLocalizedUTF8String("INKCOVERAGE/NOT A KEY"), "INKCOVERAGE/NOT A KEY");
}

}  // namespace

namespace {

// PDF date texts: universal time ends in Z, the zero date-time is all zeros.
TEST(PdfDateTextTest, UniversalAndZeroDates) {
  const QorSys::DateTime universal({2024, 1, 2}, {3, 4, 5}, QorSys::kUniversalTime);
  EXPECT_EQ(TivaneCore::CreatePDFStringFromDateTime(universal), "D:20240102030405Z");
  EXPECT_EQ(TivaneCore::CreatePDFStringFromDateTime(QorSys::DateTime()), "D:00000000000000");
  const std::string local =
      TivaneCore::CreatePDFStringFromDateTime(QorSys::DateTime({2024, 7, 1}, {12, 0, 0}));
  ASSERT_EQ(local.size(), 23u) << local;
  EXPECT_EQ(local.substr(0, 16), "D:20240701120000");
  EXPECT_TRUE(local[16] == '+' || local[16] == '-') << local;
  EXPECT_EQ(local[19], '\'');
  EXPECT_EQ(local[22], '\'');
}

}  // namespace
