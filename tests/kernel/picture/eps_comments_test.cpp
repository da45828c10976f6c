// The comment reader of placed EPS files: the DSC rules of normal mode, inks
// and fonts on a job, the Photoshop clipping path from crafted image
// resources, the embedded XML, and the two file tests.
#include "kernel/picture/eps_comments_p.h"

#include "kernel/picture/xml_in_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_formats_services.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <xmllib/element.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using RasterFixtureBytes::Put16be;
using RasterFixtureBytes::Put32be;
using RasterFixtureBytes::Put32le;

// Fixture with one job, a temporary folder named after the process id, so that test processes
// running side by side do not share files, and a single file handle that Open hands out again and
// again.
class EpsCommentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mFolder = std::filesystem::temp_directory_path() /
              ("eps_comments_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
  }
  // The handle is closed before the folder is deleted. The loop closes jobs until none is left, so
  // a job opened by the code under test goes as well as mJob.
  void TearDown() override {
    mFile.Close();
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  // Binary mode keeps "\n" a single byte, so lengths and offsets computed from the text hold in
  // the file. The temporary stream is destroyed at the end of its statement, so the data is on
  // disk before the path is returned. A second call with the same name replaces the file, which
  // the case loops rely on.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (mFolder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Returns the shared mFile, closing whatever it held before. A reader built on an earlier Open
  // must therefore have finished reading by the next call. A failed open is reported but does not
  // stop the test, and the pointer is returned all the same.
  QorSys::fil* Open(const std::string& path) {
    mFile.Close();
    QorSys::filref ref;
    ref.SetPath(path);
    EXPECT_EQ(QorSys::filope(&mFile, nullptr, ref), 0) << path;
    return &mFile;
  }
  static QorSys::FileSpec Location(const std::string& path) { return QorSys::FileSpec(path); }

  jobstr* mJob = nullptr;
  std::filesystem::path mFolder;
  QorSys::fil mFile;
};

// One row of the normal mode table. The defaults are what the reader must report when the comment
// concerned is absent: one page, and -1 for both image data values.
struct EpsDscCase {
  const char* name;
  const char* comments;  // lines after the header line
  bool failed;
  std::array<double, 4> box;
  int linkType = 0;
  int creator = 0;
  bool dcs = false;
  double pages = 1.0;
  std::array<int, 2> imageData = {-1, -1};
};

