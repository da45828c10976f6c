/*
 * Checks that XMP properties survive being written as packet text, parsed again and merged. The
 * tests fill one XMPlib through its setters, take its text from GetXMLPacket, load that into a
 * second object with SetXML or MergeXML, and compare what the getters return. Other tests pass in
 * text that does not parse, or a property of the wrong form. The first three tests share the ink
 * fixtures, and the merge test picks from them by index, so their order matters.
 */
#include <xmptoolkit/xmplib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The name also goes into inkName, so an ink whose two names differ has to be changed by the
// caller afterwards. The long decimals in ruling and coverage give the number formatting something
// to lose.
XMPlInk XmplibTestInk(const std::string& name, double r, double g, double b) {
  XMPlInk ink;
  ink.name = name;
  ink.inkType = "process";
  ink.inkBook = "process";
  ink.inkName = name;
  ink.red = r;
  ink.green = g;
  ink.blue = b;
  ink.use = "normal";
  ink.printingMethod = "unknown";
  ink.ruling = 152.4;
  ink.angle = 15;
  ink.dotShape = "Round";
  ink.coverageValid = true;
  ink.coverage = 12.345678901234;
  ink.coverageArea = 1234.5;
  return ink;
}

// The indices are fixed: 0 cyan, 1 magenta, 2 yellow, 3 black, 4 the spot ink. A new ink belongs
// at the end, or the merge test will pick others.
std::vector<XMPlInk> XmplibTestInks() {
  std::vector<XMPlInk> inks{XmplibTestInk("cyan", 0.0, 143.0 / 255, 219.0 / 255),
                            XmplibTestInk("magenta", 194.0 / 255, 0.0, 89.0 / 255),
                            XmplibTestInk("yellow", 245.0 / 255, 227.0 / 255, 0.0),
                            XmplibTestInk("black", 0, 0, 0)};
  inks[3].use = "omask";
  inks[3].coverageValid = false;
  inks[3].dotShape = "";  // empty texts read back empty
  // This ink differs from the process inks in type, book and inkName. A third has no finite
  // decimal form, and the angle is negative, so both precision and sign are put to the test.
  XMPlInk spot = XmplibTestInk("PANTONE 185 C", 0.1, 0.2, 1.0 / 3);
  spot.inkType = "pantone";
  spot.inkBook = "pantone+ solid coated";
  spot.inkName = "185";
  spot.angle = -22.5;
  inks.push_back(spot);
  return inks;
}

