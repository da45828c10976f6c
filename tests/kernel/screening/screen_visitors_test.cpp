// The walkers over the artwork that deal with screens: used screens per
// separation, removing, searching, renumbering and flagging.
#include <kernel/screening/screen_visitors.h>

#include "tests/kernel/screening/screening_test_util.h"
#include "tests/support/test_fonts.h"
#include "tests/support/tiny_pdf.h"

#include "kernel/picture/placed_job_files_p.h"

#include <kernel/edit/text_paint_codes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/pdf_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/separation/separation_list.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/visitor.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <xmllib/element.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using TivaneLib::GetUsedScreeningsVisitor;
using TivaneLib::UsedScreening;
using TivaneLib::UsedScreeningList;

constexpr uint8_t kScreenVisitorsNone = 255;

class ScreenVisitors : public ScreeningTest::JobFixture {
 protected:
  void SetUp() override {
    ScreeningTest::JobFixture::SetUp();
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
  }
  // A PostScript screen of round dots with angles for the first slots.
  uint16_t MakeScreen(const char* name, float ruling, std::vector<float> angles, int dotCode = 1,
                      const char* spotFunction = nullptr) {
    std::vector<float> all(64, kNoScreenAngle);
    for (size_t i = 0; i < angles.size(); ++i) all[i] = angles[i];
    return scrnew(mJob, name, dotCode, ruling, all.data(), nullptr, spotFunction, false);
  }
  // A flat paint with percentages per slot (others not painted) and a screen.
  uint16_t Flat(std::initializer_list<std::pair<int, int>> values, uint16_t screen,
                uint16_t mask = kNoSoftMask) {
    std::array<uint8_t, 64> v{};
    v.fill(kScreenVisitorsNone);
    for (const auto& [slot, percent] : values)
      v[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
    return painewflat(mJob, 0, v.data(), kOpaque, Normal, mask, screen, false);
  }
  QorDB::Path* AddPath(QorDB::List* into, uint16_t paint) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 1000, 1000);
    path->setPaint(paint);
    QorDB::objins(into, path);
    return path;
  }
  UsedScreeningList Used(bool visitSoftmasks = true, bool masking = false) {
    GetUsedScreeningsVisitor visitor(mJob);
    visitor.SetVisitSoftmasks(visitSoftmasks);
    QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
    return masking ? visitor.GetUsedScreeningsOfMaskingObjects() : visitor.GetUsedScreenings();
  }
  static std::vector<std::pair<int, uint16_t>> SlotsAndScreens(const UsedScreeningList& list) {
    std::vector<std::pair<int, uint16_t>> result;
    for (const auto& [slot, used] : list) result.emplace_back(slot, std::get<3>(used));
    return result;
  }

  QorDB::Layer* mLayer = nullptr;
};

TEST_F(ScreenVisitors, UsedScreensListAngleRulingAndMnemonicPerSeparation) {
  AddSeparations(3);
  const uint16_t coarse = MakeScreen("Coarse", 100.0F, {15.0F, 75.0F});
  const uint16_t fine = MakeScreen("Fine", 175.0F, {30.0F});
  AddPath(mLayer, Flat({{0, 50}, {1, 20}}, coarse));
  AddPath(mLayer, Flat({{0, 10}}, fine));
  AddPath(mLayer, Flat({{2, 100}}, kNoScreen));
  AddPath(mLayer, Flat({{1, 0}}, fine));  // 0 % puts no ink

  const UsedScreeningList list = Used();
  EXPECT_EQ(SlotsAndScreens(list), (std::vector<std::pair<int, uint16_t>>{
                                       {0, coarse}, {0, fine}, {1, coarse}, {2, kNoScreen}}));
  const UsedScreening& first = list.find(0)->second;
  EXPECT_DOUBLE_EQ(std::get<0>(first), 15.0);
  EXPECT_DOUBLE_EQ(std::get<1>(first), 100.0);
  std::string roundKey;
  ASSERT_TRUE(getYelkDotShapeKey(1, &roundKey));
  EXPECT_EQ(std::get<2>(first), roundKey);
  // Without screen: the default ruling, the angle of any other ink, no
  // dot shape.
  const UsedScreening& none = list.find(2)->second;
  EXPECT_DOUBLE_EQ(std::get<1>(none), 120.0);
  EXPECT_DOUBLE_EQ(std::get<0>(none), 45.0);
  EXPECT_EQ(std::get<2>(none), "");

  GetUsedScreeningsVisitor visitor(mJob);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
  std::vector<uint16_t> screens{99, 98};
  visitor.GetSimpleListOfUsedScreens(screens);
  EXPECT_EQ(screens, (std::vector<uint16_t>{coarse, fine, kNoScreen}));
  EXPECT_FALSE(visitor.NoInksToAdd());
  EXPECT_TRUE(visitor.ForceToDefaultIfUndefined());
}

