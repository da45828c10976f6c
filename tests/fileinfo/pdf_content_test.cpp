// The PDF extractor's page-content visitor and separations: which inks the
// painting really uses, the colours of ink spaces, the declared order, fonts,
// texts and OPI references.

#include "tests/fileinfo/pdf_test_util.h"

#include "fileinfo/image_support_p.h"

#include <cmslib/cmslib.h>
#include <cmslib/ink_book.h>

#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using PdfTest::Builder;
using PdfTest::Extract;
using PdfTest::Handle;
using PdfTest::Names;
using QorSys::QorFileInfo;
using QorSys::QorFileInfoExtractorPDF;
using Strings = std::vector<std::string>;

// The object must be indirect, because the reference is built from its number. Generation 0 fits
// since the objects come fresh from a builder. The text is good in that builder's document alone,
// so a space or resource string cannot be carried over to another one.
std::string Ref(Handle object) { return std::to_string(object.getObjectID()) + " 0 R"; }

// Two spot inks over CMYK: tints (a, b) give cyan a and magenta b.
std::string TwoSpotSpace(Builder& pdf, const std::string& names = "[/SpotA /SpotB]") {
  // A calculator function starts with its inputs on the stack, so pushing two zeros after a and b
  // leaves a b 0 0, read as cyan, magenta, yellow, black. Tints (0, 0.5) thus give magenta 0.5 and
  // nothing else. The domain has two pairs, so `names` has to list exactly two colorants.
  Handle tint =
      pdf.Stream("{ 0 0 }", "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>");
  return "[/DeviceN " + names + " /DeviceCMYK " + Ref(tint) + "]";
}

// Builds a one-page document, writes it to a scratch file and runs the PDF extractor on that.
// Objects named in `resources` must already exist in `pdf`, since their numbers are part of the
// text. The default request, 0x40, is the one under which the tests here read separations. The
// scratch file goes when the function returns, after the extraction has ended.
std::unique_ptr<QorFileInfo> RunPage(Builder& pdf, const std::string& content,
                                     const std::string& resources, unsigned long flags = 0x40,
                                     bool additive = true) {
  pdf.AddPage("<< /MediaBox [0 0 100 100] >>", content, resources);
  auto file = pdf.Write();
  QorFileInfoExtractorPDF extractor(file->Location(), nullptr);
  // The switch has to be set before the extraction, which is where the painting is turned into
  // inks.
  extractor.SetAddAdditiveColorSpaces(additive);
  return std::unique_ptr<QorFileInfo>(extractor.ExtractFileInfo(flags));
}

// One page content and the inks expected from it. `name` becomes part of the test's name, so it
// must be unique and made of letters and digits; `inks` is compared with its order, not as a set.
struct InkCase {
  const char* name;
  const char* content;
  Strings inks;
};

class DeviceColours : public testing::TestWithParam<InkCase> {};

// The file has a single page, so the page's list and the file's list must be equal. Checking both
// catches an ink that is recorded at one level and not passed on to the other.
TEST_P(DeviceColours, AddOnlyTheInksReallyUsed) {
  Builder pdf;
  auto info = RunPage(pdf, GetParam().content, "<< >>");
  EXPECT_EQ(Names(info->GetPageInfo(0).GetSeparations()), GetParam().inks);
  EXPECT_EQ(Names(info->GetSeparations()), GetParam().inks);
}

// An ink counts when a painting operator runs with a non-zero amount of it. `0 0 0 1 k` followed
// by `f` gives Black, while the same colour with `n`, which ends the path unpainted, gives
// nothing. Grey 1 is white, so its black part is 0; grey 0.5 leaves black at 0.5. In the second
// case black is painted before cyan, yet Cyan is listed first.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceColours,
    testing::Values(InkCase{"CmykBlackOnly", "0 0 0 1 k 0 0 10 10 re f", {"Black"}},
                    InkCase{"CmykThenCyanSortsProcessFirst",
                            "0 0 0 1 k 0 0 1 1 re f 1 0 0 0 k 0 0 1 1 re f",
                            {"Cyan", "Black"}},
                    InkCase{"CmykStroke", "0 0.5 0 0 K 0 0 m 5 5 l S", {"Magenta"}},
                    InkCase{"WhiteGreyAddsNothing", "1 g 0 0 1 1 re f", {}},
                    InkCase{"HalfGreyAddsBlack", "0.5 g 0 0 1 1 re f", {"Black"}},
                    InkCase{"UnpaintedPathAddsNothing", "0 0 0 1 k 0 0 1 1 re n", {}},
                    InkCase{"RgbAddsTheFourProcessInks",
                            "1 0 0 rg 0 0 1 1 re f",
                            {"Cyan", "Magenta", "Yellow", "Black"}}),
    [](const testing::TestParamInfo<InkCase>& info) { return std::string(info.param.name); });