// Everything set reads back equal after a serialisation and a fresh parse:
// the job-file reader depends on it, and merged inks would duplicate
// otherwise.
TEST(XmplibTest, EveryRecordReadsBackEqualThroughThePacketText) {
  XMPlib xmp;
  const std::vector<XMPlInk> inks = XmplibTestInks();
  // The escaped blank in the first URL and the relative path in the second have to come back as
  // the same characters, neither decoded nor resolved.
  const std::vector<XMPlExtRef> refs{{"file://host/Art/a%20b.tif", "application/tiff", 0, "", 5},
                                     {"file:../x.pdf", "application/pdf", 0, "", 1},
                                     {"file:cad.cf2", "application/cff2", 0, "cad", 1}};
  const XMPlDimDat dimensions{"mm", 297.0, 210.01, 3.0, 3.5, 0.0, 0.01, 1.0025, 0.998};
  XMPlImposition imposition;
  // 216.01 is 210.01 plus 3 twice, and 303.5 is 297 plus 3 and 3.5, so the numbers agree with the
  // dimensions above.
  imposition.surfaces.push_back({0, 0, 210.01, 297, -3, -3, 216.01, 303.5});
  imposition.plates = {{"cyan", "process"}, {"PANTONE 185 C", "pantone+ solid coated"}};
  const std::vector<XMPlFont> fonts{{"Helvetica", "Type 1", false, "embedded"},
                                    {"Times-Roman", "Type 1", false, "embedded"}};
  const std::vector<XMPlLay> layers{{"Artwork", true, false}, {"Die line", false, true}};
  const std::vector<XMPlBarcode> barcodes{{"QR", "21_by_21", "ABC", 0, true, false, 0, 25.4},
                                          {"EAN13", "", "4006381333931", 22.85, true, true, 1, 0}};
  const std::vector<XMPlPagRange> ranges{{0, 0, {1, 2, 3, 4, 5}}};
  const XMPlCadReg cad{"file:cad.cf2", "application/cff2", "", 90, 12.7, -3.175};
  ASSERT_TRUE(xmp.SetPDFNativeWendrikVersion("700"));
  ASSERT_TRUE(xmp.SetPDFNativeVersion(201));
  ASSERT_TRUE(xmp.SetDocumentData({"", "now", "now", "now", "Tivane 12", "Tivane Normalized PDF"}));
  ASSERT_TRUE(xmp.SetNrPages(5));
  ASSERT_TRUE(xmp.SetDimDat(dimensions));
  ASSERT_TRUE(xmp.SetScreenReg(true));
  ASSERT_TRUE(xmp.SetIsTrapped(true));
  ASSERT_TRUE(xmp.SetImposition(imposition));
  ASSERT_TRUE(xmp.SetFonts(fonts));
  ASSERT_TRUE(xmp.SetCadReg(cad));
  // The same reference is put in both lists. Comparing refsBack with refs below would fail if one
  // setter added its entry to the other's list.
  ASSERT_TRUE(xmp.SetCadFiles({refs[2]}));
  ASSERT_TRUE(xmp.SetExtRefs(refs));
  ASSERT_TRUE(xmp.SetLayers(layers));
  ASSERT_TRUE(xmp.SetBarcodes(barcodes));
  ASSERT_TRUE(xmp.SetPagRanges(ranges));
  ASSERT_TRUE(xmp.SetInks(inks, true));
  const std::string packet = xmp.GetXMLPacket(false, 1024);
  ASSERT_NE(packet.find("<?xpacket begin"), std::string::npos);
  EXPECT_NE(packet.find("<?xpacket end=\"w\"?>"), std::string::npos);

  // A second object is needed: the getters of the first could answer from what the setters left
  // there, without the text being parsed at all.
  XMPlib back;
  ASSERT_TRUE(back.SetXML(packet));
  std::vector<XMPlInk> inksBack;
  ASSERT_TRUE(back.GetInks(inksBack));
  EXPECT_EQ(inksBack, inks);
  std::vector<XMPlExtRef> refsBack;
  ASSERT_TRUE(back.GetExtRefs(refsBack));
  EXPECT_EQ(refsBack, refs);
  XMPlDimDat dimensionsBack;
  ASSERT_TRUE(back.GetDimDat(dimensionsBack));
  EXPECT_EQ(dimensionsBack, dimensions);
  XMPlImposition impositionBack;
  ASSERT_TRUE(back.GetImposition(impositionBack));
  EXPECT_EQ(impositionBack, imposition);
  std::vector<XMPlFont> fontsBack;
  ASSERT_TRUE(back.GetFonts(fontsBack));
  EXPECT_EQ(fontsBack, fonts);
  std::vector<XMPlLay> layersBack;
  ASSERT_TRUE(back.GetLayers(layersBack));
  EXPECT_EQ(layersBack, layers);
  std::vector<XMPlBarcode> barcodesBack;
  ASSERT_TRUE(back.GetBarcodes(barcodesBack));
  EXPECT_EQ(barcodesBack, barcodes);
  std::vector<XMPlPagRange> rangesBack;
  ASSERT_TRUE(back.GetPagRanges(rangesBack));
  EXPECT_EQ(rangesBack, ranges);
  XMPlCadReg cadBack;
  ASSERT_TRUE(back.GetCadReg(cadBack));
  EXPECT_EQ(cadBack, cad);
  std::string version;
  // These start values differ from the expected 201, 5 and true, so a getter that reports success
  // without writing its result is noticed.
  int pdfVersion = 0;
  int pages = 0;
  bool trapped = false;
  bool registration = false;
  ASSERT_TRUE(back.GetPDFNativeWendrikVersion(version));
  ASSERT_TRUE(back.GetPDFNativeVersion(pdfVersion));
  ASSERT_TRUE(back.GetNrPages(pages));
  ASSERT_TRUE(back.GetIsTrapped(trapped));
  ASSERT_TRUE(back.GetScreenReg(registration));
  EXPECT_EQ(version, "700");
  EXPECT_EQ(pdfVersion, 201);
  EXPECT_EQ(pages, 5);
  EXPECT_TRUE(trapped);
  EXPECT_TRUE(registration);
  XMPlDocData data;
  ASSERT_TRUE(back.GetDocumentData(data));
  EXPECT_EQ(data.producer, "Tivane Normalized PDF");
  EXPECT_EQ(data.creatorTool, "Tivane 12");
  // Only the length is compared because the clock moves on: ten characters of date, a T, eight of
  // time and a Z make 20.
  EXPECT_EQ(data.createDate.size(), 20U) << data.createDate;  // "now" in UTC, to the second
}

