/*
 * Checks the XMP side of a job's output: turning inks, barcodes and file names into packet values,
 * composing a packet from a job, and reading packets back or merging them. A typical composer test
 * puts separations and artwork into mJob, builds an XMPComposer for an output path, applies the
 * settings, asks for the packet, and parses it with a fresh XMPlib, so the assertions run on what
 * a reader would get. Settings must be in place before GetXMPData, because the packet is made from
 * them. Some tests swap process-wide state (environment, serialize hook, message sink, mount
 * table, computer name, current folder) and put it back so that later tests start clean.
 */
#include <kernel/picture/separation_remapping.h>
#include <kernel/output/xmp_composer.h>

#include "tests/kernel/output/output_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/support/test_fonts.h"

#include <kernel/contone/map_channels.h>
#include <kernel/creator/cad_data_services.h>
#include <kernel/contone/map_image_link.h>
#include <kernel/contone/map_store.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/output/job_version.h>
#include <kernel/output/xmp_packet_services.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_image_link.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/paint/patterns.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/separation/separation_parameters.h>
#include <kernel/separation/separation_usage.h>
#include <kernel/job/job_file.h>
#include <kernel/separation/separation_list.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec_url.h>
#include <syslib/text.h>
#include <xmptoolkit/xmplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using OutputTest::OutputFixture;
using OutputTest::ScratchPath;
using TivaneLib::XMPComposer;

// Fills in just the naming fields; the others keep XMPlInk's defaults, which is why two calls with
// the same arguments give equal inks. Note that library goes into inkName, not into name.
XMPlInk XmpComposerTestInk(const std::string& name, const std::string& type,
                           const std::string& book, const std::string& library = "") {
  XMPlInk ink;
  ink.name = name;
  ink.inkType = type;
  ink.inkBook = book;
  ink.inkName = library;
  return ink;
}

// A bare Pantone number is completed from the last letter of the book, so "185" with "pms1000u"
// becomes "PANTONE 185 U". A name that is already complete wins over the book: "PANTONE 185 C"
// stays C although the book ends in u. A filled inkName replaces the number altogether, process
// names are trimmed and capitalised, and a blank name converts to an empty one.
TEST(XmpInkNameTest, InkRecordsConvertToSeparationNames) {
  struct Case {
    XMPlInk ink;
    std::string name;
  };
  const std::vector<Case> cases{
      {XmpComposerTestInk("185", "pantone", "pms1000c"), "PANTONE 185 C"},
      {XmpComposerTestInk("185", "pantone", "pms1000u"), "PANTONE 185 U"},
      {XmpComposerTestInk("185", "pantone", "pms1000m"), "PANTONE 185 M"},
      {XmpComposerTestInk("PANTONE 185 C", "pantone", "pms1000u"), "PANTONE 185 C"},
      {XmpComposerTestInk("185", "pantone", "designer", "Red 185"), "Red 185"},
      {XmpComposerTestInk("MAGENTA", "process", "process"), "Magenta"},
      {XmpComposerTestInk(" Black ", "process", "process"), "Black"},
      {XmpComposerTestInk("   ", "designer", "none"), ""},
      {XmpComposerTestInk(" Gold ", "Pantone", "pms1000c"), "Gold"},  // type compared exactly
  };
  for (const Case& c : cases) {
    // Starting from a non-empty value proves that the conversion overwrites its output: without
    // it, the blank-name case would pass even if the function left name untouched.
    std::string name = "stale";
    TivaneLib::ConvertXMPInkNameToTivaneSeparationName(c.ink, name);
    EXPECT_EQ(name, c.name) << c.ink.name << " / " << c.ink.inkBook;
  }
}

// Data Matrix types run from 0 to 29 here, and a value on either side of that range falls back to
// the size of type 0. A QR version v has 21 + 4 * (v - 1) modules a side, so version 40 gives 21 +
// 156 = 177; version 0 has no size and yields "0_by_0".
TEST(XmpSymbolSizeTest, DataMatrixAndQrSizes) {
  EXPECT_EQ(TivaneLib::GetDatamatrixSymbolTypeString(0), "10 by 10");
  EXPECT_EQ(TivaneLib::GetDatamatrixSymbolTypeString(9), "32 by 32");
  EXPECT_EQ(TivaneLib::GetDatamatrixSymbolTypeString(29), "16 by 48");
  EXPECT_EQ(TivaneLib::GetDatamatrixSymbolTypeString(30), "10 by 10");
  EXPECT_EQ(TivaneLib::GetDatamatrixSymbolTypeString(-1), "10 by 10");
  EXPECT_EQ(TivaneLib::GetQRCodeSymbolSizeString(0), "0_by_0");
  EXPECT_EQ(TivaneLib::GetQRCodeSymbolSizeString(1), "21_by_21");
  EXPECT_EQ(TivaneLib::GetQRCodeSymbolSizeString(40), "177_by_177");
  EXPECT_EQ(TivaneLib::GetQRCodeSymbolSizeString(0x100 | 1), "21_by_21");  // the low byte
}

// "b.dat" shows that the leading bytes count even when the extension says nothing, and "c.ZAE" and
// "f.DML" that extensions match in either letter case. "h.dxf" ends at the general type
// "application/cad".
TEST(XmpCadTypeTest, FirstBytesThenExtensionDecide) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;
  };
  const std::vector<Case> cases{
      {"a.cf2", "$BEGIN", "application/cff2"},
      {"b.dat", std::string("\xAB\xCD\x01", 3), "application/vellum"},
      {"c.ZAE", "PK", "application/collada"},
      {"d.dae", "<?xml", "application/collada"},
      {"e.mfg", "x", "application/mfg"},
      {"f.DML", "xy", "application/dml"},
      {"g.bag", "", "application/bag"},
      {"h.dxf", "0\nSECTION", "application/cad"},
  };
  // The process id in the folder name keeps test processes that run at the same time from deleting
  // each other's files.
  const std::string folder = ::testing::TempDir() + "xmp_cad_types_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // GetCadMediaType opens the file. A named stream still open on the next line could leave the
    // bytes in its buffer.
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(TivaneLib::GetCadMediaType(path), c.type) << c.name;
  }
  // A file that cannot be read gets the general type even though its name ends in ".cf2"; the
  // extension alone does not decide here.
  EXPECT_EQ(TivaneLib::GetCadMediaType(folder + "/missing.cf2"), "application/cad");
  std::filesystem::remove_all(folder);
}

TEST(XmpPacketReadTest, ReferencesBecomeExternalPicturePaths) {
  XMPlib xmp;
  xmp.SetInks({XmpComposerTestInk("cyan", "process", "process")}, true);
  xmp.SetExtRefs({{"file://host/Art/a.tif", "application/tiff", 0, "", 1},
                  {"file:../b.pdf", "application/pdf", 0, "", 1},
                  {"no url", "application/pdf", 0, "", 1},
                  {"smb://server/share/c.eps", "application/eps", 0, "", 2}});
  // The block is the packet and a NUL; what follows the NUL is not read.
  const std::string block = xmp.GetXMLPacket(false, 1024) + std::string(1, '\0') + "<junk";
  std::vector<XMPlInk> inks;
  std::vector<std::string> pictures;
  ASSERT_TRUE(TivaneLib::ReadXmpPacket(block, inks, pictures));
  ASSERT_EQ(inks.size(), 1U);
  EXPECT_EQ(inks[0].name, "cyan");
  EXPECT_EQ(pictures, (std::vector<std::string>{"file://host/Art/a.tif", "file:///../b.pdf",
                                                 "smb://server/share/c.eps"}));
  // A block that does not parse gives no inks and no pictures.
  for (const std::string& bad : {std::string(), std::string("\0<x:xmpmeta/>", 13),
                                 std::string("<?xpacket begin=")}) {
    // On the first pass both vectors still hold the results of the successful read above, so the
    // two checks below show that a failing call empties its outputs. The second bad block needs
    // its explicit length of 13 (one NUL and twelve characters), since a plain literal would end
    // at its leading NUL.
    EXPECT_FALSE(TivaneLib::ReadXmpPacket(bad, inks, pictures));
    EXPECT_TRUE(inks.empty());
    EXPECT_TRUE(pictures.empty());
  }
}