// The counterpart of the RGB case above: the same red fill, with the switch off, leaves the ink
// list empty. The colour space is recorded all the same, so the two results do not depend on each
// other.
TEST(PdfContent, RgbWithoutTheAdditiveSwitchAddsNoInkButSetsTheColourSpace) {
  Builder pdf;
  auto info = RunPage(pdf, "1 0 0 rg 0 0 1 1 re f", "<< >>", 0x40, false);
  EXPECT_TRUE(info->GetSeparations().empty());
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceRGB);
}

// Each of the two fills alone would give one colour space. Together they disagree, and the file's
// value becomes the unknown one instead of the first or the last one seen.
TEST(PdfContent, RgbAndLabOnOnePageGiveAMixedColourSpace) {
  Builder pdf;
  auto info =
      RunPage(pdf, "0 1 0 rg 0 0 1 1 re f /L cs 50 0 0 sc 0 0 1 1 re f",
              "<< /ColorSpace << /L [/Lab << /WhitePoint [0.9505 1 1.089] >>] >> >>", 0x40, false);
  EXPECT_EQ(info->GetFileColorspace(), QorFileInfo::kColorspaceUnknown);
}

// Zero tints are judged per colorant, not per colour: (0, 0.5) paints with the space but leaves
// SpotA out.
TEST(PdfContent, DeviceNValueAddsOnlyItsNonZeroColorants) {
  Builder pdf;
  const std::string space = TwoSpotSpace(pdf);
  auto info =
      RunPage(pdf, "/N cs 0 0.5 scn 0 0 1 1 re f", "<< /ColorSpace << /N " + space + " >> >>");
  ASSERT_EQ(Names(info->GetSeparations()), Strings{"SpotB"});
  const auto& s = info->GetSeparations()[0];
  // The recorded colour is that of the full ink, not of the painted tint. SpotB was painted at
  // 0.5, but tint (0, 1) through the function gives magenta 1, so 100 is expected and not 50.
  EXPECT_EQ(s.mMagenta, 100);
  EXPECT_TRUE(s.mRealSeparation);

  // A new builder is needed for the second page content, and with it a new tint function, because
  // the reference in the first space belongs to the first document.
  Builder other;
  const std::string space2 = TwoSpotSpace(other);
  // One operand is given for two colorants. With the values incomplete, both colorants are
  // counted, although a single 0.5 would by itself speak for SpotA alone.
  info = RunPage(other, "/N cs 0.5 scn 0 0 1 1 re f", "<< /ColorSpace << /N " + space2 + " >> >>");
  EXPECT_EQ(Names(info->GetSeparations()), (Strings{"SpotA", "SpotB"}));
}

// All three tints are 1, so the amounts cannot explain why two colorants are missing: /All and
// /None are dropped by name. The function takes three inputs and pops two, which leaves the first
// as the single grey value that its range calls for.
TEST(PdfContent, DeviceNSkipsAllAndNone) {
  Builder pdf;
  const std::string space =
      "[/DeviceN [/All /None /Gold] /DeviceGray " +
      Ref(pdf.Stream("{ pop pop }", "<< /FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1] >>")) +
      "]";
  auto info =
      RunPage(pdf, "/N cs 1 1 1 scn 0 0 1 1 re f", "<< /ColorSpace << /N " + space + " >> >>");
  EXPECT_EQ(Names(info->GetSeparations()), Strings{"Gold"});
}