// Each case pins one rule through its final state. The stray %%EndDocument case shows that nesting
// must not drop below zero: otherwise the following %%BeginDocument would only bring it back to
// zero, and the zero box inside would fail the parse. In the number case "+-2" reads as -2 and
// "1.2.3" as 12.3, so the plus is skipped and the last point counts. OPPO wins over PSTI even when
// it stands second.
TEST_F(EpsCommentsTest, NormalModeRulesLineByLine) {
  const EpsDscCase cases[] = {
      {"hires after plain replaces it",
       "%%BoundingBox: 0 0 10 10\n%%HiResBoundingBox: 0.5 0.25 9.5 9.75\n", false,
       {0.5, 0.25, 9.5, 9.75}},
      {"plain after hires is ignored",
       "%%HiResBoundingBox: 1 2 3 4\n%%BoundingBox: 0 0 10 10\n", false, {1, 2, 3, 4}},
      {"box of zeros fails", "%%BoundingBox: 0 0 0 0\n", true, {0, 0, 0, 0}},
      {"box deferred to the trailer fails", "%%BoundingBox: (atend)\n", true, {0, 0, 0, 0}},
      {"a number after a tab is 0", "%%BoundingBox: 1 2 3\t4\n", false, {1, 2, 3, 0}},
      {"signs, points and pluses", "%%BoundingBox: -1.5 +-2 1.2.3 .5\n", false,
       {-1.5, -2, 12.3, 0.5}},
      {"embedded documents nest",
       "%%BoundingBox: 1 1 2 2\n%%BeginDocument: a.eps\n%%BoundingBox: 0 0 0 0\n"
       "%%BeginDocument: b.eps\n%%EndDocument\n%%HiResBoundingBox: 5 5 6 6\n%%EndDocument\n"
       "%%Creator: Drev RIP 3\n",
       false, {1, 1, 2, 2}, 0, 2},
      {"a stray end of document does not hide the next one",
       "%%EndDocument\n%%BeginDocument\n%%BoundingBox: 0 0 0 0\n%%EndDocument\n"
       "%%BoundingBox: 3 3 4 4\n",
       false, {3, 3, 4, 4}},
      {"OPPO and PSTI give 1", "%%BoundingBox: 0 0 1 1\n%DrevProxyType: PSTI OPPO\n", false,
       {0, 0, 1, 1}, 1},
      {"PSTI gives 2", "%%BoundingBox: 0 0 1 1\n%DrevProxyType: PSTI\n", false, {0, 0, 1, 1}, 2},
      {"other proxy types give 3", "%%BoundingBox: 0 0 1 1\n%DrevProxyType: X\n", false,
       {0, 0, 1, 1}, 3},
      {"Brisque and DCS plate", "%%Creator: Scitex Brisque\n%%CyanPlate: c.eps\n", false,
       {0, 0, 0, 0}, 0, 1, true},
      {"pages", "%%Pages: 3\n", false, {0, 0, 0, 0}, 0, 0, false, 3.0},
      {"pages deferred read as 0", "%%Pages: (atend)\n", false, {0, 0, 0, 0}, 0, 0, false, 0.0},
      {"image data", "%ImageData: 7 9 8 4 0 7 1 \"x\"\n", false, {0, 0, 0, 0}, 0, 0, false, 1.0,
       {7, 9}},
      {"short image data is absent", "%ImageData: 7\n", false, {0, 0, 0, 0}, 0, 0, false, 1.0,
       {-1, -1}},
      {"after a failure nothing counts", "%%BoundingBox: 0 0 0 0\n%%Creator: Drev RIP\n", true,
       {0, 0, 0, 0}, 0, 0},
  };
  for (const EpsDscCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The header line is added here because a text without it fails outright, whatever comments
    // follow.
    const std::string path =
        Write("case.eps", std::string("%!PS-Adobe-3.0 EPSF-3.0\n") + c.comments + "%%EOF\n");
    // The four null pointers are the ink list and the three font lists, which a caller may leave
    // out.
    epsreatyp reader(Open(path), mJob, nullptr, nullptr, nullptr, nullptr);
    // The result is 0 for the failing rows too, so failure has to be read from Failed() and not
    // from the return value.
    EXPECT_EQ(reader.Parse(true), 0);
    EXPECT_EQ(reader.Failed(), c.failed);
    // The box is compared exactly, so the reader's number parsing must arrive at the same double
    // as the literal, 12.3 included.
    EXPECT_EQ(reader.GetBoundingBox(), c.box);
    EXPECT_EQ(reader.GetLinkFileType(), c.linkType);
    EXPECT_EQ(reader.GetCreatorKind(), c.creator);
    EXPECT_EQ(reader.IsDCS(), c.dcs);
    EXPECT_DOUBLE_EQ(reader.GetPageCount(), c.pages);
    EXPECT_EQ(reader.GetImageColumns(), c.imageData[0]);
    EXPECT_EQ(reader.GetImageRows(), c.imageData[1]);
  }
}

