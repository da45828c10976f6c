// Placed PDF pages as records (pages past the end, one record per file and
// page, rotation, boxes, thumbnails and separation previews), the separation
// import with its name conflicts, ink types of the piece information and
// optional content on the job's layers. The files are made with qpdf in the
// tests. Also the job-ticket nested parameters and preview rip of EPS files.
#include <kernel/picture/pdf_pictures.h>

#include "kernel/picture/file_previews_p.h"
#include "kernel/picture/pdf_pictures_p.h"
#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/text.h>

#include <pdfobjects/pdf_content.h>
#include <pdfobjects/pdf_document.h>  // before the qpdf headers

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds a small PDF file page by page.
class PdfPicturesBuilder {
 public:
  // An empty document is set up first, since pages, streams and parsed references need a document
  // to belong to.
  PdfPicturesBuilder() { mQpdf.emptyPDF(); }
  // The document is passed along so that references such as "5 0 R" in the text resolve to objects
  // already made by this builder. Several tests splice such object numbers into their
  // dictionaries.
  QPDFObjectHandle Parse(const std::string& text) { return QPDFObjectHandle::parse(&mQpdf, text); }
  // Makes a stream object that belongs to this document. The entries of `dict` are added one at a
  // time to the dictionary qpdf made for the stream, so that dictionary is extended and not
  // replaced.
  QPDFObjectHandle Stream(const std::string& data, const std::string& dict = "<< >>") {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&mQpdf, data);
    QPDFObjectHandle d = Parse(dict);
    for (const auto& key : d.getKeys()) stream.getDict().replaceKey(key, d.getKey(key));
    return stream;
  }
  // Appends a page, so a page's index in the written file is the order of the calls. The content
  // stream replaces a /Contents given in `dict`, whereas `resources` is used only where `dict` has
  // no /Resources of its own.
  QPDFObjectHandle AddPage(const std::string& dict, const std::string& content = "",
                           const std::string& resources = "<< >>") {
    QPDFObjectHandle page = mQpdf.makeIndirectObject(Parse(dict));
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/Contents", Stream(content));
    if (!page.hasKey("/Resources")) page.replaceKey("/Resources", Parse(resources));
    // The false asks for the page to go after the existing ones. The tests place pages by index
    // and rely on that order.
    QPDFPageDocumentHelper(mQpdf).addPage(QPDFPageObjectHelper(page), false);
    return page;
  }
  QPDF& Qpdf() { return mQpdf; }
  // Writes the document and returns the path as text, ready to be handed to Place or WithFile.
  std::string Write(const std::filesystem::path& path) {
    QPDFWriter writer(mQpdf, path.string().c_str());
    // A static ID keeps the file's /ID the same from run to run, so the bytes written do not
    // depend on the time or the place of the test.
    writer.setStaticID(true);
    writer.write();
    return path.string();
  }

 private:
  QPDF mQpdf;
};

// A renderer that renders nothing: pages keep to their thumbnails, as they
// do where the preview module cannot be loaded.
QorSys::drapix* PdfPicturesNoRendering(GODocument&, const QorSys::FileSpec&, uint32_t,
                                       const std::array<double, 4>&, double) {
  return nullptr;
}

// Points that went through whole units of the page header.
void PdfExpectRect(const PictureRect& actual, const PictureRect& expected) {
  // Compares edge by edge, with the index in the failure text. The function knows nothing of the
  // order of the edges, so both rectangles must use the same one: bounding boxes here run x first,
  // page boxes y first.
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 0.01) << i;
}

// Gives each test a new job, a folder for its files and a sink that records messages. The message
// sink and the page renderer are process-wide settings, so the fixture keeps the earlier ones and
// puts them back; a test that changes the renderer need not restore it.
class PdfPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    // The process number in the name keeps test processes that run side by side out of each
    // other's files.
    mFolder =
        std::filesystem::temp_directory_path() / ("pdf_pictures_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    // From here on messages land in `mSink`, where the tests count and read them. The sink
    // replaced is kept for TearDown.
    mPrevious = QorGen::SetMessageSink(&mSink);
    // The thumbnail cases read pages without the renderer; the rendering
    // cases put it back.
    mRenderer = QorSys::SetPdfPageRenderer(&PdfPicturesNoRendering);
  }
  // Undoes SetUp. The sink goes back before the jobs are closed, so messages from closing are not
  // recorded, and `mSink`, a member of the fixture, is no longer installed when the fixture is
  // destroyed. The loop closes whatever jobs are still open, not just `mJob`.
  void TearDown() override {
    QorSys::SetPdfPageRenderer(mRenderer);
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    // Removed after the jobs are closed, as their records refer to files in this folder.
    std::filesystem::remove_all(mFolder);
  }
  std::string Write(PdfPicturesBuilder& builder, const std::string& name) {
    return builder.Write(mFolder / name);
  }
  // Places a page: its index in the PDF table, or the negative result.
  int Place(const std::string& path, int page) {
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(path);
    // A file that cannot be opened gives -100, which keeps this case apart from the -1 the tests
    // expect where pdfget refuses a file.
    if (QorSys::filope(&file, nullptr, ref) != 0) return -100;
    return QorPDF::pdfget(mJob, &file, page);
  }
  // Turns an index of the PDF table into a picture number by adding the base, then looks up the
  // record. The cast is unchecked, so `index` must be one that Place returned.
  QorPDF::pdftyp* Record(int index) {
    return static_cast<QorPDF::pdftyp*>(picGetRecord(mJob, kPdfPictureBase + index));
  }
  // Counts the records of the job's PDF table, which is how the tests tell a reused record from a
  // new one.
  int PdfCount() {
    return static_cast<int>(PictureTableOf(mJob, PictureKind::kPdf)->records.size());
  }
  // How many messages carry the localised text of `key`.
  int Messages(const char* key) {
    // The expected text comes from the same localisation table, so the tests depend on the key and
    // not on the wording. A record counts once even if both its raw and its final text match.
    const QorSys::Uni16String text = TivaneCore::GetLocalizedUni16String(key);
    int count = 0;
    for (const auto& record : mSink.Records())
      count += record.rawText == text || record.text == text ? 1 : 0;
    return count;
  }
  // Runs `call` on the open file.
  template <class Call>
  auto WithFile(const std::string& path, Call call) {
    // The file object lives only for the duration of the call, so `call` must not keep the
    // pointer. Whatever `call` returns is passed on to the test.
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(path);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot be
    // used in a function that returns one.
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    return call(&file);
  }

  // Not deleted by the fixture: TearDown closes it together with any other open job.
  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  // Grows over the whole test. A test that checks the exact number of records must either clear it
  // first or count from the start.
  QorGen::RecordingMessageSink mSink;
  QorGen::MessageSink* mPrevious = nullptr;
  // The renderer found by SetUp. Tests that need rendered pages install nullptr, which selects the
  // built-in rendering, and TearDown puts this one back.
  QorSys::PdfPageRenderer mRenderer = nullptr;
};

