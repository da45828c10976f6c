// Ink coverage: areas by hand against the render, the boxes, the text and
// PDF reports, the per-job record across activation, and the refusing cases
// (no pixels, an interrupted render, a PDF that cannot be saved).
#include "tests/kernel/separation/separation_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_controller.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/ink_coverage.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_parameters.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/output_document.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>
#include <syslib/progress.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Marks a plate that a paint does not touch. That differs from 0, which is a percentage like any
// other.
constexpr uint8_t kInkNone = 255;
// 4 inches: 64 pixels a side at 16 pixels per inch.
constexpr int kInkSide = 101600;
// The conversion comes before the multiplication, since 101600 squared is about 10.3 thousand
// million and does not fit in a 32-bit int.
constexpr double kInkBorderArea = double(kInkSide) * kInkSide;

// Records what the report draws.
class RecordingDocument : public TivaneCore::OutputDocument {
 public:
  // Each text is stored with the page and the fill colour in force when it was drawn, so tests can
  // check the layout and the colours after the report is complete.
  struct Text {
    int page;
    double x, y;
    std::string text;
    std::array<double, 4> fill;  // the fill colour it is drawn with
  };
  bool Initialize() override { return true; }
  int Save(const QorSys::FileSpec&) override { return 0; }
  std::string GetErrorText() const override { return {}; }
  void SetFontSize(double) override {}
  void SetTextAlignment(int) override {}
  void SetFontStyle(int) override {}
  void DrawText(double x, double y, std::string_view utf8) override {
    // The view is copied into a string, as the caller's characters may be gone once the call
    // returns.
    texts.push_back({pages, x, y, std::string(utf8), fill});
  }
  void MoveTo(double, double) override {}
  void LineTo(double, double) override {}
  // Only the corner is kept; the size is dropped. The fill in force is stored as well, which ties
  // each swatch to its ink's colour.
  void FillRectangle(double x, double y, double, double) override {
    rectangles.push_back({x, y});
    swatches.push_back(fill);
  }
  void SetFillColorCMYK(double c, double m, double y, double k) override {
    colours.push_back({c, m, y, k});
    fill = {c, m, y, k};
  }
  // The count starts at 1, so the value stored with a text is the number of the page it is on.
  void NewPage() override { ++pages; }
  unsigned GetColorCapabilities() const override { return kProcessColours; }
  int GetPageCount() const override { return pages; }

  int pages = 1;
  std::vector<Text> texts;
  std::vector<std::array<double, 2>> rectangles;
  std::vector<std::array<double, 4>> colours;
  std::vector<std::array<double, 4>> swatches;  // the fill of each rectangle
  std::array<double, 4> fill{0, 0, 0, 1};       // a document starts black
};