// Covers what makes a file acceptable at all, then the page boxes read through a DOS EPS header,
// where just the named section of the file may count.
TEST_F(EpsCommentsTest, HeaderPageBoxesAndDosSection) {
  // Not a PostScript header, and an empty file: both fail.
  for (const char* text : {"%!PS 1.0\n%%BoundingBox: 0 0 1 1\n", ""}) {
    epsreatyp reader(Open(Write("bad.eps", std::string(text))), mJob, nullptr, nullptr, nullptr,
                     nullptr);
    reader.Parse(true);
    EXPECT_TRUE(reader.Failed()) << text;
  }
  const std::string body =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n%%CropBox: 1 2 3 4\n"
      "%%TrimBox: 5 6 7 8\n%%ArtBox:10 20 30 40\n";
  // Behind a DOS EPS header: the section it names.
  std::vector<uint8_t> dos = {0xC5, 0xD0, 0xD3, 0xC6};
  // The header gives the section's start, 30, and its length. Magic and these two fields take 12
  // bytes; zeros fill the rest up to byte 30, where the body is put.
  Put32le(dos, 30);
  Put32le(dos, static_cast<uint32_t>(body.size()));
  dos.resize(30, 0);
  dos.insert(dos.end(), body.begin(), body.end());
  // A %%MediaBox line directly after the section. A reader that ignored the length would pick it
  // up and HasPageBox(0) would become true.
  dos.insert(dos.end(), {'%', '%', 'M', 'e', 'd', 'i', 'a', 'B', 'o', 'x', ':', ' ', '9', '\n'});
  epsreatyp reader(Open(Write("dos.eps", dos)), mJob, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(reader.Parse(true), 1);
  EXPECT_FALSE(reader.Failed());
  EXPECT_FALSE(reader.HasPageBox(0));  // behind the section
  ASSERT_TRUE(reader.HasPageBox(1));
  // Page boxes come back in another order than in the file: "1 2 3 4" (left, bottom, right, top)
  // becomes {4, 1, 2, 3}, that is top, left, bottom, right. GetBoundingBox keeps the file's order.
  EXPECT_EQ(reader.GetPageBox(1), (std::array<double, 4>{4, 1, 2, 3}));
  ASSERT_TRUE(reader.HasPageBox(4));
  EXPECT_EQ(reader.GetPageBox(4), (std::array<double, 4>{8, 5, 6, 7}));
  // %%ArtBox has no blank after its colon and must be read just the same.
  ASSERT_TRUE(reader.HasPageBox(3));
  EXPECT_EQ(reader.GetPageBox(3), (std::array<double, 4>{40, 10, 20, 30}));
  EXPECT_FALSE(reader.HasPageBox(2));
}

// Process inks come first in the list, then the custom ones in file order. Names may hold balanced
// parentheses and octal escapes, so "(Two\051)" is the ink "Two)". The word (atend) is no ink, and
// inks of an embedded document are not taken over.
TEST_F(EpsCommentsTest, InksBecomeSeparationsWithTheirCmyk) {
  const std::string path = Write(
      "inks.eps",
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n"
      "%%DocumentProcessColors: Cyan Black\n"
      "%%DocumentCustomColors: (Spot (x) One) (atend)\n%%+ (Two\\051)\n"
      "%%CMYKCustomColor: 0 1 0 0 (Spot (x) One) 1 1 1 1 (Two\\051)\n"
      "%%+ 0 0 .5 0 (Two\\051)\n"
      "%%+ 1 1 1 1 (Spot (x) One)\n"
      "%%BeginDocument\n%%DocumentCustomColors: (Inner)\n%%EndDocument\n");
  // The reader's list has 64 entries; the two extra ones hold marker values that show a write past
  // its end.
  std::array<int, 66> list{};
  list[64] = 77;
  list[65] = 78;
  epsreatyp reader(Open(path), mJob, list.data(), nullptr, nullptr, nullptr);
  reader.Parse(true);
  ASSERT_FALSE(reader.Failed());
  ASSERT_EQ(reader.GetSeparationCount(), 4);
  EXPECT_EQ(list[0], sepgetcmyk(mJob, 0));
  EXPECT_EQ(list[1], sepgetcmyk(mJob, 3));
  EXPECT_EQ(list[2], sepfind(mJob, "Spot (x) One"));
  EXPECT_EQ(list[3], sepfind(mJob, "Two)"));
  // The array started as zeros, so this -1 was written by the reader and marks the end of the
  // list.
  EXPECT_EQ(list[4], -1);
  EXPECT_EQ(sepfind(mJob, "Inner"), -1);
  EXPECT_EQ(sepfind(mJob, "atend"), -1);
  int c = 0, m = 0, y = 0, k = 0;
  sepcmyk(mJob, list[2], c, m, y, k);
  // Comment values from 0 to 1 become percentages, so 1 gives 100. The later "1 1 1 1" for this
  // ink does not replace its first colour.
  EXPECT_EQ((std::array<int, 4>{c, m, y, k}), (std::array<int, 4>{0, 100, 0, 0}));
  sepcmyk(mJob, list[3], c, m, y, k);
  // The colour comes from the continuation line, where .5 gives 50. The "1 1 1 1" that stands
  // second on the line before has no effect.
  EXPECT_EQ((std::array<int, 4>{c, m, y, k}), (std::array<int, 4>{0, 0, 50, 0}));

  // More inks than the list holds: the list stops at 64 entries.
  std::string many = "%!PS-Adobe-3.0 EPSF-3.0\n%%DocumentCustomColors:";
  // 70 names against 64 places. The same array is passed again, its two markers still in place
  // from above.
  for (int i = 0; i < 70; ++i) many += " (Ink " + std::to_string(i) + ")";
  epsreatyp crowded(Open(Write("many.eps", many + "\n")), mJob, list.data(), nullptr, nullptr,
                    nullptr);
  crowded.Parse(true);
  EXPECT_LE(crowded.GetSeparationCount(), 64);
  EXPECT_EQ(list[64], 77);
  EXPECT_EQ(list[65], 78);
}

// Only the first name of a line counts, so Courier is dropped behind Helvetica, while "%%+Symbol"
// works without a blank. Resource comments add a name when the line says font; a procset line adds
// none.
TEST_F(EpsCommentsTest, FontCommentsOneNamePerLine) {
  const std::string path = Write(
      "fonts.eps",
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n"
      "%%DocumentFonts: Times-Roman\n%%+ Helvetica Courier\n%%+Symbol\n"
      "%%DocumentNeededResources: font Optima\n%%+ procset X 0 0\n%%+ font Zapf\n"
      "%%DocumentSuppliedResources: procset Y\n"
      "%%DocumentSuppliedFonts:Garamond\n"
      "%%BeginDocument\n%%DocumentNeededFonts: Inner\n%%EndDocument\n");
  std::vector<std::string> document, needed, supplied;
  epsreatyp reader(Open(path), mJob, nullptr, &document, &needed, &supplied);
  reader.Parse(true);
  EXPECT_EQ(document, (std::vector<std::string>{"Times-Roman", "Helvetica", "Symbol"}));
  // Zapf is missing because its line continues after a procset line. Inner is present although it
  // stands in an embedded document: fonts are collected there, unlike inks and boxes.
  EXPECT_EQ(needed, (std::vector<std::string>{"Optima", "Inner"}));
  EXPECT_EQ(supplied, (std::vector<std::string>{"Garamond"}));
}

// Within the block each line loses its leading percent sign, and an XML declaration starts a new
// document. The unclosed <broken> costs only itself: the documents before and after it are kept
// and the error message is set.
TEST_F(EpsCommentsTest, EmbeddedXmlDocuments) {
  const std::string path = Write(
      "xml.eps",
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n%KVSBeginXML\n"
      "%<?xml version=\"1.0\"?>\n%<ticket a=\"1\"><x/></ticket>\n"
      "%<?xml version=\"1.0\"?><broken>\n"
      "%<?xml version=\"1.0\"?>\n%<other/>\n%KVSEndXML\n%%BoundingBox: 0 0 0 0\n");
  epsreatyp reader(Open(path), mJob, nullptr, nullptr, nullptr, nullptr);
  reader.Parse(true);
  // The zero box comes after the block: it still fails the parse.
  EXPECT_TRUE(reader.Failed());
  // The XML stays available after a failed parse. TakeXml hands over ownership, which is why the
  // second call below gives null.
  std::unique_ptr<XmlIn> xml = reader.TakeXml();
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->GetDocumentCount(), 2u);
  ASSERT_NE(xml->FindDocument("ticket"), nullptr);
  EXPECT_EQ(xml->FindDocument("ticket")->GetRoot()->GetName(), "ticket");
  EXPECT_NE(xml->FindDocument("other"), nullptr);
  // A root name must match in full; a prefix finds nothing.
  EXPECT_EQ(xml->FindDocument("ticke"), nullptr);
  EXPECT_FALSE(xml->GetErrorMessage().empty());
  EXPECT_EQ(reader.TakeXml(), nullptr);
}

