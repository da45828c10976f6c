// The job information document: block 23, its accessors and the station,
// trim, bleed and flap elements.
#include <kernel/output/job_info.h>

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/output/output_test_util.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/creator/shapes.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/layers.h>
#include <kernel/output/station_numbers.h>
#include <kernel/separation/colors.h>

using namespace OutputTest;

namespace {

// Tests the XML document that hangs on a job: reading and writing it as a block, and building the
// trim, bleed, flap and station number elements from it or from the job. The helpers pass raw
// bytes through readJobInfo and writeJobInfo by way of scratch files, while the tests change the
// tree directly or through the accessors. Trim and bleed distances travel in global snr variables
// that updateTrimAndBleedInfo copies into the tree, so tests that set them put them back to 0
// before they end.
class JobInfoTest : public OutputFixture {
 protected:
  Xml::Element* Root(const jobstr* job) const { return job->jobInfo->GetRoot(); }

  // `bytes` as the document part of a block, read into `job`.
  void ReadDocument(jobstr* job, const std::string& bytes) {
    const auto path = ScratchPath("block.bin");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the file is opened for reading.
    std::ofstream(path, std::ios::binary) << bytes;
    QorSys::fil file;
    QorSys::filerrrec record;
    // A failed ASSERT leaves only this helper; the calling test carries on with its document
    // unread.
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    readJobInfo(&file, job);
    file.Close();
  }
  std::string WrittenDocument(const jobstr* job) {
    const auto path = ScratchPath("written.bin");
    {
      QorSys::fil file;
      QorSys::filerrrec record;
      // EXPECT and not ASSERT, since ASSERT macros return without a value and this method returns
      // a string. The inner block ends the file object's life before the path is read back.
      EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
      writeJobInfo(&file, job);
      EXPECT_EQ(file.Close(), 0);
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Expected attribute text for a distance in database units: getppi() units make an inch, so that
  // many give 72 points.
  static std::string Points(double units) {
    return Xml::FloatToText(units * 72.0 / QorDB::getppi());
  }
};

TEST_F(JobInfoTest, ASavedJobKeepsCustomerAndSpotColoursAndAFreshTicket) {
  Xml::Element* root = Root(mJob);
  root->addElement("Description", "Not kept");
  root->addElement("CustomerInfo")->addElement("Name", "Customer & Co");
  root->addElement("kvs.job.convertedspotcolors")->addElement("Color", "Orange");
  // The text marks this ticket as old. After the round trip the ticket must have no text but a
  // Separations child, which shows that it was built anew and not copied.
  root->addElement("kvs.job.ticket", "stale");
  snrBleed = 5;
  updateTrimAndBleedInfo(mJob);
  EXPECT_EQ(getJobDescription(mJob), "Not kept");

  const auto path = ScratchPath("saved.job");
  SaveTivaneFileOptions options;
  ASSERT_EQ(TestJobFile::WriteJob(mJob, path, options), 0);
  jobstr* read = jobnew(false);
  ASSERT_NE(read, nullptr);
  ReadOptions readOptions;
  readOptions.readBoxes = 1;
  ASSERT_EQ(TestJobFile::ReadInto(read, path, readOptions), 0);

  // Comparing the whole list also proves what is dropped: neither Description nor the trim and
  // bleed element comes back.
  EXPECT_EQ(
      ChildNames(Root(read)),
      (std::vector<std::string>{"CustomerInfo", "kvs.job.convertedspotcolors", "kvs.job.ticket"}));
  EXPECT_EQ(getCustomerInfo(read)->getElement("Name")->GetText(), "Customer & Co");
  EXPECT_EQ(getJobDescription(read), "");
  EXPECT_EQ(Root(read)->getElement("kvs.job.ticket")->GetText(), "");
  EXPECT_NE(Root(read)->getElement("kvs.job.ticket")->getElement("Separations"), nullptr);
  snrBleed = 0;
}

TEST_F(JobInfoTest, TheDocumentPartIsTheWrittenXml) {
  const std::string text = WrittenDocument(mJob);
  auto document = Xml::Document::LoadFromString(text);
  EXPECT_EQ(document->GetRoot()->GetName(), "kvs.job.info");
  // The test adds nothing to the tree itself, yet the ticket is in the output.
  EXPECT_EQ(ChildNames(document->GetRoot()), (std::vector<std::string>{"kvs.job.ticket"}));
  // rfind with start position 0 can match only at the beginning, so this is a prefix test: the XML
  // declaration must be the very first bytes.
  EXPECT_EQ(text.rfind("<?xml", 0), 0U) << text;
}

TEST_F(JobInfoTest, XmlThatDoesNotParseKeepsTheDocument) {
  Root(mJob)->addElement("CustomerInfo", "kept");
  // Kept to compare addresses: after a failed parse the job must still hold the same document
  // object, not an equal copy.
  Xml::Document* before = mJob->jobInfo;
  // In turn: no input, an unclosed root, no markup and mismatched tags.
  for (const char* bad : {"", "<kvs.job.info>", "not xml", "<a></b>"}) {
    ReadDocument(mJob, bad);
    EXPECT_EQ(mJob->jobInfo, before) << bad;
    EXPECT_EQ(getCustomerInfo(mJob)->GetText(), "kept");
  }
  // A document that parses replaces the tree as a whole. Nothing is merged, so the CustomerInfo
  // added above is gone afterwards.
  ReadDocument(mJob, "<kvs.job.info><Description>New</Description></kvs.job.info>");
  EXPECT_EQ(getJobDescription(mJob), "New");
  EXPECT_EQ(getCustomerInfo(mJob), nullptr);
}

TEST_F(JobInfoTest, TrimAndBleedInfoIsRebuiltFromTheStationValues) {
  EXPECT_FALSE(hasJobInfo(mJob, 0x20000, 0, 0x20000, 0));
  EXPECT_EQ(createTrimElement(mJob), nullptr);
  EXPECT_EQ(createBleedElement(mJob), nullptr);
  // Updating twice, here and after the values are set, must still leave a single child: the
  // element is rebuilt, not appended.
  updateTrimAndBleedInfo(mJob);
  snrBleed = QorDB::getppi();  // an inch: 72 points
  snrTrimTop = 1;
  snrTrimLeft = 2;
  snrTrimRight = 3;
  snrTrimBottom = -4;
  updateTrimAndBleedInfo(mJob);
  EXPECT_TRUE(hasJobInfo(mJob, 0x20000, 0, 0x20000, 0));
  ASSERT_EQ(Root(mJob)->GetChildCount(), 1U);
  const Xml::Element* info = Root(mJob)->GetChild(0);
  // The attributes hold raw database units, sign included, and the comparison fixes their order
  // too. Conversion to points happens only when the trim and bleed elements are created.
  EXPECT_EQ(info->GetAttributes(),
            (std::vector<Xml::Element::Attribute>{{"Bleed", std::to_string(QorDB::getppi())},
                                                  {"TrimTop", "1"},
                                                  {"TrimLeft", "2"},
                                                  {"TrimRight", "3"},
                                                  {"TrimBottom", "-4"}}));
  EXPECT_EQ(createBleedElement(mJob)->getAttributeValue("Distance"), Xml::FloatToText(72.0));
  auto trim = createTrimElement(mJob);
  EXPECT_EQ(trim->GetAttributes().size(), 4U);
  EXPECT_EQ(trim->getAttributeValue("Left"), Points(2));
  EXPECT_EQ(trim->getAttributeValue("Bottom"), Points(-4));
  // The globals outlive this test, so they go back to 0 for the tests that follow.
  snrBleed = snrTrimTop = snrTrimLeft = snrTrimRight = snrTrimBottom = 0;

  // Values that are not integers read 0.
  Root(mJob)->GetChild(0)->SetAttribute("TrimLeft", "2.5");
  // Too large for a 32-bit int, whose maximum is 2147483647. The value is read as 0 rather than
  // clamped or cut off at some digit.
  Root(mJob)->GetChild(0)->SetAttribute("TrimTop", "99999999999");
  trim = createTrimElement(mJob);
  EXPECT_EQ(trim->getAttributeValue("Left"), Points(0));
  EXPECT_EQ(trim->getAttributeValue("Top"), Points(0));
}

TEST_F(JobInfoTest, FlapsAreWrittenInOrderRelativeToTheTrimCentre) {
  EXPECT_EQ(createFlapsElement(mJob), nullptr);
  // An empty flap list gives no element at all, not an empty one.
  EXPECT_EQ(createFlapsElement(mJob, {}), nullptr);
  QorSys::tn_rectangle<int> trimBox;
  getboxconst(mJob, getdefaultboxtype(mJob, 4), trimBox);
  const int v = (trimBox.top + trimBox.bottom) / 2;
  const int h = (trimBox.left + trimBox.right) / 2;
  // Rectangles are listed top, left, bottom, right. Horizontal distances keep their sign, but
  // vertical ones are turned round: top v - 10 becomes 10 points' worth of units above the centre,
  // and bottom v + 30 becomes -30. The entry of type 12, an empty rectangle, yields no element, so
  // two remain.
  auto flaps = createFlapsElement(
      mJob,
      {{{v - 10, h - 20, v + 30, h + 40}, 10}, {{v, h, v, h}, 12}, {{v, h, v + 1, h + 1}, 11}});
  ASSERT_NE(flaps, nullptr);
  ASSERT_EQ(flaps->GetChildCount(), 2U);
  const Xml::Element* trim = flaps->GetChild(0);
  EXPECT_EQ(trim->getAttributeValue("Type"), "Trim");
  EXPECT_EQ(trim->getAttributeValue("Left"), Points(-20));
  EXPECT_EQ(trim->getAttributeValue("Right"), Points(40));
  EXPECT_EQ(trim->getAttributeValue("Top"), Points(10));
  EXPECT_EQ(trim->getAttributeValue("Bottom"), Points(-30));
  EXPECT_EQ(flaps->GetChild(1)->getAttributeValue("Type"), "Bleed");
}

// The flaps of a job are its boxes whose box creator says trim flap (10) or
// bleed flap (11).
TEST_F(JobInfoTest, FlapsOfTheJobAreItsFlapBoxes) {
  QorSys::tn_rectangle<int> trimBox;
  getboxconst(mJob, getdefaultboxtype(mJob, 4), trimBox);
  const int v = (trimBox.top + trimBox.bottom) / 2;
  const int h = (trimBox.left + trimBox.right) / 2;
  QorDB::Layer* layer = laynew(mJob, "Flaps", 0, nullptr);
  const std::pair<int, QorSys::tn_rectangle<int>> boxes[] = {
      {10, {v - 10, h - 20, v + 30, h + 40}},  // trim flap
      {3, {v - 5, h - 5, v + 5, h + 5}},       // another box type: no flap
      {11, {v, h, v + 100, h + 100}},          // bleed flap
  };
  for (const auto& [type, rect] : boxes) {
    QorDB::Path* path = patbox(mJob, rect);
    // patbox gives the path a box creator, and the type stored there is what later marks the path
    // as a flap.
    dynamic_cast<crebox*>(QorDB::getValidObjectCreator(path))->SetType(type);
    QorDB::objins(layer, path);
  }
  // This path has no box type to go by, so it must not add a third flap.
  QorDB::objins(layer, QorDB::rec2pat(v, h, v + 7, h + 7));  // a plain path
  auto flaps = createFlapsElement(mJob);
  ASSERT_NE(flaps, nullptr);
  ASSERT_EQ(flaps->GetChildCount(), 2U);
  EXPECT_EQ(flaps->GetChild(0)->getAttributeValue("Type"), "Trim");
  EXPECT_EQ(flaps->GetChild(0)->getAttributeValue("Left"), Points(-20));
  EXPECT_EQ(flaps->GetChild(1)->getAttributeValue("Type"), "Bleed");
}

TEST_F(JobInfoTest, AlignmentNames) {
  // Codes 0 to 2 have their own names; 3 and the out-of-range -1 and 99 all give Justify.
  const std::pair<int, const char*> cases[] = {{0, "Left"},    {1, "Center"},   {2, "Right"},
                                               {3, "Justify"}, {-1, "Justify"}, {99, "Justify"}};
  for (auto [code, name] : cases) EXPECT_EQ(createAlignmentValue(code), name) << code;
}

TEST_F(JobInfoTest, TheStationNumberElementDescribesItsText) {
  // No station-number text in the job.
  EXPECT_EQ(createStationNumberElement(mJob), nullptr);

  // Passing the description directly bypasses the search of the job, so no station number text has
  // to be placed in it.
  StationNumberText text;
  text.fontName = "Helvetica";
  text.size = QorDB::getppi() / 6.0;  // 12 points
  // Fixed point with 16 fraction bits: 0x18000 / 0x10000 = 1.5.
  text.spacing = 0x18000;
  text.alignH = 1;
  text.alignV = 3;
  text.unitsPerInch = 100.0;
  // Entries are divided by unitsPerInch and the axes change places: A = 200 / 100 = 2, B = 25 /
  // 100 = 0.25, C = -50 / 100 = -0.5 and D = 100 / 100 = 1. The off-diagonal entries also change
  // sign.
  text.matrix[0] = 100.0;
  text.matrix[1] = 50.0;
  text.matrix[2] = -25.0;
  text.matrix[3] = 200.0;
  text.color = 1;
  auto black = createStationNumberElement(mJob, text);
  EXPECT_EQ(ChildNames(black.get()), (std::vector<std::string>{"Transformation", "Font", "Color"}));
  const Xml::Element* matrix = black->getElement("Transformation");
  EXPECT_EQ(matrix->getAttributeValue("A"), Xml::FloatToText(2.0));
  EXPECT_EQ(matrix->getAttributeValue("B"), Xml::FloatToText(0.25));
  EXPECT_EQ(matrix->getAttributeValue("C"), Xml::FloatToText(-0.5));
  EXPECT_EQ(matrix->getAttributeValue("D"), Xml::FloatToText(1.0));
  const Xml::Element* font = black->getElement("Font");
  EXPECT_EQ(font->getAttributeValue("Face"), "Helvetica");
  EXPECT_EQ(font->getAttributeValue("Size"), Xml::FloatToText(12.0));
  EXPECT_EQ(font->getAttributeValue("Spacing"), Xml::FloatToText(1.5));
  EXPECT_EQ(font->getAttributeValue("AlignH"), "Center");
  EXPECT_EQ(font->getAttributeValue("AlignV"), "Justify");
  const Xml::Element* color = black->getElement("Color");
  EXPECT_EQ(color->getAttributeValue("Name"), "Black");
  EXPECT_EQ(color->GetChildCount(), 0U);

  // A flat paint on two of three separations: one child for each, in
  // display order.
  const std::vector<int> slots = AddSeparations(mJob, {"First", "Second", "Third"});
  uint8_t values[64];
  // 255 marks a separation the colour does not use. Second keeps it and gets no child, while 100
  // and 40 come out as percentages.
  std::fill(std::begin(values), std::end(values), 255);
  values[slots[0]] = 100;
  values[slots[2]] = 40;
  text.color = FlatPaint(mJob, colnew(mJob, values, false), kNoScreen);
  auto painted = createStationNumberElement(mJob, text);
  color = painted->getElement("Color");
  EXPECT_FALSE(color->HasAttribute("Name"));
  ASSERT_EQ(color->GetChildCount(), 2U);
  EXPECT_EQ(color->GetChild(0)->getAttributeValue("Name"), "First");
  EXPECT_EQ(color->GetChild(0)->getAttributeValue("Percent"), Xml::FloatToText(100.0));
  EXPECT_EQ(color->GetChild(1)->getAttributeValue("Name"), "Third");
  EXPECT_EQ(color->GetChild(1)->getAttributeValue("Percent"), Xml::FloatToText(40.0));
}

}  // namespace