// The object holds inks before the parse, so the empty list afterwards shows that a failed SetXML
// drops the old content. GetInks still returns true: a property that is absent counts as an empty
// list, not as an error.
TEST(XmplibTest, TextsThatDoNotParseGiveAnEmptyPacket) {
  std::string deep = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
  // The elements are never closed, so the text is malformed as well as 5000 levels deep. The
  // parser has to return false here without exhausting the stack.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (const std::string& text :
       {std::string(), std::string("not xml"), std::string("<x:xmpmeta"), deep}) {
    XMPlib xmp;
    xmp.SetInks(XmplibTestInks(), true);
    EXPECT_FALSE(xmp.SetXML(text)) << text.substr(0, 40);
    std::vector<XMPlInk> inks;
    EXPECT_TRUE(xmp.GetInks(inks));
    EXPECT_TRUE(inks.empty());
  }
}

TEST(XmplibTest, MergeAppendsOnlyNewListItemsAndTakesOverMissingProperties) {
  XMPlib placed;
  std::vector<XMPlInk> placedInks = XmplibTestInks();
  placed.SetInks({placedInks[0], placedInks[4]}, true);
  placed.SetExtRefs({{"file:a.tif", "application/tiff", 0, "", 1}});
  placed.SetNrPages(7);
  placed.SetPDFNativeWendrikVersion("undetermined");
  const std::string text = placed.GetXMLPacket(false, 0);

  XMPlib job;
  job.SetInks({placedInks[0], placedInks[1]}, true);
  job.SetNrPages(1);
  ASSERT_TRUE(job.MergeXML(text, true));
  std::vector<XMPlInk> inks;
  ASSERT_TRUE(job.GetInks(inks));
  // The job holds cyan and magenta, the text cyan and the spot ink. The equal cyan is not
  // repeated, and the spot ink follows the job's own two.
  EXPECT_EQ(inks, (std::vector<XMPlInk>{placedInks[0], placedInks[1], placedInks[4]}));
  std::vector<XMPlExtRef> refs;
  ASSERT_TRUE(job.GetExtRefs(refs));
  ASSERT_EQ(refs.size(), 1U);
  EXPECT_EQ(refs[0].url, "file:a.tif");
  int pages = 0;
  job.GetNrPages(pages);
  EXPECT_EQ(pages, 1);  // ours stays
  std::string version;
  ASSERT_TRUE(job.GetPDFNativeWendrikVersion(version));
  EXPECT_EQ(version, "undetermined");
  // Unlike SetXML, a merge that fails to parse leaves the object as it was, with its three inks.
  EXPECT_FALSE(job.MergeXML("<broken", true));
  ASSERT_TRUE(job.GetInks(inks));
  EXPECT_EQ(inks.size(), 3U);
}

// The text parses, but Inks is a plain attribute value where a list is expected. GetInks then
// returns false, unlike for a missing property, and leaves the list empty.
TEST(XmplibTest, InksOfTheWrongFormCannotBeRead) {
  XMPlib xmp;
  ASSERT_TRUE(xmp.SetXML(
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:tivane=\"http://ns.tivane.com/xmp/1.0/\" tivane:Inks=\"plain\"/></rdf:RDF></x:xmpmeta>"));
  std::vector<XMPlInk> inks;
  EXPECT_FALSE(xmp.GetInks(inks));
  EXPECT_TRUE(inks.empty());
}

TEST(XmplibTest, SerializeHookSeesEveryPacket) {
  XMPlib xmp;
  xmp.SetNrPages(1);
  // What the hook returns takes the place of the packet text, so an empty string gives an empty
  // packet.
  XMPlib::SerializeHook previous = XMPlib::SetSerializeHook([](const std::string&) { return std::string(); });
  EXPECT_TRUE(xmp.GetXMLPacket(false, 1024).empty());
  // The hook is set on the class, not on the object, so leaving it in place would empty the
  // packets of tests that run later in the same process.
  XMPlib::SetSerializeHook(previous);
  EXPECT_FALSE(xmp.GetXMLPacket(false, 1024).empty());
}

}  // namespace
