// The PDF extractor: page walk, sizes and boxes, metadata, layers, groups of
// separation pages, station number and trim/bleed, and its error handling.

#include "tests/fileinfo/pdf_test_util.h"

#include <fileinfo/extractor.h>
#include <pdfobjects/pdf_document.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using PdfTest::Builder;
using PdfTest::Extract;
using QorSys::QorFileInfo;
using QorSys::QorFileInfoBox;
using QorSys::QorFileInfoExtractorPDF;

// The value is 0x10000, 0x1000, 0x400, 0x200 and 0x40 together. Of these, 0x600 is what the other
// station number tests ask for: the number, and the trim and bleed.
constexpr unsigned long kPlacedFlags = 0x11640;

// The page is 200 by 100 points, and a quarter turn makes it 100 by 200. In the bounding box x and
// y change places within each corner, so (10, 20) becomes (20, 10) and (210, 120) becomes (120,
// 210); the corners are not turned about a centre.
TEST(PdfPageWalk, RotatedPageSwapsSizesAndBoundingBoxPairs) {
  Builder pdf;
  pdf.AddPage("<< /MediaBox [10 20 210 120] /Rotate 270 >>");
  auto file = pdf.Write();
  // The extractor is made by hand because the bounding box is asked from it and not from the
  // record it returns.
  QorFileInfoExtractorPDF extractor(file->Location(), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(QorFileInfo::kInfoSizes));
  ASSERT_TRUE(info);
  float w = 0;
  float h = 0;
  ASSERT_TRUE(info->GetSizes(w, h, QorSys::kFileSizeInches));
  EXPECT_FLOAT_EQ(w, 100.0f / 72.0f);
  EXPECT_FLOAT_EQ(h, 200.0f / 72.0f);
  float box[4];
  ASSERT_TRUE(extractor.GetBoundingBox(box[0], box[1], box[2], box[3]));
  EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{20, 10, 120, 210}));
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoSizes));
  EXPECT_EQ(info->GetPageCount(), 1u);
  EXPECT_EQ(info->GetFileFormat(), 3);
}

TEST(PdfPageWalk, SizesComeFromTheFirstPageWithAMediaBox) {
  Builder pdf;
  // The page tree's root has no media box either: the first page has none.
  pdf.AddPage("<< >>");
  // The sizes are points divided by 72: 144 by 72 gives 2 by 1 inches. Stopping at page 0 would
  // leave the record without sizes.
  pdf.AddPage("<< /MediaBox [0 0 144 72] >>");
  auto file = pdf.Write();
  QorFileInfoExtractorPDF extractor(file->Location(), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(QorFileInfo::kInfoSizes));
  float w = 0;
  float h = 0;
  ASSERT_TRUE(info->GetSizes(w, h, QorSys::kFileSizeInches));
  EXPECT_FLOAT_EQ(w, 2.0f);
  EXPECT_FLOAT_EQ(h, 1.0f);
}

// The extractor keeps the bounding box between calls. This makes sure that a later extraction does
// not hand out the box of an earlier file.
TEST(PdfPageWalk, BoundingBoxIsForgottenByALaterExtractionWithoutMediaBox) {
  Builder with;
  with.AddPage("<< /MediaBox [0 0 144 72] >>");
  auto first = with.Write();
  Builder without;
  without.AddPage("<< >>");
  auto second = without.Write();
  // One extractor, two extractions (assignment keeps the extractor).
  QorFileInfoExtractorPDF extractor(first->Location(), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(QorFileInfo::kInfoSizes));
  float b[4];
  EXPECT_TRUE(extractor.GetBoundingBox(b[0], b[1], b[2], b[3]));
  QorFileInfoExtractorPDF other(second->Location(), nullptr);
  // Points the extractor that has already seen a media box at a file without one.
  extractor = other;
  info.reset(extractor.ExtractFileInfo(QorFileInfo::kInfoSizes));
  // The result is judged by the return value. The array still holds the numbers of the first call,
  // so its contents would say nothing.
  EXPECT_FALSE(extractor.GetBoundingBox(b[0], b[1], b[2], b[3]));
  EXPECT_FALSE(info->IsInfoTypeAvailable(QorFileInfo::kInfoSizes));
}