// Two screens equal in ruling, mnemonic and angle on a separation list it
// once, under the screen that comes first; a differing angle keeps both.
TEST_F(ScreenVisitors, RepeatedScreensAreListedOnceUnderTheFirst) {
  AddSeparations(2);
  const uint16_t a = MakeScreen("A", 150.0F, {45.0F, 15.0F});
  const uint16_t b = MakeScreen("B", 150.0F, {45.0F, 75.0F});
  AddPath(mLayer, Flat({{0, 50}, {1, 50}}, b));
  AddPath(mLayer, Flat({{0, 50}, {1, 50}}, a));
  EXPECT_EQ(SlotsAndScreens(Used()),
            (std::vector<std::pair<int, uint16_t>>{{0, a}, {1, a}, {1, b}}));
  // Another dot shape is another screen.
  const uint16_t c = MakeScreen("C", 150.0F, {45.0F, 15.0F}, 99, " \tEllipse");
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, c), "Ellipse");
  AddPath(mLayer, Flat({{0, 50}}, c));
  EXPECT_EQ(SlotsAndScreens(Used()),
            (std::vector<std::pair<int, uint16_t>>{{0, a}, {0, c}, {1, a}, {1, b}}));
}

TEST_F(ScreenVisitors, DotShapeMnemonicByKind) {
  const uint16_t procedure = MakeScreen("Procedure", 150.0F, {}, 99, " { dup mul }");
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, procedure), "");
  const uint16_t round = MakeScreen("Round", 150.0F, {}, 1);
  std::string roundKey = "unset";
  ASSERT_TRUE(getYelkDotShapeKey(1, &roundKey));
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, round), roundKey);
  Table().screens[round]->kind = kScreenQX;
  Table().screens[round]->qx.dotShapeName = "QX Round";
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, round), "QX Round");
  Table().screens[round]->kind = kScreenVordo;
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, round), "");
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, kNoScreen), "");
  EXPECT_EQ(TivaneLib::ScreenDotShapeMnemonic(mJob, 999), "");
}

// Masking objects list the separations they paint at 0 %, except where the
// same screen already paints without masking.
TEST_F(ScreenVisitors, MaskingObjectsSkipSlotsTheScreenAlreadyPaints) {
  AddSeparations(3);
  const uint16_t screen = MakeScreen("S", 150.0F, {});
  // White (0 %) on slot 0 and 1 masks; slot 0 is painted by the screen too.
  const uint16_t white = Flat({{0, 0}, {1, 0}}, screen);
  ASSERT_TRUE(paintIsMasking(mJob, white));
  AddPath(mLayer, white);
  AddPath(mLayer, Flat({{0, 40}}, screen));
  EXPECT_EQ(SlotsAndScreens(Used(true, true)),
            (std::vector<std::pair<int, uint16_t>>{{1, screen}}));
  EXPECT_EQ(SlotsAndScreens(Used(true, false)),
            (std::vector<std::pair<int, uint16_t>>{{0, screen}}));
  // Mark zero as used collects every object's 0 % into the masking table.
  const uint16_t other = MakeScreen("T", 120.0F, {});
  AddPath(mLayer, Flat({{2, 0}, {1, 30}}, other));
  GetUsedScreeningsVisitor visitor(mJob);
  visitor.SetMarkZeroAsUsed(true);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
  EXPECT_EQ(SlotsAndScreens(visitor.GetUsedScreeningsOfMaskingObjects()),
            (std::vector<std::pair<int, uint16_t>>{{1, screen}, {2, other}}));
}

