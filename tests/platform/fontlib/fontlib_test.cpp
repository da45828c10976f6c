/*
 * Checks font listing, name matching and glyph access against installed DejaVu and URW fonts. The
 * fixture selects the test font setup before each test, so listing and matching work on a known
 * set. Outlines are sent through a sink that counts contours and curves and tracks their extent,
 * and the results are compared with known sizes in font units.
 */
#include <fontlib/face.h>
#include <fontlib/font_list.h>

#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Counts what a glyph's decomposition sends and bounds its points.
class FontlibCountingSink : public QorFont::ContourSink {
 public:
  void StartContour(double x, double y) override {
    ++starts;
    Point(x, y);
  }
  void LineTo(double x, double y) override { Point(x, y); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    ++curves;
    Point(x1, y1);
    Point(x2, y2);
    Point(x3, y3);
  }
  void CloseContour() override { ++closes; }
  int starts = 0;
  int closes = 0;
  int curves = 0;
  // The bounds start inside out, so the first point sets all four; a glyph without contours leaves
  // them that way.
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;

 private:
  void Point(double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
};

class FontlibTest : public testing::Test {
 protected:
  void SetUp() override { TestSupport::UseTestFonts(); }
};

TEST_F(FontlibTest, ListsOnlyTheConfiguredFontsSortedAndOnce) {
  const auto fonts = QorFont::ListInstalledFonts();
  ASSERT_FALSE(fonts.empty());
  bool dejaVu = false;
  bool nimbus = false;
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (i > 0) {
      // Strictly less, not less or equal, so this proves the order and the absence of duplicate
      // names at once.
      EXPECT_LT(fonts[i - 1].name, fonts[i].name);
    }
    const std::string& path = fonts[i].filePath;
    EXPECT_TRUE(path.find("/dejavu/") != std::string::npos ||
                path.find("/urw-base35/") != std::string::npos)
        << path;
    dejaVu |= fonts[i].name == "DejaVuSans" && fonts[i].family == "DejaVu Sans";
    nimbus |= fonts[i].name == "NimbusSans-Regular";
  }
  EXPECT_TRUE(dejaVu);
  EXPECT_TRUE(nimbus);
}

TEST_F(FontlibTest, MatchesAliasesToInstalledFiles) {
  QorFont::FontDescription font;
  // The alias resolves to a family with another name, so callers have to read the result and not
  // assume the name they asked for.
  ASSERT_TRUE(QorFont::MatchFont("Helvetica", font));
  EXPECT_EQ(font.family, "Nimbus Sans");
  ASSERT_TRUE(QorFont::MatchFont("DejaVu Sans", font));
  EXPECT_EQ(font.name, "DejaVuSans");
}

TEST_F(FontlibTest, GlyphContoursMetricsAndKerningInFontUnits) {
  std::string error;
  auto face = QorFont::Face::Open(TestSupport::DejaVuSansFile(), 0, &error);
  ASSERT_TRUE(face) << error;
  EXPECT_EQ(face->FamilyName(), "DejaVu Sans");
  EXPECT_EQ(face->UnitsPerEm(), 2048);
  EXPECT_GT(face->Ascender(), 0);
  EXPECT_LT(face->Descender(), 0);

  // "I" is one rectangle: 1493 high, 202 wide, on the baseline.
  FontlibCountingSink sinkI;
  ASSERT_TRUE(face->Contours(face->GlyphIndex(U'I'), sinkI));
  EXPECT_EQ(sinkI.starts, 1);
  EXPECT_EQ(sinkI.closes, 1);
  EXPECT_EQ(sinkI.curves, 0);
  EXPECT_EQ(sinkI.maxY - sinkI.minY, 1493);
  EXPECT_EQ(sinkI.maxX - sinkI.minX, 202);
  EXPECT_EQ(sinkI.minY, 0);

  // "o" has two contours of quadratic curves, sent as cubics.
  FontlibCountingSink sinkO;
  ASSERT_TRUE(face->Contours(face->GlyphIndex(U'o'), sinkO));
  EXPECT_EQ(sinkO.starts, 2);
  EXPECT_EQ(sinkO.closes, 2);
  EXPECT_GT(sinkO.curves, 0);

  // A space has an advance and no contour.
  FontlibCountingSink sinkSpace;
  const unsigned space = face->GlyphIndex(U' ');
  // An empty outline is a success, unlike the glyph index past the end below, for which Contours
  // returns false.
  EXPECT_TRUE(face->Contours(space, sinkSpace));
  EXPECT_EQ(sinkSpace.starts, 0);
  EXPECT_EQ(face->Advance(space), 651);
  // A character that the font does not map gives glyph 0, the missing glyph.
  EXPECT_EQ(face->GlyphIndex(U'\U0010FFFD'), 0u);

  QorFont::GlyphBox box;
  ASSERT_TRUE(face->Box(face->GlyphIndex(U'I'), box));
  // The box has to agree with the height that the sink measured from the contours.
  EXPECT_EQ(box.yMax - box.yMin, 1493);
  EXPECT_FALSE(face->Box(face->GlyphCount() + 5, box));
  EXPECT_FALSE(face->Contours(face->GlyphCount() + 5, sinkSpace));
}

TEST_F(FontlibTest, KerningOfAType1Font) {
  // The URW Type 1 fonts carry no kerning table of their own; the OpenType
  // ones do through GPOS, which FreeType's kerning does not read. Both
  // answer 0 rather than failing.
  auto face =
      QorFont::Face::Open("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", 0, nullptr);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->Kerning(face->GlyphIndex(U'A'), face->GlyphIndex(U'V')), 0);
  // Type 1 fonts commonly use 1000 units to the em where the DejaVu file has 2048, so sizes from
  // different faces must be scaled before they are compared.
  EXPECT_EQ(face->UnitsPerEm(), 1000);
}

TEST_F(FontlibTest, FacesFromMemoryAndRefusedFiles) {
  std::ifstream in(TestSupport::DejaVuSansFile(), std::ios::binary);
  // The empty braces stand for a default iterator, which marks the end of the stream.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  auto face = QorFont::Face::OpenMemory(bytes, 0, nullptr);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->PostScriptName(), "DejaVuSans");

  std::string error;
  EXPECT_FALSE(QorFont::Face::OpenMemory({}, 0, &error));
  EXPECT_FALSE(error.empty());
  // The first 100 bytes still begin like a font but lack its tables, so this is a cut-off file and
  // not an unknown format.
  bytes.resize(100);
  EXPECT_FALSE(QorFont::Face::OpenMemory(bytes, 0, &error));
  EXPECT_FALSE(QorFont::Face::Open("/nonexistent/font.ttf", 0, &error));
  // The file exists and opens with index 0 above; it is the face index 7 that is refused.
  EXPECT_FALSE(QorFont::Face::Open(TestSupport::DejaVuSansFile(), 7, &error));
}

}  // namespace