TEST(PdfPageWalk, BoxesInMillimetresAndTheTrimBoxCentre) {
  Builder pdf;
  // The file names the trim box before the art box, while the record lists art before trim, so the
  // order checked below is the extractor's and not the file's.
  pdf.AddPage(
      "<< /MediaBox [0 0 720 360] /CropBox [0 0 720 360] /BleedBox [9 9 711 351] "
      "/TrimBox [18 18 702 342] /ArtBox [36 36 684 324] >>");
  auto file = pdf.Write();
  auto info = Extract(*file, QorFileInfo::kInfoBoxes);
  const auto& boxes = info->GetBoxes();
  ASSERT_EQ(boxes.size(), 5u);
  // Media, crop, bleed, art, trim: the layer's order.
  EXPECT_EQ(boxes[0].GetType(), QorFileInfoBox::kMediaBox);
  EXPECT_EQ(boxes[2].GetType(), QorFileInfoBox::kBleedBox);
  EXPECT_EQ(boxes[3].GetType(), QorFileInfoBox::kArtBox);
  EXPECT_EQ(boxes[4].GetType(), QorFileInfoBox::kTrimBox);
  // 720 points are 10 inches, or 254 mm, and 360 points are 127 mm. The trim box is 702 - 18 = 684
  // points wide.
  EXPECT_FLOAT_EQ(boxes[0].GetWidth(), 254.0f);
  EXPECT_FLOAT_EQ(boxes[0].GetHeight(), 127.0f);
  EXPECT_FLOAT_EQ(boxes[4].GetWidth(), 684.0f * 25.4f / 72.0f);
  EXPECT_EQ(info->GetPageInfo(0).GetBoxes().size(), 5u);
  // The centre is in points although the boxes are in millimetres: (18 + 702) / 2 = 360 and (18 +
  // 342) / 2 = 180.
  EXPECT_EQ(info->GetTrimBoxCenter(), std::make_pair(360.0, 180.0));
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoBoxes));
}

// The second argument picks a single page, counted from 0. Three sources are told apart: boxes are
// not read at all, the station number comes from page 0, and the sizes come from the page asked
// for.
TEST(PdfPageWalk, OnePageAloneReadsNoBoxesButStillThePrivateDictionaryOfPageZero) {
  Builder pdf;
  pdf.AddPage(
      "<< /MediaBox [0 0 100 100] /KVSInfo << /StationNumber << /Transformation [2 0 0 2 5 6] >> "
      ">> >>");
  // The other pages have another size and no private dictionary, so each checked value can come
  // from one place only.
  for (int i = 0; i < 3; ++i) pdf.AddPage("<< /MediaBox [0 0 300 300] >>");
  auto file = pdf.Write();
  QorFileInfoExtractorPDF extractor(file->Location(), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x800 | 0x200 | 0x4, 3));
  EXPECT_TRUE(info->GetBoxes().empty());
  EXPECT_FALSE(info->IsInfoTypeAvailable(QorFileInfo::kInfoBoxes));
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoStationNumber));
  // The fifth number of page 0's matrix, which shows that its dictionary was read although page 3
  // was asked for.
  EXPECT_DOUBLE_EQ(info->GetStationNumber().GetTransformation().mE, 5.0);
  float w = 0;
  float h = 0;
  ASSERT_TRUE(info->GetSizes(w, h, QorSys::kFileSizeInches));
  EXPECT_FLOAT_EQ(w, 300.0f / 72.0f);
}

// The boxes appear without having been asked for. One is expected, since the page has a media box
// and no other.
TEST(PdfPageWalk, StationNumberRequestAloneAlsoReportsBoxes) {
  Builder pdf;
  pdf.AddPage("<< /MediaBox [0 0 100 100] >>");
  auto file = pdf.Write();
  auto info = Extract(*file, QorFileInfo::kInfoStationNumber);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoBoxes));
  EXPECT_EQ(info->GetBoxes().size(), 1u);
}

