#include <genlib/colour_link.h>

#include "tests/platform/genlib/test_profiles.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace QorGen {
namespace {

using GenlibTest::InkLimit;
using GenlibTest::MakeCmykProfileBytes;

class ColourLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sCmykBytes = new std::vector<uint8_t>(MakeCmykProfileBytes()); }
  static void TearDownTestSuite() { delete sCmykBytes; }
  ColourProfileHandle Cmyk() const {
    return ColourProfile::FromICC(sCmykBytes->data(), sCmykBytes->size());
  }
  static std::vector<uint8_t>* sCmykBytes;
};

std::vector<uint8_t>* ColourLinkTest::sCmykBytes = nullptr;

using Pixel4 = std::array<uint8_t, 4>;

void ExpectNear(const Pixel4& actual, const Pixel4& expected, int tolerance) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
  }
}

// ---- Tests ---------------------------------------------------------------------------

TEST_F(ColourLinkTest, ProfilesTellTheirSpaces) {
  const ColourProfileHandle cmyk = Cmyk();
  ASSERT_NE(cmyk, nullptr);
  EXPECT_EQ(cmyk->ColourSpace(), kSpaceCMYK);
  EXPECT_EQ(cmyk->ConnectionSpace(), kSpaceLab);
  EXPECT_FALSE(cmyk->IsDeviceLink());
  EXPECT_EQ(ColourProfile::SRGB()->ColourSpace(), kSpaceRGB);
  EXPECT_EQ(ColourProfile::SRGB()->ConnectionSpace(), kSpaceXYZ);
  const ColourProfileHandle limit = InkLimit(200);
  ASSERT_NE(limit, nullptr);
  EXPECT_TRUE(limit->IsDeviceLink());
  EXPECT_EQ(limit->ColourSpace(), kSpaceCMYK);
  EXPECT_EQ(limit->ConnectionSpace(), kSpaceCMYK);
  // Saved and opened again, a profile keeps what it is.
  const std::vector<uint8_t> bytes = cmyk->ToICC();
  const ColourProfileHandle again = ColourProfile::FromICC(bytes.data(), bytes.size());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ColourSpace(), kSpaceCMYK);
  EXPECT_EQ(ColourSpaceSignature("CMYK"), 0x434D594Bu);
}

TEST_F(ColourLinkTest, WhatIsNotAProfileIsRefused) {
  const uint8_t garbage[200] = {1, 2, 3};
  EXPECT_EQ(ColourProfile::FromICC(garbage, sizeof garbage), nullptr);
  EXPECT_EQ(ColourProfile::FromICC(nullptr, 100), nullptr);
  EXPECT_EQ(ColourProfile::FromICC(garbage, 0), nullptr);
}

TEST_F(ColourLinkTest, PictureProfileToWorkingSpace) {
  // As a picture's link is built: the picture profile with its intent, then
  // the working space with -1.
  colsynlnk link;
  ASSERT_TRUE(link.add(ColourProfile::SRGB(), 1, kSpaceRGB));
  ASSERT_TRUE(link.add(Cmyk(), -1, kSpaceCMYK));
  EXPECT_EQ(link.ElementCount(), 2);
  EXPECT_EQ(link.InputSpace(), kSpaceRGB);
  EXPECT_EQ(link.OutputSpace(), kSpaceCMYK);
  EXPECT_TRUE(link.isvalid(kSpaceRGB, kSpaceCMYK));
  EXPECT_FALSE(link.isvalid(kSpaceCMYK, kSpaceCMYK));
  EXPECT_FALSE(link.isvalid(kSpaceRGB, kSpaceRGB));

  const uint8_t rgb[] = {255, 255, 255, 0, 255, 255, 255, 0, 255, 0, 0, 0};
  uint8_t cmyk[16] = {};
  ASSERT_TRUE(link.process(rgb, cmyk, 4));
  // Saturated colours lie at the edge of what sRGB holds, where the small
  // test tables are coarse: the tolerance is wide, the direction is what counts.
  ExpectNear({cmyk[0], cmyk[1], cmyk[2], cmyk[3]}, {0, 0, 0, 0}, 3);            // white: no ink
  ExpectNear({cmyk[4], cmyk[5], cmyk[6], cmyk[7]}, {255, 0, 0, 0}, 40);         // cyan
  ExpectNear({cmyk[8], cmyk[9], cmyk[10], cmyk[11]}, {0, 255, 0, 0}, 40);       // magenta
  ExpectNear({cmyk[12], cmyk[13], cmyk[14], cmyk[15]}, {255, 255, 255, 0}, 8);  // black
}