// Objects inside an opacity mask count when soft masks are visited, and so
// do separations that are disabled; the table is as it was afterwards.
TEST_F(ScreenVisitors, OpacityMasksAreVisitedWithEverySeparationEnabled) {
  AddSeparations(3);
  sepDisable(mJob, 2);
  const uint16_t outer = MakeScreen("Outer", 150.0F, {});
  const uint16_t inner = MakeScreen("Inner", 100.0F, {});
  QorDB::Sequence* group = QorDB::gronew();
  AddPath(group, Flat({{1, 50}, {2, 50}}, inner));
  const uint16_t mask = masknew(mJob, group, 0);
  ASSERT_NE(mask, kNoPattern);
  AddPath(mLayer, Flat({{0, 100}}, outer, mask));
  EXPECT_EQ(SlotsAndScreens(Used(true)),
            (std::vector<std::pair<int, uint16_t>>{{0, outer}, {1, inner}, {2, inner}}));
  EXPECT_EQ(SlotsAndScreens(Used(false)), (std::vector<std::pair<int, uint16_t>>{{0, outer}}));
  EXPECT_TRUE(sepIsDisabled(mJob, 2));
}

// Many paths share a paint: what one path of a paint adds is not taken for
// what another of the same paint adds where the two differ (an open path
// paints nothing, a hidden one is not walked, inside an opacity mask the
// disabled separations count), and a paint met again after other paints
// changed the table still adds its separations.
TEST_F(ScreenVisitors, PathsOfOnePaintEachAddWhatTheyPaint) {
  AddSeparations(3);
  sepDisable(mJob, 2);
  const uint16_t screen = MakeScreen("S", 150.0F, {});
  const uint16_t other = MakeScreen("T", 120.0F, {});
  const uint16_t a = Flat({{1, 50}, {2, 50}}, screen);
  const uint16_t b = Flat({{0, 30}}, screen);
  const uint16_t c = Flat({{0, 20}}, other);
  AddPath(mLayer, a)->setProperties(QorDB::kPropOpenPath, true);
  EXPECT_EQ(SlotsAndScreens(Used()), (std::vector<std::pair<int, uint16_t>>{}));
  AddPath(mLayer, a);
  AddPath(mLayer, a);
  const std::vector<std::pair<int, uint16_t>> plain{{1, screen}};
  EXPECT_EQ(SlotsAndScreens(Used()), plain);
  // The same paint in an opacity mask, after the paths outside it.
  QorDB::Sequence* group = QorDB::gronew();
  AddPath(group, a);
  const uint16_t mask = masknew(mJob, group, 0);
  ASSERT_NE(mask, kNoPattern);
  // The owner paints what the paths painted already: the table is unchanged.
  AddPath(mLayer, Flat({{1, 40}}, screen, mask));
  EXPECT_EQ(SlotsAndScreens(Used()),
            (std::vector<std::pair<int, uint16_t>>{{1, screen}, {2, screen}}));
  EXPECT_EQ(SlotsAndScreens(Used(false)), plain);

  // Paths of paint b around others that change the tables; then every path
  // checked once more by a visitor that met them all.
  AddPath(mLayer, b);
  AddPath(mLayer, c);
  AddPath(mLayer, b);
  const std::vector<std::pair<int, uint16_t>> all{{0, screen}, {0, other}, {1, screen}};
  EXPECT_EQ(SlotsAndScreens(Used(false)), all);
  GetUsedScreeningsVisitor visitor(mJob);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
  QorDB::Path* hidden = AddPath(mLayer, Flat({{1, 60}}, other));
  hidden->setProperties(QorDB::kPropDeleted, true);
  visitor.CheckPaint(hidden);
  hidden->setProperties(QorDB::kPropDeleted, false);
  visitor.CheckPaint(hidden);
  EXPECT_EQ(SlotsAndScreens(visitor.GetUsedScreenings()),
            (std::vector<std::pair<int, uint16_t>>{{0, screen}, {0, other}, {1, screen},
                                                   {1, other}}));
}