TEST(PdfMetadata, AuthorXmpAndLayers) {
  Builder pdf;
  pdf.AddPage("<< /MediaBox [0 0 100 100] >>");
  pdf.SetInfo("<< /Author (Jo Bloggs) >>");
  pdf.Catalog().replaceKey("/Metadata", pdf.Stream("<x:xmpmeta>packet</x:xmpmeta>",
                                                   "<< /Type /Metadata /Subtype /XML >>"));
  // One layer for each way the state can be given: printing off, viewing off, and no usage at all.
  // A state that is not mentioned counts as on. The second name is UTF-16 with a byte order mark,
  // 00C4 006E, and must come out as two characters.
  pdf.Catalog().replaceKey(
      "/OCProperties",
      pdf.Parse("<< /OCGs [ << /Type /OCG /Name (Dies) /Usage << /Print << /PrintState /OFF >> >> "
                ">> << /Type /OCG /Name <FEFF00C4006E> /Usage << /View << /ViewState /OFF >> >> "
                ">> << /Type /OCG /Name (Plain) >> ] >>"));
  auto file = pdf.Write();
  auto info = Extract(*file, 0x100 | 0x1000 | 0x2000);
  EXPECT_EQ(FileInfoTest::Utf8(info->GetDocumentAuthor()), "Jo Bloggs");
  EXPECT_EQ(info->GetXMPBlob(), "<x:xmpmeta>packet</x:xmpmeta>");
  const auto& layers = info->GetLayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(FileInfoTest::Utf8(layers[0].mName), "Dies");
  EXPECT_FALSE(layers[0].mPrint);
  EXPECT_TRUE(layers[0].mView);
  EXPECT_EQ(FileInfoTest::Utf8(layers[1].mName), "\xC3\x84n");
  EXPECT_TRUE(layers[1].mPrint);
  EXPECT_FALSE(layers[1].mView);
  EXPECT_TRUE(layers[2].mPrint && layers[2].mView);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoLayers));
  // Both values were filled in above, yet the record does not report the pair as available. A
  // caller has to look at the values and cannot go by these bits.
  EXPECT_FALSE(info->IsInfoTypeAvailable(QorFileInfo::kInfoAuthor | QorFileInfo::kInfoXMP));
}

// ---- Errors -----------------------------------------------------------------------

TEST(PdfErrors, MissingFileGivesAnEmptyPdfRecord) {
  // A file that cannot be opened still gives a record and not null. Its format is set, while the
  // page count, the colour space and the available types stay at 0.
  QorFileInfoExtractorPDF extractor(FileInfoTest::Fixture("no-such-file.pdf"), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x3F7D));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetPageCount(), 0u);
  EXPECT_EQ(info->GetFileFormat(), 3);
  EXPECT_EQ(info->GetFileColorspace(), 0);
  EXPECT_EQ(info->GetAvailableInfoTypes(), 0u);
}

TEST(PdfErrors, DamagedFilesGiveARecordAndNoCrash) {
  // A catalogue whose page tree is absent, bytes that are not PDF objects, and a cut header. The
  // second string is given a length so that the bytes after its zero are kept. Nothing is asserted
  // about pages, just that a record of the PDF format comes back.
  for (const std::string& bytes :
       {std::string("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\ntrailer\n"),
        std::string("%PDF-1.7\n\x00\xff garbage", 20), std::string("%PDF-")}) {
    FileInfoTest::ScratchFile file(bytes, "damaged.pdf");
    QorFileInfoExtractorPDF extractor(file.Location(), nullptr);
    std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x3F7D));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetFileFormat(), 3);
  }
}

// The library owns one reporter, installed for each extraction and removed
// after it; another extractor's life does not remove it, and the reporter
// the host had installed comes back.
class HostReporter : public GOErrorReporter {
 public:
  // Counting is enough: the test wants to know whether any error of the extraction reached the
  // host.
  void ReportError(const std::string&) override { ++count; }
  int count = 0;
};