// Copies at most as many bytes as the value array holds and adds no terminator. A text of 300
// characters therefore fills the array to its last byte without a NUL, the case a reader of the
// value has to cope with.
TivaneLib::BarcodeParameter XmpBarcodeText(int key, const std::string& text) {
  TivaneLib::BarcodeParameter parameter;
  parameter.key = key;
  std::memcpy(parameter.value.data(), text.data(), std::min(text.size(), parameter.value.size()));
  return parameter;
}

// Stores the number in the host's byte order in the first four bytes of the value. Going through
// memcpy avoids reading or writing the byte array through an int pointer, which alignment and
// aliasing rules forbid.
TivaneLib::BarcodeParameter XmpBarcodeInt(int key, int32_t value) {
  TivaneLib::BarcodeParameter parameter;
  parameter.key = key;
  std::memcpy(parameter.value.data(), &value, sizeof value);
  return parameter;
}

// The list is a sequence of key and value pairs. Key 3 is in thousandths, so 1500 becomes a
// magnification of 1.5. Key 4 is a length in database units: ppi * 10 is ten inches, or 254 mm.
// Key 41 uses the low byte of its value, so 0x100 | 40 selects version 40, "177_by_177". Key 99
// changes none of the fields checked here.
TEST(XmpBarcodeTest, ParameterListsFillTheRecord) {
  // Lengths are given as multiples of the units per inch, so the expected millimetres hold
  // whatever resolution the object database works with.
  const int ppi = QorDB::getppi();
  // A kind that fills all 256 bytes is read within them.
  const XMPlBarcode full = TivaneLib::MakeBarcodeRecord(
      {XmpBarcodeText(1, std::string(300, 'Q')), XmpBarcodeText(2, "caf\xE9"),
       XmpBarcodeInt(41, 0x100 | 40), XmpBarcodeInt(3, 1500), XmpBarcodeInt(4, ppi * 10),
       XmpBarcodeInt(99, 7)},
      nullptr);
  EXPECT_EQ(full.kind, std::string(256, 'Q'));
  EXPECT_EQ(full.code, "caf\xC3\xA9");  // from the platform encoding to UTF-8
  EXPECT_EQ(full.symbolSize, "177_by_177");
  EXPECT_TRUE(full.magnificationFlag);
  EXPECT_DOUBLE_EQ(full.magnification, 1.5);
  EXPECT_DOUBLE_EQ(full.length, 254.0);
  EXPECT_TRUE(full.lengthFlag);
  // A width clears the magnification flag; Data Matrix types name sizes.
  const XMPlBarcode matrix = TivaneLib::MakeBarcodeRecord(
      {XmpBarcodeInt(3, 2000), XmpBarcodeInt(37, ppi), XmpBarcodeInt(45, 30)}, nullptr);
  // Key 3 came first in the list and would have set the flag, as 1500 did above; the later key 37
  // takes it back. A width of one ppi is one inch, 25.4 mm, and type 30 under key 45 lies past the
  // last Data Matrix type, which gives the fallback size.
  EXPECT_FALSE(matrix.magnificationFlag);
  EXPECT_DOUBLE_EQ(matrix.width, 25.4);
  EXPECT_EQ(matrix.symbolSize, "10 by 10");
  EXPECT_EQ(TivaneLib::MakeBarcodeRecord({}, nullptr), (XMPlBarcode{}));
}

class XmpComposerTest : public OutputFixture {
 protected:
  // Parses the packet with its own XMPlib, so nothing is taken from the composer's state. EXPECT
  // is used because ASSERT needs a function that returns void; a packet that does not parse is
  // reported and the test goes on with whatever list GetInks left.
  std::vector<XMPlInk> PacketInks(const std::string& packet) {
    XMPlib xmp;
    EXPECT_TRUE(xmp.SetXML(packet));
    std::vector<XMPlInk> inks;
    EXPECT_TRUE(xmp.GetInks(inks));
    return inks;
  }
  // Keeps order and duplicates, so a comparison with an expected list checks both.
  static std::vector<std::string> Names(const std::vector<XMPlInk>& inks) {
    std::vector<std::string> names;
    for (const XMPlInk& ink : inks) names.push_back(ink.name);
    return names;
  }
};

// A separation name that is not UTF-8 keeps its name with U+FFFD for the
// stray byte, as the job information writes it, in the inks and plates.
TEST_F(XmpComposerTest, ASeparationNameThatIsNotUtf8KeepsItsName) {
  AddSeparations(mJob, {"Gold\xFFInk"});
  XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("out.pdf")), true, true, false);
  composer.SetPDFOutSettings(true, false, nullptr, true, true, false, true, false, false);
  composer.SetSeparated(true);
  const std::string* packet = composer.GetXMPData();
  ASSERT_NE(packet, nullptr);
  XMPlib xmp;
  ASSERT_TRUE(xmp.SetXML(*packet));
  std::vector<XMPlInk> inks;
  ASSERT_TRUE(xmp.GetInks(inks));
  // EF BF BD is U+FFFD in UTF-8. One stray byte gives one replacement character, and the letters
  // on both sides survive.
  EXPECT_EQ(Names(inks), std::vector<std::string>{"Gold\xEF\xBF\xBDInk"});
  XMPlImposition imposition;
  ASSERT_TRUE(xmp.GetImposition(imposition));
  ASSERT_EQ(imposition.plates.size(), 1U);
  EXPECT_EQ(imposition.plates[0].name, "Gold\xEF\xBF\xBDInk");
}

// An ink that a colour guide of the installation lists with the registered
// sign ("Hexachrome\u00AE Orange") names that guide's book; an ink no guide
// lists names none.
TEST_F(XmpComposerTest, AnInkOfAColourGuideNamesTheGuidesBook) {
  const std::filesystem::path resources = ScratchPath("resources");
  // Clears what an earlier run may have left if it stopped before its own cleanup at the end of
  // the test.
  std::filesystem::remove_all(resources);
  std::filesystem::create_directories(resources / "ColorGuides");
  // A tab parts the guide's file name from the book name. The packet is expected to give the
  // second column, "hexachrome", and not the file name.
  std::ofstream(resources / "InkBookMapping", std::ios::binary) << "hexachrome.txt\thexachrome\n";
  std::ofstream(resources / "ColorGuides" / "hexachrome.txt", std::ios::binary)
      << "TIVANE INK TABLE FILE V1.0\nNAME\tGuide\n#COLORS\t1\nHEIGHT\t1\nCMYK\n\n"
         "Hexachrome\xC2\xAE Orange\t15\t0\t0\t60\t100\t0\n";
  // The variable applies to the whole process and has to be set before the packet is built, since
  // the guides are looked up during that call.
  setenv("TIVANE_RESOURCES", resources.c_str(), 1);
  AddSeparations(mJob, {"Hexachrome\xC2\xAE Orange", "Gold"});
  XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("out.pdf")), true, true, false);
  composer.SetPDFOutSettings(true, false, nullptr, true, true, false, true, false, false);
  composer.SetSeparated(true);
  const std::string* packet = composer.GetXMPData();
  // Unset before the first ASSERT: a failing ASSERT leaves the function at once, and the variable
  // would then point later tests at this test's folder.
  unsetenv("TIVANE_RESOURCES");
  ASSERT_NE(packet, nullptr);
  std::map<std::string, std::string> books;
  // Keyed by name, so the comparison below does not depend on the order of the inks in the packet.
  for (const XMPlInk& ink : PacketInks(*packet)) books[ink.name] = ink.inkBook;
  EXPECT_EQ(books, (std::map<std::string, std::string>{
                       {"Gold", "none"}, {"Hexachrome\xC2\xAE Orange", "hexachrome"}}));
  std::filesystem::remove_all(resources);
}