// AppendLine only gathers text and ReadDocuments parses what has gathered, so the calls must come
// in that order. The unclosed <b> leaves an error message even though a good <b> follows it.
TEST(XmlInTest, DocumentsByRootNameAcrossReads) {
  XmlIn xml;
  xml.AppendLine("<?xml version=\"1.0\"?><a/>");
  xml.AppendLine("<?xml version=\"1.0\"?><b>");
  xml.AppendLine("<?xml version=\"1.0\"?><b id=\"2\"/>");
  xml.ReadDocuments();
  EXPECT_EQ(xml.GetDocumentCount(), 2u);
  EXPECT_FALSE(xml.GetErrorMessage().empty());
  ASSERT_NE(xml.FindDocument("b"), nullptr);
  // Text without a declaration adds nothing, clears the error and the text.
  xml.AppendLine("<c/>");
  xml.ReadDocuments();
  EXPECT_EQ(xml.GetDocumentCount(), 2u);
  EXPECT_TRUE(xml.GetErrorMessage().empty());
  EXPECT_EQ(xml.FindDocument("c"), nullptr);
  // Documents of an earlier read stay; the first of a name is found.
  xml.AppendLine("<?xml version=\"1.0\"?><a x=\"later\"/>");
  xml.ReadDocuments();
  EXPECT_EQ(xml.GetDocumentCount(), 3u);
  // The first <a/> has no attributes and the later one has x, so a count of 0 proves that the
  // earlier document was found.
  EXPECT_EQ(xml.FindDocument("a")->GetRoot()->GetAttributes().size(), 0u);
}

