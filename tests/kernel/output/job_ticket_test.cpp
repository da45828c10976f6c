// The job ticket: what buildJobTicket collects, the ticket's element, its
// DTD and the ticket written as a document.
#include <kernel/output/job_ticket.h>

#include "tests/kernel/output/output_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"
#include "tests/support/test_fonts.h"
#include "tests/support/test_paths.h"

#include <kernel/contone/map_channels.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/paint/paint_create.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/raster_pictures.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <fstream>
#include <iterator>

using namespace OutputTest;

namespace {

// Collecting and writing are kept apart: buildJobTicket or the add methods fill a ticket, and
// getTicket hands its element tree out. The tree moves out with that call, so a test that needs
// the full tree twice builds another ticket or copies it beforehand.
class JobTicketTest : public OutputFixture {
 protected:
  // The ticket's element of `ticket`.
  static std::unique_ptr<Xml::Element> Ticket(JobTicket& ticket) { return ticket.getTicket(); }
  // Child order is kept, because the tests use this list to check the order in which the screens
  // were recorded.
  static std::vector<std::string> ScreenNames(const Xml::Element* jobScreenings) {
    std::vector<std::string> names;
    for (size_t i = 0; i < jobScreenings->GetChildCount(); ++i) {
      names.push_back(jobScreenings->GetChild(i)->getAttributeValue("Name"));
    }
    return names;
  }
};

// The five paths bring the screens second, first, second, none and 900. What remains is second,
// first: the order of first use and not that of creation, with the repeat, the missing screen and
// the number without a screen dropped.
TEST_F(JobTicketTest, BuildsSizeSeparationsAndTheScreensOfTheArtwork) {
  const std::vector<int> slots = AddSeparations(mJob, {"Cyan", "Orange"});
  // Usage is set by hand because addSeparations takes only slots whose mark is not 0; with both
  // marked, the element below has two children.
  SetSeparationUsage(mJob, {1, 1});
  const uint16_t first = PSScreen(mJob, "First", {15.0F, 45.0F});
  const uint16_t second = PSScreen(mJob, "Second", {30.0F, 60.0F}, 2);
  AddPaintedPath(mJob, FlatPaint(mJob, 1, second));
  AddPaintedPath(mJob, FlatPaint(mJob, 1, first));
  AddPaintedPath(mJob, FlatPaint(mJob, 3, second));     // the same screen again
  AddPaintedPath(mJob, FlatPaint(mJob, 4, kNoScreen));  // no screen
  AddPaintedPath(mJob, FlatPaint(mJob, 5, 900));        // past the screen list

  auto ticket = buildJobTicket(mJob);
  // Entries are keyed by the job's file name, which the fixture set to Main.job; at() throws if
  // the entry is missing, so the test fails there.
  const auto& entry = ticket->GetScreenings().at("Main.job");
  EXPECT_EQ(entry.numbers, (std::vector<int32_t>{second, first}));
  ASSERT_EQ(entry.screens.size(), 2U);
  EXPECT_EQ(entry.screens[0]->name, "Second");

  auto element = Ticket(*ticket);
  EXPECT_EQ(ChildNames(element.get()),
            (std::vector<std::string>{"Size", "Separations", "Screenings", "UsedPictures",
                                      "BarCodes", "Fonts"}));
  // The size in points of the box that stands in for the trim box.
  QorSys::tn_rectangle<int> box;
  getboxconst(mJob, getdefaultboxtype(mJob, 4), box);
  const Xml::Element* size = element->getElement("Size");
  // The float precision is shared by the whole XML layer. The size is written with four decimals,
  // as in 3.2500, so the expected texts must be made with the same setting.
  Xml::setFloatPrecision(4);
  // Dividing by the units per inch and multiplying by 72 gives points: a box four inches high
  // would give 288.
  EXPECT_EQ(size->getElement("Vertical")->GetText(),
            Xml::FloatToText((box.bottom - box.top) * 72.0 / QorDB::getppi()));
  EXPECT_EQ(size->getElement("Horizontal")->GetText(),
            Xml::FloatToText((box.right - box.left) * 72.0 / QorDB::getppi()));
  const Xml::Element* separations = element->getElement("Separations");
  ASSERT_EQ(separations->GetChildCount(), 2U);
  EXPECT_EQ(separations->GetChild(0)->getAttributeValue("Name"), sepnampoi(mJob, slots[0]));
  EXPECT_EQ(separations->GetChild(1)->getAttributeValue("Name"), "Orange");
  // Screenings has two levels: one child for each job written, and below it that job's screens.
  const Xml::Element* screenings = element->getElement("Screenings");
  ASSERT_EQ(screenings->GetChildCount(), 1U);
  EXPECT_EQ(screenings->GetChild(0)->getAttributeValue("Name"), "Main.job");
  EXPECT_EQ(ScreenNames(screenings->GetChild(0)), (std::vector<std::string>{"Second", "First"}));
  // The three groups with nothing to list are still there as empty elements; a null from
  // getElement would crash here.
  EXPECT_EQ(element->getElement("UsedPictures")->GetChildCount(), 0U);
  EXPECT_EQ(element->getElement("BarCodes")->GetChildCount(), 0U);
  EXPECT_EQ(element->getElement("Fonts")->GetChildCount(), 0U);
}

// Screens of paints that no shown object has are not recorded; the screens
// the shown objects have are, in the order met.
TEST_F(JobTicketTest, OnlyTheScreensOfShownObjectsAreRecorded) {
  AddSeparations(mJob, {"Cyan"});
  const uint16_t first = PSScreen(mJob, "First", {15.0F});
  const uint16_t second = PSScreen(mJob, "Second", {30.0F});
  const uint16_t third = PSScreen(mJob, "Third", {45.0F});
  // Third comes first in the list of paints, so a ticket that walked the paints instead of the
  // objects would show it here.
  FlatPaint(mJob, 1, third);  // a paint no object has
  QorDB::Path* hidden = QorDB::rec2pat(0, 0, 10, 10);
  hidden->setPaint(FlatPaint(mJob, 3, first));
  // The path stays in the artwork and only carries the deleted flag, so the second half of the
  // test can bring it back by clearing the flag. It is inserted before the others and therefore
  // leads the order once shown.
  hidden->setProperties(QorDB::kPropDeleted, true);
  QorDB::objins(jobGetSpahan(mJob), hidden);
  AddPaintedPath(mJob, FlatPaint(mJob, 2, second));
  AddPaintedPath(mJob, FlatPaint(mJob, 4, kNoScreen));
  AddPaintedPath(mJob, FlatPaint(mJob, 5, first));
  AddPaintedPath(mJob, FlatPaint(mJob, 6, second));
  auto ticket = buildJobTicket(mJob);
  // With the hidden path passed over, the objects bring second, none, first, second, which leaves
  // second, first.
  EXPECT_EQ(ticket->GetScreenings().at("Main.job").numbers, (std::vector<int32_t>{second, first}));
  // Shown, the first object's screen comes first.
  hidden->setProperties(QorDB::kPropDeleted, false);
  ticket = buildJobTicket(mJob);
  EXPECT_EQ(ticket->GetScreenings().at("Main.job").numbers, (std::vector<int32_t>{first, second}));
  static_cast<void>(third);
}

// The used pictures: each file once per position, in the order the artwork
// first uses them, placed where the paint's matrix puts them (points from the
// media box's bottom left, y upwards), with the pixel size of a mapped image;
// the fonts that draw the texts, each once.
TEST_F(JobTicketTest, UsedPicturesAndFontsAreThoseOfTheArtwork) {
  // The border's size does not enter the expected values, because positions are compared only as
  // differences between two pictures.
  borset(mJob, 20000, 20000);
  // Writes a small TIFF into the test's scratch folder and returns a reference to it. The stream
  // is a temporary that closes at the end of its statement, so the file is complete before the
  // reference is made.
  const auto write = [&](const std::string& name, int width, int height) {
    const std::vector<uint8_t> bytes = RasterFixtureTiff(width, height, 4, 0, 150);
    std::ofstream(ScratchPath(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    QorSys::filref ref;
    QorSys::filrefnew(&ref, ScratchPath(name).string().c_str());
    return ref;
  };
  QorSys::fil file;
  ASSERT_EQ(QorSys::filope(&file, nullptr, write("placed.tif", 4, 3)), 0);
  const int index = tffget(mJob, &file, false, -1);
  file.Close();
  ASSERT_GE(index, 0);
  // A paint names a picture by one number over all kinds: the base of its kind plus the index
  // within that kind, here the one tffget returned.
  const auto picture = static_cast<uint16_t>(PictureBaseOf(PictureKind::kRaster) + index);
  // A geometry is three points, each with its vertical coordinate first: the origin, then one step
  // along each axis. Compared with `here`, `there` starts 2000 units lower and 5000 units further
  // right, and its steps are 20000 instead of 5000.
  const int here[6] = {1000, 2000, 1000 + 5000, 2000, 1000, 2000 + 5000};
  const int there[6] = {3000, 7000, 3000 + 20000, 7000, 3000, 7000 + 20000};
  // The repeated `here` must not give a second entry, while the same file at `there` must, since
  // an entry stands for a file at a position.
  for (const int* geometry : {here, here, there}) {
    AddPaintedPath(mJob, painewepsf(mJob, 0, picture, geometry, 0, kOpaque, Normal, kNoSoftMask,
                                    kPaintNoScreen, 0));
  }
  // An image mapped onto a paint takes another way into the job than a placed picture, and its
  // entry is the one that carries a pixel size.
  const int map = mapdattif(mJob, write("mapped.tif", 6, 5));
  ASSERT_GE(map, 0);
  AddPaintedPath(mJob, painewmap(mJob, 0, static_cast<uint16_t>(map), here, kOpaque, Normal,
                                 kNoSoftMask, kPaintNoScreen));

  // The font setup has to be finished before texfon looks up DejaVuSans for the texts below.
  TestSupport::UseTestFonts();
  TivaneCore::ResetFontList();
  ASSERT_EQ(texfonini(), 0);
  // The texts go into a layer and not straight into the artwork, so their font is found only if
  // the collection also looks inside nested objects.
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::addontop(jobGetSpahan(mJob), layer);
  // Two texts share one font, so that the single entry expected below shows that repeats are
  // dropped.
  for (const char* characters : {"one", "two"}) {
    ASSERT_EQ(texbeg(1000, 2000), 0);
    std::vector<int> parameters(TivaneCore::kTextParameterCount);
    TivaneCore::texparres(parameters.data());
    // Font and size are set after texparres has filled the array, so that they replace its values
    // and are not overwritten by them.
    parameters[TivaneCore::kTextFont] = texfon(mJob, "DejaVuSans");
    parameters[TivaneCore::kTextSize] = 2048;
    texadd(parameters.data(), characters);
    QorDB::Object* text = texend(mJob);
    ASSERT_NE(text, nullptr);
    QorDB::objins(layer, text);
  }

  // The temporary ticket is gone after this statement; the element outlives it because getTicket
  // gave it away.
  auto element = Ticket(*buildJobTicket(mJob));
  const Xml::Element* pictures = element->getElement("UsedPictures");
  // Four painted paths give three entries: placed.tif at two positions and mapped.tif once.
  ASSERT_EQ(pictures->GetChildCount(), 3U);
  // Reads one number below Geometry. Group and axis must exist, as getElement returns null for a
  // missing child, which the PixelSize check below relies on.
  const auto number = [](const Xml::Element* picture, const char* group, const char* axis) {
    return std::stod(
        picture->getElement("Geometry")->getElement(group)->getElement(axis)->GetText());
  };
  const Xml::Element* first = pictures->GetChild(0);
  const Xml::Element* second = pictures->GetChild(1);
  const Xml::Element* mapped = pictures->GetChild(2);
  EXPECT_EQ(first->getAttributeValue("Name"), "placed.tif");
  EXPECT_EQ(first->getAttributeValue("Path"), ScratchPath("placed.tif").string());
  EXPECT_FALSE(first->getAttributeValue("Type").empty());
  EXPECT_EQ(second->getAttributeValue("Name"), "placed.tif");
  EXPECT_EQ(mapped->getAttributeValue("Name"), "mapped.tif");
  // Positions: 2000 units further along x and 5000 units lower (y counts
  // upwards) for the second; scales of 50 % and 200 %.
  const double points = 72.0 / QorDB::getppi();
  // The vertical difference below is taken the other way round, first minus second, because the
  // ticket counts upwards while the geometry counts downwards.
  EXPECT_NEAR(number(second, "Position", "Horizontal") - number(first, "Position", "Horizontal"),
              5000 * points, 0.1);
  EXPECT_NEAR(number(first, "Position", "Vertical") - number(second, "Position", "Vertical"),
              2000 * points, 0.1);
  // The scale follows the step lengths of the geometry: 5000 units give 50 % and 20000 give 200 %,
  // so 10000 units would be full size.
  EXPECT_NEAR(number(first, "PictureScale", "Horizontal"), 50.0, 0.1);
  EXPECT_NEAR(number(second, "PictureScale", "Horizontal"), 200.0, 0.1);
  // A placed picture has no PixelSize element at all, rather than an empty one.
  EXPECT_EQ(first->getElement("Geometry")->getElement("PixelSize"), nullptr);
  EXPECT_EQ(number(mapped, "PixelSize", "Vertical"), 5.0);
  EXPECT_EQ(number(mapped, "PixelSize", "Horizontal"), 6.0);

  const Xml::Element* fonts = element->getElement("Fonts");
  ASSERT_EQ(fonts->GetChildCount(), 1U);
  EXPECT_EQ(fonts->GetChild(0)->getAttributeValue("Name"), "DejaVuSans");
}

TEST_F(JobTicketTest, SeparationsAreTheUsedDisplaySlots) {
  AddSeparations(mJob, {"A", "B", "C"});
  {
    // With no slot used, the list is empty but the Separations element is still written.
    SetSeparationUsage(mJob, {0, 0, 0});
    JobTicket ticket(mJob);
    ticket.addSeparations();
    EXPECT_TRUE(ticket.GetSeparations().empty());
    EXPECT_EQ(Ticket(ticket)->getElement("Separations")->GetChildCount(), 0U);
  }
  // Display order B, A, C against output order A, B, C; only B is used. The
  // ticket lists B, the used one, and not A.
  SeparationList* list = mJob->separations;
  // Slots count from 0, so B is slot 1. Putting it first in the display order alone would not tell
  // the two rules apart; the usage mark set below decides that A and C stay out.
  list->displayOrder[0] = 1;
  list->displayOrder[1] = 0;
  for (int i = 0; i < 3; ++i) list->outputOrder[i] = i;
  SetSeparationUsage(mJob, {0, 1, 0});
  JobTicket ticket(mJob);
  ticket.addSeparations();
  EXPECT_EQ(ticket.GetSeparations(), (std::vector<int32_t>{1}));
  // Slot 1 is already listed and is not added again. Slot 2 is taken although it is not marked
  // used, because only addSeparations looks at the usage.
  ticket.addSeparation(1);
  ticket.addSeparation(2);
  EXPECT_EQ(ticket.GetSeparations(), (std::vector<int32_t>{1, 2}));
}

// The ticket's own job has an enabled entry from construction on, even with no screen recorded.
// Other jobs get an entry with their first addScreening, but it stays out of the element until
// enableJobScreening is called for that job.
TEST_F(JobTicketTest, OnlyEnabledScreeningEntriesAreWritten) {
  jobstr* placed = jobnew(false);
  ASSERT_NE(placed, nullptr);
  filnamset(placed, "Placed.job", true);
  const uint16_t placedScreen = PSScreen(placed, "PlacedScreen", {});
  PSScreen(mJob, "Own", {});

  JobTicket ticket(mJob);
  ticket.addScreening(placed, placedScreen);
  // Neither the no-screen number nor a negative one is recorded, so the list below still holds one
  // number.
  ticket.addScreening(placed, kNoScreen);
  ticket.addScreening(placed, -3);
  EXPECT_EQ(ticket.GetScreenings().at("Placed.job").numbers, (std::vector<int32_t>{placedScreen}));
  EXPECT_FALSE(ticket.GetScreenings().at("Placed.job").enabled);

  // The copy is made before either element is taken, and only the copy is enabled; that the
  // original still writes one entry shows that the two share no state.
  JobTicket copy(ticket);
  copy.enableJobScreening(placed);
  auto withoutPlaced = Ticket(ticket);
  const Xml::Element* screenings = withoutPlaced->getElement("Screenings");
  ASSERT_EQ(screenings->GetChildCount(), 1U);
  EXPECT_EQ(screenings->GetChild(0)->getAttributeValue("Name"), "Main.job");

  // Enabled, the placed job's entry comes in key order.
  auto withPlaced = Ticket(copy);
  screenings = withPlaced->getElement("Screenings");
  ASSERT_EQ(screenings->GetChildCount(), 2U);
  EXPECT_EQ(screenings->GetChild(1)->getAttributeValue("Name"), "Placed.job");
  EXPECT_EQ(ScreenNames(screenings->GetChild(1)), (std::vector<std::string>{"PlacedScreen"}));

  // An entry for a job that recorded nothing but no screen exists, empty.
  JobTicket empty(mJob);
  empty.addScreening(mJob, kNoScreen);
  EXPECT_TRUE(empty.GetScreenings().at("Main.job").numbers.empty());
}

// Repeated calls replace the earlier value. The order of the children is fixed by the ticket and
// not by the calls: Distortion comes before DotGainCurve although it was added last. Groups that
// nothing has added, such as Fonts, are absent, while Separations and Screenings appear
// regardless.
TEST_F(JobTicketTest, SizeAndDotGainKeepTheLastValue) {
  JobTicket ticket(mJob);
  ticket.addSize(1.0, 2.0);
  ticket.addSize(3.25, 4.5);
  ticket.setDotGainCurve("First");
  ticket.setDotGainCurve("Second");
  ticket.addDistortion(1, 1);
  auto element = Ticket(ticket);
  EXPECT_EQ(ChildNames(element.get()),
            (std::vector<std::string>{"Size", "Distortion", "DotGainCurve", "Separations",
                                      "Screenings"}));
  // addSize takes the vertical size first, so 3.25 lands in Vertical and 4.5 in Horizontal.
  EXPECT_EQ(element->getElement("Size")->getElement("Vertical")->GetText(), "3.2500");
  EXPECT_EQ(element->getElement("Size")->getElement("Horizontal")->GetText(), "4.5000");
  EXPECT_EQ(element->getElement("DotGainCurve")->GetText(), "Second");

  // The dot-gain curve parameter of the job names the curve.
  auto none = buildJobTicket(mJob);
  EXPECT_EQ(Ticket(*none)->getElement("DotGainCurve"), nullptr);
  // The marks' group (root child 4) and its dot-gain curve child.
  ASSERT_GT(parkey(mJob, 0x4000000, "MARKS", "Marks", 0), 0);
  // The key of a child repeats its group's byte and puts its own in the next: 0x4020000 is child 2
  // of group 4. The group is created first so that the child has a parent.
  ASSERT_GT(parkey(mJob, 0x4020000, "DOTGAIN", "DotGainCurve", 0), 0);
  // A curve parameter that exists but has no value counts as no curve, just like a missing
  // parameter.
  auto emptyValue = buildJobTicket(mJob);
  EXPECT_EQ(Ticket(*emptyValue)->getElement("DotGainCurve"), nullptr);
  SetParameterStringValue(mJob, 0x4020000, "Press 12%");
  auto named = buildJobTicket(mJob);
  EXPECT_EQ(Ticket(*named)->getElement("DotGainCurve")->GetText(), "Press 12%");
}

// A host function that gives one bar code. Nothing here deletes the element, so it passes to the
// ticket with the return.
Xml::Element* MakeBarcodes(const jobstr*) {
  auto* barcode = new Xml::Element("BarCode");
  barcode->SetAttribute("Name", "EAN");
  barcode->SetAttribute("Code", "1234");
  return barcode;
}
// A host function may also answer with null, which leaves the BarCodes element empty.
Xml::Element* NoBarcodes(const jobstr*) { return nullptr; }

TEST_F(JobTicketTest, BarCodesHoldWhatTheHostGives) {
  struct Case {
    JobTicketBarcodeFunction function;
    size_t children;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{&NoBarcodes, 0}, Case{&MakeBarcodes, 1}}) {
    gJobTicketCreateBarcodeInfo = c.function;
    JobTicket ticket(mJob);
    ticket.addBarCodes();
    auto element = Ticket(ticket);
    EXPECT_EQ(element->getElement("BarCodes")->GetChildCount(), c.children);
  }
  // The function pointer is global to the program, so it is cleared for the tests that follow. The
  // checks above do not end the test when they fail, so this line is still reached.
  gJobTicketCreateBarcodeInfo = nullptr;
}

TEST_F(JobTicketTest, TheElementMovesOutOnceAndCopiesOwnTheirOwn) {
  AddSeparations(mJob, {"A"});
  SetSeparationUsage(mJob, {1});
  auto ticket = buildJobTicket(mJob);
  ticket->addDistortion(1, 1);
  ticket->setDotGainCurve("Curve");
  // Both copies must be made before getTicket is called on the original; afterwards there would be
  // little left to copy.
  JobTicket copy(*ticket);
  JobTicket assigned(mJob);
  assigned = *ticket;
  auto first = Ticket(*ticket);
  // Eight children are the six that buildJobTicket makes plus Distortion and DotGainCurve.
  EXPECT_EQ(first->GetChildCount(), 8U);
  // The second call finds the stored elements gone. Separations and Screenings are made anew from
  // the recorded numbers each time, so they are still there.
  EXPECT_EQ(ChildNames(Ticket(*ticket).get()),
            (std::vector<std::string>{"Separations", "Screenings"}));
  // The original is destroyed before the copies are read, so a copy that merely pointed at its
  // elements would fail here.
  ticket.reset();
  // The copies still hold every element of their own.
  EXPECT_EQ(Ticket(copy)->GetChildCount(), 8U);
  EXPECT_EQ(Ticket(assigned)->GetChildCount(), 8U);
}

TEST_F(JobTicketTest, TheDtdHasItsDeclarationsInOrder) {
  JobTicket ticket(mJob);
  // Starting from 4 makes it visible that getDTD leaves the shared precision at 1. Code that
  // formats floats after asking for the DTD has to set the precision again.
  Xml::setFloatPrecision(4);
  std::unique_ptr<Xml::Dtd> dtd = ticket.getDTD();
  EXPECT_EQ(Xml::getFloatPrecision(), 1);
  std::ifstream fixture(std::filesystem::path(TestSupport::TestDataDir()) / "job_ticket_dtd.txt");
  ASSERT_TRUE(fixture.good());
  // The stream iterators keep blanks and line ends, so the DTD is compared byte for byte.
  const std::string expected{std::istreambuf_iterator<char>(fixture),
                             std::istreambuf_iterator<char>()};
  EXPECT_EQ(dtd->ToText(), expected);
  size_t elements = 0;
  // isElement adds as 0 or 1, so only element declarations are counted and all others are passed
  // over.
  for (const auto& declaration : dtd->GetDeclarations()) elements += declaration.isElement;
  EXPECT_EQ(elements, 70U);
}

// The DTD demands a distortion. Without one, write still puts the whole ticket into the stream and
// merely reports that the data did not validate.
TEST_F(JobTicketTest, WriteValidatesAndWritesTheTicketWhole) {
  AddSeparations(mJob, {"Cyan", "Spot"});
  SetSeparationUsage(mJob, {1, 1});
  AddPaintedPath(mJob, FlatPaint(mJob, 1, PSScreen(mJob, "S", {15.0F, 45.0F})));

  struct Case {
    const char* what;
    bool distortion;
    bool valid;
  };
  for (const Case& c :
       {Case{"with a distortion", true, true}, Case{"without a distortion", false, false}}) {
    SCOPED_TRACE(c.what);
    // The recorded messages last for the whole test, so those of the previous case have to go
    // first.
    mXmlMessages.clear();
    auto ticket = buildJobTicket(mJob);
    if (c.distortion) ticket->addDistortion(1, 1);
    JobTicket& used = *ticket;
    Xml::StringOutStream stream;
    used.write(stream);
    const std::string text = stream.GetText();
    EXPECT_EQ(mXmlMessages.empty(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(mXmlMessages, (std::vector<std::string>{"<JobTicket::write> data not validated!"}));
    }
    // The outside tool has to reach the same verdict on the written text. It must be installed,
    // since a command that cannot run counts as not valid.
    EXPECT_EQ(XmllintValidates(text), c.valid) << text;
    // Written whole either way.
    auto read = Xml::Document::LoadFromString(text);
    EXPECT_EQ(read->GetDocTypeName(), "kvs.job.ticket");
    EXPECT_EQ(read->GetRoot()->getElement("Screenings")->GetChild(0)->GetChildCount(), 1U);
    EXPECT_EQ(ChildNames(read->GetRoot()).size(), c.distortion ? 7U : 6U);

    // A second write holds only the separations and screenings.
    Xml::StringOutStream second;
    // write uses the element up just as getTicket does, so whoever needs the ticket twice must
    // keep the first text or a copy.
    used.write(second);
    EXPECT_EQ(ChildNames(Xml::Document::LoadFromString(second.GetText())->GetRoot()),
              (std::vector<std::string>{"Separations", "Screenings"}));
  }
}

// The "Separation" attributes of every element of the collected
// separations below `element`.
void CollectSeparationAttributes(const Xml::Element* element, std::vector<std::string>& names) {
  // An element is looked at before its children, so the names come out in document order; elements
  // without the attribute add nothing.
  if (const std::string* name = element->FindAttribute("Separation")) names.push_back(*name);
  for (size_t i = 0; i < element->GetChildCount(); ++i) {
    CollectSeparationAttributes(element->GetChild(i), names);
  }
}

// Separations named in UTF-8 beyond Windows-1252 (umlauts, Japanese, 99
// bytes): the screening section names each as "Separations" does, the
// ticket validates here and by xmllint, and nothing is said about encodings.
TEST_F(JobTicketTest, SeparationsNamedInUtf8AreNamedAlikeThroughoutTheTicket) {
  // 93 single bytes and two characters of three bytes each make 99 bytes but only 95 characters,
  // so a limit counted in the wrong unit would show.
  std::string long99(93, 'x');
  long99 += "\xE6\x97\xA5\xE6\x9C\xAC";
  ASSERT_EQ(long99.size(), 99U);
  // The first name is split after \xAF because the c of "code" is a hexadecimal digit and would
  // otherwise be read as part of the escape.
  const std::vector<std::string> given{
      "Gr\xC3\xBCn \xC3\x9Cn\xC3\xAF"
      "code \xE6\x97\xA5\xE6\x9C\xAC",
      "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC", long99};
  AddSeparations(mJob, given);
  SetSeparationUsage(mJob, {1, 1, 1});
  // Three angles give the screen one entry for each of the three slots, so every name has to
  // appear in the screening section.
  AddPaintedPath(mJob, FlatPaint(mJob, 1, PSScreen(mJob, "S", {15.0F, 45.0F, 75.0F})));
  auto ticket = buildJobTicket(mJob);
  ticket->addDistortion(100, 100);
  Xml::StringOutStream stream;
  ::testing::internal::CaptureStderr();
  const bool written = ticket->write(stream);
  // The capture is ended before the first ASSERT, which would otherwise leave the test with stderr
  // still redirected.
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written);
  EXPECT_EQ(said, "");
  EXPECT_TRUE(mXmlMessages.empty()) << mXmlMessages.front();
  const std::string text = stream.GetText();
  EXPECT_TRUE(XmllintValidates(text)) << text;
  auto read = Xml::Document::LoadFromString(text);
  std::vector<std::string> separations;
  const Xml::Element* list = read->GetRoot()->getElement("Separations");
  for (size_t i = 0; i < list->GetChildCount(); ++i) {
    separations.push_back(list->GetChild(i)->getAttributeValue("Name"));
  }
  // The names are read back from the written text, so they have passed through saving and parsing
  // and must still equal the given bytes.
  EXPECT_EQ(separations, given);
  std::vector<std::string> named;
  CollectSeparationAttributes(read->GetRoot()->getElement("Screenings"), named);
  EXPECT_EQ(named, given);
}

// A text the document cannot carry as it stands (here Windows-1252 bytes)
// fails the write with a message instead of a ticket with stand-ins, and
// libxml2 prints nothing.
TEST_F(JobTicketTest, ATextThatIsNotUtf8IsNotWritten) {
  auto ticket = buildJobTicket(mJob);
  ticket->addDistortion(1, 1);
  // The third byte, 0xFC, cannot stand before an n in UTF-8; the message counts bytes from 1 and
  // so reports byte 3.
  ticket->setDotGainCurve("Gr\xFCn");
  Xml::StringOutStream stream;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ticket->write(stream));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The text is refused before output starts, unlike a ticket that merely fails validation, which
  // is written whole.
  EXPECT_EQ(stream.GetText(), "");
  EXPECT_EQ(mXmlMessages, (std::vector<std::string>{"<JobTicket::write> cannot be written: text of "
                                                    "element DotGainCurve: byte 3 is not UTF-8"}));
  // Validated on its own, the same tree is not valid, for that reason.
  auto again = buildJobTicket(mJob);
  again->addDistortion(1, 1);
  again->setDotGainCurve("Gr\xFCn");
  Xml::Document document(again->getTicket(), again->getDTD());
  std::string errors;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(document.validate(&errors));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(errors, "text of element DotGainCurve: byte 3 is not UTF-8\n");
}

TEST_F(JobTicketTest, AFontOfATextDoesNotValidate) {
  // "Font" is used in the DTD but never declared: a ticket that lists a font
  // is refused, here and by xmllint.
  auto ticket = buildJobTicket(mJob);
  ticket->addDistortion(1, 1);
  auto element = ticket->getTicket();
  // The font is added to the finished element by hand, so the artwork needs no text. The Fonts
  // group is there because buildJobTicket makes it even when empty.
  element->getElement("Fonts")->addElement("Font")->SetAttribute("Name", "Helvetica");
  // The DTD does not depend on the element, so the ticket can still supply it after its tree has
  // been taken.
  Xml::Document document(std::move(element), ticket->getDTD());
  std::string errors;
  EXPECT_FALSE(document.validate(&errors));
  // The error has to name Font, so that a refusal for some other reason does not pass the test.
  EXPECT_NE(errors.find("Font"), std::string::npos) << errors;
  EXPECT_FALSE(XmllintValidates(document.SaveToString()));
}

}  // namespace