// Prepares a job with a window, a border of 4 by 4 inches, one layer and the inks Cyan and
// Magenta. Tests add rectangles, call calculateInkCoverage and then read the global inks array,
// the values stored with the separations or one of the reports.
class InkCoverageTest : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    SeparationTest::JobFixture::SetUp();
    jobnewwin(mJob);
    borset(mJob, kInkSide, kInkSide);
    // The border is read back because AddRect places its rectangles relative to its actual corner.
    borrec(mJob, mBorder);
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    mCyan = Add("Cyan", 100, 0, 0, 0);
    mMagenta = Add("Magenta", 0, 100, 0, 0);
  }
  void TearDown() override {
    // The cancel flag is global. Clearing it here keeps a test that stopped halfway from
    // interrupting the calculations of the next one.
    QorSys::cancelset(false);
    std::error_code ignored;
    // With the error code a failed removal does not throw out of the tear-down. Tests without a
    // report do not create the folder at all.
    std::filesystem::remove_all(mFolder, ignored);
    SeparationTest::JobFixture::TearDown();
  }
  uint16_t Flat(int slot, int percent) {
    std::array<uint8_t, 64> v{};
    // Every plate starts as untouched and only the given one gets a percentage, so the paint
    // leaves the inks beneath it on the other plates.
    v.fill(kInkNone);
    v[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, v.data(), kOpaque, Normal, kNoSoftMask, 0, false);
  }
  // A rectangle relative to the border's corner.
  void AddRect(int top, int left, int bottom, int right, uint16_t paint) {
    QorDB::Path* path = QorDB::rec2pat(mBorder.top + top, mBorder.left + left, mBorder.top + bottom,
                                       mBorder.left + right);
    path->setPaint(paint);
    QorDB::objins(mLayer, path);
    // The reports list only inks that are in use, so the usage has to be brought up to date after
    // each insertion.
    updateSeparationUsage(mJob);
  }
  // Saves the report to a real file and returns its bytes. The file must be closed before it is
  // read back, and binary mode keeps the bytes as written.
  std::string TextReport(bool utf8 = false) {
    std::filesystem::create_directories(mFolder);
    const std::filesystem::path path = mFolder / "report.txt";
    QorSys::fil file;
    EXPECT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), 0), 0);
    if (utf8) {
      saveInkCoverageToFileUtf8(mJob, &file);
    } else {
      saveInkCoverageToFile(mJob, &file);
    }
    EXPECT_EQ(file.Close(), 0);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Splits at line feeds and drops whatever follows the last one: "a\nb\n" gives a and b, but
  // "a\nb" gives only a. Empty lines are kept.
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  QorSys::tn_rectangle<int> mBorder{};
  QorDB::Layer* mLayer = nullptr;
  int mCyan = -1;
  int mMagenta = -1;
  std::filesystem::path mFolder =
      std::filesystem::temp_directory_path() / ("ink-coverage-test-" + std::to_string(::getpid()));
};

TEST_F(InkCoverageTest, AreasMatchTheInkedRectangles) {
  AddRect(0, 0, kInkSide, kInkSide, Flat(mCyan, 100));
  // The 50 % become 128 of 255 in a pixel, so a quarter of the border gives 12.55 and not 12.5;
  // the tolerance of 0.1 covers this.
  AddRect(0, 0, kInkSide / 2, kInkSide / 2, Flat(mMagenta, 50));
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  // Magenta leaves cyan alone (it does not paint the cyan plate).
  EXPECT_DOUBLE_EQ(inks[mCyan], kInkBorderArea);
  // 50 % over a quarter: 12.5 % of the border (128/255 per pixel).
  EXPECT_NEAR(inks[mMagenta] / kInkBorderArea * 100, 12.5, 0.1);
  // The record holds a float and the array a double, hence the conversion before comparing.
  EXPECT_FLOAT_EQ(sepGetInkCover(mJob, mMagenta), static_cast<float>(inks[mMagenta]));
  EXPECT_EQ(getInkResolution(mJob), 16);
  EXPECT_DOUBLE_EQ(getInkSurface(mJob), kInkBorderArea);
}

TEST_F(InkCoverageTest, FullInkGivesTheBoxAreaAndAHundredPercent) {
  // The rectangle sticks out by 1000 units on each side. What lies beyond the border must not
  // count, so the area is exactly that of the border.
  AddRect(-1000, -1000, kInkSide + 1000, kInkSide + 1000, Flat(mCyan, 100));
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  EXPECT_DOUBLE_EQ(inks[mCyan], kInkBorderArea);
  EXPECT_DOUBLE_EQ(inks[mMagenta], 0.0);
  const std::vector<std::string> lines = Lines(TextReport());
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[4].substr(lines[4].rfind('\t') + 1), "100.0");
}

