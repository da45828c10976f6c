// The PDF layer: functions, colour spaces, sample expansion and the content
// interpreter, on objects built with libqpdf.

#include <pdfobjects/pdf_colour.h>
#include <pdfobjects/pdf_content.h>
#include <pdfobjects/pdf_document.h>
#include <pdfobjects/pdf_image.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

class Objects : public testing::Test {
 protected:
  Objects() { mQpdf.emptyPDF(); }
  GAObject Parse(const std::string& text) { return GAObject::parse(&mQpdf, text); }
  GAObject Stream(const std::string& data, const std::string& dict) {
    GAObject stream = GAObject::newStream(&mQpdf, data);
    GAObject d = Parse(dict);
    for (const auto& key : d.getKeys()) stream.getDict().replaceKey(key, d.getKey(key));
    return stream;
  }
  std::vector<double> Eval(GAObject object, std::vector<double> in) {
    auto f = GOFunction::Create(object);
    EXPECT_TRUE(f);
    std::vector<double> out;
    if (f) {
      EXPECT_TRUE(f->Evaluate(in, out));
    }
    return out;
  }
  QPDF mQpdf;
};

TEST_F(Objects, ExponentialAndStitchingFunctions) {
  GAObject exponential = Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0.5] /N 2 >>");
  EXPECT_EQ(Eval(exponential, {0.5}), (std::vector<double>{0.25, 0.875}));
  GAObject stitching = Parse(
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 1 0] /Functions [ "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
      "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> ] >>");
  EXPECT_EQ(Eval(stitching, {0.25}), (std::vector<double>{0.5}));
  EXPECT_EQ(Eval(stitching, {0.75}), (std::vector<double>{15.0}));
  // Inputs outside the domain are clipped.
  EXPECT_EQ(Eval(exponential, {7.0}), (std::vector<double>{1.0, 0.5}));
}

TEST_F(Objects, SampledFunctionInterpolates) {
  GAObject sampled = Stream(std::string("\x00\xff\x80", 3),
                            "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] "
                            "/BitsPerSample 8 >>");
  const auto mid = Eval(sampled, {0.25});
  ASSERT_EQ(mid.size(), 1u);
  EXPECT_NEAR(mid[0], 0.5, 1e-9);
  auto f = GOFunction::Create(sampled);
  EXPECT_EQ(f->GetSamples(), (std::vector<uint32_t>{0, 255, 128}));
}

TEST_F(Objects, CalculatorPrograms) {
  struct Case {
    const char* program;
    std::vector<double> in;
    std::vector<double> out;
  };
  const Case cases[] = {
      {"{ 2 mul exch 1 add }", {1, 2}, {4, 2}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.7}, {1}},
      {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.2}, {0}},
      {"{ dup 0.5 lt { 2 mul } if }", {0.2}, {0.4}},
      {"{ 3 1 roll }", {1, 2, 3}, {3, 1, 2}},
      {"{ 1 index }", {5, 6}, {5, 6, 5}},
      {"{ 7 3 idiv 7 3 mod }", {}, {2, 1}},
      {"{ 90 sin 0 cos }", {}, {1, 1}},
  };
  for (const Case& c : cases) {
    const size_t n = c.out.size();
    std::string domain;
    for (size_t i = 0; i < std::max<size_t>(c.in.size(), 1); ++i) domain += " 0 10";
    std::string range;
    for (size_t i = 0; i < n; ++i) range += " -10 10";
    GAObject f =
        Stream(c.program, "<< /FunctionType 4 /Domain [" + domain + "] /Range [" + range + "] >>");
    std::vector<double> in = c.in.empty() ? std::vector<double>{0} : c.in;
    auto fn = GOFunction::Create(f);
    ASSERT_TRUE(fn) << c.program;
    std::vector<double> out;
    ASSERT_TRUE(fn->Evaluate(in, out)) << c.program;
    if (c.in.empty()) out.erase(out.begin(), out.end() - static_cast<long>(n));
    ASSERT_EQ(out.size(), n) << c.program;
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-9) << c.program;
  }
}

