// The PostScript comment scan on small hand-written files: sizes and
// bounding boxes, separations from every kind of colour comment, fonts, page
// labels, embedded documents, page setup, deferred values, and the EPS
// extractor on a file with a DOS binary header.

#include "tests/fileinfo/fileinfo_test_util.h"

#include <fileinfo/extractor_ps.h>
#include <fileinfo/file_info.h>
#include <imagelib/image.h>
#include <syslib/status_reporting.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QorSys;
using FileInfoTest::Fixture;
using FileInfoTest::ScratchFile;
using FileInfoTest::U;
using FileInfoTest::Utf8;

constexpr unsigned long kEverything = 0x3F7D;
constexpr unsigned long kPlacedEps = 0x44;

std::unique_ptr<QorFileInfo> Scan(QorFileInfoExtractorPS& extractor, unsigned long flags) {
  return std::unique_ptr<QorFileInfo>(extractor.ExtractFileInfo(flags));
}

std::unique_ptr<QorFileInfo> ScanText(const std::string& text, unsigned long flags) {
  ScratchFile file(text);
  QorFileInfoExtractorPS extractor(file.Location(), nullptr);
  return Scan(extractor, flags);
}

std::vector<std::string> SeparationNames(const QorFileInfo& info) {
  std::vector<std::string> names;
  for (const auto& separation : info.GetSeparations()) names.push_back(Utf8(separation.mWideName));
  return names;
}

std::vector<std::string> FontNames(const QorFileInfo& info) {
  std::vector<std::string> names;
  for (const auto& font : info.GetFonts()) names.push_back(Utf8(font.mName));
  return names;
}

void ExpectInches(const QorFileInfo& info, float width, float height) {
  float w = 0.0f;
  float h = 0.0f;
  ASSERT_TRUE(info.GetSizes(w, h, kFileSizeInches));
  EXPECT_NEAR(w, width, 1e-4);
  EXPECT_NEAR(h, height, 1e-4);
}

TEST(DscExtractor, HeaderCommentsOfAWholeFile) {
  QorFileInfoExtractorPS extractor(Fixture("header.ps"), nullptr);
  float box[4] = {};
  EXPECT_FALSE(extractor.GetBoundingBox(box[0], box[1], box[2], box[3]));  // nothing scanned yet
  EXPECT_EQ(extractor.GetBoundingBoxType(), "");
  auto info = Scan(extractor, kEverything);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetFileFormat(), QorPreviewGeneratorFromAnyFile::kJobFormatPostScript);
  ExpectInches(*info, 8.5f, 11.0f);
  ASSERT_TRUE(extractor.GetBoundingBox(box[0], box[1], box[2], box[3]));
  EXPECT_EQ(box[2], 612.0f);
  EXPECT_EQ(box[3], 792.0f);
  EXPECT_EQ(extractor.GetBoundingBoxType(), "%%BoundingBox");
  EXPECT_EQ(Utf8(info->GetDocumentAuthor()), "Jane Roe");

  // Fonts from a list continued on a %%+ line and from a resource list.
  EXPECT_EQ(FontNames(*info),
            (std::vector<std::string>{"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold"}));

  EXPECT_EQ(SeparationNames(*info), (std::vector<std::string>{"Cyan", "Black", "PANTONE 185 C",
                                                              "Spot)Two", "Screen\\Red"}));
  const auto& separations = info->GetSeparations();
  EXPECT_TRUE(separations[0].mRealSeparation && separations[0].IsCMYK());
  EXPECT_EQ(separations[0].mCyan, 100);
  EXPECT_EQ(separations[0].mRed, 0);
  EXPECT_EQ(separations[0].mGreen, 255);
  EXPECT_EQ(separations[1].mBlack, 100);
  // The custom colour without values was replaced by %%CMYKCustomColor.
  EXPECT_TRUE(separations[2].mRealSeparation);
  EXPECT_EQ(separations[2].mCyan, 0);
  EXPECT_EQ(separations[2].mMagenta, 50);
  EXPECT_EQ(separations[2].mYellow, 100);
  EXPECT_EQ(separations[2].mBlack, 0);
  EXPECT_FALSE(separations[3].mRealSeparation);
  EXPECT_EQ(separations[3].mMagenta, 0);
  EXPECT_TRUE(separations[4].mRealSeparation);
  EXPECT_EQ(separations[4].mRed, 255);
  EXPECT_EQ(separations[4].mMagenta, 100);
  EXPECT_TRUE(info->GetDuplicateSeparationFound());
  EXPECT_TRUE(info->GetIsSeparatedFile());  // %%PlateColor after the colour lists
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceSeparations);
  EXPECT_EQ(info->GetSeparationCount(), 5u);

  // Labels 1, 2 and 2: two distinct pages.
  EXPECT_EQ(info->GetPageCount(), 2u);
  const QorFileInfoBox* media = info->GetBox(QorFileInfoBox::kMediaBox);
  ASSERT_NE(media, nullptr);
  EXPECT_NEAR(media->GetWidth(), 209.90f, 0.01f);
  EXPECT_NEAR(media->GetHeight(), 297.04f, 0.01f);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoBoxes));
  EXPECT_FALSE(info->IsInfoTypeAvailable(QorFileInfo::kInfoPictures));
}