TEST(PdfErrors, ReporterIsInstalledPerExtractionAndRestored) {
  Builder pdf;
  pdf.AddPage("<< /MediaBox [0 0 100 100] >>", "BT /F1 12 Tf (page zero) Tj ET",
              "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Zero >> >> >>");
  // Broken content: the error is seen on page 1, the walk ends after it.
  pdf.AddPage("<< /MediaBox [0 0 100 100] >>", "BT /F1 12 Tf (one) Tj ET ( unterminated",
              "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /One >> >> >>");
  pdf.AddPage("<< /MediaBox [0 0 100 100] >>", "BT /F1 12 Tf (two) Tj ET",
              "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Two >> >> >>");
  auto file = pdf.Write();
  HostReporter host;
  // Declared after `host`, so it is destroyed first and the reporter is never left installed after
  // its object has gone.
  GOErrorReporterScope hostScope(&host);
  QorFileInfoExtractorPDF extractor(file->Location(), nullptr);
  {
    // Building and dropping another extractor takes nothing away.
    QorFileInfoExtractorPDF other(file->Location(), nullptr);
  }
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x8 | 0x4));
  // Page 1 caused an error during the extraction. The host is installed again afterwards, and its
  // count is still 0, so the error went to the library's reporter.
  EXPECT_EQ(GOErrorReporter::GetInstance(), &host);
  EXPECT_EQ(host.count, 0);
  std::vector<std::string> fonts;
  for (const auto& font : info->GetFonts()) fonts.push_back(FileInfoTest::Utf8(font.mName));
  // "One" is there because its text precedes the broken string on page 1. "Two" is not, because
  // the walk has ended by then. The page count below is 3 all the same, so it does not depend on
  // how far the walk gets.
  EXPECT_EQ(fonts, (std::vector<std::string>{"Zero", "One"}));
  EXPECT_EQ(info->GetPageCount(), 3u);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoSizes));
}

// ---- Groups of separation pages ---------------------------------------------------

// Pages 0..2 are the separations of one page, pages 3..4 of another.
std::unique_ptr<FileInfoTest::ScratchFile> SeparatedFile(bool twoGroups) {
  Builder pdf;
  std::vector<PdfTest::Handle> pages;
  const char* inks[] = {"Cyan", "Spot A", "Black", "Magenta", "Spot B"};
  const int count = twoGroups ? 5 : 3;
  for (int i = 0; i < count; ++i) {
    // Every page paints the same grey. If the inks were taken from the content, the names given
    // below could not come out.
    pages.push_back(pdf.AddPage("<< /MediaBox [0 0 100 100] >>", "0 g 0 0 10 10 re f"));
  }
  auto list = [&](int from, int to) {
    PdfTest::Handle array = PdfTest::Handle::newArray();
    for (int i = from; i < to; ++i) array.appendItem(pages[static_cast<size_t>(i)]);
    return array;
  };
  // A second loop is needed because each page's dictionary lists all pages of its group, including
  // later ones, which must exist first. Pages 0 to 2 get the list 0..2, and pages 3 and 4 get the
  // list 3..4.
  for (int i = 0; i < count; ++i) {
    PdfTest::Handle info = pdf.Parse("<< >>");
    info.replaceKey("/Pages", i < 3 ? list(0, 3) : list(3, 5));
    info.replaceKey("/DeviceColorant", PdfTest::Handle::newName(std::string("/") + inks[i]));
    pages[static_cast<size_t>(i)].replaceKey("/SeparationInfo", info);
  }
  return pdf.Write();
}

TEST(PdfSeparatedFiles, AGroupOfSeparationPagesCountsOnce) {
  auto file = SeparatedFile(false);
  QorFileInfoExtractorPDF extractor(file->Location(), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x44));
  EXPECT_EQ(info->GetPageCount(), 1u);
  // The list has one entry for each page of the file and gives the index of the record page it
  // belongs to. Three entries of 0 mean three separations of one page.
  EXPECT_EQ(extractor.GetPageToCompositePage(), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_TRUE(info->GetIsSeparatedFile());
  // The inks come from the separation-info dictionaries, in page order, not
  // from the grey fills of the pages.
  EXPECT_EQ(PdfTest::Names(info->GetSeparations()),
            (std::vector<std::string>{"Cyan", "Spot A", "Black"}));
  EXPECT_EQ(info->GetPageInfo(0).GetSeparationCount(), 3u);

  QorFileInfoExtractorPDF plain(file->Location(), nullptr);
  // Set before the extraction. With the flag off, the same file counts its three pages singly.
  plain.SetSupportSeparatedFilesFlag(false);
  info.reset(plain.ExtractFileInfo(0x4));
  EXPECT_EQ(info->GetPageCount(), 3u);
}