// The bytes of pixel `row`, `column` of a composite preview (first byte 0
// opaque, 255 transparent; then red, green, blue).
std::array<int, 4> PdfPixel(const QorSys::drapix* preview, int row, int column) {
  // Rows follow each other without padding, four bytes to a pixel. In a preview 4 pixels wide, row
  // 1 and column 1 give (1 * 4 + 1) * 4, so the pixel starts at byte 20.
  const uint8_t* p =
      preview->GetPixels() + (static_cast<size_t>(row) * preview->GetWidth() + column) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The page widths 100, 101 and 102 differ so that the bounding box tells which page was read.
TEST_F(PdfPicturesTest, PagesPastTheEndAndPagesPlacedTwice) {
  PdfPicturesBuilder builder;
  for (int i = 0; i < 3; ++i)
    builder.AddPage("<< /MediaBox [0 0 " + std::to_string(100 + i) + " 50] >>");
  const std::string path = Write(builder, "three.pdf");
  // Index 5 is past the end of three pages, so the last page, index 2, is taken. The record stores
  // that 2 and not the 5 asked for, which is why asking for 5 or for 2 later finds the same
  // record.
  const int last = Place(path, 5);
  ASSERT_EQ(last, 0);
  EXPECT_EQ(Record(last)->pageWanted, 2);
  EXPECT_EQ(Record(last)->pageCount, 3);
  PdfExpectRect(Record(last)->boundingBox, {0, 0, 102, 50});
  EXPECT_EQ(Place(path, 5), last);  // the same page again: the same number
  EXPECT_EQ(Place(path, 2), last);  // the page read
  const int first = Place(path, 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(Place(path, 0), first);
  EXPECT_EQ(PdfCount(), 2);
  // Invalid records are read again when placed again.
  Record(first)->boundingBox = {};
  // The bounding box was cleared just before, so its return proves that the page was read again.
  // Without that, merely finding the old record would pass too. The record keeps its number, and
  // its invalid mark is gone afterwards.
  TivaneLib::InvalidatePlacedPDFs(mJob);
  EXPECT_EQ(Place(path, 0), first);
  PdfExpectRect(Record(first)->boundingBox, {0, 0, 100, 50});
  EXPECT_FALSE(Record(first)->invalid);
  // A file that is no PDF is not placed.
  std::ofstream(mFolder / "no.pdf") << "not a pdf";
  // The file opens, so the refusal comes from pdfget as -1, not from Place as -100, and no record
  // is left behind.
  EXPECT_EQ(Place((mFolder / "no.pdf").string(), 0), -1);
  EXPECT_EQ(PdfCount(), 2);
  // Nor is a PDF without pages, and the message names the file and says so.
  PdfPicturesBuilder empty;
  const std::string none = Write(empty, "none.pdf");
  // Cleared so that the count of one below covers this file alone and not what the earlier files
  // reported.
  mSink.Clear();
  EXPECT_EQ(Place(none, 0), -1);
  EXPECT_EQ(PdfCount(), 2);
  ASSERT_EQ(mSink.Records().size(), 1u);
  EXPECT_EQ(QorSys::Uni16ToUTF8String(mSink.Records()[0].text), none + ": it has no pages");
}

// One page per rotation, each with a MediaBox of 200 x 100 points and the same TrimBox. The sizes
// are then checked on the first page, which is not turned.
TEST_F(PdfPicturesTest, RotationBoxesAndSizes) {
  // The type is the number of quarter turns for 0, 90, 180 and 270. Other values are not reduced
  // to a full turn: 450 gives 0 and not 1, and -90 gives 0 and not 3.
  const struct {
    int rotate;
    int expected;
  } cases[] = {{0, 0}, {90, 1}, {180, 2}, {270, 3}, {450, 0}, {-90, 0}};
  PdfPicturesBuilder builder;
  for (const auto& c : cases) {
    builder.AddPage("<< /MediaBox [0 0 200 100] /Rotate " + std::to_string(c.rotate) +
                    " /TrimBox [10 20 110 80] >>");
  }
  const std::string path = Write(builder, "rotated.pdf");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int index = Place(path, static_cast<int>(i));
    ASSERT_GE(index, 0);
    // The same answer is asked for in two ways: by the index in the PDF table here, and by the
    // picture number, which includes the base, in the next check.
    EXPECT_EQ(QorPDF::pdfGetRotationType(mJob, index), cases[i].expected) << cases[i].rotate;
    EXPECT_EQ(picGetRotationType(mJob, kPdfPictureBase + index), cases[i].expected);
  }
  // Sizes come back in job units, of which `ppi` make an inch, while PDF boxes are in points of
  // 1/72 inch. A height of 100 points is therefore 100 * ppi / 72 units.
  const double ppi = QorDB::getppi();
  int height = 0, width = 0;
  picsiz(mJob, kPdfPictureBase, 1.0, &height, &width);
  EXPECT_EQ(height, std::lround(100 * ppi / 72));
  EXPECT_EQ(width, std::lround(200 * ppi / 72));
  // A box the page does not have gives -1 for both sizes, and the MediaBox is not used in its
  // place.
  picsiz(mJob, kPdfPictureBase, 1, 1.0, &height, &width);  // no CropBox
  EXPECT_EQ(height, -1);
  EXPECT_EQ(width, -1);
  // Box 4 is the TrimBox [10 20 110 80]: 110 - 10 = 100 points wide and 80 - 20 = 60 points high.
  // The tolerance of one unit allows for rounding.
  picsiz(mJob, kPdfPictureBase, 4, 1.0, &height, &width);
  EXPECT_NEAR(height, 60 * ppi / 72, 1.0);
  EXPECT_NEAR(width, 100 * ppi / 72, 1.0);
  ASSERT_NE(Record(0)->GetPageBox(4), nullptr);
  // Page boxes are kept y first, as lower y, left, upper y, right, so [10 20 110 80] becomes {20,
  // 10, 80, 110}. The record's bounding box keeps the x-first order of the PDF.
  PdfExpectRect(*Record(0)->GetPageBox(4), {20, 10, 80, 110});
  int top = 0, bottom = 0, left = 0, right = 0;
  picbox(mJob, kPdfPictureBase, 4, 1.0, &top, &bottom, &left, &right);
  // The upper edge lies at y = 80 on a page 100 points high, so it is 100 - 80 = 20 points from
  // the top; the lower edge at y = 20 is 80 points from it.
  EXPECT_NEAR(top, 20 * ppi / 72, 1.0);  // measured down from the top
  EXPECT_NEAR(bottom, 80 * ppi / 72, 1.0);
  EXPECT_NEAR(left, 10 * ppi / 72, 1.0);
  EXPECT_NEAR(right, 110 * ppi / 72, 1.0);
}

// Checks the choice of box without any file: a header with boxes set by hand and a creator string
// are enough.
TEST_F(PdfPicturesTest, CreatorRuleNamesThePreviewBox) {
  PictureHeader header;
  // Boxes 0 and 1 are present and box 3 is missing at first, so the cases below can answer only 0
  // or 1.
  header.setPageBox(0, PictureRect{0, 0, 10, 10});
  header.setPageBox(1, PictureRect{0, 0, 10, 10});
  const struct {
    std::optional<std::string> creator;
    int box;
  } cases[] = {
      {"Tivane 7.0", 0}, {"Tivane 5", 0}, {"Tivane 8.0", 1}, {"Tivane 10.2", 1},
      {"Tivane 1", 1},   {"Tivane", 1},   {"Other 7.0x", 1}, {std::nullopt, 1},
  };
  // "Tivane 7.0" and "Tivane 5" give box 0. Versions 8.0 and 10.2, a bare "Tivane 1", a name
  // without a number, another program and no creator at all give box 1.
  for (const auto& c : cases) {
    EXPECT_EQ(QorPDF::PdfPreviewBoxFor(c.creator, header), c.box) << c.creator.value_or("none");
  }
  // Once box 3 exists it goes before box 1, so a "Tivane 10" file now answers 3.
  header.setPageBox(3, PictureRect{0, 0, 5, 5});
  EXPECT_EQ(QorPDF::PdfPreviewBoxFor(std::string("Tivane 10"), header), 3);
}

// The rendered page is the file's own preview: at 144 pixels per inch, of
// the box the "Creator" rule names (the MediaBox for the system's files
// before version 8, else the ArtBox here), not turned; the record's
// composite then has the MediaBox's extent with the box at its place.
TEST_F(PdfPicturesTest, RenderedPageShowsTheBoxTheCreatorNames) {
  // Replaces the fixture's empty renderer, as this test compares rendered pixels.
  QorSys::SetPdfPageRenderer(nullptr);
  // At 144 pixels per inch a point is two pixels. The MediaBox of 100 x 50 points gives 200
  // columns and 100 rows, the ArtBox of 50 x 30 points 100 columns and 60 rows. The turned page
  // keeps the same size, since the rendering is not turned.
  const struct {
    const char* creator;
    int rotate;
    int box;
    int rows;  // of the rendering
    int columns;
  } cases[] = {
      {"Tivane 7.0", 0, 0, 100, 200},
      {"Tivane 7.0", 90, 0, 100, 200},
      {"Tivane 8.0", 0, 3, 60, 100},
      {"Tivane 10.1", 0, 3, 60, 100},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.creator) + " rotate " + std::to_string(c.rotate));
    PdfPicturesBuilder builder;
    // MediaBox 100 x 50 points; the ArtBox 50 x 30 from 25, 10; black in
    // the ArtBox's left half only, so that a turned rendering shows.
    builder.AddPage("<< /MediaBox [0 0 100 50] /ArtBox [25 10 75 40] /Rotate " +
                        std::to_string(c.rotate) + " >>",
                    "0 g 25 10 25 30 re f");
    // The creator is read from the document's information dictionary, which hangs on the trailer
    // and not on the catalog.
    builder.Qpdf().getTrailer().replaceKey(
        "/Info", builder.Qpdf().makeIndirectObject(
                     builder.Parse(std::string("<< /Creator (") + c.creator + ") >>")));
    // Each case gets a file name of its own. Records are shared per file and page, so a repeated
    // name could return the record of the case before.
    const std::string path = Write(builder, "creator" + std::to_string(n++) + ".pdf");

    PictureHeader header;
    // The header says what it wants read, so both requests must be set before pdfReadHeader is
    // called.
    header.setReadPreview(true);
    header.setReadPageBoxes(true);
    ASSERT_TRUE(
        WithFile(path, [&](QorSys::fil* file) { return QorPDF::pdfReadHeader(file, 0, header); }));
    // The smart pointer takes over the rendering and the header's pointer is cleared at once, so
    // that only one of them refers to it.
    const QorSys::DrapixPtr rendered(header.getPreview());
    header.setPreview(nullptr);
    ASSERT_NE(rendered.get(), nullptr);
    EXPECT_EQ(header.getPreviewBox(), c.box);
    EXPECT_EQ(rendered->GetHeight(), c.rows);
    EXPECT_EQ(rendered->GetWidth(), c.columns);
    // Upper-left quarter of the ArtBox black, its right half blank: not
    // painted (t = 255), so that what lies beneath the placed page shows.
    const int top = c.box == 0 ? 20 : 0;
    // The ArtBox's place in the rendering. In a rendering of the MediaBox it starts 25 points from
    // the left, column 50, and 50 - 40 = 10 points from the top, row 20. A rendering of the ArtBox
    // alone starts at 0 in both directions.
    const int left = c.box == 0 ? 50 : 0;
    // Thirty rows down is the middle of the ArtBox's 60 rows, and columns 25 and 75 are the
    // middles of its two halves. Samples this far from any edge are not affected by antialiasing.
    EXPECT_EQ(PdfPixel(rendered.get(), top + 30, left + 25), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(PdfPixel(rendered.get(), top + 30, left + 75),
              (std::array<int, 4>{255, 255, 255, 255}));

    // The second half of the case goes through the job: the same file is placed, and the record's
    // composite is checked in place of the bare header.
    const int index = Place(path, 0);
    ASSERT_GE(index, 0);
    const QorSys::drapix* composite = Record(index)->preview;
    ASSERT_NE(composite, nullptr);
    // The composite has the MediaBox's 100 rows and 200 columns in every case, also where the
    // rendering covered only the ArtBox.
    EXPECT_EQ(composite->GetHeight(), 100);
    EXPECT_EQ(composite->GetWidth(), 200);
    // The same two spots as before, now counted from the MediaBox: columns 50 + 25 = 75 and 50 +
    // 75 = 125, and row 20 + 30 = 50.
    EXPECT_EQ(PdfPixel(composite, 50, 75), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(PdfPixel(composite, 50, 125)[1], 255);
    // The turn is kept as a number in the record, apart from the pixels, which stay as they were
    // rendered.
    EXPECT_EQ(Record(index)->rotation, c.rotate == 90 ? 1 : 0);
  }
}

// A placed page paints only what it covers: its blank parts are not
// painted (t = 255), so that the art beneath shows, while white it paints
// is painted white and hides that art. The antialiased edge of a shape is
// painted where the shape covers at least half the pixel.
TEST_F(PdfPicturesTest, RenderedPagePaintsOnlyWhatThePageCovers) {
  QorSys::SetPdfPageRenderer(nullptr);
  PdfPicturesBuilder builder;
  // 100 x 50 points: black, white, blank and grey quarters; a black
  // stripe 0.25 points wide (half a pixel at 144 ppi) in the blank one.
  builder.AddPage("<< /MediaBox [0 0 100 50] >>",
                  "0 g 0 0 25 50 re f 1 g 25 0 25 50 re f 0.5 g 75 0 25 50 re f "
                  "0 g 62.25 0 0.25 50 re f");
  // In pixels the quarters cover columns 0 to 49, 50 to 99, 100 to 149 and 150 to 199. The stripe
  // runs from 62.25 to 62.5 points, or 124.5 to 125 pixels, and so covers half of column 124.
  const int index = Place(Write(builder, "coverage.pdf"), 0);
  ASSERT_GE(index, 0);
  const QorSys::drapix* composite = Record(index)->preview;
  ASSERT_NE(composite, nullptr);
  ASSERT_EQ(composite->GetHeight(), 100);
  ASSERT_EQ(composite->GetWidth(), 200);
  const struct {
    int column;
    std::array<int, 4> pixel;
  } cases[] = {
      {20, {0, 0, 0, 0}},           // black
      {70, {0, 255, 255, 255}},     // painted white
      {110, {255, 255, 255, 255}},  // blank
      {170, {0, 128, 128, 128}},    // grey
  };
  for (const auto& c : cases) {
    // The shapes span the full height, so the first, middle and last rows must all show the same
    // colours.
    for (int row : {0, 50, 99}) {
      const std::array<int, 4> pixel = PdfPixel(composite, row, c.column);
      for (int i = 0; i < 4; ++i) {
        // A difference of one is allowed because 0.5 grey is 127.5 of 255, which may round either
        // way.
        EXPECT_NEAR(pixel[static_cast<size_t>(i)], c.pixel[static_cast<size_t>(i)], 1)
            << "row " << row << " column " << c.column << " byte " << i;
      }
    }
  }
  // Nowhere between the quarters is a pixel of the blank quarter painted
  // white, and the stripe leaves at most one column painted, black.
  int stripe = 0;
  // Starts at 101 and stops at 148, leaving out the first and last columns of the blank quarter,
  // which touch painted neighbours.
  for (int column = 101; column < 149; ++column) {
    const std::array<int, 4> pixel = PdfPixel(composite, 50, column);
    // Transparent columns are what the blank quarter should consist of, so only painted ones are
    // counted and checked.
    if (pixel[0] == 255) continue;
    ++stripe;
    // A painted pixel must be dark. A half-covered one blended with white paper would be near 128
    // and fail, as would show as a pale fringe over the art beneath.
    EXPECT_LE(pixel[1], 64) << "column " << column;
  }
  EXPECT_LE(stripe, 1);
}

// Where the page is rendered, its thumbnail is not what shows.
TEST_F(PdfPicturesTest, RenderedPageComesBeforeTheThumbnail) {
  QorSys::SetPdfPageRenderer(nullptr);
  PdfPicturesBuilder builder;
  // The page is blank and its thumbnail is 2 x 1 coloured pixels, so size and colour both tell
  // which of the two was used.
  QPDFObjectHandle page = builder.AddPage("<< /MediaBox [0 0 20 10] >>");
  page.replaceKey("/Thumb",
                  builder.Qpdf().makeIndirectObject(builder.Stream(
                      std::string("\x10\x20\x30\x40\x50\x60", 6),
                      "<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>")));
  const int index = Place(Write(builder, "thumb_and_page.pdf"), 0);
  ASSERT_GE(index, 0);
  ASSERT_NE(Record(index)->preview, nullptr);
  // 10 x 20 points at two pixels a point give 20 rows and 40 columns; the thumbnail would have
  // given 1 and 2.
  EXPECT_EQ(Record(index)->preview->GetHeight(), 20);
  EXPECT_EQ(Record(index)->preview->GetWidth(), 40);
  // The blank page paints nothing.
  EXPECT_EQ(PdfPixel(Record(index)->preview, 0, 0), (std::array<int, 4>{255, 255, 255, 255}));
}

// Runs with the fixture's empty renderer, so a preview can only come from the thumbnail. Each case
// is one page of the same file, and the page must be placed whether or not its thumbnail is
// usable.
TEST_F(PdfPicturesTest, ThumbnailsOfOtherKindsGiveNoPreview) {
  // Two pixels of three bytes, also used as the palette of two entries. Lengths are given
  // explicitly for these byte strings, as a string built from the literal alone would end at a
  // zero byte such as the one in the indexed data.
  const std::string rgb("\x10\x20\x30\x40\x50\x60", 6);
  const struct {
    std::string dict;
    std::string data;
    bool preview;
  } cases[] = {
      {"<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", rgb, true},
      {"<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>", "ab", false},
      {"<< /Width 2 /Height 1 /BitsPerComponent 4 /ColorSpace /DeviceRGB >>", rgb, false},
      {"<< /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>", rgb, false},  // short
      {"<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 "
       "PALETTE] >>",
       std::string("\x01\x00", 2), true},
      {"<< /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 2 "
       "PALETTE] >>",
       std::string("\x01\x00", 2), false},  // palette shorter than stated
  };
  PdfPicturesBuilder builder;
  for (const auto& c : cases) {
    QPDFObjectHandle page = builder.AddPage("<< /MediaBox [0 0 20 10] >>");
    std::string dict = c.dict;
    // Six bytes hold two palette entries, numbers 0 and 1. A colour space that states 2 as its
    // highest entry needs nine bytes, so that case must give no preview.
    QPDFObjectHandle palette = builder.Qpdf().makeIndirectObject(builder.Stream(rgb));
    // The palette's object number is known only once the object exists, so the dictionaries carry
    // a placeholder that is replaced here by a reference such as "7 0 R".
    const size_t at = dict.find("PALETTE");
    if (at != std::string::npos) {
      dict.replace(at, 7, std::to_string(palette.getObjectID()) + " 0 R");
    }
    page.replaceKey("/Thumb", builder.Qpdf().makeIndirectObject(builder.Stream(c.data, dict)));
  }
  const std::string path = Write(builder, "thumbs.pdf");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int index = Place(path, static_cast<int>(i));
    // An unusable thumbnail costs the page its preview but does not stop it from being placed.
    ASSERT_GE(index, 0) << i;
    const QorSys::drapix* preview = Record(index)->preview;
    EXPECT_EQ(preview != nullptr, cases[i].preview) << i;
    if (!preview) continue;
    ASSERT_EQ(preview->GetHeight(), 1);
    ASSERT_EQ(preview->GetWidth(), 2);
    const uint8_t* p = preview->GetPixels();
    // Indexed: pixel 0 takes palette entry 1, pixel 1 entry 0.
    const std::vector<uint8_t> expected =
        i == 0 ? std::vector<uint8_t>{0, 0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60}
               : std::vector<uint8_t>{0, 0x40, 0x50, 0x60, 0, 0x10, 0x20, 0x30};
    // Two pixels of four bytes each; the leading 0 marks them opaque. Only the first case and the
    // indexed one with a full palette get this far.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), expected) << i;
  }
}