TEST(DscExtractor, PageCountFromLabelsOnlyWhenSeparatedFilesAreSupported) {
  QorFileInfoExtractorPS extractor(Fixture("header.ps"), nullptr);
  extractor.SetSupportSeparatedFilesFlag(false);
  EXPECT_EQ(Scan(extractor, kEverything)->GetPageCount(), 3u);
}

TEST(DscExtractor, ScanStopsOnceTheHeaderGaveEverythingRequested) {
  QorFileInfoExtractorPS extractor(Fixture("header.ps"), nullptr);
  auto info = Scan(extractor, 0x4C);
  // The page comments and the media box after the header were not read.
  EXPECT_EQ(info->GetPageCount(), 3u);
  EXPECT_TRUE(info->GetBoxes().empty());
  EXPECT_FALSE(info->GetIsSeparatedFile());
  EXPECT_EQ(info->GetAvailableInfoTypes(), 0x4Cu);
  // Without 0x100 no author.
  EXPECT_TRUE(info->GetDocumentAuthor().empty());
}

TEST(DscExtractor, DeferredValuesAreReadFromTheTrailer) {
  QorFileInfoExtractorPS extractor(Fixture("atend.eps"), nullptr);
  auto info = Scan(extractor, 0x4C);
  ExpectInches(*info, 2.0f, 3.0f);
  float box[4] = {};
  ASSERT_TRUE(extractor.GetBoundingBox(box[0], box[1], box[2], box[3]));
  EXPECT_EQ(box[0], 10.0f);
  EXPECT_EQ(box[3], 236.0f);
  EXPECT_EQ(FontNames(*info), (std::vector<std::string>{"Times-Roman", "Symbol"}));
  EXPECT_EQ(SeparationNames(*info), std::vector<std::string>{"Magenta"});
}

TEST(DscExtractor, DeferredBoundingBoxIsNeverAZeroBox) {
  // Only sizes and separations requested, as for a placed EPS: the trailer
  // still gives the box.
  QorFileInfoExtractorPS extractor(Fixture("atend.eps"), nullptr);
  auto info = Scan(extractor, kPlacedEps);
  ExpectInches(*info, 2.0f, 3.0f);

  // A deferral that the trailer never resolves leaves no box at all.
  auto missing =
      ScanText("%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n%%EndComments\nshowpage\n", kPlacedEps);
  float w = -1.0f;
  float h = -1.0f;
  EXPECT_FALSE(missing->GetSizes(w, h, kFileSizeInches));
  EXPECT_FALSE(missing->IsInfoTypeAvailable(QorFileInfo::kInfoSizes));
}