TEST(PdfSeparatedFiles, SeveralGroupsMapToTheirOrdinals) {
  auto file = SeparatedFile(true);
  QorFileInfoExtractorPDF extractor(file->Location(), nullptr);
  std::unique_ptr<QorFileInfo> info(extractor.ExtractFileInfo(0x4C));
  ASSERT_EQ(info->GetPageCount(), 2u);
  // The second group gets the index 1, not 3: groups are numbered one after the other and not by
  // their first page.
  EXPECT_EQ(extractor.GetPageToCompositePage(), (std::vector<int32_t>{0, 0, 0, 1, 1}));
  // The walk reached the last page: both groups' inks are there, each on its
  // own record page.
  EXPECT_EQ(PdfTest::Names(info->GetPageInfo(0).GetSeparations()),
            (std::vector<std::string>{"Cyan", "Spot A", "Black"}));
  EXPECT_EQ(PdfTest::Names(info->GetPageInfo(1).GetSeparations()),
            (std::vector<std::string>{"Magenta", "Spot B"}));
  EXPECT_EQ(info->GetSeparationCount(), 5u);
}

// ---- Station number and trim/bleed from the private dictionary --------------------

TEST(PdfStationNumber, PrivateDictionaryExamples) {
  Builder pdf;
  // Every entry has a value other than its default, so that a value not read would show. Colour
  // names and amounts are two arrays paired by position: Spot with 0.5 and Black with 1.
  pdf.AddPage(
      "<< /MediaBox [0 0 100 100] /KVSInfo << /StationNumber << /Transformation [1 0 0 1 30 40] "
      "/Color << /DeviceN [(Spot) (Black)] /C [0.5 1] >> /Text << /Font (Courier) /Size 9 "
      "/Spacing 110 /AlignH /Right /AlignV /Center >> >> /TrimBleed << /Trim [1 2 3 4] /Bleed 8.5 "
      "/Regions [ << /Location [0 0 10 20] /Type /Bleeding >> << /Location [5 6 7 8] /Type /Odd "
      ">> ] >> >> >>");
  auto file = pdf.Write();
  auto info = Extract(*file, 0x600);
  const auto& number = info->GetStationNumber();
  EXPECT_DOUBLE_EQ(number.GetTransformation().mE, 30.0);
  EXPECT_DOUBLE_EQ(number.GetTransformation().mF, 40.0);
  std::vector<std::pair<std::string, double>> colours(number.GetColor().Begin(),
                                                      number.GetColor().End());
  EXPECT_EQ(colours, (std::vector<std::pair<std::string, double>>{{"Spot", 0.5}, {"Black", 1.0}}));
  const auto& text = number.GetTextParameters();
  EXPECT_EQ(FileInfoTest::Utf8(text.GetFont().mName), "Courier");
  EXPECT_DOUBLE_EQ(text.GetSize(), 9.0);
  EXPECT_DOUBLE_EQ(text.GetSpacing(), 110.0);
  // The names are turned into numbers: /Right gives 2 for the horizontal and /Center gives 1 for
  // the vertical alignment.
  EXPECT_EQ(text.GetAlignment().first, 2);
  EXPECT_EQ(text.GetAlignment().second, 1);
  double t[4];
  info->GetTrimAndBleed().GetTrim(t[0], t[1], t[2], t[3]);
  EXPECT_EQ(std::vector<double>(t, t + 4), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_DOUBLE_EQ(info->GetTrimAndBleed().GetBleed(), 8.5);
  std::vector<QorSys::QorFileInfoTrimAndBleed::Region> regions(
      info->GetTrimAndBleed().GetRegionsBegin(), info->GetTrimAndBleed().GetRegionsEnd());
  ASSERT_EQ(regions.size(), 2u);
  // /Bleeding gives type 0. The name /Odd is not refused; its region is kept, with type 1.
  EXPECT_EQ(regions[0].GetType(), 0);
  EXPECT_EQ(regions[1].GetType(), 1);
  double c[4];
  regions[1].GetCoordinates(c[0], c[1], c[2], c[3]);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{5, 6, 7, 8}));
  EXPECT_TRUE(info->IsInfoTypeAvailable(0x200 | 0x400));
  // Both bits are set when the values come from the private dictionary. They are clear in the test
  // with marked paths, so they tell the two sources apart.
  EXPECT_EQ(info->GetAvailableInfoTypes() & 0x60000u, 0x60000u);
}