TEST_F(PdfPicturesTest, SeparationPreviewsOfTheSystemsOwnFiles) {
  PdfPicturesBuilder builder;
  QPDFObjectHandle page = builder.AddPage("<< /MediaBox [0 0 20 10] >>");
  // Four bytes for a 2 x 2 plane. They come back as 0, 1, 254 and 0x7f: in the middle of the range
  // a byte becomes 255 minus itself (0x01 gives 254, 0x80 gives 0x7f), but 0x00 stays 0 and 0xff
  // becomes 1.
  QPDFObjectHandle good = builder.Qpdf().makeIndirectObject(
      builder.Stream(std::string("\x00\xff\x01\x80", 4), "<< /Width 2 /Height 2 >>"));
  QPDFObjectHandle shorter = builder.Qpdf().makeIndirectObject(
      builder.Stream(std::string("\x00\xff", 2), "<< /Width 2 /Height 2 >>"));
  // The list sits in the page's own dictionary, with each preview as a reference to a stream made
  // above. Silver's stream has two of the four bytes its size calls for.
  page.replaceKey(
      "/KVSInfo",
      builder.Parse("<< /Separations [ << /Name /Gold /Preview " +
                    std::to_string(good.getObjectID()) + " 0 R >> << /Name /Silver " + "/Preview " +
                    std::to_string(shorter.getObjectID()) + " 0 R >> ] >>"));
  const std::string path = Write(builder, "kvs.pdf");
  PictureHeader header;
  ASSERT_TRUE(
      WithFile(path, [&](QorSys::fil* file) { return QorPDF::pdfReadHeader(file, 0, header); }));
  EXPECT_TRUE(header.hasSeparatedPreview());
  // The file says Gold and the lookup asks for GOLD, so names are matched without regard to case.
  const QorSys::drapix* gold = header.getSeparatedPreview("GOLD");
  ASSERT_NE(gold, nullptr);
  const uint8_t* p = gold->GetPixels();
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 1, 254, 0x7f}));
  EXPECT_EQ(header.getSeparatedPreview("Silver"), nullptr);  // shorter than stated
  // The header was filled directly and no record took over its previews, so the test releases all
  // 64 slots and the composite itself.
  for (int i = 0; i < 64; ++i) QorSys::drapixdea(header.getSeparatedPreviewAt(i));
  QorSys::drapixdea(header.getPreview());
}