// With the separation mapping asked for, an ink that the job's mapping of
// placed PDF files prints on another job separation is named as that
// separation, also when the job no longer has it; without, it keeps its name.
TEST_F(XmpComposerTest, MappedInksOfPlacedPdfFilesTakeTheNameTheyPrintAs) {
  AddSeparations(mJob, {"Gold", "Silver", "Copper"});
  // A job may come without a remapper, so one is made on demand. The table is cleared afterwards
  // so that the indexes below belong to the four separations added here.
  if (!mJob->pdfRemapper) mJob->pdfRemapper = std::make_shared<seppdftyp>();
  SepMapTable& table = mJob->pdfRemapper->GetSepMapTable();
  table.clear();
  const Cmyk none;
  const int gold = table.addSeparation("Gold", none, true, false, true, true);
  const int silver = table.addSeparation("Silver", none, true, false, true, true);
  const int copper = table.addSeparation("Copper", none, true, false, true, true);
  const int bronze = table.addSeparation("Bronze", none, true, false, true, true);
  // The indexes go straight into getSepData, so a failed add, which would be negative, has to stop
  // the test here.
  ASSERT_GE(std::min({gold, silver, copper, bronze}), 0);
  // Gold prints on Silver, which the job has, and Copper on Bronze, which exists in the table but
  // not among the job's separations. The second pair covers a target the job no longer has.
  table.getSepData(gold)->mapTo(silver);
  table.getSepData(copper)->mapTo(bronze);
  for (const bool mapping : {false, true}) {
    SCOPED_TRACE(mapping);
    XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("out.pdf")), true, true, false);
    composer.SetPDFOutSettings(true, false, nullptr, true, true, mapping, true, false, false);
    composer.SetSeparated(true);
    const std::string* packet = composer.GetXMPData();
    ASSERT_NE(packet, nullptr);
    std::vector<std::string> names = Names(PacketInks(*packet));
    std::sort(names.begin(), names.end());
    // With mapping on, Gold is renamed to Silver and meets the job's own Silver, so the same name
    // can turn up twice. Sorting first matters because unique removes neighbouring duplicates and
    // nothing else. Gold, Silver, Copper thus end as Bronze, Silver.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(names, mapping ? (std::vector<std::string>{"Bronze", "Silver"})
                             : (std::vector<std::string>{"Copper", "Gold", "Silver"}));
  }
}

TEST_F(XmpComposerTest, PacketOfAJobReadsBackThroughTheLayer) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Magenta", "Yellow", "Black", "Gold"});
  // Ties the first four slots to process positions 0 to 3. Gold, in the fifth slot, gets no flag
  // and stays a spot colour, which is what the different names, angles and page count below rest
  // on.
  for (int i = 0; i < 4; ++i) sepSetCMYKFlag(mJob, slots[i], i, false);
  XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("out.pdf")), true, true, false);
  // All process separations count: the four process pages without artwork.
  composer.SetPDFOutSettings(true, false, nullptr, true, true, false, true, false, false);
  composer.SetSeparated(true);
  const std::string* packet = composer.GetXMPData();
  ASSERT_NE(packet, nullptr);
  XMPlib xmp;
  ASSERT_TRUE(xmp.SetXML(*packet));
  std::vector<XMPlInk> inks;
  ASSERT_TRUE(xmp.GetInks(inks));
  // Process inks are written in lower case, while a spot colour keeps the spelling it has in the
  // job.
  EXPECT_EQ(Names(inks), (std::vector<std::string>{"cyan", "magenta", "yellow", "black", "Gold"}));
  // Standard process inks carry the standard display colours.
  EXPECT_DOUBLE_EQ(inks[0].green, 143.0 / 255);
  EXPECT_DOUBLE_EQ(inks[0].blue, 219.0 / 255);
  EXPECT_DOUBLE_EQ(inks[1].red, 194.0 / 255);
  // Undefined angles take the process defaults, 45 for any other ink.
  std::vector<double> angles;
  for (const XMPlInk& ink : inks) angles.push_back(ink.angle);
  EXPECT_EQ(angles, (std::vector<double>{15, 75, 0, 45, 45}));
  int pages = 0;
  ASSERT_TRUE(xmp.GetNrPages(pages));
  // The page count and the plates differ on purpose: the four process separations count without
  // artwork and Gold, which paints nothing, does not, while the plates and the page range below
  // cover the five separations of the job.
  EXPECT_EQ(pages, 4);
  XMPlImposition imposition;
  ASSERT_TRUE(xmp.GetImposition(imposition));
  ASSERT_EQ(imposition.plates.size(), 5U);
  EXPECT_EQ(imposition.plates[4].name, "Gold");
  std::vector<XMPlPagRange> ranges;
  ASSERT_TRUE(xmp.GetPagRanges(ranges));
  ASSERT_EQ(ranges.size(), 1U);
  EXPECT_EQ(ranges[0].pages, (std::vector<int>{1, 2, 3, 4, 5}));
  XMPlDocData data;
  ASSERT_TRUE(xmp.GetDocumentData(data));
  EXPECT_EQ(data.producer, "Tivane Normalized PDF");
  EXPECT_EQ(data.creatorTool, TivaneLib::GetTivaneCreator());
  // Starts as false so that the true below must come from the packet.
  bool registration = false;
  ASSERT_TRUE(xmp.GetScreenReg(registration));
  EXPECT_TRUE(registration);
  // No boxes: a dimension record of zeros, and an empty box callback maps
  // the boxes unchanged instead of throwing.
  XMPlDimDat dimensions;
  ASSERT_TRUE(xmp.GetDimDat(dimensions));
  EXPECT_EQ(dimensions, (XMPlDimDat{"mm", 0, 0, 0, 0, 0, 0, 1, 1}));
}

// The fonts that draw the job's texts, each once, in the order the texts
// use them; a font that draws nothing is not listed.
TEST_F(XmpComposerTest, FontsOfTheTextsAreListedOnce) {
  TestSupport::UseTestFonts();
  // The font list is shared by the process. Emptying it before texfonini makes the list start from
  // the test fonts, and the reset at the end keeps those fonts from leaking into later tests.
  TivaneCore::ResetFontList();
  ASSERT_EQ(texfonini(), 0);
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::addontop(jobGetSpahan(mJob), layer);
  // Builds one text object out of several runs. texbeg opens the text, each run fills a parameter
  // block with defaults before setting font and size, texadd appends the characters, and texend
  // closes the text and returns the object, which is then put on the layer.
  const auto addText = [&](std::initializer_list<std::pair<const char*, const char*>> runs) {
    ASSERT_EQ(texbeg(1000, 2000), 0);
    for (const auto& [font, characters] : runs) {
      std::vector<int> parameters(TivaneCore::kTextParameterCount);
      TivaneCore::texparres(parameters.data());
      parameters[TivaneCore::kTextFont] = texfon(mJob, font);
      parameters[TivaneCore::kTextSize] = 2048;
      texadd(parameters.data(), characters);
    }
    QorDB::Object* text = texend(mJob);
    ASSERT_NE(text, nullptr);
    QorDB::objins(layer, text);
  };
  // The serif font draws first, in "one". The sans font is named here with no characters and first
  // draws something in the second text, where the serif font comes back. Expected are therefore
  // two names, serif before sans.
  addText({{"DejaVuSerif", "one"}, {"DejaVuSans", ""}});
  addText({{"DejaVuSans", "two"}, {"DejaVuSerif", "three"}});
  XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("fonts.pdf")), true, true, false);
  const std::string* packet = composer.GetXMPData();
  ASSERT_NE(packet, nullptr);
  XMPlib xmp;
  ASSERT_TRUE(xmp.SetXML(*packet));
  std::vector<XMPlFont> fonts;
  ASSERT_TRUE(xmp.GetFonts(fonts));
  std::vector<std::string> names;
  for (const XMPlFont& font : fonts) {
    names.push_back(font.name);
    EXPECT_EQ(font.type, "Type 1");
    EXPECT_EQ(font.embedding, "embedded");
  }
  ASSERT_EQ(names.size(), 2U);
  // Matching on "Serif" tells the two fonts apart without depending on the exact name that the
  // font system reports for them.
  EXPECT_NE(names[0].find("Serif"), std::string::npos) << names[0];
  EXPECT_EQ(names[1].find("Serif"), std::string::npos) << names[1];
  TivaneCore::ResetFontList();
}