// The function is linear (N is 1) and is taken at tint 1, so the ink's colour is C1. For CMYK, [0
// 1 1 0] becomes 0, 100, 100, 0. Grey counts light and not ink, so 0.25 becomes black 1 - 0.25, or
// 75 percent.
TEST(PdfContent, SeparationColoursFromTheTintTransform) {
  struct Case {
    std::string alternate;
    std::string function;
    int c, m, y, k;
  };
  const Case cases[] = {
      {"/DeviceCMYK", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>", 0,
       100, 100, 0},
      {"/DeviceGray", "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.25] /N 1 >>", 0, 0, 0, 75},
  };
  for (const Case& c : cases) {
    Builder pdf;
    auto info = RunPage(
        pdf, "/S cs 1 sc 0 0 1 1 re f",
        "<< /ColorSpace << /S [/Separation /Rose " + c.alternate + " " + c.function + "] >> >>");
    ASSERT_EQ(Names(info->GetSeparations()), Strings{"Rose"}) << c.alternate;
    const auto& s = info->GetSeparations()[0];
    // The braces widen the narrower fields to int and would not compile for a field that int
    // cannot hold, so no value is cut before the comparison.
    EXPECT_EQ(std::vector<int>({int{s.mCyan}, int{s.mMagenta}, int{s.mYellow}, int{s.mBlack}}),
              std::vector<int>({c.c, c.m, c.y, c.k}))
        << c.alternate;
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    // The expected display colour is worked out from the whole percents with the library's own
    // conversion, so the test ties the RGB fields to the CMYK fields without fixing RGB numbers of
    // its own.
    QorSys::ImageSupport::cmykrgbscr(c.c, c.m, c.y, c.k, r, g, b);
    EXPECT_EQ(std::vector<int>({int{s.mRed}, int{s.mGreen}, int{s.mBlue}}),
              std::vector<int>({int{r}, int{g}, int{b}}));
  }
}