// A page painting with the named Separation inks.
std::string PdfInkPage(PdfPicturesBuilder& builder, const std::vector<std::string>& inks) {
  // Each ink gets a colour space /CS0, /CS1 and so on, and paints the same square at full tint, so
  // every ink named is really used by the page. Names go into the PDF text as they are and must
  // not contain spaces or PDF delimiters.
  std::string spaces;
  std::string content;
  for (size_t i = 0; i < inks.size(); ++i) {
    spaces += "/CS" + std::to_string(i) + " [/Separation /" + inks[i] +
              " /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 "
              ">>] ";
    content += "/CS" + std::to_string(i) + " cs 1 scn 0 0 10 10 re f\n";
  }
  builder.AddPage("<< /MediaBox [0 0 20 10] >>", content, "<< /ColorSpace << " + spaces + ">> >>");
  return content;
}

// A page of one ink is separated from its rendering: a solid holds full
// ink (byte 0), a 0 % patch no ink (255) and both are covered, while the
// blank part is uncovered; the coverage plane goes with that preview only.
TEST_F(PdfPicturesTest, RenderedOneInkPageKeepsItsSolidApartFromItsBlank) {
  QorSys::SetPdfPageRenderer(nullptr);
  PdfPicturesBuilder builder;
  // Three strips of 10 points each: full tint, tint 0 and nothing painted. The second and third
  // look alike on paper and differ only in the coverage.
  builder.AddPage("<< /MediaBox [0 0 30 10] >>",
                  "/CS0 cs 1 scn 0 0 10 10 re f 0 scn 10 0 10 10 re f",
                  "<< /ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK << /FunctionType 2 "
                  "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.3 1 0.2] /N 1 >>] >> >>");
  const int index = Place(Write(builder, "gold.pdf"), 0);
  ASSERT_GE(index, 0);
  // The test adds no separation itself, so finding Gold shows that placing the page put it in the
  // job.
  const int gold = sepfind(mJob, "Gold");
  ASSERT_GE(gold, 0);
  const QorPDF::pdftyp* record = Record(index);
  // The record names the separation that was derived from the rendering; the coverage plane
  // belongs to that one.
  ASSERT_EQ(record->renderedInk, gold);
  QorSys::drapix* ink = record->separationPreviews[static_cast<size_t>(gold)];
  const QorSys::drapix* coverage = record->renderedCoverage.get();
  ASSERT_NE(ink, nullptr);
  ASSERT_NE(coverage, nullptr);
  // Both planes must have the same size, since the loop below reads them at the same offset.
  ASSERT_EQ(coverage->GetHeight(), ink->GetHeight());
  ASSERT_EQ(coverage->GetWidth(), ink->GetWidth());
  const int row = ink->GetHeight() / 2;
  const struct {
    double point;  // across the page
    int ink;
    int covered;
  } cases[] = {{5, 0, 255}, {15, 255, 255}, {25, 0, 0}};
  for (const auto& c : cases) {
    // Scales points to the plane's width, whatever its resolution. In a plane 60 wide, 5 points
    // give 5 / 30 * 60 = column 10, the middle of the first strip.
    const int column = static_cast<int>(c.point / 30.0 * ink->GetWidth());
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(ink->GetWidth()) +
                      static_cast<size_t>(column);
    EXPECT_EQ(ink->GetPixels()[at], c.ink) << c.point;
    EXPECT_EQ(coverage->GetPixels()[at], c.covered) << c.point;
  }
  pixenv drawn;
  // Sets up a pixel environment with the ink plane as its source. The coverage is handed out by
  // comparing that source with the record's own preview, so the environment has to be set up
  // first.
  pixdraini(&drawn, mJob, 0, ink, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 100);
  pixenv beside;
  EXPECT_TRUE(QorPDF::pdfpixsepcoverage(mJob, index, gold, &drawn, &beside));
  EXPECT_EQ(beside.source, coverage);
  // The same source asked for as another separation gets no coverage.
  EXPECT_FALSE(QorPDF::pdfpixsepcoverage(mJob, index, gold + 1, &drawn, &beside));
  // A plane of equal size that is not the record's preview must be refused, which shows that the
  // plane itself is compared and not its measurements.
  QorSys::DrapixPtr other(QorSys::drapix8all(ink->GetHeight(), ink->GetWidth()));
  pixdraini(&drawn, mJob, 0, other.get(), 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 100);
  EXPECT_FALSE(QorPDF::pdfpixsepcoverage(mJob, index, gold, &drawn, &beside));
  pixdraexi(nullptr);
}

