// CIP3 PPF files: the header bytes and CR-only lines, the front's texts
// (escaped names), previews as 255 minus the plane at the resolution's
// whole part, no preview for an empty media box, cut-block grouping and
// order, a failed write that leaves nothing; Ghostscript runs the file with
// the CIP3 keywords defined.
#include <kernel/output/cip3.h>

#include "tests/kernel/output/output_test_util.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/tiny_pdf.h"

#include <kernel/creator/repetition_creators.h>
#include <kernel/edit/boxes.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/colors.h>

#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/fil.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace OutputTest;

namespace {

std::string Cip3Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Cip3Test : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    mSavedFilsavall = filsavall;
    filsavall = 0;
  }
  void TearDown() override {
    QorDB::setppi(mUnitsPerInch);
    filsavall = mSavedFilsavall;
    OutputFixture::TearDown();
  }
  // A media box of W x H pixels at 72 ppi (one point a pixel); Black at
  // 100 % over its left half, the spot "Gold (new)" unused.
  void PaintedJob(int width, int height) {
    // A unit of a thousandth of a point keeps every length exact.
    QorDB::setppi(72000);
    const int u = QorDB::getppi();
    const QorSys::tn_rectangle<int> box{0, 0, height * u / 72, width * u / 72};
    setbox(mJob, 0, box, false, false, false);
    const std::vector<int> slots = AddSeparations(mJob, {"Black", "Gold (new)\\"});
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), 255);
    values[slots[0]] = 100;
    AddRectangle(mJob, {box.top, box.left, box.bottom, box.right / 2},
                 FlatPaint(mJob, colnew(mJob, values, false), kNoScreen));
    values[slots[0]] = 255;
    values[slots[1]] = 100;
    AddRectangle(mJob, {box.top, box.right / 2, box.bottom / 2, box.right},
                 FlatPaint(mJob, colnew(mJob, values, false), kNoScreen));
    // Both used, as a job's usage records say when it is opened.
    SetSeparationUsage(mJob, {1, 1});
  }
  int mSavedFilsavall = 0;
  int mUnitsPerInch = QorDB::getppi();
};