// A colour-library root with one ink book and the library's CMYK profile
// (Ghostscript's default CMYK profile standing in for it), the library
// started on it for the test's time.
class PdfInkBookTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep the directories of tests running at the same time
  // apart.
  void SetUp() override {
    mRoot = std::filesystem::temp_directory_path() /
            ("pdf_ink_book_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(mRoot / "books");
    // The stream is a temporary, closed at the end of this statement, so the book is complete on
    // disk before the library is started on the root. The `ps` names are the spot names as they
    // read once #20 in the PDF name is decoded to a space.
    std::ofstream(mRoot / "books" / "coated.xml", std::ios::binary)
        << R"(<inkbook name="pms1000c" title="PANTONE Solid Coated" pantone="1">)"
           R"(<ink name="185 C" ps="PANTONE 185 C" L="48.2" a="73.1" b="41.3"/>)"
           R"(<ink name="Process Blue C" ps="PANTONE Process Blue C" L="47" a="-16" b="-51"/>)"
           "</inkbook>";
    // This form of the copy throws when the source is absent or the target exists, so a machine
    // without the profile fails here and not later with puzzling colours.
    std::filesystem::copy_file(kProfile, mRoot / QorSys::InkBook::kCMYKProfileName);
  }
  // The library is ended before its root is removed. The test body ends it too; this call covers a
  // body left by an exception between start and end, and is a second call after a full run.
  void TearDown() override {
    TCMS_End();
    std::filesystem::remove_all(mRoot);
  }

  // The CMYK percentages of a D50 Lab colour through the profile, relative
  // colorimetric, straight from Little CMS.
  static std::vector<double> LabToCmyk(double l, double a, double b) {
    // With a null white point this is a D50 Lab profile, which fits the Lab values kept in the ink
    // book.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kProfile, "r");
    // For ink spaces Little CMS gives doubles from 0 to 100, so the results are percentages
    // already and need no scaling. The flags are 0, so black point compensation is not asked for.
    cmsHTRANSFORM transform = cmsCreateTransform(lab, TYPE_Lab_DBL, cmyk, TYPE_CMYK_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
    const cmsCIELab in{l, a, b};
    double out[4] = {};
    if (transform) cmsDoTransform(transform, &in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(lab);
    return {out[0], out[1], out[2], out[3]};
  }

  static std::vector<int> Cmyk(const QorSys::QorFileInfoSeparation& s) {
    return {s.mCyan, s.mMagenta, s.mYellow, s.mBlack};
  }

  // The separation of a page painting in one Separation space.
  static QorSys::QorFileInfoSeparation Spot(const std::string& name, const std::string& alternate,
                                            const std::string& c1) {
    // The name goes into the page as it stands, so a space in it has to be written as #20. C0 is
    // white for an RGB alternate but a near-black for Lab; this does not matter, because the page
    // paints at tint 1, where C1 alone decides.
    Builder pdf;
    auto info = RunPage(pdf, "/S cs 1 sc 0 0 1 1 re f",
                        "<< /ColorSpace << /S [/Separation /" + name + " " + alternate +
                            " << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 " + c1 +
                            " /N 1 >>] >> >>");
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here,
    // and an empty separation is returned below so that the caller does not index an empty list.
    EXPECT_EQ(info->GetSeparations().size(), 1u) << name;
    return info->GetSeparations().empty() ? QorSys::QorFileInfoSeparation{}
                                          : info->GetSeparations()[0];
  }

  // The same profile serves twice: copied as the library's own, and opened directly in LabToCmyk
  // for the expected values. Both sides must use one profile, or the comparison would mean
  // nothing.
  static constexpr const char* kProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  std::filesystem::path mRoot;
};

// A spot whose alternate space is RGB or Lab takes the CMYK of the ink of
// that name in the ink books (its Lab through the library's CMYK profile,
// truncated to whole percents); its display colour stays the file's. Without
// the library running, and for a name no book holds, the CMYK comes from the
// display colour as before.
TEST_F(PdfInkBookTest, SpotsOfRgbOrLabAlternatesTakeTheBooksCmyk) {
  struct Case {
    const char* pdfName;
    const char* alternate;
    const char* c1;
    bool inBook;
    double l, a, b;  // the book's Lab
  };
  // The first ink is in the book but has an RGB alternate unrelated to the book's Lab. The second
  // has a Lab alternate whose C1 equals the book's values. The third is in no book, so its Lab
  // numbers are unused zeros.
  const Case cases[] = {
      {"PANTONE#20185#20C", "/DeviceRGB", "[0.9 0.1 0.2]", true, 48.2, 73.1, 41.3},
      {"PANTONE#20Process#20Blue#20C", "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]",
       "[47 -16 -51]", true, 47, -16, -51},
      {"Rose", "/DeviceRGB", "[0.9 0.4 0.6]", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdfName);
    // The first extraction must run with the library stopped, or `before` would already hold the
    // book's CMYK and the comparisons below would prove nothing. It also checks that the previous
    // round ended the library.
    ASSERT_EQ(TCMS_NeedTCMSEnd(), 0);
    const QorSys::QorFileInfoSeparation before = Spot(c.pdfName, c.alternate, c.c1);
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(mRoot.string()), kTCMSNoError);
    const QorSys::QorFileInfoSeparation after = Spot(c.pdfName, c.alternate, c.c1);
    // The library is ended before any comparison, so that the next round starts from the stopped
    // state whatever the checks find.
    TCMS_End();
    EXPECT_EQ(std::vector<int>({after.mRed, after.mGreen, after.mBlue}),
              std::vector<int>({before.mRed, before.mGreen, before.mBlue}));
    // For a name without a book entry, starting the library must change nothing: the CMYK still
    // follows from the display colour.
    if (!c.inBook) {
      EXPECT_EQ(Cmyk(after), Cmyk(before));
      continue;
    }
    const std::vector<double> expected = LabToCmyk(c.l, c.a, c.b);
    const std::vector<int> got = Cmyk(after);
    // Both sides are cut to whole percents, so a tiny difference in the calculation can show up as
    // a full step: 52.999 gives 52 and 53.001 gives 53. Hence the tolerance of 1.
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(got[static_cast<size_t>(i)], std::trunc(expected[static_cast<size_t>(i)]), 1)
          << "channel " << i;
    }
    // Guards the test itself. If the book's CMYK matched the one from the display colour, the
    // checks above would pass even with the book ignored.
    EXPECT_NE(got, Cmyk(before)) << "the display colour's CMYK would be the same";
  }
}

TEST(PdfContent, DeviceNImageAddsOnlyChannelsThatAreNotZero) {
  Builder pdf;
  const std::string space = TwoSpotSpace(pdf);
  // The length is given because the data holds zero bytes, at which a plain C string would end.
  // The two pixels are (0x80, 0) and (0xff, 0), so the second channel is zero throughout and SpotB
  // must not appear.
  Handle image = pdf.Stream(std::string("\x80\x00\xff\x00", 4),
                            "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 "
                            "/BitsPerComponent 8 /ColorSpace " +
                                space + " >>");
  auto info =
      RunPage(pdf, "q 10 0 0 10 0 0 cm /Im Do Q", "<< /XObject << /Im " + Ref(image) + " >> >>");
  EXPECT_EQ(Names(info->GetSeparations()), Strings{"SpotA"});
}