TEST_F(Objects, BadFunctionsAreRefused) {
  for (const char* program : {"{ 1 add", "{ foo }", "{ { 1 } }", "1 2 add"}) {
    GAObject f = Stream(program, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>");
    EXPECT_FALSE(GOFunction::Create(f)) << program;
  }
  // A stack underflow fails at evaluation.
  auto underflow = GOFunction::Create(
      Stream("{ pop pop pop }", "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>"));
  ASSERT_TRUE(underflow);
  std::vector<double> out;
  EXPECT_FALSE(underflow->Evaluate({0.5}, out));
  // A sample table larger than the data, or absurdly large, is refused.
  EXPECT_FALSE(GOFunction::Create(Stream("\x01",
                                         "<< /FunctionType 0 /Domain [0 1] /Range [0 1] "
                                         "/Size [4] /BitsPerSample 8 >>")));
  EXPECT_FALSE(GOFunction::Create(Stream("\x01",
                                         "<< /FunctionType 0 /Domain [0 1 0 1 0 1] "
                                         "/Range [0 1] /Size [100000 100000 100000] "
                                         "/BitsPerSample 8 >>")));
}

// Sizes, counts and kinds come from the file: a value an int cannot hold
// gives the fallback instead of an overflowing conversion.
TEST_F(Objects, IntegersOfDamagedNumbers) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"12", 12},
               {"-3.9", -3},
               {"2147483647", 2147483647},
               {"-2147483648", INT32_MIN},
               {"2147483648", -1},
               {"2.2e72", -1},
               {"-1e300", -1},
               {"/Name", -1},
               {"(7)", -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(GAInteger(Parse(c.text), -1), c.expected) << c.text;
  }
}

TEST_F(Objects, ColourSpaces) {
  GAObject resources = Parse(
      "<< /ColorSpace << /S [/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
      "/C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>] /I [/Indexed /DeviceRGB 1 <FF000000FF00>] >> >>");
  auto gold = GOColorSpace::Create(Parse("/S"), resources);
  ASSERT_TRUE(gold);
  EXPECT_EQ(gold->GetKind(), GOColorSpaceKind::kSeparation);
  EXPECT_EQ(gold->GetColorantNames(), std::vector<std::string>{"Gold"});
  std::vector<double> alt;
  ASSERT_TRUE(gold->ConvertToAlternate({1.0}, alt));
  EXPECT_EQ(alt, (std::vector<double>{0, 0.2, 1, 0}));
  auto indexed = GOColorSpace::Create(Parse("/I"), resources);
  ASSERT_TRUE(indexed);
  std::vector<double> base;
  ASSERT_TRUE(indexed->LookupIndex(1, base));
  EXPECT_EQ(base, (std::vector<double>{0, 1, 0}));
  auto icc = GOColorSpace::Create(
      Parse("[/ICCBased " + std::to_string(Stream("", "<< /N 4 >>").getObjectID()) + " 0 R]"),
      resources);
  ASSERT_TRUE(icc);
  EXPECT_EQ(icc->GetAlternate()->GetKind(), GOColorSpaceKind::kDeviceCMYK);
  auto deviceN = GOColorSpace::Create(
      Parse("[/DeviceN [/A /B] /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >> "
            "<< /Colorants << /A [/Separation /A /DeviceGray << /FunctionType 2 /Domain [0 1] "
            "/C0 [1] /C1 [0] >>] >> >>]"),
      resources);
  ASSERT_TRUE(deviceN);
  EXPECT_EQ(deviceN->GetComponentCount(), 2);
  EXPECT_TRUE(deviceN->GetColorantSpace("A"));
  EXPECT_FALSE(deviceN->GetColorantSpace("B"));
  EXPECT_FALSE(GOColorSpace::Create(Parse("/Missing"), resources));
  // A space that names itself does not recurse for ever.
  GAObject loop = mQpdf.makeIndirectObject(Parse("[/Indexed /DeviceRGB 0 <000000>]"));
  loop.setArrayItem(1, loop);
  EXPECT_FALSE(GOColorSpace::Create(loop, resources));
}