TEST_F(Cip3Test, FileLayoutAndPreviews) {
  PaintedJob(16, 8);
  const auto path = ScratchPath("job.ppf");
  ASSERT_EQ(TivaneLib::cip3Output(mJob, QorSys::FileSpec(path), 72.9, 1, true), 0);
  const std::string text = Cip3Bytes(path);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "lines end in CR alone";
  EXPECT_EQ(text.rfind("%!PS-Adobe-3.0\r%%CIP3-File Version 2.0\r%\xE2\xE3\xCF\xD3\r"
                       "CIP3BeginSheet\r/CIP3TransferFilmCurveData [0 0 1 1] def\r"
                       "/CIP3TransferPlateCurveData [0 0 1 1] def\r/CIP3AdmJobName (Main.job) def\r"
                       "CIP3BeginFront\r/CIP3AdmJobCode () def\r"
                       "/CIP3AdmSoftware (Tivane 18.0) def\r"
                       "/CIP3AdmCreationTime (D:00000000000000) def\r"
                       "/CIP3AdmPSExtent [ 16 8 ] def\r/CIP3AdmPaperExtent [ 16 8 ] def\r"
                       "/CIP3AdmPaperTrf [ 1 0 0 1 0 0 ] def\r/CIP3AdmSheetLay /Left def\r"
                       "/CIP3AdmSeparationNames [ (Black) (Gold \\(new\\)\\\\) ] def\r"
                       "CIP3BeginPreviewImage\rCIP3BeginSeparation\r",
                       0),
            0u)
      << text.substr(0, 700);
  EXPECT_EQ(text.find("CIP3BeginCutData"), std::string::npos) << "no placed files";
  // 72.9 ppi renders at 72 (16 x 8 pixels) and says 72.9.
  const std::string separation =
      "/CIP3PreviewImageWidth 16 def\r/CIP3PreviewImageHeight 8 def\r"
      "/CIP3PreviewImageBitsPerComp 8 def\r/CIP3PreviewImageComponents 1 def\r"
      "/CIP3PreviewImageMatrix [ 16 0 0 -8 0 8 ] def\r"
      "/CIP3PreviewImageResolution [ 72.9 72.9 ] def\r"
      "/CIP3PreviewImageCompression /None def\r/CIP3PreviewImageEncoding /Binary def\r"
      "CIP3PreviewImage ";
  size_t at = text.find(separation);
  ASSERT_NE(at, std::string::npos);
  // Black: 100 % (ink 255 ... 0 at full) on the left half: bytes 255 - ink.
  std::vector<std::string> planes;
  while (at != std::string::npos) {
    planes.push_back(text.substr(at + separation.size(), 16 * 8));
    EXPECT_EQ(text.substr(at + separation.size() + 16 * 8, 19), "\rCIP3EndSeparation\r");
    at = text.find(separation, at + 1);
  }
  ASSERT_EQ(planes.size(), 2u);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      const auto black = static_cast<uint8_t>(planes[0][static_cast<size_t>(y * 16 + x)]);
      const auto gold = static_cast<uint8_t>(planes[1][static_cast<size_t>(y * 16 + x)]);
      EXPECT_EQ(black == 255, x >= 8) << x << "," << y << " " << int(black);
      EXPECT_EQ(gold == 255, x < 8 || y >= 4) << x << "," << y << " " << int(gold);
    }
  }
  const std::string end =
      "\rCIP3EndSeparation\rCIP3EndPreviewImage\rCIP3EndFront\rCIP3EndSheet\r%%CIP3EndOfFile\r";
  ASSERT_GT(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);

  // Ghostscript reads the file with the keywords defined: each preview is
  // W x H bytes and a CR.
  const auto prolog = ScratchPath("cip3.ps");
  std::ofstream(prolog) << "/CIP3BeginSheet {} def /CIP3EndSheet {} def /CIP3BeginFront {} def\n"
                           "/CIP3EndFront {} def /CIP3BeginPreviewImage {} def\n"
                           "/CIP3EndPreviewImage {} def /CIP3BeginSeparation {} def\n"
                           "/CIP3BeginCutData {} def /CIP3EndCutData {} def\n"
                           "/CIP3BeginCutBlock {} def /CIP3EndCutBlock {} def\n"
                           "/CIP3EndSeparation { (separation) = } def\n"
                           "/CIP3PreviewImage { currentfile CIP3PreviewImageWidth\n"
                           "  CIP3PreviewImageHeight mul string readstring pop length =\n"
                           "  currentfile read pop 13 ne { (no CR) = quit } if } def\n";
  const auto output = ScratchPath("gs.txt");
  ASSERT_EQ(std::system(("gs -q -dSAFER -dNODISPLAY -dBATCH -dNOPAUSE '" + prolog.string() + "' '" +
                         path.string() + "' > '" + output.string() + "'")
                            .c_str()),
            0);
  EXPECT_EQ(Cip3Bytes(output), "128\nseparation\n128\nseparation\n");
}