// Photoshop image resources and the text of a Photoshop EPS file carrying
// them.
void EpsPut8Bim(std::vector<uint8_t>& out, int id, const std::string& name,
                const std::vector<uint8_t>& data) {
  out.insert(out.end(), {'8', 'B', 'I', 'M'});
  Put16be(out, static_cast<uint32_t>(id));
  // The name is stored behind a single length byte, so it must not exceed 255 characters.
  out.push_back(static_cast<uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  // Length byte and name together are padded to an even size: "Path 1" takes 7 bytes and gets one
  // more, "Other" takes 6 and gets none, and an empty name takes 2.
  if ((name.size() + 1) % 2 != 0) out.push_back(0);
  Put32be(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  // The padding byte is not included in the size written above, so a reader has to round odd sizes
  // up to find the next block.
  if (data.size() % 2 != 0) out.push_back(0);
}

// A length byte and the characters, without padding of its own; EpsPut8Bim pads the block. Used as
// the data of block 2999, which names the clipping path.
std::vector<uint8_t> EpsPathName(const std::string& name) {
  std::vector<uint8_t> data = {static_cast<uint8_t>(name.size())};
  data.insert(data.end(), name.begin(), name.end());
  return data;
}

// A knot record; coordinates are fractions of the image, 8.24 fixed point.
void EpsPutKnot(std::vector<uint8_t>& out, int selector, std::array<double, 6> points) {
  Put16be(out, static_cast<uint32_t>(selector));
  // Three points, each with the vertical value first: the control point before the knot, the knot
  // itself and the control point after it.
  for (double p : points) {
    // 0.5 becomes 0x00800000. The cast goes through a signed integer because converting a negative
    // double straight to unsigned is undefined; this way -0.5 becomes 0xFF800000.
    Put32be(out, static_cast<uint32_t>(static_cast<int32_t>(p * 16777216.0)));
  }
}

// A record without coordinates. The 24 zero bytes match the six 4-byte values of a knot, so all
// records are 26 bytes long.
void EpsPutRecord(std::vector<uint8_t>& out, int selector) {
  Put16be(out, static_cast<uint32_t>(selector));
  out.resize(out.size() + 24, 0);
}

// The length is passed as text so that a test can state a wrong one. The resources follow as hex
// digits, 32 bytes to a line, each line starting with "% ".
std::string EpsPhotoshopText(const std::vector<uint8_t>& resources, const std::string& length) {
  std::string text =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Creator: Adobe Photoshop\n"
      "%ImageData: 100 50 8 3 1 100 1 \"beginimage\"\n%BeginPhotoshop: " + length + "\n";
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < resources.size(); i += 32) {
    text += "% ";
    for (size_t j = i; j < std::min(resources.size(), i + 32); ++j) {
      text += kHex[resources[j] >> 4];
      text += kHex[resources[j] & 15];
    }
    text += "\n";
  }
  return text + "%EndPhotoshop\n%%EOF\n";
}

std::string EpsPhotoshopText(const std::vector<uint8_t>& resources) {
  return EpsPhotoshopText(resources, std::to_string(resources.size()));
}

// A null or non-list object gives an empty vector. A list member that is no path is kept as a null
// entry, so the size still counts it and callers must check the entries.
std::vector<QorDB::Path*> EpsPaths(QorDB::Object* compound) {
  std::vector<QorDB::Path*> paths;
  auto* list = dynamic_cast<QorDB::List*>(compound);
  if (!list) return paths;
  for (QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
    paths.push_back(dynamic_cast<QorDB::Path*>(o));
  }
  return paths;
}

// Builds two subpaths among records that must be skipped, then checks each resulting segment.
TEST_F(EpsCommentsTest, PhotoshopClippingPathFromItsRecords) {
  std::vector<uint8_t> records;
  EpsPutRecord(records, 6);  // fill rule: skipped
  EpsPutRecord(records, 0);  // closed subpath of three knots
  EpsPutKnot(records, 1, {0.0, 0.0, 0.25, 0.5, 0.5, 0.5});
  EpsPutKnot(records, 2, {0.5, 1.0, 0.5, 0.75, 0.5, 0.5});
  EpsPutKnot(records, 1, {1.0, 1.0, 0.75, 0.25, 0.5, 0.5});
  EpsPutRecord(records, 8);  // unknown: skipped
  EpsPutRecord(records, 3);  // open subpath, one knot
  EpsPutKnot(records, 5, {-0.5, 0.0, -0.25, 0.125, 0.0, 0.0});
  std::vector<uint8_t> resources;
  EpsPut8Bim(resources, 1005, "", {0x00, 0x90, 0x00, 0x00, 0, 1, 0, 0});  // 144 ppi
  // The same records under another name. Taking this block as well would give four paths instead
  // of two; block 2999 selects "Path 1".
  EpsPut8Bim(resources, 2000, "Other", records);
  EpsPut8Bim(resources, 2001, "Path 1", records);
  EpsPut8Bim(resources, 2999, "", EpsPathName("Path 1"));

  QorDB::Object* clip = epsreaclipat(mJob, Open(Write("ps.eps", EpsPhotoshopText(resources))));
  ASSERT_NE(clip, nullptr);
  const std::vector<QorDB::Path*> paths = EpsPaths(clip);
  ASSERT_EQ(paths.size(), 2u);
  // 50 rows and 100 columns at 144 ppi: a fraction f of the height is
  // f x 50 / 144 inches.
  const double ppi = QorDB::getppi();
  // The offset is added before the cast, so truncation works on the sum, for negative fractions
  // such as v(-0.25) too. With f = 0.5 the distance is 25 / 144 inch times ppi.
  auto v = [ppi](double f) { return static_cast<int>(f * 50.0 * ppi / 144.0 + 5000000.0); };
  auto h = [ppi](double f) { return static_cast<int>(f * 100.0 * ppi / 144.0 + 5000000.0); };
  using Kind = QorDB::SegmentKind;
  // A curve takes the control point after the previous knot, the one before the next knot, and
  // then the next knot. The last curve leads back to the first knot, so three knots give a move
  // and three curves.
  const std::vector<QorDB::PathSegment> first = {
      {Kind::kMove, {{v(0.25), h(0.5)}}},
      {Kind::kCurve, {{v(0.5), h(0.5)}, {v(0.5), h(1.0)}, {v(0.5), h(0.75)}}},
      {Kind::kCurve, {{v(0.5), h(0.5)}, {v(1.0), h(1.0)}, {v(0.75), h(0.25)}}},
      {Kind::kCurve, {{v(0.5), h(0.5)}, {v(0.0), h(0.0)}, {v(0.25), h(0.5)}}},
  };
  ASSERT_NE(paths[0], nullptr);
  EXPECT_EQ(paths[0]->getSegments(), first);
  EXPECT_TRUE(paths[0]->isClosed());
  ASSERT_NE(paths[1], nullptr);
  // The single knot of the open subpath also gets a curve back to itself, built from its own two
  // control points.
  const std::vector<QorDB::PathSegment> second = {
      {Kind::kMove, {{v(-0.25), h(0.125)}}},
      {Kind::kCurve, {{v(0.0), h(0.0)}, {v(-0.5), h(0.0)}, {v(-0.25), h(0.125)}}},
  };
  EXPECT_EQ(paths[1]->getSegments(), second);
  // The caller removes the returned object. The paths collected above point into it, so this comes
  // after the last check.
  QorDB::objrem(clip);
}

TEST_F(EpsCommentsTest, PhotoshopPathsAbsentDamagedOrRefused) {
  // Two knots with no subpath record in front of them.
  std::vector<uint8_t> knotFirst;
  EpsPutKnot(knotFirst, 1, {0.1, 0.1, 0.2, 0.2, 0.3, 0.3});
  EpsPutKnot(knotFirst, 2, {0.4, 0.4, 0.5, 0.5, 0.6, 0.6});
  std::vector<uint8_t> named;
  EpsPut8Bim(named, 2999, "", EpsPathName("Gone"));
  EpsPut8Bim(named, 2000, "Here", knotFirst);
  std::vector<uint8_t> unnamed;
  EpsPut8Bim(unnamed, 2000, "", knotFirst);
  EpsPut8Bim(unnamed, 2999, "", EpsPathName(""));
  std::vector<uint8_t> cut = unnamed;
  // Signature, id and padded empty name fill bytes 0 to 7, so byte 8 is the top byte of the size.
  // Two knots are 52 bytes, and the size turns from 0x00000034 into 0x7F000034.
  cut[8] = 0x7F;  // the first block's size runs past the data
  std::vector<uint8_t> noName;
  EpsPut8Bim(noName, 2000, "", knotFirst);

  // Two outcomes are kept apart: null when there is no usable clipping path data, and an empty
  // compound when a path is named but not found.
  struct {
    const char* name;
    std::string text;
    int paths;  // -1: null
    int photoshop;
  } cases[] = {
      {"a named path that is not there gives an empty compound", EpsPhotoshopText(named), 0, 1},
      {"a knot before any subpath record begins a path", EpsPhotoshopText(unnamed), 1, 1},
      {"a block running past the data ends the walk", EpsPhotoshopText(cut), -1, 1},
      {"no name block: no path", EpsPhotoshopText(noName), -1, 1},
      {"length 0", EpsPhotoshopText(unnamed, "0"), -1, 1},
      {"negative length", EpsPhotoshopText(unnamed, "-5"), -1, 1},
      {"length beyond the file", EpsPhotoshopText(unnamed, "99999999"), -1, 1},
      {"no creator comment",
       "%!PS-Adobe-3.0\n%BeginPhotoshop: 10\n% 00\n%EndPhotoshop\n", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("case.eps", c.text);
    QorDB::Object* clip = epsreaclipat(mJob, Open(path));
    if (c.paths < 0) {
      EXPECT_EQ(clip, nullptr);
    } else {
      ASSERT_NE(clip, nullptr);
      EXPECT_EQ(static_cast<int>(EpsPaths(clip).size()), c.paths);
      QorDB::objrem(clip);
    }
    // The file test depends on the comments and not on usable resources, so the damaged and
    // refused cases still count as Photoshop files.
    EXPECT_EQ(fileIsPhotoshopEPS(Location(path)), c.photoshop);
  }
}

TEST_F(EpsCommentsTest, FileTestsAndPixelKinds) {
  // The plate must lie in the same folder as the DCS file, which is given its bare file name.
  Write("spot.eps", RasterFixturePlate(5, 3, 4));
  const std::string dcs = Write("dcs.eps", RasterFixtureDcs(5, 3, "spot.eps"));
  // A Photoshop EPS: the pixel fixture with the comments Photoshop writes.
  const std::vector<uint8_t> pixels = RasterFixtureEps(7, 5, 4, 2, false, false);
  std::string pixelText(pixels.begin(), pixels.end());
  // The comments go in after the first line because the PostScript header has to stay at the
  // front.
  pixelText.insert(pixelText.find('\n') + 1,
                   "%%Creator: Adobe Photoshop\n%BeginPhotoshop: 2\n% 0000\n%EndPhotoshop\n");
  const std::string photoshop = Write("photoshop.eps", pixelText);
  const std::string plain = Write("plain.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n");
  const std::string missing = (mFolder / "missing.eps").string();

  // The file tests answer 1 for yes, 0 for no and -1 for a file that is not there. A kind of -2 is
  // this table's own mark for skipping the pixel checks.
  struct {
    std::string path;
    int dcs, photoshop, kind;
  } cases[] = {
      {dcs, 1, 0, 5}, {photoshop, 0, 1, 6}, {plain, 0, 0, 0}, {missing, -1, -1, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileIsDCS(Location(c.path)), c.dcs);
    EXPECT_EQ(fileIsPhotoshopEPS(Location(c.path)), c.photoshop);
    // Open reports a test failure for a missing file, so that row must stop here.
    if (c.kind < -1) continue;
    EXPECT_EQ(PixelFileKind(Open(c.path), 0), c.kind);
    if (c.kind > 0) {
      // The file is opened afresh, so the import does not depend on where PixelFileKind left the
      // handle.
      EXPECT_GE(tffget(mJob, Open(c.path), false, -1), 0);
    }
  }
}

}  // namespace