// Three pages name the ink as Gold, GOLD and Gold. Only the second differs in case from what the
// job already has, hence a single warning.
TEST_F(PdfPicturesTest, ImportedInksWarnOnceForNamesThatDifferInCase) {
  PdfPicturesBuilder builder;
  PdfInkPage(builder, {"Gold", "Silver"});
  PdfInkPage(builder, {"GOLD"});
  PdfInkPage(builder, {"Gold"});  // the same name again: no warning
  const std::string path = Write(builder, "inks.pdf");
  // The import takes the whole file: the conflict is on the second page, and Silver is found on
  // the first.
  ASSERT_TRUE(WithFile(path, [&](QorSys::fil* file) {
    return TivaneLib::ImportSeparationsFromPDF(mJob, file, nullptr);
  }));
  EXPECT_EQ(Messages("PLACE PDF/SEPARATION NAME CONFLICT"), 1);
  EXPECT_GE(sepfind(mJob, "Gold"), 0);
  EXPECT_GE(sepfind(mJob, "Silver"), 0);
  // Placing the page maps its inks with usage 1.
  const int index = Place(path, 1);
  ASSERT_GE(index, 0);
  // Index 1 is the page that spells the ink GOLD, and it is mapped to the job's existing Gold.
  // Silver is used only on the first page, so its usage here is 0.
  EXPECT_EQ(picsepuse(mJob, kPdfPictureBase + index, sepfind(mJob, "Gold")), 1);
  EXPECT_EQ(picsepuse(mJob, kPdfPictureBase + index, sepfind(mJob, "Silver")), 0);
  // The file starts like a PDF but has no objects, so the import has to fail on reading it and not
  // just on its first bytes.
  std::ofstream(mFolder / "no.pdf") << "%PDF-1.4 broken";
  EXPECT_FALSE(WithFile((mFolder / "no.pdf").string(), [&](QorSys::fil* file) {
    return TivaneLib::ImportSeparationsFromPDF(mJob, file, nullptr);
  }));
}

TEST_F(PdfPicturesTest, InkTypesOfThePieceInformation) {
  // Both separations exist before the import, which sets flags on inks the job already has.
  const int gold = TivaneLib::AddSeparation(mJob, "Gold", 0, 0, 20, 80, 0);
  const int lack = TivaneLib::AddSeparation(mJob, "Lack", 0, 0, 0, 0, 10);
  ASSERT_GE(gold, 0);
  ASSERT_GE(lack, 0);
  PdfPicturesBuilder plain;
  plain.AddPage("<< /MediaBox [0 0 20 10] >>");
  const std::string without = Write(plain, "plain.pdf");
  // Without piece information the import reports false and leaves the flags as they were.
  EXPECT_FALSE(WithFile(without, [&](QorSys::fil* file) {
    return QorPDF::pdfImportSeparationFlagsFromPieceInfo(mJob, file);
  }));
  EXPECT_FALSE(separationIsOpaque(mJob, gold));
  PdfPicturesBuilder typed;
  typed.AddPage("<< /MediaBox [0 0 20 10] >>");
  // The information hangs on the document catalog and not on the page. The ink types are a
  // dictionary of name and type pairs, here the fifth entry of the /Inks array.
  typed.Qpdf().getRoot().replaceKey(
      "/PieceInfo", typed.Parse("<< /Skarn << /Inks [1 2 3 4 << /skrn:InkTypes << /Gold /Opaque "
                                "/Lack /Varnish >> >>] >> >>"));
  const std::string with = Write(typed, "typed.pdf");
  EXPECT_TRUE(WithFile(with, [&](QorSys::fil* file) {
    return QorPDF::pdfImportSeparationFlagsFromPieceInfo(mJob, file);
  }));
  EXPECT_TRUE(separationIsOpaque(mJob, gold));
  EXPECT_TRUE(separationIsVarnish(mJob, lack));
  // A type sets its own flag only: a varnish ink does not become opaque as well.
  EXPECT_FALSE(separationIsOpaque(mJob, lack));
}