TEST_F(ScreenVisitors, SearchRemoveAndIsUsed) {
  AddSeparations(1);
  const uint16_t a = MakeScreen("A", 150.0F, {});
  const uint16_t b = MakeScreen("B", 120.0F, {});
  int inUse = 7;
  EXPECT_FALSE(screenIsUsed(mJob, a, &inUse));
  EXPECT_EQ(inUse, -1);
  QorDB::Path* path = AddPath(mLayer, Flat({{0, 50}}, b));
  EXPECT_FALSE(screenIsUsed(mJob, a, &inUse));
  EXPECT_EQ(inUse, b);
  EXPECT_TRUE(screenIsUsed(mJob, b, &inUse));
  // A hidden object does not count.
  path->setProperties(QorDB::kPropDeleted, true);
  EXPECT_FALSE(screenIsUsed(mJob, b, &inUse));
  path->setProperties(QorDB::kPropDeleted, false);

  TivaneLib::VisitorRemoveScreening remove(mJob);
  QorDB::AcceptVisitor(remove, jobGetSpahan(mJob));
  EXPECT_EQ(paintGetScreen(mJob, path->getPaint()), kNoScreen);
  EXPECT_FALSE(screenIsUsed(mJob, b, &inUse));
  EXPECT_EQ(inUse, -1);
}

// After screen 3 is deleted, objects with screens 1, 3, 5 and none have 1,
// none, 4 and none; a text's runs and outlines follow.
TEST_F(ScreenVisitors, ResetAfterDeletionRenumbersPathsAndTextRuns) {
  AddSeparations(1);
  while (ScreensController::Instance().GetScreenCount(mJob) < 6) {
    MakeScreen(("S" + std::to_string(ScreensController::Instance().GetScreenCount(mJob))).c_str(),
               100.0F + static_cast<float>(ScreensController::Instance().GetScreenCount(mJob)), {});
  }
  std::vector<QorDB::Path*> paths;
  for (const uint16_t screen : {uint16_t{1}, uint16_t{3}, uint16_t{5}, kNoScreen}) {
    paths.push_back(AddPath(mLayer, Flat({{0, 50}}, screen)));
  }
  TestSupport::UseTestFonts();
  TivaneCore::ResetFontList();
  ASSERT_EQ(texfonini(), 0);
  ASSERT_EQ(texbeg(1000, 2000), 0);
  std::vector<int> parameters(TivaneCore::kTextParameterCount);
  TivaneCore::texparres(parameters.data());
  parameters[TivaneCore::kTextFont] = texfon(mJob, "DejaVuSans");
  parameters[TivaneCore::kTextSize] = 2048;
  parameters[TivaneCore::kTextPaint] = Flat({{0, 20}}, 3);
  texadd(parameters.data(), "ab");
  parameters[TivaneCore::kTextPaint] = Flat({{0, 30}}, 5);
  texadd(parameters.data(), "cd");
  QorDB::Object* text = texend(mJob);
  ASSERT_NE(text, nullptr);
  QorDB::objins(mLayer, text);

  TivaneLib::ResetScreenVisitor reset(mJob, 3);
  QorDB::AcceptVisitor(reset, jobGetSpahan(mJob));
  std::vector<uint16_t> screens;
  for (const QorDB::Path* path : paths) screens.push_back(paintGetScreen(mJob, path->getPaint()));
  EXPECT_EQ(screens, (std::vector<uint16_t>{1, kNoScreen, 4, kNoScreen}));
  std::vector<uint16_t> runs;
  texsca codes(text->asText());
  for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
    runs.push_back(paintGetScreen(mJob, static_cast<uint16_t>(code)));
  }
  EXPECT_EQ(runs, (std::vector<uint16_t>{kNoScreen, 4}));

  // A text with one run in another screen is not flagged; paths are.
  TivaneLib::MarkObjectsWithScreenVisitor mark(mJob, 4, static_cast<int>(QorDB::kPropTempMark),
                                               0x20000, 0, 0x20000, 0);
  QorDB::AcceptVisitor(mark, jobGetSpahan(mJob));
  EXPECT_TRUE(mark.ObjectsMarked());
  EXPECT_TRUE(paths[2]->hasProperties(QorDB::kPropTempMark, true));
  EXPECT_FALSE(paths[0]->hasProperties(QorDB::kPropTempMark, true));
  EXPECT_FALSE(text->hasProperties(QorDB::kPropTempMark, true));
  TivaneLib::MarkObjectsWithScreenVisitor none(mJob, 2, static_cast<int>(QorDB::kPropTempMark),
                                               0x20000, 0, 0x20000, 0);
  QorDB::AcceptVisitor(none, jobGetSpahan(mJob));
  EXPECT_FALSE(none.ObjectsMarked());
  TivaneCore::ResetFontList();
}