TEST(PdfStationNumber, AbsentPartsKeepDefaultsAndStillReport) {
  Builder pdf;
  // The number's dictionary is there but empty. That is enough for it to be reported, with the ink
  // "All" at 1.0 and Helvetica at 12 as defaults. The absent trim reads as four zeros while the
  // bleed beside it is still taken.
  pdf.AddPage(
      "<< /MediaBox [0 0 100 100] /KVSInfo << /StationNumber << >> /TrimBleed << /Bleed 3 >> >> "
      ">>");
  auto file = pdf.Write();
  auto info = Extract(*file, 0x600);
  const auto& number = info->GetStationNumber();
  std::vector<std::pair<std::string, double>> colours(number.GetColor().Begin(),
                                                      number.GetColor().End());
  EXPECT_EQ(colours, (std::vector<std::pair<std::string, double>>{{"All", 1.0}}));
  EXPECT_EQ(FileInfoTest::Utf8(number.GetTextParameters().GetFont().mName), "Helvetica");
  EXPECT_DOUBLE_EQ(number.GetTextParameters().GetSize(), 12.0);
  EXPECT_EQ(info->GetAvailableInfoTypes() & 0x60000u, 0x60000u);
  double t[4];
  info->GetTrimAndBleed().GetTrim(t[0], t[1], t[2], t[3]);
  EXPECT_EQ(std::vector<double>(t, t + 4), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(info->GetTrimAndBleed().GetBleed(), 3.0);
}

// Missing or short entries keep their defaults; the extraction goes on to
// the trim and bleed and the page walk.
TEST(PdfStationNumber, MissingOrShortEntriesKeepDefaults) {
  Builder pdf;
  // A short entry is not treated in one way everywhere. The matrix with three numbers is dropped
  // whole, the colours stop at the shorter array, and a trim or location takes the numbers it has
  // and fills up with 0.
  pdf.AddPage(
      "<< /MediaBox [0 0 100 100] /KVSInfo << /StationNumber << /Transformation [2 0 0] "
      "/Color << /DeviceN [(A) (B) (C)] /C [0.25] >> /Text << /Size 20 /AlignH 7 >> >> "
      "/TrimBleed << /Trim [9] /Regions [ << /Type /Bleeding >> << /Location [1 2] >> 5 ] >> >> "
      ">>");
  auto file = pdf.Write();
  auto info = Extract(*file, 0x604);
  const auto& number = info->GetStationNumber();
  // 1 and not 2: none of the three numbers given is used.
  EXPECT_DOUBLE_EQ(number.GetTransformation().mA, 1.0);
  std::vector<std::pair<std::string, double>> colours(number.GetColor().Begin(),
                                                      number.GetColor().End());
  EXPECT_EQ(colours, (std::vector<std::pair<std::string, double>>{{"A", 0.25}}));
  const auto& text = number.GetTextParameters();
  EXPECT_DOUBLE_EQ(text.GetSize(), 20.0);
  EXPECT_DOUBLE_EQ(text.GetSpacing(), 100.0);
  EXPECT_EQ(FileInfoTest::Utf8(text.GetFont().mName), "Helvetica");
  // The alignment is the number 7 where a name belongs, so the default 0 stays.
  EXPECT_EQ(text.GetAlignment().first, 0);
  double t[4];
  info->GetTrimAndBleed().GetTrim(t[0], t[1], t[2], t[3]);
  EXPECT_EQ(std::vector<double>(t, t + 4), (std::vector<double>{9, 0, 0, 0}));
  std::vector<QorSys::QorFileInfoTrimAndBleed::Region> regions(
      info->GetTrimAndBleed().GetRegionsBegin(), info->GetTrimAndBleed().GetRegionsEnd());
  // Three entries give two regions: the bare 5 is skipped. The first region is kept without a
  // location, and the second without a type, which then reads as 1.
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].GetType(), 0);
  double c[4];
  regions[1].GetCoordinates(c[0], c[1], c[2], c[3]);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{1, 2, 0, 0}));
  EXPECT_EQ(regions[1].GetType(), 1);
  EXPECT_TRUE(info->IsInfoTypeAvailable(QorFileInfo::kInfoSizes));
}