TEST_F(XmpComposerTest, InkCallbackAnsweringZeroNamesTheRecords) {
  AddSeparations(mJob, {"Cyan", "Spot"});
  static int calls = 0;
  // A static outlives the test body, so the count is set back for runs that repeat the test in one
  // process.
  calls = 0;
  // The unary plus turns the lambda into a plain function pointer, which is what the composer
  // stores. That conversion exists just for lambdas without captures, and it is why the counter
  // has to be static.
  auto callback = +[](const char* name, const char*, XMPlInk& ink) {
    ++calls;
    ink.name = std::string("host ") + name;
    ink.inkBook = "hostbook";
    return 0;
  };
  XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("out.job")), false, false, false);
  composer.InstallInkCallback(reinterpret_cast<void*>(callback));
  EXPECT_EQ(composer.GetInkCallback(), callback);
  const std::string* packet = composer.GetXMPData();
  ASSERT_NE(packet, nullptr);
  const std::vector<XMPlInk> inks = PacketInks(*packet);
  // An answer of zero means that the callback's record is taken: the name is "host Cyan", not the
  // "cyan" the composer writes by itself.
  EXPECT_EQ(Names(inks), (std::vector<std::string>{"host Cyan", "host Spot"}));
  EXPECT_EQ(inks[0].inkBook, "hostbook");
  EXPECT_EQ(inks[0].use, "normal");  // the composer still completes the record
  // A lower bound, one call for each of the two inks; the composer may ask more often than that.
  EXPECT_GE(calls, 2);
}

TEST_F(XmpComposerTest, CopiesShareOneImplementationAndMergeSkipsEqualInks) {
  AddSeparations(mJob, {"Cyan"});
  // Allocated on the heap so that the original can be destroyed while the copy is still in use.
  auto* first = new XMPComposer(mJob, QorSys::FileSpec(ScratchPath("a.job")), false, false, false);
  XMPComposer copy(*first);
  first->SetSeparated(true);
  XMPComposer::InkMap more;
  more.emplace(0, XmpComposerTestInk("Gold", "designer", "none"));
  more.emplace(1, XmpComposerTestInk("Gold", "designer", "none"));
  // The two records sit under different keys, 0 and 1, yet hold the same ink, so the second is
  // skipped. The job's Cyan is not in the count below because no packet has been built at that
  // point.
  first->MergeInks(more, nullptr);
  delete first;  // the copy keeps the shared state
  EXPECT_EQ(copy.GetInks().size(), 1U);
  EXPECT_NE(copy.GetXMPData(), nullptr);
}

TEST_F(XmpComposerTest, EmptySerialisationGivesNoPacketAndAnEmptyBlock) {
  AddSeparations(mJob, {"Cyan"});
  // The hook is a static of XMPlib, so it reaches the composer made here as well as the packet
  // written during dosaveas. It returns the earlier hook, which has to be put back or later tests
  // would get empty packets too.
  const auto previous = XMPlib::SetSerializeHook([](const std::string&) { return std::string(); });
  XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("a.job")), false, false, false);
  // Nothing to write is reported as a null pointer, not as a pointer to an empty string, so
  // callers have to test the pointer before they use the packet.
  EXPECT_EQ(composer.GetXMPData(), nullptr);
  const std::string path = ScratchPath("empty.job").string();
  SaveTivaneFileOptions options;
  options.saveCopy = 1;
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, options, nullptr), 0);
  XMPlib::SetSerializeHook(previous);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("<?xpacket"), std::string::npos);
}

// The saved job carries the packet as block 39: exiftool finds it in the
// file and reads the values an outside reader relies on.
TEST_F(XmpComposerTest, SavedJobCarriesAPacketThatExiftoolReads) {
  AddSeparations(mJob, {"Cyan", "Gold"});
  const std::string path = ScratchPath("saved.job").string();
  SaveTivaneFileOptions options;
  options.saveCopy = 1;
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(path), nullptr, options, nullptr), 0);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t begin = bytes.find("<?xpacket begin");
  ASSERT_NE(begin, std::string::npos);
  // The packet is stored with a NUL behind it. Searching backwards from that NUL finds a trailer
  // that starts at or before it, so a trailer placed behind the terminator would not satisfy the
  // check.
  const size_t nul = bytes.find('\0', begin);
  ASSERT_NE(nul, std::string::npos);
  EXPECT_NE(bytes.rfind("<?xpacket end=\"w\"?>", nul), std::string::npos);
  // exiftool does not know the job format, so -scanForXMP makes it search the raw bytes for a
  // packet. Error output is merged into the normal output so that it shows up in the failure
  // messages below.
  const std::string command = "exiftool -s -s -scanForXMP -xmp:all '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  // popen starts a shell, so it succeeds even where exiftool is not installed. The searches below
  // then fail and print the shell's complaint, since it is part of out.
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  EXPECT_NE(out.find("NPages: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("Producer: Tivane Normalized PDF"), std::string::npos) << out;
  EXPECT_NE(out.find("Trapped: False"), std::string::npos) << out;
  EXPECT_NE(out.find("PlateNames: cyan, Gold"), std::string::npos) << out;
  EXPECT_NE(out.find("CreatorTool: "), std::string::npos) << out;
}

// The native version is "700" unless a shown object has a non-separable
// blend mode or a soft mask is painted in anything but black (this job has
// no black); a job whose paints have neither needs no look at its objects.
TEST_F(XmpComposerTest, TheNativeVersionFollowsBlendModesAndSoftMasks) {
  const int gold = AddSeparations(mJob, {"Gold"}).front();
  // Makes a flat paint with 60 in one slot. The other entries must be 255, because 0 is a painted
  // value of its own: it knocks the separation out.
  const auto flat = [&](int slot, BlendMode blend, uint16_t mask) {
    std::array<uint8_t, 64> values{};
    values.fill(255);  // not painted
    values[static_cast<size_t>(slot)] = 60;
    return painewflat(mJob, 0, values.data(), kOpaque, blend, mask, kPaintNoScreen, false);
  };
  // Wraps a path painted in slot in a group, turns the group into a soft mask and returns a gold
  // paint that uses the mask. The returned paint has the Normal blend mode, so the mask alone can
  // change the version.
  const auto masked = [&](int slot) {
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    path->setPaint(flat(slot, Normal, kNoSoftMask));
    QorDB::objins(group, path);
    return flat(gold, Normal, masknew(mJob, group, 0));
  };
  struct Case {
    const char* scene;
    // A function and not a finished paint number, because the paint is to be made inside the loop.
    // If the paints were made with the table, the first case would already find a Hue paint and a
    // soft mask in the job.
    std::function<uint16_t()> paint;
    bool hidden;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"a flat paint", [&] { return flat(gold, Normal, kNoSoftMask); }, false, "700"},
      {"a hidden object in Hue", [&] { return flat(gold, Hue, kNoSoftMask); }, true, "700"},
      {"a soft mask in gold", [&] { return masked(gold); }, false, "undetermined"},
      {"a shown object in Hue", [&] { return flat(gold, Hue, kNoSoftMask); }, false, "undetermined"},
  };
  for (const Case& test : cases) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
    path->setPaint(test.paint());
    if (test.hidden) path->setProperties(QorDB::kPropDeleted, true);
    QorDB::objins(jobGetSpahan(mJob), path);
    XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("v.pdf")), false, false, false);
    const std::string* packet = composer.GetXMPData();
    ASSERT_NE(packet, nullptr) << test.scene;
    XMPlib xmp;
    ASSERT_TRUE(xmp.SetXML(*packet)) << test.scene;
    std::string version;
    ASSERT_TRUE(xmp.GetPDFNativeWendrikVersion(version)) << test.scene;
    EXPECT_EQ(version, test.expected) << test.scene;
    // Takes the object out of the way before the next scene. A shown object with a mask or a Hue
    // paint left behind would decide the version of the cases after it.
    delete path;
  }
}