// Four groups cover the outcomes: off, off but with its view state on, not off, and off without a
// layer of that name in the job.
TEST_F(PdfPicturesTest, OptionalContentMarksExistingLayers) {
  QorDB::Layer* hidden = laynew(mJob, "Hidden", 0, nullptr);
  QorDB::Layer* viewed = laynew(mJob, "Viewed", 0, nullptr);
  QorDB::Layer* shown = laynew(mJob, "Shown", 0, nullptr);
  ASSERT_TRUE(hidden && viewed && shown);
  // This layer starts out with both flags set, so that the check below proves they are cleared for
  // a group that is on. Had they started clear, an import that ignored the group would pass.
  shown->setProperties(QorDB::kPropNonPrinting | QorDB::kPropHidden, true);
  PdfPicturesBuilder builder;
  QPDF& qpdf = builder.Qpdf();
  QPDFObjectHandle a = qpdf.makeIndirectObject(builder.Parse("<< /Type /OCG /Name (Hidden) >>"));
  // The group is listed as off, yet its usage says it is on for viewing. The layer therefore stops
  // printing but stays visible.
  QPDFObjectHandle b = qpdf.makeIndirectObject(
      builder.Parse("<< /Type /OCG /Name (Viewed) /Usage << /View << /ViewState /ON >> >> >>"));
  QPDFObjectHandle c = qpdf.makeIndirectObject(builder.Parse("<< /Type /OCG /Name (Shown) >>"));
  QPDFObjectHandle d = qpdf.makeIndirectObject(builder.Parse("<< /Type /OCG /Name (No layer) >>"));
  // Formats an object as a reference, so that the groups can be named inside dictionaries that are
  // parsed from text.
  const auto ref = [](const QPDFObjectHandle& h) {
    return std::to_string(h.getObjectID()) + " 0 R";
  };
  qpdf.getRoot().replaceKey(
      "/OCProperties",
      builder.Parse("<< /OCGs [" + ref(a) + " " + ref(b) + " " + ref(c) + " " + ref(d) +
                    "] /D << /OFF [" + ref(a) + " " + ref(b) + " " + ref(d) + "] >> >>"));
  // The page's resources list the same four groups, which ties them to the page that the import is
  // asked for.
  builder.AddPage("<< /MediaBox [0 0 20 10] >>", "",
                  "<< /Properties << /P0 " + ref(a) + " /P1 " + ref(b) + " /P2 " + ref(c) +
                      " /P3 " + ref(d) + " >> >>");
  const std::string path = Write(builder, "layers.pdf");
  WithFile(path, [&](QorSys::fil* file) {
    QorPDF::pdfImportOptionalContent(mJob, file, 0, 0);
    return 0;
  });
  // Masked to the two flags in question, so that other properties of the layer do not matter.
  EXPECT_EQ(hidden->getProperties() & (QorDB::kPropNonPrinting | QorDB::kPropHidden),
            QorDB::kPropNonPrinting | QorDB::kPropHidden);
  EXPECT_EQ(viewed->getProperties() & (QorDB::kPropNonPrinting | QorDB::kPropHidden),
            QorDB::kPropNonPrinting);
  EXPECT_EQ(shown->getProperties() & (QorDB::kPropNonPrinting | QorDB::kPropHidden), 0u);
  // One message per hidden layer, and none for the group without a layer.
  EXPECT_EQ(Messages("LAYER IS NONPRINTING"), 2);
  // Hidden and Viewed both stop printing, which makes two messages of the first kind, but only
  // Hidden is hidden as well. Shown adds none.
  EXPECT_EQ(Messages("LAYER IS HIDDEN"), 1);
  // The import marks layers and does not create them.
  EXPECT_EQ(TivaneLib::FindLayer(mJob, "No layer"), nullptr);
}

// The page is blank, has no thumbnail and is read with the empty renderer, so it starts without
// any preview and what appears later comes from the planes set here.
TEST_F(PdfPicturesTest, HostSetSeparationPreviewsMakeTheComposite) {
  PdfPicturesBuilder builder;
  builder.AddPage("<< /MediaBox [0 0 20 10] >>");
  const int index = Place(Write(builder, "host.pdf"), 0);
  ASSERT_GE(index, 0);
  const int gold = TivaneLib::AddSeparation(mJob, "Gold", 0, 0, 20, 80, 0);
  ASSERT_GE(gold, 0);
  std::array<QorSys::drapix*, 64> empty{};
  TivaneLib::SetSeparatedPreviewForPDF(mJob, kPdfPictureBase + index, empty);
  EXPECT_FALSE(QorPDF::pdfHasSeparatedPreview(mJob, index));  // all sizes 0: nothing changes
  EXPECT_EQ(Record(index)->preview, nullptr);
  std::array<QorSys::drapix*, 64> given{};
  // The array is indexed by separation number, and the empty entries stand for separations without
  // a preview. This plane has 3 rows and 4 columns, which become the size of the composite.
  given[static_cast<size_t>(gold)] = QorSys::drapix8all(3, 4);
  TivaneLib::SetSeparatedPreviewForPDF(mJob, kPdfPictureBase + index, given);
  EXPECT_TRUE(QorPDF::pdfHasSeparatedPreview(mJob, index));
  ASSERT_NE(Record(index)->preview, nullptr);
  EXPECT_EQ(Record(index)->preview->GetHeight(), 3);
  EXPECT_EQ(Record(index)->preview->GetWidth(), 4);
  // The record holds the very plane it was given and not a copy, so the test must not release it
  // while the record is in use.
  EXPECT_EQ(Record(index)->separationPreviews[static_cast<size_t>(gold)],
            given[static_cast<size_t>(gold)]);
}

TEST_F(PdfPicturesTest, NativeFilesTakeTheirInksFromTheXmpPacket) {
  // The packet lists Gold as opaque, Lack as a mask and Cyan as a process ink. The page itself
  // paints only Gold, so the other two can reach the job's map only from here.
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "rdf:about=\"\" xmlns:tivane=\"http://ns.tivane.com/xmp/1.0/\">"
      "<tivane:NativePdfVersion>201</tivane:NativePdfVersion><tivane:Inks><rdf:Seq>"
      "<rdf:li rdf:parseType=\"Resource\"><tivane:name>Gold</tivane:name><tivane:inkBook>Book"
      "</tivane:inkBook><tivane:use>opaque</tivane:use><tivane:red>1</tivane:red><tivane:green>0.8"
      "</tivane:green><tivane:blue>0</tivane:blue></rdf:li><rdf:li rdf:parseType=\"Resource\">"
      "<tivane:name>Lack</tivane:name><tivane:inkBook>Book</tivane:inkBook><tivane:use>omask"
      "</tivane:use></rdf:li><rdf:li rdf:parseType=\"Resource\"><tivane:name>Cyan</tivane:name>"
      "<tivane:inkBook>process</tivane:inkBook></rdf:li></rdf:Seq></tivane:Inks>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  PdfPicturesBuilder builder;
  PdfInkPage(builder, {"Gold"});
  builder.Qpdf().getRoot().replaceKey(
      "/Metadata", builder.Qpdf().makeIndirectObject(
                       builder.Stream(packet, "<< /Type /Metadata /Subtype /XML >>")));
  const int index = Place(Write(builder, "native.pdf"), 0);
  ASSERT_GE(index, 0);
  // Some queries take this picture number and others, such as pdfsepnex, the index in the PDF
  // table. Mixing them up asks about another picture.
  const int picture = kPdfPictureBase + index;
  EXPECT_TRUE(QorPDF::pdfIsNormalized(mJob, picture));
  ASSERT_NE(QorPDF::pdfGetXMPData(mJob, picture), nullptr);
  EXPECT_NE(QorPDF::pdfGetXMPData(mJob, picture)->find("NativePdfVersion"), std::string::npos);
  EXPECT_FALSE(TivaneLib::PDFHasExternalLinks(mJob, picture));
  const int gold = sepfind(mJob, "Gold");
  const int lack = sepfind(mJob, "Lack");
  ASSERT_GE(gold, 0);
  ASSERT_GE(lack, 0);
  EXPECT_TRUE(separationIsOpaque(mJob, gold));
  EXPECT_EQ(picsepuse(mJob, picture, gold), 1);
  EXPECT_EQ(picsepuse(mJob, picture, lack), 2);  // a mask ink
  // Cyan from the packet is mapped to the job's own process separation and not to a new ink of
  // that name.
  EXPECT_EQ(picsepuse(mJob, picture, sepgetcmyk(mJob, 0)), 1);
  // Positions 0 to 2 hold the three inks of the packet, so position 3 is the first that is empty.
  EXPECT_EQ(QorPDF::pdfsepnex(mJob, index, 3), 0);  // three inks mapped
  // Only one page is placed, so the next number has no record and the query answers nullptr.
  EXPECT_EQ(QorPDF::pdfGetXMPData(mJob, picture + 1), nullptr);
}