TEST_F(ColourLinkTest, CmykThroughTwoProfilesComesBackClose) {
  colsynlnk link;
  ASSERT_TRUE(link.add(Cmyk(), 0, kSpaceCMYK));
  ASSERT_TRUE(link.add(Cmyk(), -1, kSpaceCMYK));
  ASSERT_TRUE(link.isvalid(kSpaceCMYK, kSpaceCMYK));
  const std::vector<Pixel4> colours = {
      {0, 0, 0, 0}, {0, 128, 0, 0}, {40, 80, 160, 0}, {128, 128, 0, 0}};
  for (const Pixel4& colour : colours) {
    Pixel4 out{};
    ASSERT_TRUE(link.process(colour.data(), out.data(), 1));
    ExpectNear(out, colour, 10);
  }
}

TEST_F(ColourLinkTest, ChainOfDeviceLinks) {
  // As the settings chain the manager's two links from CMYK to CMYK.
  colsynlnk link;
  ASSERT_TRUE(link.addlink(InkLimit(300), kSpaceCMYK, kSpaceCMYK));
  ASSERT_TRUE(link.addlink(InkLimit(200), kSpaceCMYK, kSpaceCMYK));
  ASSERT_TRUE(link.isvalid(kSpaceCMYK, kSpaceCMYK));
  Pixel4 full{255, 255, 255, 255};
  ASSERT_TRUE(link.process(full.data(), full.data(), 1));  // in place
  EXPECT_LE(full[0] + full[1] + full[2] + full[3], 2 * 255 + 8);
  Pixel4 light{25, 25, 25, 0};
  Pixel4 out{};
  ASSERT_TRUE(link.process(light.data(), out.data(), 1));
  ExpectNear(out, light, 2);  // well under the limit: unchanged
}

TEST_F(ColourLinkTest, ElementsThatDoNotFollowMakeNoValidLink) {
  // A profile leaves the chain in its connection space; a CMYK device link
  // cannot take that.
  colsynlnk link;
  ASSERT_TRUE(link.add(Cmyk(), 0, kSpaceCMYK));
  ASSERT_TRUE(link.addlink(InkLimit(250), kSpaceCMYK, kSpaceCMYK));
  EXPECT_FALSE(link.isvalid(kSpaceCMYK, kSpaceCMYK));
  EXPECT_EQ(link.InputSpace(), 0u);
  uint8_t out[4] = {7, 7, 7, 7};
  const uint8_t in[4] = {};
  EXPECT_FALSE(link.process(in, out, 1));
  EXPECT_EQ(out[0], 7);  // untouched
  // A profile alone ends in the connection space: XYZ has no 8-bit pixels.
  colsynlnk alone;
  ASSERT_TRUE(alone.add(ColourProfile::SRGB(), 0, kSpaceRGB));
  EXPECT_FALSE(alone.isvalid(kSpaceRGB, kSpaceXYZ));
  EXPECT_FALSE(colsynlnk().isvalid(kSpaceCMYK, kSpaceCMYK));  // empty
}