// Image analysis reads as many components per pixel as the image has.
TEST(PdfContent, ImageAnalysisUsesTheRealComponentCount) {
  struct Case {
    const char* name;
    std::string space;
    std::string data;
    int bits;
    Strings inks;
  };
  // Two pixels each. In the RGB case the second pixel is ff 00 00, which is red. At 1 bit, 0x20 is
  // 0010 0000: the first pixel has the third component, yellow, and the second has none. At 16
  // bits the first pixel takes eight bytes, with ffff in the last component, black. Reading a
  // wrong number of components or bits would assign these values to other inks.
  const Case cases[] = {
      {"white RGB", "/DeviceRGB", std::string(6, '\xff'), 8, {}},
      {"RGB with one red pixel",
       "/DeviceRGB",
       std::string("\xff\xff\xff\xff\x00\x00", 6),
       8,
       {"Cyan", "Magenta", "Yellow", "Black"}},
      {"CMYK at 1 bit", "/DeviceCMYK", std::string("\x20", 1), 1, {"Yellow"}},
      {"CMYK at 16 bits",
       "/DeviceCMYK",
       std::string("\x00\x00\x00\x00\x00\x00\xff\xff\0\0\0\0\0\0\0\0", 16),
       16,
       {"Black"}},
      // Palette: index 0 white, index 1 pure magenta; every pixel index 1.
      {"Indexed",
       "[/Indexed /DeviceCMYK 1 <0000000000FF0000>]",
       std::string("\x01\x01", 2),
       8,
       {"Magenta"}},
  };
  for (const Case& c : cases) {
    Builder pdf;
    // The data has to fill 2 pixels times the components times the bits, rounded up to whole
    // bytes: 2 x 4 x 1 bits is one byte, and 2 x 4 x 16 bits is 16 bytes.
    Handle image = pdf.Stream(c.data,
                              "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 "
                              "/BitsPerComponent " +
                                  std::to_string(c.bits) + " /ColorSpace " + c.space + " >>");
    auto info = RunPage(pdf, "/Im Do", "<< /XObject << /Im " + Ref(image) + " >> >>");
    EXPECT_EQ(Names(info->GetSeparations()), c.inks) << c.name;
  }
}