TEST(BitExpander, DepthsOneToSixteen) {
  std::vector<uint8_t> out;
  GImageBitExpander(1, 8).ExpandRow(std::vector<uint8_t>{0xA5}.data(), out);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 255, 0, 0, 255, 0, 255}));
  GImageBitExpander(2, 4).ExpandRow(std::vector<uint8_t>{0x1B}.data(), out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 85, 170, 255}));
  GImageBitExpander(4, 3).ExpandRow(std::vector<uint8_t>{0xF0, 0x80}.data(), out);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 136}));
  GImageBitExpander(16, 2).ExpandRow(std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD}.data(), out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x12, 0xAB}));
  EXPECT_EQ(GImageBitExpander(1, 9).GetPackedRowBytes(), 2u);
  EXPECT_FALSE(GImageBitExpander::IsSupportedDepth(3));
}

// Records what the interpreter hands to a visitor.
class Recorder : public GOVisitor {
 public:
  void VisitPath(const GOPathInfo& path) override {
    ++paths;
    lastBox = path.box;
    lastTag = path.marks != nullptr && !path.marks->empty() ? path.marks->back().tag : "";
    if (path.fill != nullptr) lastFill = path.fill->value;
  }
  void VisitText(const GOTextInfo& text) override { texts += text.unicode; }
  void VisitInlineImage(const GOImagePlacement& image) override {
    inlineKinds.push_back(image.space ? static_cast<int>(image.space->GetKind()) : -1);
  }
  void VisitForm(GAObject) override { ++forms; }
  int paths = 0;
  int forms = 0;
  GORect lastBox;
  std::string lastTag;
  std::vector<double> lastFill;
  std::string texts;
  std::vector<int> inlineKinds;
};