TEST_F(ColourLinkTest, WrongArgumentsLeaveTheChainAsItWas) {
  colsynlnk link;
  EXPECT_FALSE(link.add(nullptr, 0, kSpaceCMYK));
  EXPECT_FALSE(link.add(Cmyk(), 0, kSpaceRGB));   // not its space
  EXPECT_FALSE(link.add(Cmyk(), 4, kSpaceCMYK));  // no such intent
  EXPECT_FALSE(link.add(Cmyk(), -2, kSpaceCMYK));
  EXPECT_FALSE(link.add(InkLimit(200), 0, kSpaceCMYK));  // a device link
  EXPECT_FALSE(link.addlink(nullptr, kSpaceCMYK, kSpaceCMYK));
  EXPECT_FALSE(link.addlink(Cmyk(), kSpaceCMYK, kSpaceLab));  // not a link
  EXPECT_FALSE(link.addlink(InkLimit(200), kSpaceRGB, kSpaceCMYK));
  EXPECT_EQ(link.ElementCount(), 0);
  ASSERT_TRUE(link.add(Cmyk(), 0, kSpaceCMYK));
  ASSERT_TRUE(link.add(Cmyk(), 0, kSpaceCMYK));
  const Pixel4 in{};
  Pixel4 out{};
  EXPECT_FALSE(link.process(nullptr, out.data(), 1));
  EXPECT_FALSE(link.process(in.data(), nullptr, 1));
  EXPECT_FALSE(link.process(in.data(), out.data(), -1));
  EXPECT_TRUE(link.process(in.data(), out.data(), 0));
  EXPECT_EQ(link.ElementCount(), 2);
}

TEST_F(ColourLinkTest, ResetAndClearEmptyTheChainAndCopiesStandAlone) {
  colsynlnk link;
  ASSERT_TRUE(link.addlink(InkLimit(200), kSpaceCMYK, kSpaceCMYK));
  ASSERT_TRUE(link.isvalid(kSpaceCMYK, kSpaceCMYK));
  colsynlnk copy = link;
  link.reset();
  EXPECT_EQ(link.ElementCount(), 0);
  EXPECT_FALSE(link.isvalid(kSpaceCMYK, kSpaceCMYK));
  EXPECT_TRUE(copy.isvalid(kSpaceCMYK, kSpaceCMYK));  // the copy keeps its chain
  // Built anew after a reset, for another conversion.
  ASSERT_TRUE(link.add(ColourProfile::SRGB(), 0, kSpaceRGB));
  ASSERT_TRUE(link.add(ColourProfile::Lab(), -1, kSpaceLab));
  EXPECT_TRUE(link.isvalid(kSpaceRGB, kSpaceLab));
  const uint8_t white[3] = {255, 255, 255};
  uint8_t lab[3] = {};
  ASSERT_TRUE(link.process(white, lab, 1));
  EXPECT_NEAR(lab[0], 255, 1);  // L 100
  EXPECT_NEAR(lab[1], 128, 1);  // a 0
  EXPECT_NEAR(lab[2], 128, 1);  // b 0
  copy.clear();
  EXPECT_EQ(copy.ElementCount(), 0);
  EXPECT_FALSE(copy.isvalid(kSpaceCMYK, kSpaceCMYK));
  colsynlnk moved = std::move(link);
  EXPECT_TRUE(moved.isvalid(kSpaceRGB, kSpaceLab));
}

