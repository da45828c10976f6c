#include <genlib/colour_link.h>

#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace QorGen {
namespace {

// ---- Profiles made for the tests ------------------------------------------------

// Converts between CIE Lab and sRGB in floating point, for the samplers.
struct LabRgb {
  LabRgb() {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    toRgb = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOCACHE);
    toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOCACHE);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
  }
  ~LabRgb() {
    cmsDeleteTransform(toRgb);
    cmsDeleteTransform(toLab);
  }
  cmsHTRANSFORM toRgb;
  cmsHTRANSFORM toLab;
};

// CMYK (16 bits) to encoded Lab: inks multiply the light, as cmykrgb does.
cmsInt32Number CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double white = 1.0 - in[3] / 65535.0;
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * white;
  cmsCIELab lab;
  cmsDoTransform(static_cast<LabRgb*>(cargo)->toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

// Encoded Lab to CMYK without black: the complements of the sRGB colour.
cmsInt32Number LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3];
  cmsDoTransform(static_cast<LabRgb*>(cargo)->toRgb, &lab, rgb, 1);
  for (int i = 0; i < 3; ++i) {
    out[i] =
        static_cast<cmsUInt16Number>(std::lround((1.0 - std::clamp(rgb[i], 0.0, 1.0)) * 65535));
  }
  out[3] = 0;
  return TRUE;
}

void WriteClut(cmsHPROFILE profile, cmsTagSignature tag, int grid, int in, int out,
               cmsSAMPLER16 sampler, LabRgb& cargo) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, in, out);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, in, out, nullptr);
  cmsStageSampleCLut16bit(clut, sampler, &cargo, 0);
  // ICC 4 tables have the layout curves, table, curves; identity curves here.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, in, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, out, nullptr));
  cmsWriteTag(profile, tag, pipeline);
  cmsPipelineFree(pipeline);
}

// The bytes of a small CMYK output profile with a Lab connection space.
std::vector<uint8_t> MakeCmykProfileBytes() {
  LabRgb cargo;
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  WriteClut(profile, cmsSigAToB0Tag, 9, 4, 3, &CmykToLab, cargo);
  WriteClut(profile, cmsSigBToA0Tag, 17, 3, 4, &LabToCmyk, cargo);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<uint8_t> Save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// A CMYK device link that limits the total ink to `percent`.
ColourProfileHandle InkLimit(double percent) {
  const std::vector<uint8_t> bytes = Save(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, percent));
  return ColourProfile::FromICC(bytes.data(), bytes.size());
}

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

// Opens damaged profile bytes and uses them every way a link can: as the
// first element, after sRGB and as a device link. Anything may be refused;
// nothing may crash, hang or leak.
int UseProfileBytes(const uint8_t* data, size_t size) {
  const ColourProfileHandle profile = ColourProfile::FromICC(data, size);
  if (!profile) return 0;
  const uint32_t space = profile->ColourSpace();
  uint8_t pixels[4 * 8] = {0, 255, 128, 7, 255, 255, 255, 255, 1, 2, 3, 4};
  uint8_t out[4 * 8] = {};
  colsynlnk first;
  if (first.add(profile, 0, space) && first.add(ColourProfile::Lab(), -1, kSpaceLab)) {
    if (first.isvalid(space, kSpaceLab)) first.process(pixels, out, 8);
  }
  colsynlnk second;
  if (second.add(ColourProfile::SRGB(), 0, kSpaceRGB) && second.add(profile, 0, space)) {
    if (second.isvalid(kSpaceRGB, space)) second.process(pixels, out, 8);
  }
  colsynlnk device;
  if (device.addlink(profile, space, profile->ConnectionSpace()) &&
      device.isvalid(space, profile->ConnectionSpace())) {
    device.process(pixels, out, 8);
  }
  profile->ToICC();
  return 0;
}

// A small CMYK device link: a gamma curve per ink, no table.
std::vector<uint8_t> MakeCurveLinkBytes() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigLinkClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigCmykData);
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[4] = {gamma, gamma, gamma, gamma};
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 4);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, curves));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsPipelineFree(pipeline);
  cmsFreeToneCurve(gamma);
  return Save(profile);
}

TEST_F(ColourLinkTest, DamagedMatrixProfilesAreRefusedOrUsedSafely) {
  const std::vector<uint8_t> srgb = ColourProfile::SRGB()->ToICC();
  ASSERT_FALSE(srgb.empty());
  TestSupport::ReplayTruncations(&UseProfileBytes, srgb);
  TestSupport::ReplayBitFlips(&UseProfileBytes, srgb);
}

TEST_F(ColourLinkTest, DamagedDeviceLinksAreRefusedOrUsedSafely) {
  const std::vector<uint8_t> link = MakeCurveLinkBytes();
  ASSERT_NE(ColourProfile::FromICC(link.data(), link.size()), nullptr);
  TestSupport::ReplayTruncations(&UseProfileBytes, link);
  TestSupport::ReplayBitFlips(&UseProfileBytes, link);
}

TEST_F(ColourLinkTest, DamagedTableProfileHeadersAreRefusedOrUsedSafely) {
  // Each use of the table profile computes large transforms, so only the
  // bytes that steer the reading are damaged: the header's size, version,
  // class and spaces, and the tag directory (count, signatures, offsets,
  // sizes).
  const std::vector<uint8_t>& bytes = *sCmykBytes;
  const uint32_t tags = (uint32_t{bytes[128]} << 24) | (uint32_t{bytes[129]} << 16) |
                        (uint32_t{bytes[130]} << 8) | bytes[131];
  ASSERT_EQ(tags, 3u);
  std::vector<size_t> places;
  for (size_t at : {0, 3, 8, 12, 16, 19, 20, 23}) places.push_back(at);
  for (size_t at = 128; at < 132 + 12 * tags; ++at) places.push_back(at);
  for (size_t at : places) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> variant = bytes;
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << bit));
      EXPECT_EQ(UseProfileBytes(variant.data(), variant.size()), 0) << at << " " << bit;
    }
  }
  for (size_t length = 0; length < bytes.size(); length += 509) {
    EXPECT_EQ(UseProfileBytes(bytes.data(), length), 0) << length;
  }
}

}  // namespace
}  // namespace QorGen