// A non-separable blend mode makes the native version "undetermined" and
// adds the process inks the packet lacks, unless all process separations
// count anyway.
TEST_F(XmpComposerTest, NonSeparableBlendModeAddsOnlyTheMissingProcessInks) {
  AddSeparations(mJob, {"Cyan", "Magenta", "Yellow", "Gold"});
  AddPaintedPath(mJob, painewrec(mJob, kPaintFlat, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kOpaque,
                                 Hue, kNoSoftMask, kPaintNoScreen, false));
  // Declared outside the loop and cleared on each pass, so every composer is judged by its own
  // messages. The previous sink goes back before this object is destroyed.
  QorGen::RecordingMessageSink messages;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&messages);
  for (const bool allProcess : {false, true}) {
    messages.Clear();
    XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("a.pdf")), false, false, false);
    composer.SetPDFOutSettings(allProcess, false, nullptr, false, false, false, true, false, false);
    const std::string* packet = composer.GetXMPData();
    ASSERT_NE(packet, nullptr);
    XMPlib xmp;
    ASSERT_TRUE(xmp.SetXML(*packet));
    std::string version;
    ASSERT_TRUE(xmp.GetPDFNativeWendrikVersion(version));
    EXPECT_EQ(version, "undetermined");
    std::vector<XMPlInk> inks;
    ASSERT_TRUE(xmp.GetInks(inks));
    std::vector<std::string> keys;
    for (const QorGen::MessageRecord& record : messages.Records()) {
      // The prefix is tested on the raw text, while the message text is what gets collected;
      // messages from other parts of the program are passed over.
      const std::string raw = QorSys::Uni16ToUTF8String(record.rawText);
      if (raw.rfind("XMP/", 0) == 0) keys.push_back(QorSys::Uni16ToUTF8String(record.text));
    }
    if (allProcess) {
      // The same artwork, but with the process separations counted anyway nothing is added: black
      // stays absent from the inks and no message is sent.
      EXPECT_EQ(Names(inks), (std::vector<std::string>{"cyan", "magenta", "yellow", "Gold"}));
      EXPECT_TRUE(keys.empty());
    } else {
      EXPECT_EQ(Names(inks), (std::vector<std::string>{"cyan", "magenta", "yellow", "Gold", "black"}));
      EXPECT_EQ(inks.back().ruling, 45.0);
      EXPECT_EQ(inks.back().angle, 45.0);
      EXPECT_EQ(keys, (std::vector<std::string>{"XMP/Black ADDED BECAUSE OF NONSEPARABLE BLENDMODE"}));
      // Job separations occupy the 64 slots 0 to 63, so an ink the job has no separation for is
      // filed from 64 on. As the map is ordered, the added black has the highest key and is the
      // last one here.
      EXPECT_EQ(composer.GetInks().rbegin()->first, 64);
    }
  }
  QorGen::SetMessageSink(previous);
}

// One screen per (ruling, dot shape), in ruling order, with the angles of
// the inks whose separations the job has.
TEST_F(XmpComposerTest, ScreensOfAPacketAreMadeInTheJob) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "PANTONE 185 C", "Gold"});
  auto ink = [](const std::string& name, const std::string& type, const std::string& book,
                double ruling, double angle) {
    XMPlInk record = XmpComposerTestInk(name, type, book);
    record.ruling = ruling;
    record.angle = angle;
    return record;
  };
  XMPlib xmp;
  // Four inks, two rulings: 120 for Gold and Silver, 150 for cyan and the Pantone ink. Silver has
  // no separation in the job, so its angle of 30 has nowhere to go, but it does not hinder the
  // screen that Gold needs.
  xmp.SetInks({ink("cyan", "process", "process", 150, 15), ink("185", "pantone", "pms1000c", 150, 75),
               ink("Gold", "designer", "none", 120, 45), ink("Silver", "designer", "none", 120, 30)},
              true);
  // The job may already have screens. New ones are appended, so this count is also the index of
  // the first new screen.
  const size_t before = mJob->screens->screens.size();
  ASSERT_TRUE(TivaneLib::RetrieveScreensFromXMP(mJob, xmp.GetXMLPacket(false, 0)));
  ASSERT_EQ(mJob->screens->screens.size(), before + 2);
  const int first = static_cast<int>(before);
  EXPECT_FLOAT_EQ(scrfre(mJob, first), 120.0F);
  EXPECT_FLOAT_EQ(scrang(mJob, first, slots[2]), 45.0F);
  // A separation that has no ink in a screen reads back as -360. Cyan belongs to the 150 screen
  // and is therefore without an angle in the 120 one.
  EXPECT_FLOAT_EQ(scrang(mJob, first, slots[0]), -360.0F);
  EXPECT_FLOAT_EQ(scrfre(mJob, first + 1), 150.0F);
  EXPECT_FLOAT_EQ(scrang(mJob, first + 1, slots[0]), 15.0F);
  // The packet names this ink "185" with the book "pms1000c"; it has to be converted to "PANTONE
  // 185 C" before the job's separation can be found.
  EXPECT_FLOAT_EQ(scrang(mJob, first + 1, slots[1]), 75.0F);
  EXPECT_FALSE(TivaneLib::RetrieveScreensFromXMP(mJob, "<not a packet"));
}

// The inks follow the screens the artwork uses: one record per screen of a
// separation, the coverage on the first only; a separation only soft masks
// use is an "omask" ink.
// The picture files of the packet: all of them, or with the PDF output
// settings only those written as links to their files: an 8-bit CMYK map
// straight from its file and a CMYK TIFF link, an EPS only without the
// strict option; an RGB picture, an RGB map and a map with an inverted
// channel never do.
TEST_F(XmpComposerTest, PlacedFilesAreFilteredByLinkOutput) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Magenta", "Yellow", "Black"});
  for (int i = 0; i < 4; ++i) sepSetCMYKFlag(mJob, slots[static_cast<size_t>(i)], i, false);
  // Writes a small TIFF with the given number of channels to the scratch folder and returns a
  // reference to it. Four channels serve as CMYK and three as RGB below; the link rules turn on
  // that difference.
  auto write = [&](const std::string& name, int inks) {
    const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 3, inks, 0, 150);
    std::ofstream(ScratchPath(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QorSys::filref ref;
    QorSys::filrefnew(&ref, ScratchPath(name).string().c_str());
    return ref;
  };
  const int geometry[6] = {0, 0, 100, 0, 0, 100};
  auto placeRaster = [&](const QorSys::filref& ref) {
    QorSys::fil file;
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    const int index = tffget(mJob, &file, false, -1);
    EXPECT_GE(index, 0);
    // tffget returns an index among the raster pictures, while a paint wants a picture number, so
    // the base of the raster kind has to be added. Without it the paint would point at a different
    // picture number.
    const auto picture = static_cast<uint16_t>(PictureBaseOf(PictureKind::kRaster) + index);
    AddPaintedPath(mJob, painewepsf(mJob, 0, picture, geometry, 0, kOpaque, Normal, kNoSoftMask,
                                    kPaintNoScreen, 0));
  };
  placeRaster(write("placed_cmyk.tif", 4));
  placeRaster(write("placed_rgb.tif", 3));
  const auto eps = ScratchPath("placed.eps");
  std::ofstream(eps) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EOF\n";
  QorSys::filref epsRef;
  QorSys::filrefnew(&epsRef, eps.string().c_str());
  // Unlike the raster index above, this result goes into the paint as it is, with no base added.
  const int epsPicture = epsRead(mJob, epsRef);
  ASSERT_GE(epsPicture, 0);
  AddPaintedPath(mJob, painewepsf(mJob, 0, static_cast<uint16_t>(epsPicture), geometry, 0, kOpaque,
                                  Normal, kNoSoftMask, kPaintNoScreen, 0));
  auto addMap = [&](int map) {
    ASSERT_GE(map, 0);
    AddPaintedPath(mJob, painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                                   kNoSoftMask, kPaintNoScreen));
  };
  addMap(mapdattif(mJob, write("mapped_cmyk.tif", 4)));
  addMap(mapdattif(mJob, write("mapped_rgb.tif", 3)));
  // Returns the first of the file's channels; the others follow it directly, which is why the loop
  // below can address them as first + c.
  const int first = mapAddChannelsIfNeeded(mJob, mapGetStore(mJob), write("mapped_inverted.tif", 4), {});
  ASSERT_GE(first, 0);
  mapdatbeg(mJob);
  uint8_t colours[64] = {}, alphas[64] = {}, mixes[64] = {};
  const int parameters[64] = {};
  for (int c = 0; c < 4; ++c) {
    // The last argument inverts the channel. Just the third one, c == 2, is inverted, which is
    // enough to keep the whole map from being written as a link.
    mapdatdo(mJob, first + c, slots[static_cast<size_t>(c)], c == 2 ? 1 : 0);
    colours[slots[static_cast<size_t>(c)]] = 100;
  }
  const int inverted = mapdatend(mJob, colours, alphas, mixes, parameters);
  addMap(inverted);
  // Asks the link rule directly, so a failure of the lists below can be told apart from a map that
  // was built wrongly.
  EXPECT_FALSE(mapYelkImageLinkPossible(mJob, inverted, kNoSoftMask, false, false, false));

  // Builds a fresh composer for each combination, since settings and collected references live in
  // the composer. It returns the sorted file names, which frees the comparison from the order of
  // the references and from the scratch folder's path.
  auto listed = [&](bool pdfSettings, bool strict) {
    XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("links.pdf")), true, false, false);
    if (pdfSettings) composer.SetPDFOutSettings(false, false, nullptr, false, false, false, true, false, strict);
    std::vector<std::string> names;
    const std::string* packet = composer.GetXMPData();
    EXPECT_NE(packet, nullptr);
    if (!packet) return names;
    XMPlib xmp;
    EXPECT_TRUE(xmp.SetXML(*packet));
    std::vector<XMPlExtRef> refs;
    EXPECT_TRUE(xmp.GetExtRefs(refs));
    // A relative URL may have no slash after the scheme, as in "file:a.tif", so the cut is made
    // after the last slash or colon, whichever comes later. With neither, npos + 1 wraps to 0 and
    // the whole URL is kept.
    for (const XMPlExtRef& ref : refs) names.push_back(ref.url.substr(ref.url.find_last_of("/:") + 1));
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(listed(false, false),
            (std::vector<std::string>{"mapped_cmyk.tif", "mapped_inverted.tif", "mapped_rgb.tif",
                                      "placed.eps", "placed_cmyk.tif", "placed_rgb.tif"}));
  // The filter drops the RGB picture, the RGB map and the inverted map. The strict option below
  // takes the EPS away as well and leaves the two CMYK files.
  EXPECT_EQ(listed(true, false),
            (std::vector<std::string>{"mapped_cmyk.tif", "placed.eps", "placed_cmyk.tif"}));
  EXPECT_EQ(listed(true, true), (std::vector<std::string>{"mapped_cmyk.tif", "placed_cmyk.tif"}));
}