TEST_F(InkCoverageTest, BoxArgumentChoosesTheRectangle) {
  AddRect(0, 0, kInkSide, kInkSide, Flat(mCyan, 100));
  const QorSys::tn_rectangle<int> quarter{mBorder.top, mBorder.left, mBorder.top + kInkSide / 2,
                                          mBorder.left + kInkSide / 2};
  setbox(mJob, 2, quarter, true, true, true);
  struct Case {
    int box;
    QorSys::tn_rectangle<int> expected;
  };
  QorSys::tn_rectangle<int> box2{};
  // The box is read back and not taken from quarter, so the expected area is that of the box the
  // job really has.
  ASSERT_TRUE(getbox(mJob, 2, box2));
  // The argument is one higher than the job's box number: 3 means box 2. 0 is the border, and the
  // values outside the boxes, 6 and -1, fall back to it.
  for (const Case& c : {Case{0, mBorder}, Case{6, mBorder}, Case{3, box2}, Case{-1, mBorder}}) {
    SCOPED_TRACE(c.box);
    ASSERT_EQ(calculateInkCoverage(mJob, 16, c.box), 0);
    const double area =
        (double(c.expected.right) - c.expected.left) * (double(c.expected.bottom) - c.expected.top);
    // The inked area is counted in pixels and may differ slightly at the edges, while the surface
    // below is computed from the box and must be exact.
    EXPECT_NEAR(inks[mCyan], area, area * 0.001);
    EXPECT_DOUBLE_EQ(getInkSurface(mJob), area);
  }
  // Box 5 (the job's box 4) is not defined: the border.
  QorSys::tn_rectangle<int> box4{};
  // Runs only if the job has no box 4; with one defined, the border would be the wrong
  // expectation.
  if (!getbox(mJob, 4, box4)) {
    ASSERT_EQ(calculateInkCoverage(mJob, 16, 5), 0);
    EXPECT_NEAR(inks[mCyan], kInkBorderArea, kInkBorderArea * 0.001);
  }
}