// Selecting the objects of a screen: everything else is deselected, locked
// objects are left out.
TEST_F(ScreenVisitors, SelectingTheObjectsOfAScreen) {
  AddSeparations(1);
  const uint16_t screen = MakeScreen("S", 150.0F, {});
  QorDB::Path* other = AddPath(mLayer, Flat({{0, 50}}, kNoScreen));
  QorDB::Path* with = AddPath(mLayer, Flat({{0, 50}}, screen));
  QorDB::Path* locked = AddPath(mLayer, Flat({{0, 60}}, screen));
  locked->setProperties(QorDB::kPropLocked, true);
  QorDB::select(other);
  EXPECT_TRUE(ScreensController::Instance().SelectObjects(mJob, screen));
  EXPECT_FALSE(other->hasProperties(QorDB::kPropSelected, true));
  EXPECT_TRUE(with->hasProperties(QorDB::kPropSelected, true));
  EXPECT_FALSE(locked->hasProperties(QorDB::kPropSelected, true));
  QorDB::deselect(with);
  EXPECT_FALSE(ScreensController::Instance().SelectObjects(mJob, 0)) << "nothing to change";
}

// A placed job file that brings its own job ticket, painted without screen,
// brings inks the job does not list: the walker says so and stops there for
// that object; the same file painted with a screen is listed.
TEST_F(ScreenVisitors, APlacedJobFileWithItsOwnTicketBringsInks) {
  AddSeparations(1);
  QorSys::filref ref;
  QorSys::filrefnew(&ref, "/nonexistent/placed-with-ticket.job");
  const int index = artref(mJob, ref, 100, 100);
  ASSERT_GE(index, 0);
  artGetRecord(mJob, index)->jobTicket = std::make_unique<Xml::Element>("JobTicket");
  const uint16_t picture = static_cast<uint16_t>(kJobPictureBase + index);
  ASSERT_NE(picGetJobTicket(mJob, picture), nullptr);
  const int geometry[6] = {0, 0, 1000, 1000, 0, 0};
  const uint16_t screen = MakeScreen("Placed", 150.0F, {15.0F});
  {
    QorDB::Path* path = AddPath(
        mLayer, painewepsf(mJob, 0, picture, geometry, 0, kOpaque, Normal, kNoSoftMask, screen, 0));
    GetUsedScreeningsVisitor visitor(mJob);
    QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
    EXPECT_FALSE(visitor.NoInksToAdd()) << "with a screen the file's inks are the job's";
    QorDB::objrem(path);
  }
  AddPath(mLayer,
          painewepsf(mJob, 0, picture, geometry, 0, kOpaque, Normal, kNoSoftMask, kNoScreen, 0));
  GetUsedScreeningsVisitor visitor(mJob);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
  EXPECT_TRUE(visitor.NoInksToAdd());
  EXPECT_FALSE(visitor.ForceToDefaultIfUndefined());
  std::vector<uint16_t> screens;
  visitor.GetSimpleListOfUsedScreens(screens);
  EXPECT_TRUE(screens.empty()) << "the object is not collected";
}