// An external map links while its separations come straight from one file:
// a knocked-out separation beside an unpainted one, or beside transparency,
// and a mix value under the no-mix option do not; neither does an unknown
// map.
TEST_F(XmpComposerTest, MapLinksNeedPlainSeparations) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Magenta", "Yellow", "Black", "Gold", "Silver"});
  for (int i = 0; i < 4; ++i) sepSetCMYKFlag(mJob, slots[static_cast<size_t>(i)], i, false);
  const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 3, 4, 0, 150);
  std::ofstream(ScratchPath("map.tif"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  QorSys::filref ref;
  QorSys::filrefnew(&ref, ScratchPath("map.tif").string().c_str());
  const int first = mapAddChannelsIfNeeded(mJob, mapGetStore(mJob), ref, {});
  ASSERT_GE(first, 0);
  // Makes another map from the same four channels on each call. The channels go to the process
  // slots at 100, gold and silver are the values of the two spot slots that no channel feeds, and
  // mix is set for the first slot, Cyan.
  auto build = [&](int gold, int silver, int mix) {
    mapdatbeg(mJob);
    uint8_t colours[64] = {}, alphas[64] = {}, mixes[64] = {};
    const int parameters[64] = {};
    for (int c = 0; c < 4; ++c) {
      mapdatdo(mJob, first + c, slots[static_cast<size_t>(c)], 0);
      colours[slots[static_cast<size_t>(c)]] = 100;
    }
    colours[slots[4]] = static_cast<uint8_t>(gold);
    colours[slots[5]] = static_cast<uint8_t>(silver);
    mixes[slots[0]] = static_cast<uint8_t>(mix);
    return mapdatend(mJob, colours, alphas, mixes, parameters);
  };
  struct Case {
    const char* label;
    int gold, silver, mix;
    bool transparency, noMix, expected;
  };
  // For the two spot slots 0 means knocked out and 255 unpainted. Both at 0 or both at 255 can be
  // linked; 0 beside 255 cannot, as one file would have to clear one spot colour and spare the
  // other. Transparency rules out the knock-out but not the unpainted pair, and a mix of 20
  // matters under the no-mix option alone.
  const Case cases[] = {
      {"knocked out", 0, 0, 0, false, false, true},
      {"unpainted", 255, 255, 0, false, false, true},
      {"knocked out beside unpainted", 0, 255, 0, false, false, false},
      {"knocked out with transparency", 0, 0, 0, true, false, false},
      {"unpainted with transparency", 255, 255, 0, true, false, true},
      {"mix", 0, 0, 20, false, false, true},
      {"mix under no-mix", 0, 0, 20, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int map = build(c.gold, c.silver, c.mix);
    ASSERT_GE(map, 0);
    EXPECT_EQ(mapYelkImageLinkPossible(mJob, map, kNoSoftMask, c.transparency, c.noMix, true), c.expected);
  }
  // The number 9999 belongs to no map of this job. This call and the two after it, with a null job
  // and a null paint, must answer false instead of reaching into missing data.
  EXPECT_FALSE(mapYelkImageLinkPossible(mJob, 9999, kNoSoftMask, false, false, false));
  EXPECT_FALSE(mapYelkImageLinkPossible(nullptr, 0, kNoSoftMask, false, false, false));
  EXPECT_FALSE(paintYelkImageLinkPossible(mJob, nullptr, false, false));
}

TEST_F(XmpComposerTest, InksFollowTheScreensTheArtworkUses) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Gold", "Silver"});
  const int gold = slots[1];
  const int silver = slots[2];
  // One entry per slot. Slots without an angle must hold kNoScreenAngle, since 0 is a real angle:
  // it is the default for yellow.
  std::vector<float> angles(64, kNoScreenAngle);
  angles[static_cast<size_t>(gold)] = 30.0F;
  const uint16_t fine = scrnew(mJob, "Fine", 1, 150.0F, angles.data(), nullptr, nullptr, false);
  // The same vector is changed and used again for the second screen. The first screen still has to
  // report 30 at the end, so it must not depend on the vector after scrnew returns.
  angles[static_cast<size_t>(gold)] = 60.0F;
  // The odd fraction checks the rounding: 85.0004 has to appear in the packet as 85.
  const uint16_t coarse = scrnew(mJob, "Coarse", 1, 85.0004F, angles.data(), nullptr, nullptr, false);
  auto flat = [&](int slot, int percent, uint16_t screen, uint16_t mask) {
    std::array<uint8_t, 64> values{};
    values.fill(255);
    values[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, values.data(), kOpaque, Normal, mask, screen, false);
  };
  QorDB::Sequence* maskGroup = QorDB::gronew();
  QorDB::Path* inMask = QorDB::rec2pat(0, 0, 10, 10);
  // This path goes into the mask's group and not onto the job, so Silver is used through the soft
  // mask and nowhere else. That is what makes it an "omask" ink below.
  inMask->setPaint(flat(silver, 40, fine, kNoSoftMask));
  QorDB::objins(maskGroup, inMask);
  const uint16_t mask = masknew(mJob, maskGroup, 0);
  AddPaintedPath(mJob, flat(gold, 50, fine, mask));
  AddPaintedPath(mJob, flat(gold, 20, coarse, kNoSoftMask));
  // Called after the last path is in place, because the composer's ink list relies on the usage
  // gathered from the artwork.
  updateSeparationUsage(mJob);
  // Coverage measured on the trim box.
  const QorSys::tn_rectangle<int> trim{0, 0, 1000, 1000};
  setbox(mJob, getdefaultboxtype(mJob, 4), trim, true, false, true);
  // The cover is an area: 250000 of the trim box's 1000 x 1000 = 1000000 is the 25 percent
  // expected below. The rectangle is the same as the box set above, so the measured value applies
  // to it.
  sepSetInkCover(mJob, gold, 250000.0F, trim);

  XMPComposer composer(mJob, QorSys::FileSpec(ScratchPath("screens.pdf")), false, false, false);
  const std::string* packet = composer.GetXMPData();
  ASSERT_NE(packet, nullptr);
  const std::vector<XMPlInk> inks = PacketInks(*packet);
  ASSERT_EQ(Names(inks), (std::vector<std::string>{"Gold", "Gold", "Silver"}));
  EXPECT_DOUBLE_EQ(inks[0].angle, 30.0);
  EXPECT_DOUBLE_EQ(inks[0].ruling, 150.0);
  EXPECT_TRUE(inks[0].coverageValid);
  EXPECT_DOUBLE_EQ(inks[0].coverage, 25.0);
  EXPECT_DOUBLE_EQ(inks[1].angle, 60.0);
  EXPECT_DOUBLE_EQ(inks[1].ruling, 85.0);
  // Both records belong to the one Gold separation, so giving the coverage again would count its
  // area twice.
  EXPECT_FALSE(inks[1].coverageValid);
  std::string roundKey;
  // 1 is the dot shape that both screens were created with, so the key is looked up and not
  // written out here.
  ASSERT_TRUE(getYelkDotShapeKey(1, &roundKey));
  EXPECT_EQ(inks[0].dotShape, roundKey);
  EXPECT_EQ(inks[0].use, "normal");
  EXPECT_EQ(inks[2].use, "omask");
  EXPECT_DOUBLE_EQ(inks[2].ruling, 150.0);
  // The map admits several inks under one key: Gold's two screens share its display position.
  EXPECT_EQ(composer.GetInks().count(sepsorscr(mJob, gold)), 2U);
}

// Picture paths as seen from the output file. The mount table and the
// computer name are fixtures: "/xmpnet/one" is an SMB share, "/xmpnet/two"
// an NFS export.
class XmpPicturePathTest : public OutputFixture {
 protected:
  // The setters return the value they replace, and it is kept for TearDown. The proc line in the
  // mount table is an entry that is no network share, as a real table would have.
  void SetUp() override {
    OutputFixture::SetUp();
    mFolder = ScratchPath("Out").parent_path();
    std::filesystem::create_directories(mFolder / "Out" / "Sub");
    const auto table = mFolder / "mounts";
    std::ofstream(table) << "proc /proc proc rw 0 0\n"
                         << "//server/share /xmpnet/one cifs rw 0 0\n"
                         << "nfshost:/export/art /xmpnet/two nfs4 rw 0 0\n";
    mPreviousTable = QorSys::SetMountTableForTesting(table.string());
    mPreviousName = QorSys::SetComputerNameForTesting("workstation");
    mPreviousSink = QorGen::SetMessageSink(&mMessages);
  }
  // The recording sink is a member of the fixture, so it has to be uninstalled before the fixture
  // is destroyed, or later messages would go to a dead object. The folder is removed before the
  // base class cleans up.
  void TearDown() override {
    QorGen::SetMessageSink(mPreviousSink);
    QorSys::SetMountTableForTesting(mPreviousTable);
    QorSys::SetComputerNameForTesting(mPreviousName);
    std::filesystem::remove_all(mFolder);
    OutputFixture::TearDown();
  }
  // Goes through a UTF-8 file spec and does not need the file to exist, so the network paths of
  // the tests can be used without a mounted share.
  static QorSys::filref Ref(const std::string& path) {
    QorSys::filref ref;
    ref.convertFromFileSpec(QorSys::FileSpec::FromUtf8(path));
    return ref;
  }
  std::filesystem::path mFolder;
  std::string mPreviousTable;
  std::string mPreviousName;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPreviousSink = nullptr;
};

TEST_F(XmpPicturePathTest, PathsAndUrlsByPlace) {
  const std::string out = (mFolder / "Out" / "job.job").string();
  const std::string local = mFolder.string();
  struct Case {
    std::string output;
    std::string picture;
    bool absolute;
    std::string path;
    std::string url;
  };
  // Path and URL are compared separately because escaping applies to the URL alone: "./a b.tif"
  // keeps its space while the URL has "%20". The flag asks for an absolute form, but false is no
  // promise of a relative one, as the case with two shares shows.
  const std::vector<Case> cases{
      // Relative, in the picture's own letter case although the relative
      // form is computed on upper-case paths.
      {out, local + "/Out/Sub/Pic.TIF", false, "./Sub/Pic.TIF", "file:./Sub/Pic.TIF"},
      {out, local + "/Out/a b.tif", false, "./a b.tif", "file:./a%20b.tif"},
      {out, local + "/Art.eps", false, "../Art.eps", "file:../Art.eps"},
      // Absolute and local: the computer's name as node; the first "%24"
      // becomes "$", a second one stays.
      {out, local + "/x$y$z.tif", true, "//workstation" + local + "/x$y$z.tif",
       "file://workstation" + local + "/x$y%24z.tif"},
      // On a network file system: the universal name.
      {out, "/xmpnet/one/art/a.tif", true, "//server/share/art/a.tif",
       "file://server/share/art/a.tif"},
      // Two shared roots: always absolute.
      {"/xmpnet/one/jobs/j.job", "/xmpnet/two/b.tif", false, "//nfshost/export/art/b.tif",
       "file://nfshost/export/art/b.tif"},
      // A path past 1,024 bytes is not cut.
      {out, local + "/" + std::string(1100, 'd') + "/a.tif", true,
       "//workstation" + local + "/" + std::string(1100, 'd') + "/a.tif",
       "file://workstation" + local + "/" + std::string(1100, 'd') + "/a.tif"},
      // One shared root: relative.
      {"/xmpnet/one/jobs/j.job", "/xmpnet/one/jobs/c.tif", false, "./c.tif", "file:./c.tif"},
  };
  for (const Case& c : cases) {
    XMPComposer composer(mJob, QorSys::FileSpec::FromUtf8(c.output), false, false, false);
    QorSys::Uni16String path;
    std::string url;
    ASSERT_TRUE(composer.MakePicturePath(Ref(c.picture), path, false, &url, c.absolute));
    EXPECT_EQ(QorSys::Uni16ToUTF8String(path), c.path) << c.picture;
    EXPECT_EQ(url, c.url) << c.picture;
  }
  // Without an output file there is no place to see the picture from, so the call fails. It also
  // shows that the URL argument may be null.
  XMPComposer invalid(mJob, QorSys::FileSpec(), false, false, false);
  QorSys::Uni16String path;
  EXPECT_FALSE(invalid.MakePicturePath(Ref(local + "/a.tif"), path, false, nullptr, false));
}

// An output named relative to the current folder, or with "." and ".."
// in it, gives the references its full path gives: the relative form is
// computed from where the output is, not from how it was typed. The CAD
// reference of the packet follows the same rule.
TEST_F(XmpPicturePathTest, OutputsNamedFromTheCurrentFolderGiveTheSameReferences) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // Restores the current folder in a destructor, so it also happens when an ASSERT leaves the test
  // early. It has to run before TearDown, which deletes the folder that the process would
  // otherwise still be in.
  struct Restore {
    std::filesystem::path folder;
    ~Restore() { std::filesystem::current_path(folder); }
  } restore{previous};
  const std::string picture = (mFolder / "Out" / "Sub" / "Pic.TIF").string();
  const std::string above = (mFolder / "Art.eps").string();
  struct Case {
    std::filesystem::path current;
    std::string output;
  };
  // All of these name the same file. From Out/Sub, "../../Out//job.xmp" climbs two levels to the
  // fixture's folder and goes down into Out again; the doubled slash adds nothing. The last case
  // is the full path, the yardstick for the others.
  const std::vector<Case> cases{
      {mFolder / "Out", "job.xmp"},
      {mFolder / "Out", "./job.xmp"},
      {mFolder, "Out/job.xmp"},
      {mFolder, "./Out/../Out/./job.xmp"},
      {mFolder / "Out" / "Sub", "../job.xmp"},
      {mFolder / "Out" / "Sub", "../../Out//job.xmp"},
      {"/", (mFolder / "Out" / "job.xmp").string()},
  };
  for (const Case& c : cases) {
    std::filesystem::current_path(c.current);
    // Made after the current folder has been changed, because a relative output name gets its
    // meaning from that folder.
    XMPComposer composer(mJob, QorSys::FileSpec::FromUtf8(c.output), false, false, false);
    QorSys::Uni16String path;
    std::string url;
    ASSERT_TRUE(composer.MakePicturePath(Ref(picture), path, false, &url, false));
    EXPECT_EQ(QorSys::Uni16ToUTF8String(path), "./Sub/Pic.TIF") << c.current << " " << c.output;
    EXPECT_EQ(url, "file:./Sub/Pic.TIF") << c.current << " " << c.output;
    ASSERT_TRUE(composer.MakePicturePath(Ref(above), path, false, &url, false));
    EXPECT_EQ(url, "file:../Art.eps") << c.current << " " << c.output;
  }

  // The CAD file of the job, beside the pictures.
  std::ofstream(mFolder / "Out" / "Sub" / "Box.cf2") << "$BOX";
  mJob->SetCADData(new TivaneLib::CADData((mFolder / "Out" / "Sub" / "Box.cf2").string()), false);
  // A bare name, a name with dots and the full path are enough here, as the picture loop above has
  // been through the other spellings.
  for (const Case& c : {cases[0], cases[3], cases[6]}) {
    std::filesystem::current_path(c.current);
    XMPComposer composer(mJob, QorSys::FileSpec::FromUtf8(c.output), false, false, false);
    ASSERT_TRUE(composer.BuildXMPData()) << c.output;
    std::vector<XMPlExtRef> refs;
    // Reads the references from the composer's own XMPlib after BuildXMPData, so no packet has to
    // be serialised and parsed.
    ASSERT_TRUE(composer.GetXMPLib()->GetExtRefs(refs));
    ASSERT_EQ(refs.size(), 1U) << c.output;
    EXPECT_EQ(refs[0].url, "file:./Sub/Box.cf2") << c.current << " " << c.output;
    EXPECT_EQ(refs[0].mediaType, "application/cff2");
  }
}