TEST_F(InkCoverageTest, TextReportBytes) {
  const int technical = Add("Die line", 0, 0, 0, 100);
  const int unused = Add("Unused", 0, 0, 0, 100);
  // The technical ink covers the whole border and the unused one nothing. Neither may appear in
  // the reports: the first is left out in spite of its area.
  markSeparationAsTechnical(mJob, technical, true);
  AddRect(0, 0, kInkSide, kInkSide, Flat(technical, 100));
  AddRect(0, 0, kInkSide / 2, kInkSide, Flat(mCyan, 100));
  // Magenta lies in the lower left quarter and cyan in the upper half, so they do not overlap. Of
  // 101.6 x 101.6 = 10322.56 square millimetres they take 5161.28 and 2580.64.
  AddRect(kInkSide / 2, 0, kInkSide, kInkSide / 2, Flat(mMagenta, 100));
  ASSERT_EQ(sepisused(mJob, unused, false) & 1, 0);
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  // 101.6 mm a side; cyan half of it, magenta a quarter.
  const std::string expected = std::string("Tivane Ink Coverage File V2.0\n") + "Job:\t" +
                               filnam(mJob) +
                               "\n"
                               "Units:\tmm\n"
                               "Surface:\t10322.56\n"
                               "Cyan\t5161.28\t50.0\n"
                               "Magenta\t2580.64\t25.0\n"
                               "\n"
                               "\n";
  EXPECT_EQ(TextReport(), expected);

  RecordingDocument document;
  OutputInkCoverageAsPDF(mJob, document);
  std::vector<std::string> names;
  for (const auto& text : document.texts) {
    // The ink names are drawn at x 30, which separates them from headings and areas.
    if (text.x == 30) names.push_back(text.text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Cyan", "Magenta"}));
  // The swatches in the inks' process equivalents; every text black.
  const std::vector<std::array<double, 4>> swatches = {{1, 0, 0, 0}, {0, 1, 0, 0}};
  EXPECT_EQ(document.swatches, swatches);
  // A swatch leaves the ink's colour as the current fill, so the report has to return to black
  // before it draws the next text.
  for (const auto& text : document.texts) {
    EXPECT_EQ(text.fill, (std::array<double, 4>{0, 0, 0, 1})) << text.text;
  }
}

TEST_F(InkCoverageTest, NoPixelsGiveZeroAndNothingDivided) {
  AddRect(0, 0, kInkSide, kInkSide, Flat(mCyan, 100));
  struct Case {
    const char* name;
    int resolution;
  };
  for (const Case& c : {Case{"zero", 0}, Case{"negative", -5}, Case{"below one pixel", 0}}) {
    SCOPED_TRACE(c.name);
    // A resolution of zero or less is not refused: the call returns 0 and stores an area of zero.
    ASSERT_EQ(calculateInkCoverage(mJob, c.resolution, 0), 0);
    EXPECT_EQ(inks[mCyan], 0.0);
    EXPECT_EQ(sepGetInkCover(mJob, mCyan), 0.0F);
  }
  // A box far below a pixel.
  borset(mJob, 10, 10);
  // At this resolution a pixel is 101600 / 64 = 1587.5 units wide, so a side of 10 units does not
  // yield a single one.
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  EXPECT_EQ(inks[mCyan], 0.0);
  // A division by the number of pixels would show here as infinity or as not a number.
  EXPECT_TRUE(std::isfinite(sepGetInkCover(mJob, mCyan)));
}

TEST_F(InkCoverageTest, ZeroReferenceAreaPrintsZeroAndLeavesThePdfCellEmpty) {
  AddRect(0, 0, kInkSide, kInkSide, Flat(mCyan, 100));
  // The border shrinks to nothing after the rectangle was drawn: the ink is still in use and gets
  // its line, but there is no surface to relate it to.
  borset(mJob, 0, 0);
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  ASSERT_EQ(getInkSurface(mJob), 0.0);
  const std::vector<std::string> lines = Lines(TextReport());
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[4], "Cyan\t0\t0.0");
  RecordingDocument document;
  OutputInkCoverageAsPDF(mJob, document);
  bool found = false;
  for (const auto& text : document.texts) {
    // The areas are drawn at x 230. The found flag makes the test fail if no text stands there, as
    // the loop alone would then pass without checking anything.
    if (text.x != 230) continue;
    found = true;
    // Area and unit, no percentage.
    EXPECT_EQ(text.text, "0 mm\xc2\xb2 ( %)");
  }
  EXPECT_TRUE(found);
}

TEST_F(InkCoverageTest, InterruptedRenderStoresNothing) {
  AddRect(0, 0, kInkSide, kInkSide, Flat(mCyan, 100));
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  const float before = sepGetInkCover(mJob, mCyan);
  SeparationTest::EventLog log;
  TivaneLib::JobController::Instance().AddReceiver(&log);
  QorSys::Progress outer;  // keeps the cancel in force through the calculation
  QorSys::cancelset(true);
  // The resolution differs from the 16 of the completed run, so the last check can show that the
  // interrupted one did not store its own.
  EXPECT_EQ(calculateInkCoverage(mJob, 8, 0), 2);
  QorSys::cancelset(false);
  TivaneLib::JobController::Instance().RemoveReceiver(&log);
  // The event goes out even though nothing was stored, so receivers also learn of a calculation
  // that failed.
  EXPECT_EQ(log.Count(TivaneLib::JobController::kInkCoverageChanged), 1);
  EXPECT_EQ(sepGetInkCover(mJob, mCyan), before);
  // The two places part ways here: the record keeps the last complete result, while the global
  // array is marked invalid with infinity.
  EXPECT_TRUE(std::isinf(inks[mCyan]));
  EXPECT_EQ(getInkResolution(mJob), 16);
}

TEST_F(InkCoverageTest, WithoutJobOnlyTheEventGoesOut) {
  SeparationTest::EventLog log;
  TivaneLib::JobController::Instance().AddReceiver(&log);
  EXPECT_EQ(calculateInkCoverage(nullptr, 16, 0), 1);
  TivaneLib::JobController::Instance().RemoveReceiver(&log);
  EXPECT_EQ(log.Count(TivaneLib::JobController::kInkCoverageChanged), 1);
  for (double value : inks) EXPECT_TRUE(std::isinf(value));
  // Saving without a job returns 1, a positive value, unlike the negative result for a file that
  // cannot be written.
  EXPECT_EQ(SaveInkCoverageToPDF(nullptr, QorSys::FileSpec(mFolder / "none.pdf")), 1);
}

TEST_F(InkCoverageTest, InksFollowActivation) {
  AddRect(0, 0, kInkSide, kInkSide, Flat(mCyan, 100));
  // inkres is separate from the resolution passed to the calculation: after a run at 16 it must
  // still be 30 when this job is activated again.
  inkres = 30;
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  const double calculated = inks[mCyan];
  // A job never calculated shows what its records hold: -1 none. Its window
  // opens (activation) before its file is read; what the file stored shows
  // the next time it is activated.
  jobstr* other = jobnew(false);
  ASSERT_NE(other, nullptr);
  jobnewwin(other);
  // Opening the window has made the other job the active one, so the globals now show its state:
  // no values yet, and 75 for inkres.
  EXPECT_EQ(inks[0], -1.0);
  EXPECT_EQ(inkres, 75);
  const int slot = TivaneLib::AddSeparation(other, "Cyan", -360.0F, 100, 0, 0, 0);
  // These values go into the records of the active job and do not reach the globals at once; they
  // appear when the job is next activated.
  sepSetInkCover(other, slot, 500.0F, mBorder);
  setInkResolution(other, 120);
  jobact(mJob, true);
  EXPECT_DOUBLE_EQ(inks[mCyan], calculated);
  EXPECT_EQ(inkres, 30);
  jobact(other, true);
  EXPECT_EQ(inks[slot], 500.0);
  EXPECT_EQ(inks[slot + 1], -1.0);
  EXPECT_EQ(inkres, 120);
  // This changes only the global. Activating the other job stores it with the job being left,
  // where the next line finds it.
  inkres = 50;
  jobact(mJob, true);
  EXPECT_EQ(GetInkCoverageResolution(other), 50);
  jobact(other, true);
  EXPECT_EQ(inkres, 50);
  SetInkCoverageResolution(other, 90);
  EXPECT_EQ(GetInkCoverageResolution(other), 90);
}

TEST_F(InkCoverageTest, PdfRowsContinueOnASecondPage) {
  std::vector<int> slots;
  for (int i = 0; i < 30; ++i) {
    // The first two inks are the ones the fixture made, which brings the total to 30 and not 32.
    const int slot = i == 0 ? mCyan : i == 1 ? mMagenta : Add("Spot " + std::to_string(i));
    slots.push_back(slot);
    AddRect(i * 1000, 0, i * 1000 + 1000, kInkSide, Flat(slot, 100));
  }
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  RecordingDocument document;
  OutputInkCoverageAsPDF(mJob, document);
  EXPECT_EQ(document.pages, 2);
  std::vector<double> firstPage, secondPage;
  for (const auto& text : document.texts) {
    if (text.x != 30) continue;
    (text.page == 1 ? firstPage : secondPage).push_back(text.y);
  }
  ASSERT_EQ(firstPage.size() + secondPage.size(), 30U);
  // Rows start at 652 and go down by 24. As none may lie below 30, the page holds at most 26, the
  // last at 52, so 30 inks need a second page, where the rows begin higher up at 820.
  EXPECT_EQ(firstPage.front(), 652);
  EXPECT_EQ(firstPage[1] - firstPage[0], -24);
  ASSERT_FALSE(secondPage.empty());
  EXPECT_EQ(secondPage.front(), 820);
  EXPECT_GE(firstPage.back(), 30);
}

TEST_F(InkCoverageTest, PdfReportOnDisk) {
  filnamset(mJob, "Sample label.job", true);
  AddRect(0, 0, kInkSide, kInkSide / 2, Flat(mCyan, 100));
  AddRect(0, kInkSide / 2, kInkSide, kInkSide, Flat(mMagenta, 100));
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  std::filesystem::create_directories(mFolder);
  const std::filesystem::path pdf = mFolder / "report.pdf";
  ASSERT_EQ(SaveInkCoverageToPDF(mJob, QorSys::FileSpec(pdf)), 0);
  // The test relies on qpdf and pdftotext being installed; without them the command returns a
  // value other than 0 and the check fails.
  const std::string check = "qpdf --check '" + pdf.string() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0);
  const std::filesystem::path text = mFolder / "report.txt";
  const std::string extract = "pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'";
  ASSERT_EQ(std::system(extract.c_str()), 0);
  std::ifstream in(text);
  const std::string words{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(words.find("Tivane Ink Coverage"), std::string::npos) << words;
  EXPECT_NE(words.find("Job: " + filnamcle(mJob)), std::string::npos) << words;
  const size_t cyan = words.find("Cyan");
  const size_t magenta = words.find("Magenta");
  ASSERT_NE(cyan, std::string::npos);
  ASSERT_NE(magenta, std::string::npos);
  EXPECT_LT(cyan, magenta);
  // Each ink covers one half of the border, side by side, so both rows show 50 %.
  EXPECT_NE(words.find("(50.0 %)"), std::string::npos) << words;

  // The page's content as qpdf writes it uncompressed: every text is drawn
  // with a black fill, each swatch with its ink's process colour.
  const std::filesystem::path plain = mFolder / "plain.pdf";
  // In this form qpdf writes the page content as plain lines, which the loop below can read one at
  // a time.
  const std::string uncompress = "qpdf --qdf --object-streams=disable '" + pdf.string() + "' '" +
                                 plain.string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(uncompress.c_str()), 0);
  std::ifstream content(plain, std::ios::binary);
  std::array<double, 4> fill{0, 0, 0, 1};  // a page starts black
  std::vector<std::array<double, 4>> swatches;
  int textsDrawn = 0;
  // Follows the content like a small interpreter: a line with the operator k sets the fill, a
  // filled rectangle takes it as its swatch colour, and a text is checked against it. The order of
  // the lines therefore matters.
  for (std::string line; std::getline(content, line);) {
    std::array<double, 4> cmyk{};
    char op[4] = {};
    // Five items must be read, and the operator must be exactly a small k. A capital K sets the
    // colour of strokes and must not change the fill.
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %3s", &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3],
                    op) == 5 &&
        std::string(op) == "k") {
      fill = cmyk;
    } else if (line.size() > 5 && line.compare(line.size() - 5, 5, " re f") == 0) {
      swatches.push_back(fill);
    } else if (line.find(" Tj ET") != std::string::npos) {
      ++textsDrawn;
      EXPECT_EQ(fill, (std::array<double, 4>{0, 0, 0, 1})) << line;
    }
  }
  EXPECT_GE(textsDrawn, 9);  // title, job, date, 2 headings and totals, 2 rows of 2
  EXPECT_EQ(swatches, (std::vector<std::array<double, 4>>{{1, 0, 0, 0}, {0, 1, 0, 0}}));
  // Removed now, since the folder is counted at the end and may then hold only the two reports.
  std::filesystem::remove(plain);

  // A folder that does not exist: the error names the file, nothing is left.
  QorGen::RecordingMessageSink sink;
  // The recording sink is in place only for this one save, and the previous one is restored before
  // the checks, which may leave the test early.
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  const std::filesystem::path missing = mFolder / "missing" / "report.pdf";
  EXPECT_LT(SaveInkCoverageToPDF(mJob, QorSys::FileSpec(missing)), 0);
  QorGen::SetMessageSink(previous);
  const std::vector<std::string> messages = sink.Texts();
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_NE(messages[0].find(missing.string()), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
  // Counts everything in the folder, so a temporary file left by one of the saves would show up
  // too.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(mFolder)) ++entries;
  EXPECT_EQ(entries, 2U);  // report.pdf and report.txt only
}