TEST(DscExtractor, EmbeddedDocumentsAreSkipped) {
  auto info = [] {
    QorFileInfoExtractorPS extractor(Fixture("nested.ps"), nullptr);
    return Scan(extractor, kEverything);
  }();
  EXPECT_EQ(SeparationNames(*info), (std::vector<std::string>{"Outer Spot", "After Inner"}));
  EXPECT_EQ(FontNames(*info), std::vector<std::string>{"OuterFont"});
  ExpectInches(*info, 595.0f / 72.0f, 842.0f / 72.0f);

  // An end without a beginning does not hide the comments after it.
  auto stray = ScanText(
      "%!PS-Adobe-3.0\n%%EndDocument\n%%DocumentCustomColors: (After Stray End)\n", kEverything);
  EXPECT_EQ(SeparationNames(*stray), std::vector<std::string>{"After Stray End"});
}

TEST(DscExtractor, PageSizeOfThePageSetup) {
  struct Row {
    const char* name;
    std::string text;
    bool found;
  };
  const std::string head = "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n";
  const Row rows[] = {
      {"second line after the setup comment",
       head + "%%BeginPageSetup\nuserdict begin\n<< /PageSize [612 792] >> setpagedevice\n", true},
      {"first line after the setup comment",
       head + "%%BeginPageSetup\n<< /PageSize [612 792] >> setpagedevice\nend\n", false},
      {"inside an embedded document",
       head + "%%BeginDocument: x\n%%BeginPageSetup\nx\n<< /PageSize [612 792] >>\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto info = ScanText(row.text, QorFileInfo::kInfoSizes);
    EXPECT_EQ(info->IsInfoTypeAvailable(QorFileInfo::kInfoSizes), row.found);
    if (row.found) ExpectInches(*info, 8.5f, 11.0f);
  }
  QorFileInfoExtractorPS extractor(Fixture("pagesetup.ps"), nullptr);
  auto info = Scan(extractor, QorFileInfo::kInfoSizes);
  ExpectInches(*info, 8.5f, 11.0f);
  float box[4];
  EXPECT_FALSE(extractor.GetBoundingBox(box[0], box[1], box[2], box[3]));
  EXPECT_EQ(extractor.GetBoundingBoxType(), "none");

  // After a %%HiResBoundingBox the page size is ignored.
  auto hiRes = ScanText(
      "%!PS-Adobe-3.0\n%%HiResBoundingBox: 0 0 144 72\n%%EndComments\n"
      "%%BeginPageSetup\nx\n<< /PageSize [612 792] >> setpagedevice\n",
      QorFileInfo::kInfoSizes);
  ExpectInches(*hiRes, 2.0f, 1.0f);
}

TEST(DscExtractor, CommentsOfSingleKinds) {
  // Each file holds one kind of comment; the checks name what it gives.
  {
    auto info = ScanText("%!PS\n%%PlateColor: Cyan\n", kEverything);
    EXPECT_TRUE(info->GetSeparations().empty());  // no separations before it
    EXPECT_FALSE(info->GetIsSeparatedFile());
  }
  {
    auto info = ScanText("%!PS\n%%DocumentProcessColors: Red\n", kEverything);
    ASSERT_EQ(info->GetSeparations().size(), 1u);
    const auto& red = info->GetSeparations()[0];
    EXPECT_FALSE(red.mRealSeparation);
    EXPECT_EQ(red.mRed, 255);
    EXPECT_EQ(red.mMagenta, 100);
    EXPECT_EQ(red.mYellow, 100);
  }
  {
    auto info =
        ScanText("%!PS\n%ALDImageFileName:  /images/scan.tif\n%ALDImageID: 42\n", kEverything);
    ASSERT_EQ(info->GetPictures().size(), 2u);
    EXPECT_EQ(Utf8(info->GetPictures()[0].mName), "/images/scan.tif");
    EXPECT_EQ(info->GetPictures()[0].mKind, QorFileInfoPicture::kPictureOPIFileName);
    EXPECT_EQ(Utf8(info->GetPictures()[0].mPlateName), "????");
    EXPECT_EQ(info->GetPictures()[1].mKind, QorFileInfoPicture::kPictureReference);
    EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoPictures));
  }
  {
    auto info = ScanText(
        "%!PS\n%%PlateFile: (Cyan) EPS Local plate.c\n"
        "%%PlateFile: (Black) EPS Remote plate.k\n",
        kEverything);
    ASSERT_EQ(info->GetPictures().size(), 1u);
    EXPECT_EQ(Utf8(info->GetPictures()[0].mName), "plate.c");
    EXPECT_EQ(Utf8(info->GetPictures()[0].mPlateName), "EPS");
  }
  {
    auto info = ScanText("%!PS\n%%CMYKCustomColor: 0 0.5 1 0 (A) 1 0 x 0 (B)\n", kEverything);
    // The entry with a bad number ends the comment.
    EXPECT_EQ(SeparationNames(*info), std::vector<std::string>{"A"});
  }
  {
    auto info = ScanText("%!PS\n%%CMYKCustomColor: 7 -3 nan 1e30 (Clamped)\n", kEverything);
    ASSERT_EQ(info->GetSeparations().size(), 1u);
    EXPECT_EQ(info->GetSeparations()[0].mCyan, 100);
    EXPECT_EQ(info->GetSeparations()[0].mMagenta, 0);
    EXPECT_EQ(info->GetSeparations()[0].mYellow, 0);
    EXPECT_EQ(info->GetSeparations()[0].mBlack, 100);
  }
  {
    auto info = ScanText("%!PS\r%%BoundingBox: 0 0 72 144\r%%For: Someone\r", kEverything);
    ExpectInches(*info, 1.0f, 2.0f);  // old Mac line ends
    EXPECT_EQ(Utf8(info->GetDocumentAuthor()), "Someone");
  }
  {
    auto info = ScanText("%!PS\n%%For: Someone\n", kEverything & ~0x100ul);
    EXPECT_TRUE(info->GetDocumentAuthor().empty());
  }
}