class Pages : public testing::Test {
 protected:
  Pages() { mQpdf.emptyPDF(); }
  ~Pages() override {
    std::error_code ignored;
    std::filesystem::remove(mPath, ignored);
  }
  // Writes a one-page document and opens it with the layer.
  std::unique_ptr<GODocument> Page(const std::string& content, const std::string& resources) {
    GAObject page = mQpdf.makeIndirectObject(
        GAObject::parse(&mQpdf, "<< /Type /Page /MediaBox [0 0 10 10] >>"));
    page.replaceKey("/Contents", GAObject::newStream(&mQpdf, content));
    page.replaceKey("/Resources", GAObject::parse(&mQpdf, resources));
    QPDFPageDocumentHelper(mQpdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFWriter writer(mQpdf, mPath.c_str());
    writer.setStreamDataMode(qpdf_s_uncompress);
    writer.write();
    return std::make_unique<GODocument>(mPath);
  }
  QPDF mQpdf;
  std::string mPath = (std::filesystem::temp_directory_path() /
                       ("pdfobjects-test-" + std::to_string(::getpid()) + ".pdf"))
                          .string();
};

TEST_F(Pages, PathsTextMarksAndInlineImages) {
  auto doc = Page(
      "q 2 0 0 2 1 1 cm /Tag <</A 1>> BDC 0 0 2 3 re f EMC Q "
      "BT /F 1 Tf (Hi) Tj [(the) 10 (re)] TJ ET "
      "BI /W 1 /H 1 /CS /CMYK /BPC 8 ID \x01\x02\x03\x04 EI "
      "BI /W 1 /H 1 /CS /RGB /BPC 8 ID abc EI 0 0 1 1 re S",
      "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  Recorder recorder;
  ASSERT_TRUE(GOWalkPage(*doc->GetPage(0), recorder));
  EXPECT_EQ(recorder.paths, 2);
  EXPECT_EQ(recorder.texts, "Hithere");
  EXPECT_EQ(recorder.inlineKinds,
            (std::vector<int>{static_cast<int>(GOColorSpaceKind::kDeviceCMYK),
                              static_cast<int>(GOColorSpaceKind::kDeviceRGB)}));
  EXPECT_EQ(recorder.lastTag, "");
}

// Render modes outside 0 to 7 (a huge number, a negative one) leave the
// mode as it was: text after "7 Tr" stays clipping text.
TEST_F(Pages, TextRenderModesOutOfRangeAreIgnored) {
  auto doc = Page("BT /F 1 Tf (a) Tj 7 Tr (b) Tj 2.2e72 Tr (c) Tj -3 Tr (d) Tj 0 Tr (e) Tj ET",
                  "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
  Recorder recorder;
  ASSERT_TRUE(GOWalkPage(*doc->GetPage(0), recorder));
  EXPECT_EQ(recorder.texts, "ae");
}

TEST_F(Pages, MarkedPathBoxUnderTheMatrix) {
  auto doc = Page("q 2 0 0 2 1 1 cm /Tag <</A 1>> BDC 0 0 2 3 re f EMC Q", "<< >>");
  Recorder recorder;
  ASSERT_TRUE(GOWalkPage(*doc->GetPage(0), recorder));
  EXPECT_EQ(recorder.lastTag, "Tag");
  EXPECT_DOUBLE_EQ(recorder.lastBox.x1, 5.0);
  EXPECT_DOUBLE_EQ(recorder.lastBox.y1, 7.0);
}

class CountingReporter : public GOErrorReporter {
 public:
  void ReportError(const std::string&) override { ++count; }
  int count = 0;
};

TEST_F(Pages, FormRecursionAndOperatorBudgetAreBounded) {
  auto form = [this](const std::string& content) {
    GAObject f = GAObject::newStream(&mQpdf, content);
    f.getDict().replaceKey("/Type", GAObject::newName("/XObject"));
    f.getDict().replaceKey("/Subtype", GAObject::newName("/Form"));
    f.getDict().replaceKey("/BBox", GAObject::parse("[0 0 1 1]"));
    return f;
  };
  // A draws B, B draws A: a cycle, cut where A would draw itself again.
  GAObject a = form("/B Do 0 0 1 1 re f");
  GAObject b = form("/A Do");
  // D0 draws D1 ten times, and so on down to D7: 10^8 paths, which only the
  // work limit stops.
  std::vector<GAObject> chain;
  for (int i = 0; i < 8; ++i) {
    chain.push_back(form(i == 7 ? "0 0 1 1 re f"
                                : "/N Do /N Do /N Do /N Do /N Do /N Do /N Do "
                                  "/N Do /N Do /N Do"));
  }
  GAObject res = GAObject::parse(&mQpdf, "<< /XObject << >> >>");
  res.getKey("/XObject").replaceKey("/A", a);
  res.getKey("/XObject").replaceKey("/B", b);
  res.getKey("/XObject").replaceKey("/D", chain[0]);
  a.getDict().replaceKey("/Resources", res);
  b.getDict().replaceKey("/Resources", res);
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    GAObject own = GAObject::parse(&mQpdf, "<< /XObject << >> >>");
    own.getKey("/XObject").replaceKey("/N", chain[i + 1]);
    chain[i].getDict().replaceKey("/Resources", own);
  }
  GAObject page =
      mQpdf.makeIndirectObject(GAObject::parse(&mQpdf, "<< /Type /Page /MediaBox [0 0 10 10] >>"));
  page.replaceKey("/Contents", GAObject::newStream(&mQpdf, "/A Do /D Do"));
  page.replaceKey("/Resources", res);
  QPDFPageDocumentHelper(mQpdf).addPage(QPDFPageObjectHelper(page), false);
  QPDFWriter writer(mQpdf, mPath.c_str());
  writer.write();
  GODocument doc(mPath);
  CountingReporter reporter;
  GOErrorReporterScope scope(&reporter);
  Recorder recorder;
  GOWalkLimits limits;
  limits.maxOperators = 100000;
  ASSERT_TRUE(GOWalkPage(*doc.GetPage(0), recorder, limits));
  EXPECT_GT(recorder.paths, 1);
  EXPECT_LT(recorder.paths, 100000);
  EXPECT_GE(reporter.count, 2);  // the cycle and the work limit
}

TEST(Documents, OpenErrorsAndDates) {
  EXPECT_THROW(GODocument("/nonexistent/file.pdf"), GException);
  GDateTime a;
  GDateTime b;
  ASSERT_TRUE(a.SetFromPDFDateTime("D:20200101120000+01'00'"));
  ASSERT_TRUE(b.SetFromPDFDateTime("D:20200101110000Z"));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.SetFromPDFDateTime("yesterday"));
}

}  // namespace