// The UTF-8 report names every ink as the job names it, letters beyond
// Windows-1252 included, so that two such inks never read alike; the
// platform report keeps its Windows-1252 bytes. Otherwise the two reports
// are the same line for line.
TEST_F(InkCoverageTest, TheUtf8ReportNamesTheInksAsTheJobDoes) {
  struct Case {
    std::string name;      // UTF-8
    const char* platform;  // its Windows-1252 bytes; null when it has none
  };
  const Case cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC", nullptr},  // 日本 €
      {"\xE4\xB8\xAD\xE5\x9B\xBD \xE2\x82\xAC", nullptr},  // 中国 €
      {"Gr\xC3\xBCn 354", "Gr\xFCn 354"},
      {"Gold 871", "Gold 871"},
  };
  int row = 0;
  for (const Case& c : cases) {
    // The ink is added under a plain name and renamed afterwards, since the names to be tested go
    // in through the UTF-8 call.
    const int slot = Add("ink " + std::to_string(row));
    ASSERT_GE(slot, 0);
    SetSeparationNameUTF8(mJob, slot, c.name);
    // Each ink gets a strip of 101600 / 8 = 12700 units, 8 of the 64 pixel rows, so the edges fall
    // on whole pixels and the share is 12.5 %.
    AddRect(row * kInkSide / 8, 0, (row + 1) * kInkSide / 8, kInkSide, Flat(slot, 100));
    ++row;
  }
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  const std::vector<std::string> utf8 = Lines(TextReport(true));
  const std::vector<std::string> platform = Lines(TextReport(false));
  // The loop below compares the two reports by line number, which makes sense only if they have
  // equally many lines.
  ASSERT_EQ(utf8.size(), platform.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each ink's line: its name, then its area, 1/8 of the border.
    int found = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      // The tab belongs to the search, so that a name cannot match a longer one that begins the
      // same way.
      if (utf8[i].rfind(c.name + "\t", 0) != 0) continue;
      ++found;
      // Names may differ in their bytes, so both lines are compared only from the tab after the
      // name onwards.
      EXPECT_EQ(utf8[i].substr(c.name.size()), platform[i].substr(platform[i].find('\t')));
      EXPECT_EQ(utf8[i].substr(utf8[i].rfind('\t') + 1), "12.5");
      if (c.platform) {
        EXPECT_EQ(platform[i], std::string(c.platform) + utf8[i].substr(c.name.size()));
      }
    }
    // Exactly one line per ink: a name reduced to substitute characters would not be found, and
    // two inks written alike would be found twice.
    EXPECT_EQ(found, 1);
  }
  // The rest is as in the platform report: the same header lines.
  for (std::size_t i = 0; i < 4 && i < utf8.size(); ++i) EXPECT_EQ(utf8[i], platform[i]);
}

TEST_F(InkCoverageTest, LongNamesAreCutAtACharacterBoundary) {
  std::string name;
  while (name.size() < 300) name += "\xc3\xa9";  // é
  const int slot = Add("x");
  // The name is 150 letters of two bytes each. The limit of 255 is odd, so a plain cut there would
  // leave half a letter; the longest correct result has 254 bytes.
  SetSeparationNameUTF8(mJob, slot, name);
  AddRect(0, 0, kInkSide, kInkSide, Flat(slot, 100));
  ASSERT_EQ(calculateInkCoverage(mJob, 16, 0), 0);
  RecordingDocument document;
  OutputInkCoverageAsPDF(mJob, document);
  for (const auto& text : document.texts) {
    EXPECT_LE(text.text.size(), 255U);
    // No lead byte without its continuation at the end.
    if (!text.text.empty()) {
      EXPECT_NE(static_cast<unsigned char>(text.text.back()), 0xC3);
    }
  }
}

}  // namespace