TEST(DscExtractor, HugePageCountIsCappedByTheFileSize) {
  const std::string text = "%!PS-Adobe-3.0\n%%Pages: 2000000000\n%%EndComments\n";
  auto info = ScanText(text, kEverything);
  EXPECT_GE(info->GetPageCount(), 1u);
  EXPECT_LE(info->GetPageCount(), text.size());
  auto small = ScanText("%!PS-Adobe-3.0\n%%Pages: 2\n%%Page: 1 1\n%%Page: 2 2\n", 0x4);
  EXPECT_EQ(small->GetPageCount(), 2u);
  auto deferred = ScanText("%!PS-Adobe-3.0\n%%Pages: (atend)\n", 0x4);
  EXPECT_EQ(deferred->GetPageCount(), 1u);
}

TEST(DscExtractor, LongLinesArriveInParts) {
  // A comment longer than the 255-byte read buffer: the rest of it is a line
  // of its own and not a comment.
  const std::string text = "%!PS\n%%DocumentCustomColors: (" + std::string(300, 'x') +
                           ") (Cut)\n%%DocumentCustomColors: (Next)\n";
  auto info = ScanText(text, kEverything);
  ASSERT_EQ(info->GetSeparations().size(), 2u);
  EXPECT_EQ(info->GetSeparations()[0].mWideName.size(), 255u - 25u);
  EXPECT_EQ(Utf8(info->GetSeparations()[1].mWideName), "Next");
}