// An empty media box writes the front and the closing lines, no preview.
TEST_F(Cip3Test, EmptyMediaBoxHasNoPreview) {
  AddSeparations(mJob, {"Black"});
  setbox(mJob, 0, {100, 100, 100, 500}, false, false, false);
  const auto path = ScratchPath("empty.ppf");
  ASSERT_EQ(TivaneLib::cip3Output(mJob, QorSys::FileSpec(path), 72, 1, false), 0);
  const std::string text = Cip3Bytes(path);
  EXPECT_EQ(text.find("CIP3BeginPreviewImage"), std::string::npos);
  EXPECT_NE(text.find("CIP3BeginFront\r"), std::string::npos);
  const std::string end = "CIP3EndFront\rCIP3EndSheet\r%%CIP3EndOfFile\r";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

// A write that fails leaves no file and answers non-zero; a folder that is
// not there answers the creation's code.
TEST_F(Cip3Test, FailedWritesLeaveNothing) {
  PaintedJob(64, 64);
  const auto path = ScratchPath("cut.ppf");
  int result = 0;
  {
    TestSupport::FileSizeLimit limit(500);
    ASSERT_TRUE(limit.IsSet());
    result = TivaneLib::cip3Output(mJob, QorSys::FileSpec(path), 72, 1, false);
  }
  EXPECT_NE(result, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(TivaneLib::cip3Output(mJob, QorSys::FileSpec(ScratchPath("no/such.ppf").string()), 72,
                                  1, false),
            0);
}

// A one-page PDF file whose trim box (100 x 60 pt) lies inside its media box
// (200 x 100 pt).
void WriteTrimmedPdf(const std::filesystem::path& path) {
  std::ofstream(path, std::ios::binary) << TestSupport::AssemblePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /TrimBox [10 20 110 80] >>"});
}

// A placed file's cut rectangle is the box that the step and repeat fill
// holding its object asks for, and the trim box outside a fill: the media
// box of a fill that asks for it is as large as the PDF's media box.
TEST_F(Cip3Test, CutRectangleIsTheBoxOfTheFillHoldingThePlacedFile) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("cip3-cut-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::create_directories(folder);
  WriteTrimmedPdf(folder / "trimmed.pdf");
  QorSys::fil placedFile;
  QorSys::filerrrec error;
  ASSERT_EQ(QorSys::openFile(&placedFile, &error, QorSys::FileSpec(folder / "trimmed.pdf")), 0);
  const int picture = picget(mJob, &placedFile, false, 0, -1, true);
  placedFile.Close();
  std::filesystem::remove_all(folder);
  ASSERT_GT(picture, 0);

  uint8_t values[64];
  std::fill(std::begin(values), std::end(values), 255);
  const int origin[6] = {1000, 2000, 11000, 2000, 1000, 12000};
  const uint16_t placed = painewepsfpar(mJob, 0, static_cast<uint16_t>(picture), 0, values, origin,
                                        0, kOpaque, Normal, kNoSoftMask, kPaintNoScreen, 4);
  const int u = QorDB::getppi();
  struct Case {
    const char* name;
    int fillBox;  // -1: the object is in no fill
    int heightPt, widthPt;
  };
  const Case cases[] = {
      {"no fill: the trim box", -1, 60, 100},
      {"fill asking for the media box", 0, 100, 200},
      {"fill asking for the trim box", 4, 60, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QorDB::Sequence* group = QorDB::gronew();
    // Ten inches each way: the cut rectangle is not clipped.
    QorDB::Path* path = QorDB::rec2pat(-10 * u, -10 * u, 10 * u, 10 * u);
    path->setPaint(placed);
    QorDB::objins(group, path);
    if (c.fillBox >= 0) {
      auto* fill = new crefil(mJob);
      fill->values.box = c.fillBox;
      QorDB::setObjectCreator(group, fill);
    }
    QorDB::objins(jobGetSpahan(mJob), group);
    const QorSys::tn_rectangle<int> r = TivaneLib::getPlacedCutRect(mJob, path);
    QorDB::objrem(group);
    EXPECT_NEAR(r.bottom - r.top, c.heightPt * u / 72, 1);
    EXPECT_NEAR(r.right - r.left, c.widthPt * u / 72, 1);
    int top = 0, bottom = 0, left = 0, right = 0;
    picboxdefault(mJob, picture, c.fillBox < 0 ? 4 : c.fillBox, 1.0, &top, &bottom, &left, &right);
    EXPECT_EQ(r.top, top + origin[0]);
    EXPECT_EQ(r.left, left + origin[1]);
  }
}

// Rectangles overlapping by more than 5 units both ways form one block;
// blocks go by top, then left.
TEST(Cip3CutBlocks, OverlapAndOrder) {
  struct Case {
    const char* label;
    QorSys::tn_rectangle<int> second;
    bool joins;
  };
  const QorSys::tn_rectangle<int> first{0, 0, 100, 100};
  const Case cases[] = {
      {"5 across", {0, 95, 100, 200}, false},
      {"6 across", {0, 94, 100, 200}, true},
      {"5 down", {95, 0, 200, 100}, false},
      {"6 down, 6 across", {94, 94, 200, 200}, true},
      {"6 down, 5 across", {94, 95, 200, 200}, false},
      {"apart", {300, 300, 400, 400}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TivaneLib::CutBlock block(first);
    EXPECT_EQ(block.TryAdd(c.second), c.joins);
    EXPECT_EQ(block.rects.size(), c.joins ? 2u : 1u);
    if (c.joins) {
      EXPECT_EQ(block.bounds.top, 0);
      EXPECT_EQ(block.bounds.left, 0);
      EXPECT_EQ(block.bounds.bottom, std::max(100, c.second.bottom));
      EXPECT_EQ(block.bounds.right, 200);
    }
  }
  const TivaneLib::CutBlock left({10, 0, 20, 10});
  const TivaneLib::CutBlock right({10, 50, 20, 60});
  const TivaneLib::CutBlock lower({11, 0, 20, 10});
  EXPECT_TRUE(TivaneLib::cutBlockBefore(left, right));
  EXPECT_FALSE(TivaneLib::cutBlockBefore(right, left));
  EXPECT_TRUE(TivaneLib::cutBlockBefore(right, lower));
}

}  // namespace