TEST(PdfStationNumber, MarkedPathsGiveRegionsAndTheTransformation) {
  Builder pdf;
  // Three marked paths. The first has its name inline, the second finds it through /Properties,
  // and the third has another tag. Its flap name would give a second region if the tag were not
  // checked.
  pdf.AddPage(
      "<< /MediaBox [0 0 120 90] /TrimBox [10 20 110 70] "
      "/KVSInfo << /StationNumber << /Text << /Size 9 >> >> >> >>",
      "/Yelk_Object << /Name (TrimmableFlap) >> BDC 10 20 100 50 re f EMC\n"
      "/Yelk_Object /P1 BDC q 2 0 0 2 10 10 cm 5 5 10 10 re f Q EMC\n"
      "/Other << /Name (BleedingFlap) >> BDC 0 0 1 1 re f EMC",
      "<< /Properties << /P1 << /Name (StationNumber) >> >> >>");
  auto file = pdf.Write();
  auto info = Extract(*file, kPlacedFlags);
  std::vector<QorSys::QorFileInfoTrimAndBleed::Region> regions(
      info->GetTrimAndBleed().GetRegionsBegin(), info->GetTrimAndBleed().GetRegionsEnd());
  ASSERT_EQ(regions.size(), 1u);
  double c[4];
  regions[0].GetCoordinates(c[0], c[1], c[2], c[3]);
  // The rectangle runs from (10, 20) to (110, 70). Taken relative to the trim box centre (60, 45),
  // it becomes (-50, -25) to (50, 25).
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{-50, -25, 50, 25}));
  EXPECT_EQ(regions[0].GetType(), 1);
  const auto& m = info->GetStationNumber().GetTransformation();
  // The untransformed corner (5, 5) under the matrix is (20, 20); the trim
  // box centre is (60, 45).
  EXPECT_DOUBLE_EQ(m.mA, 2.0);
  // The corner's place less the centre: 20 - 60 = -40, and 20 - 45 = -25 for the other axis. The
  // scale 2 comes from the matrix in force when the path was drawn.
  EXPECT_DOUBLE_EQ(m.mE, -40.0);
  EXPECT_DOUBLE_EQ(m.mF, -25.0);
  EXPECT_TRUE(info->IsInfoTypeAvailable(0x200 | 0x400));
  // The page does have a private station number dictionary, but it holds text settings alone. The
  // position and the region come from the paths, and both bits stay clear.
  EXPECT_EQ(info->GetAvailableInfoTypes() & 0x60000u, 0u);
}

// ---- The dispatcher and the library's shutdown -------------------------------------

TEST(PdfExtractor, DispatcherRunsItAndFinalizeMayBeCalledTwice) {
  Builder pdf;
  pdf.AddPage("<< /MediaBox [0 0 100 100] >>");
  pdf.AddPage("<< /MediaBox [0 0 200 100] >>");
  auto file = pdf.Write();
  QorSys::QorFileInfoExtractor dispatcher(file->Location(), nullptr);
  // Asks for the second page: its width of 200 points shows that the index starts at 0, and the
  // count still covers the whole file.
  std::unique_ptr<QorFileInfo> info(dispatcher.ExtractFileInfo(0x4, 1));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetFileFormat(), 3);
  EXPECT_EQ(info->GetPageCount(), 2u);
  float w = 0;
  float h = 0;
  ASSERT_TRUE(info->GetSizes(w, h, QorSys::kFileSizeInches));
  EXPECT_FLOAT_EQ(w, 200.0f / 72.0f);
  // A second call must do no harm, and the extraction after it shows that the library works again
  // after being shut down, with the dispatcher made before.
  QorFileInfoExtractorPDF::Finalize();
  QorFileInfoExtractorPDF::Finalize();
  info.reset(dispatcher.ExtractFileInfo(0x4));
  EXPECT_EQ(info->GetPageCount(), 2u);
}

}  // namespace