TEST(DscExtractor, FilesWithoutComments) {
  ScratchFile empty("");
  QorFileInfoExtractorPS onEmpty(empty.Location(), nullptr);
  auto info = Scan(onEmpty, kEverything);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetFileFormat(), 0);

  QorFileInfoExtractorPS onMissing(FileSpec("/nonexistent/fileinfo/missing.ps"), nullptr);
  info = Scan(onMissing, kEverything);
  ASSERT_TRUE(info);  // an empty record, not null
  EXPECT_EQ(info->GetAvailableInfoTypes(), 0u);

  QorFileInfoExtractorEPS epsOnMissing(FileSpec("/nonexistent/fileinfo/missing.eps"), nullptr);
  EXPECT_EQ(epsOnMissing.ExtractFileInfo(kPlacedEps), nullptr);
}

TEST(DscExtractor, EpsBehindADosBinaryHeader) {
  QorFileInfoExtractorEPS extractor(Fixture("dos_header.eps"), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(kPlacedEps));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetFileFormat(), QorPreviewGeneratorFromAnyFile::kJobFormatEPS);
  ExpectInches(*info, 2.0f, 1.0f);
  // The comment in the preview section behind the PostScript is not read.
  EXPECT_EQ(SeparationNames(*info), std::vector<std::string>{"Inside"});
  float box[4] = {};
  ASSERT_TRUE(extractor.GetBoundingBox(box[0], box[1], box[2], box[3]));
  EXPECT_EQ(box[2], 144.0f);
  EXPECT_EQ(extractor.GetBoundingBoxType(), "%%BoundingBox");
  // The two-argument form is the one-argument form.
  info.reset(extractor.ExtractFileInfo(kPlacedEps, 7));
  EXPECT_EQ(SeparationNames(*info), std::vector<std::string>{"Inside"});
}

TEST(DscExtractor, DosHeaderWithASectionBeyondTheFile) {
  // The header claims more PostScript than the file holds: the section is
  // cut to the file.
  std::string bytes("\xC5\xD0\xD3\xC6", 4);
  auto le32 = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le32(30);
  le32(0x7FFFFFF0u);
  for (int i = 0; i < 4; ++i) le32(0);
  bytes += "\xFF\xFF";
  bytes += "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n";
  ScratchFile file(bytes, "cut.eps");
  QorFileInfoExtractorEPS extractor(file.Location(), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(kPlacedEps));
  ASSERT_TRUE(info);
  ExpectInches(*info, 1.0f, 1.0f);
}

class CountingStatus : public StatusReporting {
 public:
  void ProgressInitialize(double total) override {
    mTotal = total;
    StatusReporting::ProgressInitialize(total);
  }
  void ProgressUpdate(double done) override {
    ++mUpdates;
    StatusReporting::ProgressUpdate(done);
  }
  void ProgressFinalize() override {
    ++mFinalized;
    StatusReporting::ProgressFinalize();
  }
  double mTotal = 0;
  int mUpdates = 0;
  int mFinalized = 0;
};

TEST(DscExtractor, ProgressIsReportedAtMultiplesOf5120Bytes) {
  // 40 lines of 127 bytes and one of 36 after the first line of 4: the count
  // reaches 5120 in the cycle that reads the last line and stays there in
  // the cycle after it, which reads nothing more.
  std::string text = "%!PS\n";
  for (int i = 0; i < 40; ++i) text += "%" + std::string(126, 'a') + "\n";
  text += std::string(36, 'b') + "\n";
  ScratchFile file(text);
  CountingStatus status;
  QorFileInfoExtractorPS extractor(file.Location(), &status);
  Scan(extractor, kEverything);
  EXPECT_EQ(status.mTotal, static_cast<double>(text.size()));
  EXPECT_EQ(status.mUpdates, 2);
  EXPECT_EQ(status.mFinalized, 1);
}

}  // namespace