TEST_F(ColourLinkTest, InPlaceConversionIntoWiderPixels) {
  // RGB (3 bytes) to CMYK (4 bytes) in one buffer: the output overruns input
  // not yet read unless the link reads it first.
  colsynlnk link;
  ASSERT_TRUE(link.add(ColourProfile::SRGB(), 0, kSpaceRGB));
  ASSERT_TRUE(link.add(Cmyk(), -1, kSpaceCMYK));
  std::vector<uint8_t> row(4 * 64);
  for (size_t i = 0; i < 3 * 64; ++i) row[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> separate(4 * 64);
  ASSERT_TRUE(link.process(row.data(), separate.data(), 64));
  ASSERT_TRUE(link.process(row.data(), row.data(), 64));
  EXPECT_EQ(row, separate);
}

// Input and output in one buffer at any offset, over rows longer than one
// piece of the overlap buffer: the result equals a conversion between
// separate buffers, for narrower, equal and wider output pixels.
TEST_F(ColourLinkTest, OverlappingRowsConvertAsSeparateOnes) {
  struct Chain {
    const char* name;
    ColourProfileHandle first;
    uint32_t from;
    ColourProfileHandle second;
    uint32_t to;
    size_t inBytes;
    size_t outBytes;
  };
  const Chain chains[] = {
      {"RGB to CMYK", ColourProfile::SRGB(), kSpaceRGB, Cmyk(), kSpaceCMYK, 3, 4},
      {"CMYK to CMYK", Cmyk(), kSpaceCMYK, Cmyk(), kSpaceCMYK, 4, 4},
      {"CMYK to RGB", Cmyk(), kSpaceCMYK, ColourProfile::SRGB(), kSpaceRGB, 4, 3},
  };
  constexpr size_t kPixels = 2500;
  for (const Chain& chain : chains) {
    colsynlnk link;
    ASSERT_TRUE(link.add(chain.first, 0, chain.from));
    ASSERT_TRUE(link.add(chain.second, -1, chain.to));
    std::vector<uint8_t> input(kPixels * chain.inBytes);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 37 + i / 7);
    std::vector<uint8_t> expected(kPixels * chain.outBytes);
    ASSERT_TRUE(link.process(input.data(), expected.data(), static_cast<int>(kPixels)));
    for (const int shift : {-9, -4, -1, 0, 1, 4, 9}) {
      SCOPED_TRACE(std::string(chain.name) + ", output at " + std::to_string(shift));
      const size_t margin = 16;
      std::vector<uint8_t> buffer(margin * 2 + std::max(input.size(), expected.size()) + 16);
      uint8_t* in = buffer.data() + margin;
      std::copy(input.begin(), input.end(), in);
      uint8_t* out = in + shift;
      ASSERT_TRUE(link.process(in, out, static_cast<int>(kPixels)));
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out));
    }
  }
}

}  // namespace
}  // namespace QorGen

namespace QorGen {
namespace {

TEST(ColourLinkValuesTest, LabToSrgbInDoublesMatchesLittleCms) {
  colsynlnk link;
  ASSERT_TRUE(link.add(ColourProfile::Lab(), 1, kSpaceLab));
  ASSERT_TRUE(link.add(ColourProfile::SRGB(), -1, kSpaceRGB));
  const double lab[6] = {100.0, 0.0, 0.0, 53.24, 80.09, 67.20};
  double rgb[6] = {};
  ASSERT_TRUE(link.processValues(lab, rgb, 2));
  EXPECT_NEAR(rgb[0], 1.0, 0.01);  // white stays white
  EXPECT_NEAR(rgb[1], 1.0, 0.01);
  EXPECT_NEAR(rgb[2], 1.0, 0.01);
  EXPECT_GT(rgb[3], 0.9);  // a saturated red
  EXPECT_LT(rgb[4], 0.2);
  // The 8-bit path of the same link agrees with the double one.
  const uint8_t white[3] = {255, 128, 128};
  uint8_t out[3] = {};
  ASSERT_TRUE(link.process(white, out, 1));
  EXPECT_NEAR(out[0], 255, 1);
  // An empty chain converts nothing.
  colsynlnk empty;
  EXPECT_FALSE(empty.processValues(lab, rgb, 1));
  EXPECT_FALSE(link.processValues(nullptr, rgb, 1));
}

TEST(ColourLinkValuesTest, DifferenceFormulasAreLittleCmsOnes) {
  const double a[3] = {50.0, 2.6772, -79.7751};
  const double b[3] = {50.0, 0.0, -82.7485};
  // The first pair of the published CIEDE2000 test data gives 2.0425.
  EXPECT_NEAR(ColourDifference(a, b, DifferenceFormula::kCIE2000), 2.0425, 1e-3);
  EXPECT_NEAR(ColourDifference(a, b, DifferenceFormula::kCIE76),
              std::sqrt(2.6772 * 2.6772 + 2.9734 * 2.9734), 1e-3);
  for (DifferenceFormula formula : {DifferenceFormula::kCIE94, DifferenceFormula::kCMC,
                                    DifferenceFormula::kBFD}) {
    EXPECT_GT(ColourDifference(a, b, formula), 0.0);
    EXPECT_DOUBLE_EQ(ColourDifference(a, a, formula), 0.0);
  }
}

}  // namespace
}  // namespace QorGen