namespace {

// The default visibility of optional-content groups, by base state and the
// /ON and /OFF lists, groups compared as objects.
TEST_F(Objects, OptionalContentDefaultVisibility) {
  GAObject a = mQpdf.makeIndirectObject(Parse("<< /Type /OCG /Name (A) >>"));
  GAObject b = mQpdf.makeIndirectObject(Parse("<< /Type /OCG /Name (B) >>"));
  const auto ref = [](const GAObject& h) { return std::to_string(h.getObjectID()) + " 0 R"; };
  const struct {
    std::string config;
    bool a;
    bool b;
  } cases[] = {
      {"<< >>", true, true},
      {"<< /OFF [" + ref(a) + "] >>", false, true},
      {"<< /BaseState /ON /OFF [" + ref(b) + "] /ON [" + ref(b) + "] >>", true, false},
      {"<< /BaseState /OFF /ON [" + ref(b) + "] >>", false, true},
      {"<< /BaseState /Unchanged /OFF [" + ref(a) + " " + ref(b) + "] >>", false, false},
      {"<< /OFF 5 >>", true, true},  // not an array: no group is listed
  };
  for (const auto& c : cases) {
    const GOOCConfigDict config(Parse("<< /D " + c.config + " >>"));
    EXPECT_EQ(config.GetDefaultVisibility(a), c.a) << c.config;
    EXPECT_EQ(config.GetDefaultVisibility(b), c.b) << c.config;
  }
  EXPECT_TRUE(GOOCConfigDict(Parse("null")).GetDefaultVisibility(a));
}

}  // namespace

std::string Repeat(const std::string& word, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += word + " ";
  return text;
}

// The q past the depth and the Q that closes each give way to spaces; the
// rest of the content, strings, names and inline image data included,
// keeps its bytes and places.
TEST(SaveNesting, CappingDropsTheDeeperPairsOnly) {
  struct Case {
    std::string content;
    int maxDepth;
    std::string capped;
    uint64_t dropped;
  };
  const Case cases[] = {
      {"q q q Q Q Q", 2, "q q     Q Q", 1},
      {"q q Q q Q Q", 1, "q         Q", 2},
      {"q q q Q Q Q", 3, "q q q Q Q Q", 0},
      // A Q without a q stays: readers ignore it.
      {"Q Q q Q Q", 1, "Q Q q Q Q", 0},
      // An open q past the depth goes too.
      {"q q q", 1, "q    ", 2},
      // Strings, names, words that only begin with q, delimiters around q.
      {"(q) Tj /q gs qq q[1]d(a)q(b)Tj Q Q", 0, "(q) Tj /q gs qq  [1]d(a) (b)Tj    ", 2},
      // Inline image data is skipped whole.
      {"q BI /W 3 /H 1 /BPC 8 /CS /G ID qQq EI Q", 0, "  BI /W 3 /H 1 /BPC 8 /CS /G ID qQq EI  ",
       1},
  };
  for (const Case& c : cases) {
    std::string content = c.content;
    EXPECT_EQ(GOCapSaveNesting(content, c.maxDepth), c.dropped) << c.content;
    EXPECT_EQ(content, c.capped) << c.content;
  }
}