TEST_F(PdfPicturesTest, ReportedErrorsAreWarningsAndFailTheRead) {
  {
    // In force only inside this block, through the scope object that follows. The error mark is
    // static, however, and outlasts the reporter.
    QorPDF::PreflightErrorReporter reporter;
    GOErrorReporterScope scope(&reporter);
    EXPECT_FALSE(QorPDF::PreflightErrorReporter::ErrorSeen());
    GOErrorReporter::Report("damaged object");
    EXPECT_TRUE(QorPDF::PreflightErrorReporter::ErrorSeen());
  }
  ASSERT_EQ(mSink.Records().size(), 1u);
  EXPECT_EQ(mSink.Records()[0].severity, QorGen::kSeverityWarning);
  EXPECT_EQ(QorSys::Uni16ToUTF8String(mSink.Records()[0].text), "damaged object");
  // Creating a reporter clears the mark left by the one before; otherwise one damaged page would
  // make every later read fail.
  QorPDF::PreflightErrorReporter next;  // a new page read starts clean
  EXPECT_FALSE(QorPDF::PreflightErrorReporter::ErrorSeen());

  PdfPicturesBuilder builder;
  builder.AddPage("<< /MediaBox [0 0 30 40] >>");
  const std::string path = Write(builder, "gone.pdf");
  const int index = Place(path, 0);
  ASSERT_GE(index, 0);
  EXPECT_TRUE(QorPDF::pdfRefetch(mJob, index));
  // Reading again goes back to the file on disk. First it is replaced by one that opens but holds
  // no document, then it is removed altogether, and both must fail.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "%PDF-1.4\nnothing else";
  EXPECT_FALSE(QorPDF::pdfRefetch(mJob, index));
  std::filesystem::remove(path);
  EXPECT_FALSE(QorPDF::pdfRefetch(mJob, index));
  EXPECT_EQ(PdfCount(), 1);  // a failed read again keeps the record
}

TEST_F(PdfPicturesTest, InkListsStopAt64Entries) {
  std::vector<std::string> inks;
  // Seventy inks are six more than the 64 entries the map can hold.
  for (int i = 0; i < 70; ++i) inks.push_back("Ink" + std::to_string(i));
  PdfPicturesBuilder builder;
  PdfInkPage(builder, inks);
  const int index = Place(Write(builder, "many.pdf"), 0);
  ASSERT_GE(index, 0);
  // The map takes the first 64 inks; those the job has no room for map to
  // no separation.
  EXPECT_EQ(QorPDF::pdfsepnex(mJob, index, 0), sepfind(mJob, "Ink0") + 1);
  // The map's value is the separation number plus one, which leaves 0 to mean that there is none.
  // An ink with separation number 5 would read as 6.
  EXPECT_GT(QorPDF::pdfsepnex(mJob, index, 0), 0);
  EXPECT_EQ(QorPDF::pdfsepnex(mJob, index, 64), 0);  // out of range
  // An ink past the limit is left out of the job too, not just out of the map.
  EXPECT_EQ(sepfind(mJob, "Ink69"), -1);
  EXPECT_LE(sepfrejob(mJob), 64);
}

TEST_F(PdfPicturesTest, PreviewOfABoxGrowsToTheMediaBoxWhereTheyOverlap) {
  const struct {
    PictureRect art;  // lower y, left, upper y, right
    int rows;         // of the preview after
    int columns;
  } cases[] = {
      {{25, 25, 75, 75}, 4, 4},      // half the MediaBox: twice the size
      {{25, 25, 25, 75}, 2, 2},      // no height: kept
      {{25, 25, 75, 25}, 2, 2},      // no width: kept
      {{200, 200, 300, 300}, 2, 2},  // outside: kept
  };
  for (const auto& c : cases) {
    // A record on its own, without job or file, is enough because the function works on the boxes
    // and the preview alone.
    QorPDF::pdftyp record;
    record.boundingBox = {0, 0, 100, 100};
    record.SetPageBox(3, c.art);
    QorSys::drapix* composite = QorSys::drapixall(2, 2);
    // Two by two pixels of four bytes make 16. The value 7 marks the original pixels, so they can
    // be told from the added ones after the preview has grown.
    std::fill(composite->GetPixels(), composite->GetPixels() + 16, uint8_t{7});
    record.SetPreview(composite);
    // In the first case the box is 50 of 100 points each way, so 2 pixels for the box become 4 for
    // the MediaBox. It starts at 25 points, a quarter of the way in, which puts it at row 1 and
    // column 1.
    QorPDF::PdfExtendPreviewToMediaBox(record, 3);
    ASSERT_NE(record.preview, nullptr);
    EXPECT_EQ(record.preview->GetHeight(), c.rows);
    EXPECT_EQ(record.preview->GetWidth(), c.columns);
    if (c.rows == 4) {
      const uint8_t* p = record.preview->GetPixels();
      EXPECT_EQ(p[0], 255);              // outside the box: transparent
      EXPECT_EQ(p[(1 * 4 + 1) * 4], 7);  // the box's part at its place
      // The opposite corner of the box at row 2, column 2; with the corner before, it shows that
      // the box's pixels sit in the middle 2 x 2 of the 4 x 4 preview.
      EXPECT_EQ(p[(2 * 4 + 2) * 4 + 1], 7);
    }
  }
}

// ---- EPS: job-ticket nested parameters and the preview rip ----