TEST_F(XmpPicturePathTest, CopiedLinksAreNamedAndCopiedBesideTheOutput) {
  const auto out = mFolder / "Out" / "job.job";
  // Three situations: Linked.tif lies outside the output folder and has to be copied, Beside.tif
  // is already there, and Missing.pdf does not exist, so its copy must fail.
  std::ofstream(mFolder / "Linked.tif") << "tif";
  std::ofstream(mFolder / "Out" / "Beside.tif") << "tif";
  std::vector<QorSys::FileSpec> copied;
  XMPComposer composer(mJob, QorSys::FileSpec(out), true, false, false);
  composer.SetCopyLinksToOutput(true, &copied);
  const std::vector<XMPComposer::PictureUse> uses{
      {Ref((mFolder / "Linked.tif").string()), 2},
      {Ref((mFolder / "Out" / "Beside.tif").string()), 2},
      {Ref((mFolder / "Missing.pdf").string()), 7}};
  const std::vector<XMPlExtRef> refs = composer.ListPictureUses(uses);
  ASSERT_EQ(refs.size(), 3U);
  // In full-path order; a file that could not be copied is listed with the
  // URL its copy would have.
  EXPECT_EQ(refs[0].url, "file:Linked.tif");
  EXPECT_EQ(refs[1].url, "file:Missing.pdf");
  EXPECT_EQ(refs[1].mediaType, "application/pdf");
  EXPECT_EQ(refs[2].url, "file:Beside.tif");
  EXPECT_TRUE(std::filesystem::exists(mFolder / "Out" / "Linked.tif"));
  EXPECT_EQ(copied.size(), 2U);  // the copy and the file already beside
  // A failed copy sends two messages, first the heading and then the full path of the file. The
  // two files that worked send none.
  ASSERT_EQ(mMessages.Records().size(), 2U);
  EXPECT_EQ(QorSys::Uni16ToUTF8String(mMessages.Records()[0].rawText),
            "XMP/ COULD NOT COPY RESOURCES");
  EXPECT_EQ(QorSys::Uni16ToUTF8String(mMessages.Records()[1].text),
            (mFolder / "Missing.pdf").string());
  // With a delivery list nothing is copied.
  std::vector<QorSys::FileSpec> delivered;
  // The same composer now gets a list to fill. The copy made earlier is deleted first, as
  // otherwise its presence would hide whether the second call had copied again.
  composer.SetTrovanOutput(&delivered);
  std::filesystem::remove(mFolder / "Out" / "Linked.tif");
  composer.ListPictureUses({uses[0]});
  EXPECT_EQ(delivered.size(), 1U);
  EXPECT_FALSE(std::filesystem::exists(mFolder / "Out" / "Linked.tif"));
}