// The interpreter keeps at most the save depth: past it a q and its own Q
// are ignored, so that every pair within the depth restores what it saved
// and what the deeper levels set stays in force until the next kept Q. The
// document gets one note; a form's Q never restores what its caller saved,
// and a form keeps 64 levels of its own wherever it is drawn.
TEST_F(Pages, SavesPastTheDepthAreIgnoredInPairsWithANote) {
  const std::string deep = "0 0 1 rg " + Repeat("q", 600) + "1 0 0 rg 0 0 1 1 re f ";
  struct Case {
    std::string content;
    std::vector<double> fill;  // of the last path
    bool noted;
  };
  const Case cases[] = {
      // Every Q pairs with its q: the blue of the page comes back.
      {deep + Repeat("Q", 600) + "0 0 2 2 re f", {0, 0, 1}, true},
      // Red set at level 600 stays until the kept Q of level 512.
      {deep + Repeat("Q", 88) + "0 0 2 2 re f", {1, 0, 0}, true},
      {deep + Repeat("Q", 89) + "0 0 2 2 re f", {0, 0, 1}, true},
      // Unbalanced Q restore nothing they did not save.
      {"Q Q 0 1 0 rg q 1 0 0 rg Q Q Q 0 0 2 2 re f", {0, 1, 0}, false},
      // The form's own Q cannot reach the page's saves.
      {"0 1 0 rg q 1 0 0 rg q /Fm Do Q Q 0 0 2 2 re f", {0, 1, 0}, false},
      {"0 1 0 rg q 1 0 0 rg /Fm Do 0 0 2 2 re f Q", {1, 0, 0}, false},
      // Blue set at level 100 of the form stays until its kept Q of level 64.
      {"0 1 0 rg /Deep Do", {0, 0, 1}, true},
      {"0 1 0 rg " + Repeat("q", 500) + "/Deep Do", {0, 0, 1}, true},
      {"0 1 0 rg /Shallow Do", {0, 1, 0}, false},
  };
  const auto named = [this](const std::string& name, const std::string& content) {
    GAObject f = GAObject::newStream(&mQpdf, content);
    f.getDict().replaceKey("/Subtype", GAObject::newName("/Form"));
    f.getDict().replaceKey("/BBox", GAObject::parse("[0 0 1 1]"));
    return " /" + name + " " + std::to_string(f.getObjGen().getObj()) + " " +
           std::to_string(f.getObjGen().getGen()) + " R";
  };
  const std::string resources =
      "<< /XObject <<" + named("Fm", "Q Q Q 0 0 1 rg 0 0 1 1 re f") +
      named("Deep",
            Repeat("q", 100) + "0 0 1 rg " + Repeat("Q", 36) + "0 0 1 1 re f " + Repeat("Q", 64)) +
      named("Shallow", Repeat("q", 64) + "0 0 1 rg " + Repeat("Q", 64) + "0 0 1 1 re f ") +
      " >> >>";
  for (const Case& c : cases) {
    auto doc = Page(c.content, resources);
    const uint32_t last = doc->GetPageCount() - 1;
    Recorder recorder;
    ASSERT_TRUE(GOWalkPage(*doc->GetPage(last), recorder)) << c.content;
    EXPECT_EQ(recorder.lastFill, c.fill) << c.content;
    EXPECT_EQ(doc->GetContentNotes(), c.noted ? std::vector<std::string>{GOSaveDepthNote(last)}
                                              : std::vector<std::string>{})
        << c.content;
  }
  EXPECT_EQ(
      GOSaveDepthNote(0),
      "page 1: graphics states nested deeper than 512 levels (64 in a form, pattern, glyph or "
      "appearance); the deeper q and Q are ignored");
}

// Notes are kept once each, the first 64.
TEST_F(Pages, ContentNotesAreKeptOnceEachAndCapped) {
  auto doc = Page("", "<< >>");
  for (int round = 0; round < 2; ++round) {
    for (uint32_t page = 0; page < 100; ++page) doc->AddContentNote(GOSaveDepthNote(page));
  }
  ASSERT_EQ(doc->GetContentNotes().size(), 64u);
  EXPECT_EQ(doc->GetContentNotes().front(), GOSaveDepthNote(0));
  EXPECT_EQ(doc->GetContentNotes().back(), GOSaveDepthNote(63));
}