TEST_F(PdfPicturesTest, EpsJobInfoGivesNestedParameters) {
  // The ticket's colour refers to Gold by name, so the separation is added before the file is
  // read.
  const int gold = TivaneLib::AddSeparation(mJob, "Gold", 0, 0, 20, 80, 0);
  ASSERT_GE(gold, 0);
  // The ticket is embedded in the EPS between two marker comments. Measures are in points and
  // mostly 72, 36, 18 or 9, so that they come out as whole, half, quarter and eighth units below.
  const std::string eps =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%KVSBeginXML\n"
      "%<?xml version=\"1.0\"?><kvs.job.info><StationNumber>"
      "<Transformation A=\"1\" B=\"2\" C=\"3\" D=\"4\" X=\"72\" Y=\"36\"/>"
      "<Font Face=\"Helvetica\" Size=\"72\" Spacing=\"0.5\" AlignH=\"Right\" AlignV=\"Center\"/>"
      "<Color Name=\"Spot\"><Separation Name=\"Gold\" Percent=\"40\"/></Color>"
      "</StationNumber><Trim Top=\"72\" Left=\"36\" Right=\"18\" Bottom=\"9\"/>"
      "<Bleed Distance=\"72\"/><Flaps><Flap Top=\"72\" Left=\"0\" Bottom=\"0\" Right=\"36\" "
      "Type=\"Trim\"/><Flap Top=\"1\" Left=\"2\" Bottom=\"3\" Right=\"4\" Type=\"Bleed\"/>"
      "</Flaps></kvs.job.info>\n%KVSEndXML\n";
  std::ofstream(mFolder / "ticket.eps", std::ios::binary) << eps;
  const int n = WithFile((mFolder / "ticket.eps").string(),
                         [&](QorSys::fil* file) { return epsget(mJob, file); });
  ASSERT_EQ(n, 0);
  // EPS pictures are asked for by the number epsget returned, without the base that PDF pictures
  // need.
  const NestedParameters* nested = picGetNestedParameters(mJob, n);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(picGetNestedParameters(mJob, n), nested);  // built once
  const int unit = QorDB::getppi();                    // units of 72 points
  EXPECT_TRUE(nested->hasStationNumber());
  // Y is 36 points, half a unit. PostScript counts upwards and the job downwards, so the sign
  // changes; X keeps its sign.
  EXPECT_EQ(nested->getV(), -unit / 2);
  EXPECT_EQ(nested->getH(), unit);
  EXPECT_EQ(nested->getTextParameter(1), unit);
  // The spacing is kept as a fixed-point number with 65536 for one, so 0.5 becomes 32768.
  EXPECT_EQ(nested->getTextParameter(7), 32768);
  // The alignments become numbers: Right across gives 2 here, and Center down gives 1 in the next
  // check.
  EXPECT_EQ(nested->getTextParameter(6), 2);
  EXPECT_EQ(nested->getTextParameter(8), 1);
  EXPECT_GT(nested->getTextParameter(0), 2);  // a flat paint
  int32_t top = 0, left = 0, right = 0, bottom = 0;
  nested->getTrim(&top, &left, &right, &bottom);
  EXPECT_EQ(top, unit);
  EXPECT_EQ(left, unit / 2);
  EXPECT_EQ(right, unit / 4);
  EXPECT_EQ(bottom, unit / 8);
  EXPECT_EQ(nested->getBleed(), unit);
  // The flaps are read from a copy, which shows that copying the parameters carries the list of
  // flaps along.
  NestedParameters copy = *nested;
  ASSERT_EQ(copy.getFlapCount(), 2);
  EXPECT_EQ(copy.getFlap(0).type, NestedParameters::kTrimFlap);
  // The flap's top of 72 points lies above the origin and so becomes minus one unit, while its
  // right edge of 36 points is half a unit with its sign kept.
  EXPECT_EQ(copy.getFlap(0).rect.top, -unit);
  EXPECT_EQ(copy.getFlap(0).rect.right, unit / 2);
  EXPECT_EQ(copy.getFlap(1).type, NestedParameters::kBleedFlap);
  // The size follows from the bounding box of 144 x 72 points and not from the ticket.
  EXPECT_EQ(nested->getWidth(), 2 * unit);
  EXPECT_EQ(nested->getHeight(), unit);
}

TEST_F(PdfPicturesTest, EpsWithoutJobInfoHasNoNestedParametersAndRipsTheGreyPixel) {
  std::ofstream(mFolder / "plain.eps", std::ios::binary)
      << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n";
  const int n = WithFile((mFolder / "plain.eps").string(),
                         [&](QorSys::fil* file) { return epsget(mJob, file); });
  ASSERT_EQ(n, 0);
  EXPECT_EQ(picGetNestedParameters(mJob, n), nullptr);
  // Filled in by picripmem through the arguments below. They ask for a window of 0 to 100 in both
  // directions as 10 rows and 10 columns.
  pixenv environment;
  PictureRipArguments rip;
  rip.environment = &environment;
  rip.separation = 2;
  rip.vlo = 0;
  rip.vhi = 100;
  rip.rows = 10;
  rip.hlo = 0;
  rip.hhi = 100;
  rip.columns = 10;
  picripmem(mJob, n, rip);
  // The file has no preview, so the source becomes the shared grey pixel and the caller still has
  // something to draw from.
  EXPECT_EQ(environment.source, picpixgrey());
  EXPECT_EQ(environment.mode, 3);
}

}  // namespace

// A one-ink page that nests graphics states far past the save depth places
// as the page capped there does (what a dropped level sets stays in force
// until the next kept Q: here the Gold fill), with one warning naming the
// file, and the read is no failure.
TEST_F(PdfPicturesTest, OneInkPageNestingPastTheSaveDepthPlacesAsCapped) {
  QorSys::SetPdfPageRenderer(nullptr);
  // Repeats an operator with a space after each, so that the operators stay separate tokens in the
  // content stream.
  const auto repeat = [](const char* word, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += std::string(word) + " ";
    return text;
  };
  const std::string gold =
      "<< /ColorSpace << /CS0 [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
      "/C0 [0 0 0 0] /C1 [0 0.3 1 0.2] /N 1 >>] >> >>";
  // Taken from the library and not written as a number, so the test follows a change of the limit
  // as long as it stays below 5000.
  const int depth = GOLimits::kMaxSaveDepth;
  PdfPicturesBuilder deepBuilder;
  // The colour is set at level 5000. With a limit of 100, the first 4900 Q would close the dropped
  // levels and restore nothing, so the square is still painted in Gold; the last 100 close the
  // kept levels.
  deepBuilder.AddPage("<< /MediaBox [0 0 30 10] >>",
                      repeat("q", 5000) + "/CS0 cs 1 scn " + repeat("Q", 5000 - depth) +
                          "0 0 10 10 re f " + repeat("Q", depth),
                      gold);
  PdfPicturesBuilder cappedBuilder;
  // The same drawing with exactly as many levels as are kept, so nothing is dropped and every q
  // has its Q.
  cappedBuilder.AddPage(
      "<< /MediaBox [0 0 30 10] >>",
      repeat("q", depth) + "/CS0 cs 1 scn " + "0 0 10 10 re f " + repeat("Q", depth), gold);
  const std::string deepPath = Write(deepBuilder, "deep.pdf");
  const int deep = Place(deepPath, 0);
  ASSERT_GE(deep, 0);
  ASSERT_EQ(mSink.Records().size(), 1u);
  EXPECT_EQ(mSink.Records()[0].severity, QorGen::kSeverityWarning);
  EXPECT_EQ(QorSys::Uni16ToUTF8String(mSink.Records()[0].text),
            deepPath + ": " + GOSaveDepthNote(0));
  const int capped = Place(Write(cappedBuilder, "capped.pdf"), 0);
  ASSERT_GE(capped, 0);
  // Still one record: nesting up to the limit gives no warning.
  EXPECT_EQ(mSink.Records().size(), 1u);

  const int ink = sepfind(mJob, "Gold");
  ASSERT_GE(ink, 0);
  ASSERT_EQ(Record(deep)->renderedInk, ink);
  ASSERT_EQ(Record(capped)->renderedInk, ink);
  const QorSys::drapix* deepInk = Record(deep)->separationPreviews[static_cast<size_t>(ink)];
  const QorSys::drapix* cappedInk = Record(capped)->separationPreviews[static_cast<size_t>(ink)];
  ASSERT_NE(deepInk, nullptr);
  ASSERT_NE(cappedInk, nullptr);
  // The sizes are compared first, because the comparison below reads as many bytes from the second
  // plane as the first one has.
  ASSERT_EQ(deepInk->GetByteCount(), cappedInk->GetByteCount());
  EXPECT_TRUE(std::equal(deepInk->GetPixels(), deepInk->GetPixels() + deepInk->GetByteCount(),
                         cappedInk->GetPixels()));
  // The middle row, and a sixth of the width across: 5 of the page's 30 points, the middle of the
  // square that ends at 10.
  EXPECT_EQ(deepInk->GetPixels()[static_cast<size_t>(deepInk->GetHeight() / 2) *
                                     static_cast<size_t>(deepInk->GetWidth()) +
                                 static_cast<size_t>(deepInk->GetWidth() / 6)],
            0);  // full Gold in the solid
  // Read again, the page warns again and reads whole.
  EXPECT_TRUE(QorPDF::pdfRefetch(mJob, deep));
  EXPECT_EQ(mSink.Records().size(), 2u);
}