// The two requests differ in bit 0x10000 alone, which asks for the images inside soft masks to be
// counted as well.
TEST(PdfContent, ImageInsideASoftMaskCountsOnlyWhenAsked) {
  for (unsigned long flags : {0x40ul, 0x10040ul}) {
    Builder pdf;
    // The one sample is 0xff, the full tint, so the ink is not left out for being zero. Whether it
    // is listed depends on the mask being walked.
    Handle image =
        pdf.Stream("\xff",
                   "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                   "/BitsPerComponent 8 /ColorSpace [/Separation /Mask#20Ink "
                   "/DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>] >>");
    Handle group = pdf.Stream("/Im Do",
                              "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                              "/Resources << /XObject << /Im " +
                                  Ref(image) + " >> >> >>");
    // The image is reachable through the graphics state's mask group and nowhere else; the page
    // itself paints just black. With the mask counted, Black is still listed first, although the
    // mask is set before the fill.
    auto info = RunPage(
        pdf, "/GS gs 0 0 0 1 k 0 0 1 1 re f",
        "<< /ExtGState << /GS << /SMask << /S /Luminosity /G " + Ref(group) + " >> >> >> >>",
        flags);
    if (flags & 0x10000) {
      EXPECT_EQ(Names(info->GetSeparations()), (Strings{"Black", "Mask Ink"}));
    } else {
      EXPECT_EQ(Names(info->GetSeparations()), Strings{"Black"});
    }
  }
}

// SpotA is 0 at both ends of the axis and the function is linear, so it stays 0 all along. SpotB
// runs from 1 to 0.5. A check by colour space alone would report both.
TEST(PdfContent, AxialShadingAddsOnlyColorantsItsFunctionUses) {
  Builder pdf;
  const std::string space = TwoSpotSpace(pdf);
  auto info = RunPage(pdf, "/Sh sh",
                      "<< /Shading << /Sh << /ShadingType 2 /ColorSpace " + space +
                          " /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 1] "
                          "/C1 [0 0.5] /N 1 >> >> >> >>");
  EXPECT_EQ(Names(info->GetSeparations()), Strings{"SpotB"});
}

// The start colour is all zero and yellow grows to 1 along the axis, so looking at the start alone
// would find no ink. The shading is reached through a pattern fill here, not through `sh`.
TEST(PdfContent, ShadingPatternFillIsSampled) {
  Builder pdf;
  auto info = RunPage(pdf, "/Pattern cs /P scn 0 0 1 1 re f",
                      "<< /Pattern << /P << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace "
                      "/DeviceCMYK /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] "
                      "/C0 [0 0 0 0] /C1 [0 0 1 0] /N 1 >> >> >> >> >>");
  EXPECT_EQ(Names(info->GetSeparations()), Strings{"Yellow"});
}

TEST(PdfContent, FormsAreWalkedAndASelfDrawingFormStops) {
  Builder pdf;
  // The form paints first and then draws itself. Without a stop, the walk would follow /Me for
  // ever.
  Handle form = pdf.Stream("0 1 0 0 k 0 0 1 1 re f /Me Do",
                           "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>");
  // The resources can be added only once the form exists, because they hold a reference to the
  // form itself.
  form.getDict().replaceKey("/Resources", pdf.Parse("<< /XObject << /Me " + Ref(form) + " >> >>"));
  form.getDict().replaceKey("/OPI",
                            pdf.Parse("<< /1.3 << /F << /Type /Filespec /F (pic.tif) >> >> >>"));
  // 0x50 is 0x40 for the separations together with 0x10 for the pictures, so one walk has to
  // deliver both.
  auto info = RunPage(pdf, "/Fm Do", "<< /XObject << /Fm " + Ref(form) + " >> >>", 0x50);
  EXPECT_EQ(Names(info->GetSeparations()), Strings{"Magenta"});
  ASSERT_FALSE(info->GetPictures().empty());
  EXPECT_EQ(FileInfoTest::Utf8(info->GetPictures()[0].mName), "pic.tif");
  EXPECT_EQ(info->GetPictures()[0].mKind, 1);
}

// The file entry is a bare string here, whereas the form above has a file specification
// dictionary, which does give a picture.
TEST(PdfContent, OpiWithAPlainStringFileGivesNoPicture) {
  Builder pdf;
  Handle image = pdf.Stream("\xff",
                            "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                            "/BitsPerComponent 8 /ColorSpace /DeviceGray "
                            "/OPI << /2.0 << /F (plain.tif) >> >> >>");
  auto info = RunPage(pdf, "/Im Do", "<< /XObject << /Im " + Ref(image) + " >> >>", 0x10);
  EXPECT_TRUE(info->GetPictures().empty());
  // The type is reported as available though the list is empty: the bit says that pictures were
  // looked for, not that one was found.
  EXPECT_TRUE(info->IsInfoTypeAvailable(0x10));
}

TEST(PdfContent, FontsWithTheirEmbeddedStateAndTheTextOfThePage) {
  Builder pdf;
  Handle file = pdf.Stream("font program");
  // The map sends code 1 to "H" and code 2 to "i". The range starts code 3 at U+00E9, so code 4
  // becomes U+00EA, the character that ends the composite font's text.
  Handle cmap = pdf.Stream(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
      "<0000> <FFFF> endcodespacerange 2 beginbfchar <0001> <0048> <0002> <0069> endbfchar "
      "1 beginbfrange <0003> <0004> <00E9> endbfrange endcmap end end");
  const std::string resources =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
      "/F2 << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Serif /FontDescriptor << "
      "/FontFile2 " +
      Ref(file) +
      " >> >> "
      "/F3 << /Type /Font /Subtype /Type0 /BaseFont /Composite /Encoding /Identity-H "
      "/ToUnicode " +
      Ref(cmap) +
      " /DescendantFonts [ << /Type /Font /Subtype /CIDFontType2 "
      "/FontDescriptor << /FontFile2 " +
      Ref(file) + " >> >> ] >> >> >>";
  // The -20 in the TJ array is a shift and adds no text. Mode 7 uses glyphs for clipping without
  // painting them, and "clip" is still part of the page's text. The request 0x28 is 0x8 for fonts
  // and 0x20 for texts.
  auto info = RunPage(pdf,
                      "BT /F1 10 Tf (Ab) Tj /F2 10 Tf [(c) -20 (d)] TJ /F3 10 Tf <000100020004> Tj "
                      "7 Tr /F1 10 Tf (clip) Tj ET",
                      resources, 0x28);
  std::vector<std::pair<std::string, int>> fonts;
  for (const auto& font : info->GetFonts()) {
    fonts.emplace_back(FileInfoTest::Utf8(font.mName), font.mEmbedded);
  }
  // Fonts are listed once each, in the order of first use, so going back to F1 adds nothing.
  // Helvetica has no font file and gives 2. The composite font has none of its own either; its 1
  // comes from the descendant's descriptor.
  EXPECT_EQ(fonts, (std::vector<std::pair<std::string, int>>{
                       {"Helvetica", 2}, {"ABCDEF+Serif", 1}, {"Composite", 1}}));
  EXPECT_EQ(info->GetPageInfo(0).GetFonts().size(), 3u);
  ASSERT_EQ(info->GetTexts().size(), 1u);
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // joined up, the "c" of "clip" would become part of the escape.
  EXPECT_EQ(FileInfoTest::Utf8(info->GetTexts()[0].mText),
            "AbcdHi\xC3\xAA"
            "clip");
}

// Type 3 fonts without a name are named by their object, so that two of them
// stay two fonts; a named one keeps its name.
TEST(PdfContent, UnnamedType3FontsAreToldApartByTheirObject) {
  Builder pdf;
  // The dictionary is left open, so that each use closes it or adds a name first. The first two
  // fonts are therefore alike in content and differ in nothing but their object.
  const std::string type3 =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
      "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] ";
  Handle first = pdf.Indirect(type3 + ">>");
  Handle second = pdf.Indirect(type3 + ">>");
  Handle named = pdf.Indirect(type3 + "/Name /Stamp >>");
  // /A is selected twice, before and after the others. The count of three below shows that one
  // object gives one entry, however often it is used.
  auto info = RunPage(pdf, "BT /A 1 Tf (a) Tj /B 1 Tf (b) Tj /C 1 Tf (c) Tj /A 1 Tf (d) Tj ET",
                      "<< /Font << /A " + Ref(first) + " /B " + Ref(second) + " /C " + Ref(named) +
                          " >> >>",
                      0x8);
  std::vector<std::string> fonts;
  for (const auto& font : info->GetFonts()) {
    fonts.push_back(FileInfoTest::Utf8(font.mName));
    // A Type 3 font carries its glyphs as procedures in the file, so it counts as embedded without
    // a font descriptor.
    EXPECT_EQ(font.mEmbedded, QorSys::QorFileInfoFont::kFontEmbedded);
  }
  ASSERT_EQ(fonts.size(), 3u) << testing::PrintToString(fonts);
  // The written file numbers its objects anew: "[none] n 0 R" of two objects.
  EXPECT_TRUE(testing::Matches(testing::MatchesRegex("\\[none\\] [0-9]+ 0 R"))(fonts[0]));
  EXPECT_TRUE(testing::Matches(testing::MatchesRegex("\\[none\\] [0-9]+ 0 R"))(fonts[1]));
  EXPECT_NE(fonts[0], fonts[1]);
  EXPECT_EQ(fonts[2], "Stamp");
}

// ---- Declared order ---------------------------------------------------------------

TEST(PdfDeclaredOrder, MixingHintsOrderAndDropNamesTheContentDoesNotUse) {
  Builder pdf;
  // The declared order runs against both the painting, which starts with black, and the rule that
  // process inks go first. SpotB in front can therefore come from the hints alone.
  pdf.Catalog().replaceKey(
      "/OutputIntents",
      pdf.Parse("[ << /Type /OutputIntent /MixingHints << /PrintingOrder [/SpotB /Unused /Black] "
                "/Solidities << /SpotB 1.0 /Black 0.9 >> >> >> ]"));
  const std::string space = TwoSpotSpace(pdf);
  auto info = RunPage(pdf, "0 0 0 1 k 0 0 1 1 re f /N cs 0 1 scn 0 0 1 1 re f",
                      "<< /ColorSpace << /N " + space + " >> >>");
  EXPECT_EQ(Names(info->GetPageInfo(0).GetSeparations()), (Strings{"SpotB", "Black"}));
  // The solidities decide this: 1.0 makes SpotB opaque, while 0.9 is not enough for Black.
  EXPECT_TRUE(info->GetPageInfo(0).GetSeparations()[0].mOpaque);
  EXPECT_FALSE(info->GetPageInfo(0).GetSeparations()[1].mOpaque);
}

// Private data that lists Gold before Black and marks Gold as opaque. The stream is created in
// `pdf`, so the text has to be parsed into that same document. Two tests share it, to show that it
// is used for one creator and passed over for another.
std::string SkarnInks(Builder& pdf) {
  return "<< /Skarn << /Inks [/DeviceN [/Gold /Black] /DeviceCMYK " +
         Ref(pdf.Stream("{ 0 0 }",
                        "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>")) +
         " << /roro:InkTypes << /Gold /Opaque >> >>] >> >>";
}

// The dates say that the file was modified after it was created, yet the private inks are still
// used because of the creator and producer. Without them Black would come first, as a process ink
// and as the first one painted.
TEST(PdfDeclaredOrder, TrustedCreatorsPrivateInksGiveTheOrder) {
  Builder pdf;
  pdf.SetInfo(
      "<< /Creator (tivane editor) /Producer (Tivane PDF) "
      "/CreationDate (D:20200101000000Z) /ModDate (D:20210101000000Z) >>");
  pdf.Catalog().replaceKey("/PieceInfo", pdf.Parse(SkarnInks(pdf)));
  auto info = RunPage(pdf, "0 0 0 1 k 0 0 1 1 re f /S cs 1 sc 0 0 1 1 re f",
                      "<< /ColorSpace << /S [/Separation /Gold /DeviceCMYK << /FunctionType 2 "
                      "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>] >> >>");
  const auto& page = info->GetPageInfo(0).GetSeparations();
  EXPECT_EQ(Names(page), (Strings{"Gold", "Black"}));
  EXPECT_TRUE(page[0].mOpaque);
}

// Varnish is listed though nothing paints it, unlike /Unused in the mixing hints, which is
// dropped. The page needs a private entry of its own, which RunPage cannot give, so it is added
// directly.
TEST(PdfDeclaredOrder, ReferenceInksStayWhenTheOrderIsTheFilesOwn) {
  Builder pdf;
  pdf.AddPage(
      "<< /MediaBox [0 0 100 100] /KVSInfo << /Separations [ << /Name /Varnish >> "
      "<< /Name /Black >> ] >> >>",
      "0 0 0 1 k 0 0 1 1 re f");
  auto file = pdf.Write();
  auto info = Extract(*file, 0x40);
  EXPECT_EQ(Names(info->GetPageInfo(0).GetSeparations()), (Strings{"Varnish", "Black"}));
}

// The file offers four answers: Gold and Black from the private inks, Varnish from the page's own
// list, Magenta from the separation info, and Black from the painting. With these creators and a
// later modification date, Magenta alone is left.
TEST(PdfDeclaredOrder, ModifiedForeignFileTakesOnlyTheSeparationInfo) {
  Builder pdf;
  pdf.SetInfo(
      "<< /Creator (Other) /Producer (Other) /CreationDate (D:20200101000000Z) "
      "/ModDate (D:20210101000000Z) >>");
  pdf.Catalog().replaceKey("/PieceInfo", pdf.Parse(SkarnInks(pdf)));
  pdf.AddPage(
      "<< /MediaBox [0 0 100 100] /KVSInfo << /Separations [ << /Name /Varnish >> ] >> "
      "/SeparationInfo << /DeviceColorant /Magenta >> >>",
      "0 0 0 1 k 0 0 1 1 re f");
  auto file = pdf.Write();
  auto info = Extract(*file, 0x40);
  EXPECT_EQ(Names(info->GetSeparations()), Strings{"Magenta"});
  EXPECT_TRUE(info->GetIsSeparatedFile());
}

TEST(PdfDeclaredOrder, WithoutADeclaredOrderProcessInksGoFirstAndCaseMatters) {
  const std::string resources =
      "<< /ColorSpace << /S [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
      "/C0 [0 0 0 0] /C1 [0 1 0 0] /N 1 >>] /L [/Separation /cyan /DeviceCMYK << /FunctionType 2 "
      "/Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] >> >>";
  // Both files share this start, black and then Spot, and differ in the last ink. "Cyan" from a
  // CMYK fill is a process ink and moves to the front. The separation "cyan" is a spot in spite of
  // its colour, and stays behind Spot, where it was painted.
  const std::string black = "0 0 0 1 k 0 0 1 1 re f /S cs 1 sc 0 0 1 1 re f ";
  Builder upper;
  auto info = RunPage(upper, black + "1 0 0 0 k 0 0 1 1 re f", resources);
  EXPECT_EQ(Names(info->GetSeparations()), (Strings{"Cyan", "Black", "Spot"}));
  Builder lower;
  info = RunPage(lower, black + "/L cs 1 sc 0 0 1 1 re f", resources);
  EXPECT_EQ(Names(info->GetSeparations()), (Strings{"Black", "Spot", "cyan"}));
}

}  // namespace