// A PDF written natively by the system (its XMP packet names the native
// version) brings inks of its own, screened or not: the walker says so and
// does not collect the object. A plain PDF is collected under its screen.
TEST_F(ScreenVisitors, ANormalisedPdfBringsItsOwnInks) {
  AddSeparations(1);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("screen_visitors_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "rdf:about=\"\" xmlns:tivane=\"http://ns.tivane.com/xmp/1.0/\">"
      "<tivane:NativePdfVersion>201</tivane:NativePdfVersion></rdf:Description></rdf:RDF>"
      "</x:xmpmeta><?xpacket end=\"w\"?>";
  const auto placePdf = [&](const std::string& name, bool normalised) {
    const std::string content = "0 0 0 1 k 0 0 10 10 re f\n";
    std::vector<std::string> objects = {
        std::string("<< /Type /Catalog /Pages 2 0 R") + (normalised ? " /Metadata 5 0 R" : "") +
            " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 10] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
    if (normalised) {
      objects.push_back("<< /Type /Metadata /Subtype /XML /Length " +
                        std::to_string(packet.size()) + " >>\nstream\n" + packet + "\nendstream");
    }
    const std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << TestSupport::AssemblePdf(objects);
    QorSys::fil file;
    QorSys::filref ref;
    ref.SetPath(path.string());
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0) << name;
    const int index = QorPDF::pdfget(mJob, &file, 1);
    EXPECT_GE(index, 0) << name;
    return static_cast<uint16_t>(kPdfPictureBase + index);
  };
  const uint16_t normalised = placePdf("normalised.pdf", true);
  const uint16_t plain = placePdf("plain.pdf", false);
  ASSERT_TRUE(QorPDF::pdfIsNormalized(mJob, normalised));
  ASSERT_FALSE(QorPDF::pdfIsNormalized(mJob, plain));
  const uint16_t screen = MakeScreen("Placed", 150.0F, {15.0F});
  const int geometry[6] = {0, 0, 1000, 1000, 0, 0};
  struct Case {
    const char* what;
    uint16_t picture;
    uint16_t screen;
    bool noInks;
  };
  for (const Case& c : {Case{"normalised, no screen", normalised, kNoScreen, true},
                        Case{"normalised, screened", normalised, screen, true},
                        Case{"plain, screened", plain, screen, false}}) {
    QorDB::Path* path = AddPath(mLayer, painewepsf(mJob, 0, c.picture, geometry, 0, kOpaque, Normal,
                                                   kNoSoftMask, c.screen, 0));
    GetUsedScreeningsVisitor visitor(mJob);
    QorDB::AcceptVisitor(visitor, jobGetSpahan(mJob));
    EXPECT_EQ(visitor.NoInksToAdd(), c.noInks) << c.what;
    EXPECT_EQ(visitor.ForceToDefaultIfUndefined(), !c.noInks) << c.what;
    std::vector<uint16_t> screens;
    visitor.GetSimpleListOfUsedScreens(screens);
    EXPECT_EQ(screens.empty(), c.noInks) << c.what << ": collected only when it brings no inks";
    QorDB::objrem(path);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