namespace {

using namespace QorSys;
using FileInfoTest::Fixture;

TEST(DscExtractor, RealFilesOfAPublicProducer) {
  {
    QorFileInfoExtractorPS extractor(Fixture("gs_ps2write.ps"), nullptr);
    std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x3F7D));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetFileFormat(), QorPreviewGeneratorFromAnyFile::kJobFormatPostScript);
    float w = 0.0f;
    float h = 0.0f;
    ASSERT_TRUE(info->GetSizes(w, h, kFileSizeMillimeters));
    EXPECT_NEAR(w, 209.9f, 0.1f);
    EXPECT_NEAR(h, 297.0f, 0.1f);
    EXPECT_EQ(info->GetPageCount(), 2u);
    EXPECT_EQ(extractor.GetBoundingBoxType(), "%%PageBoundingBox");
  }
  {
    QorFileInfoExtractorEPS extractor(Fixture("gs_eps2write.eps"), nullptr);
    std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x44));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetFileFormat(), QorPreviewGeneratorFromAnyFile::kJobFormatEPS);
    float w = 0.0f;
    float h = 0.0f;
    ASSERT_TRUE(info->GetSizes(w, h, kFileSizeInches));
    EXPECT_NEAR(w, 2.0f, 1e-4);
    EXPECT_NEAR(h, 1.0f, 1e-4);
    EXPECT_EQ(info->GetPageCount(), 1u);
  }
}

}  // namespace

namespace {

TEST(DscExtractor, EndlessListsAreBounded) {
  // Each addition looks for a duplicate through the whole list: a damaged
  // file naming tens of thousands of fonts and inks is cut at 4096 of each.
  // Lines stay below the 255-byte read buffer; %%+ lines continue a list.
  auto list = [](const std::string& keyword, char prefix) {
    std::string lines = keyword;
    for (int i = 0; i < 10000; ++i) {
      if (i % 20 == 0) lines += "\n%%+";
      lines.push_back(' ');
      lines.push_back(prefix);
      lines += std::to_string(i);
    }
    return lines + "\n";
  };
  const std::string text =
      "%!PS-Adobe-3.0\n" + list("%%DocumentFonts:", 'F') + list("%%DocumentCustomColors:", 'S');
  FileInfoTest::ScratchFile file(text);
  QorSys::QorFileInfoExtractorPS extractor(file.Location(), nullptr);
  std::unique_ptr<QorSys::QorFileInfo> info(extractor.ExtractFileInfo(0x3F7D));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetFonts().size(), 4096u);
  EXPECT_EQ(info->GetSeparations().size(), 4096u);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorSys::QorFileInfo::kInfoFonts));
}

// The preview of a PostScript file comes from its "%ImageData" samples:
// hexadecimal grey here, 4 x 2 pixels, light = 16 x column + row.
TEST(DscImageDataPreview, ComesFromTheSamples) {
  std::string bytes =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 4 2\n"
      "%ImageData: 4 2 8 1 0 4 2 \"beginimage\"\n/DeviceGray setcolorspace\nbeginimage\n";
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      static const char kDigits[] = "0123456789ABCDEF";
      bytes.push_back(kDigits[x]);
      bytes.push_back(kDigits[y]);
    }
    bytes += "\n";
  }
  bytes += "%%EOF\n";
  ScratchFile file(bytes, "imagedata.eps");
  QorFileInfoExtractorPS extractor(file.Location(), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x45));
  ASSERT_TRUE(info);
  const QorImage* preview = info->GetPreview();
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->GetWidth(), 4u);
  ASSERT_EQ(preview->GetHeight(), 2u);
  EXPECT_EQ(preview->GetRow(1)[3], 0x31);
  // Samples that end before their rows give no preview.
  ScratchFile cut(bytes.substr(0, bytes.size() - 16), "cut_imagedata.eps");
  QorFileInfoExtractorPS cutExtractor(cut.Location(), nullptr);
  std::unique_ptr<QorFileInfo> cutInfo(cutExtractor.ExtractFileInfo(0x45));
  ASSERT_TRUE(cutInfo);
  EXPECT_EQ(cutInfo->GetPreview(), nullptr);
}

}  // namespace