TEST_F(XmpPicturePathTest, UsesOfOneFileCountOnceWhateverTheLetterCase) {
  XMPComposer composer(mJob, QorSys::FileSpec(mFolder / "job.job"), true, false, false);
  const std::string a = (mFolder / "Out" / "Pic.tif").string();
  const std::string b = (mFolder / "Out" / "PIC.TIF").string();
  const std::string c = (mFolder / "Out" / "Other.jpg").string();
  // The paths with a and b differ in letter case and count as one file: three uses of a and two of
  // b make 5. The reference keeps the spelling that came first, "Pic.tif", and Other.jpg sorts
  // ahead of it.
  const std::vector<XMPlExtRef> refs = composer.ListPictureUses(
      {{Ref(a), 2}, {Ref(b), 2}, {Ref(c), 13}, {Ref(a), 2}, {Ref(b), 2}, {Ref(a), 2}});
  ASSERT_EQ(refs.size(), 2U);
  EXPECT_EQ(refs[0].url, "file:./Out/Other.jpg");
  EXPECT_EQ(refs[0].mediaType, "application/jpeg");
  EXPECT_EQ(refs[0].count, 1);
  EXPECT_EQ(refs[1].url, "file:./Out/Pic.tif");
  EXPECT_EQ(refs[1].mediaType, "application/tiff");
  EXPECT_EQ(refs[1].count, 5);
  // A picture kind without a type of its own gets a general image type, not an empty string.
  EXPECT_EQ(TivaneLib::GetPictureMediaType(99), "application/image");
}

TEST_F(XmpPicturePathTest, PlacedPacketsBringTheirInksAndReferences) {
  AddSeparations(mJob, {"Cyan"});
  std::filesystem::create_directories(mFolder / "Placed");
  std::ofstream(mFolder / "Placed" / "pic.tif") << "tif";
  XMPlib placed;
  placed.SetInks({XmpComposerTestInk("Gold", "designer", "none"),
                  XmpComposerTestInk("CYAN", "process", "process")},
                 true);
  // Both references are relative to the placed file and not to the output. pic.tif exists in the
  // Placed folder and gone.tif does not, which covers the rewritten and the untouched case.
  placed.SetExtRefs({{"file:pic.tif", "application/tiff", 0, "", 2},
                     {"file:gone.tif", "application/tiff", 0, "", 1}});
  placed.SetPDFNativeWendrikVersion("undetermined");
  XMPComposer composer(mJob, QorSys::FileSpec(mFolder / "Out" / "job.job"), true, false, false);
  // Builds the job's own inks first, so that the merge has the job's Cyan to meet.
  composer.BuildXMPData();
  // A packet that does not parse is refused, and the counts below show that it leaves no inks or
  // references behind.
  EXPECT_FALSE(composer.MergePlacedPacket("<broken", QorSys::FileSpec(mFolder / "Placed" / "p.pdf"), false));
  ASSERT_TRUE(composer.MergePlacedPacket(placed.GetXMLPacket(false, 0),
                                         QorSys::FileSpec(mFolder / "Placed" / "p.pdf"), false));
  // Gold has no separation in the job: a key from 64 on; the process ink
  // reads as the job's Cyan and goes under its display position.
  std::vector<std::pair<int, std::string>> keys;
  for (const auto& [key, ink] : composer.GetInks()) keys.emplace_back(key, ink.name);
  // "CYAN" from the placed file is normalised to "cyan" and lands on key 0 next to the job's own
  // record; both are kept, since one key can hold several inks.
  EXPECT_EQ(keys, (std::vector<std::pair<int, std::string>>{{0, "cyan"}, {0, "cyan"}, {64, "Gold"}}));
  std::vector<XMPlExtRef> refs;
  ASSERT_TRUE(composer.GetXMPLib()->GetExtRefs(refs));
  ASSERT_EQ(refs.size(), 2U);
  EXPECT_EQ(refs[0].url, "file:../Placed/pic.tif");  // as seen from the output
  EXPECT_EQ(refs[1].url, "file:gone.tif");           // a missing file stays as it was
  // Gives the packet with the merged data in it: the version set in the placed packet and three
  // inks, where the job alone would have one.
  const std::string* packet = composer.RetrieveXMPData();
  ASSERT_NE(packet, nullptr);
  XMPlib back;
  ASSERT_TRUE(back.SetXML(*packet));
  std::string version;
  back.GetPDFNativeWendrikVersion(version);
  EXPECT_EQ(version, "undetermined");
  std::vector<XMPlInk> inks;
  back.GetInks(inks);
  EXPECT_EQ(inks.size(), 3U);
}

}  // namespace
