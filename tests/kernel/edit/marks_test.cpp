// Registration and cut marks: where the targets, crop segments and the text
// line go, the margin they need, the boxes they widen and restore, the
// creator that tags them, and the stretch of a marks file's artwork.

#include <kernel/edit/marks.h>

#include "tests/kernel/edit/boxes_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/creator/creator.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using BoxesTest::Rect;

using MarksPoint = std::pair<int, int>;

// The live members of a list (those not hidden by an undoable deletion).
std::vector<QorDB::Object*> MarksLiveMembers(QorDB::Object* object) {
  std::vector<QorDB::Object*> out;
  QorDB::List* list = object ? object->asList() : nullptr;
  for (QorDB::Object* m = list ? list->getHeader() : nullptr; m; m = m->getNext()) {
    if (!m->hasProperties(QorDB::kPropDeleted, true)) out.push_back(m);
  }
  return out;
}

MarksPoint MarksCentre(const QorDB::Object* object) {
  const Rect r = object->getBoundingBox();
  return {(r.top + r.bottom) / 2, (r.left + r.right) / 2};
}

// The centres of the target groups of a marks result, in order.
std::vector<MarksPoint> MarksTargets(QorDB::Object* marks) {
  std::vector<MarksPoint> out;
  for (QorDB::Object* m : MarksLiveMembers(marks)) {
    if (m->hasProperties(QorDB::kPropGroup, true)) out.push_back(MarksCentre(m));
  }
  return out;
}

QorDB::Text* MarksTextOf(QorDB::Object* marks) {
  for (QorDB::Object* m : MarksLiveMembers(marks)) {
    if (m->isText()) return m->asText();
  }
  return nullptr;
}

bool MarksStreamHas(const QorDB::Text* text, const std::string& what) {
  const std::vector<uint8_t>& s = text->getStream();
  return std::search(s.begin(), s.end(), what.begin(), what.end()) != s.end();
}

class MarksTest : public BoxesTest::JobFixture {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    QorDB::setppi(25400);
    BoxesTest::JobFixture::SetUp();
  }
  void TearDown() override {
    for (QorDB::Object* made : mMade) QorDB::objrem(made);
    BoxesTest::JobFixture::TearDown();
  }
  QorDB::Object* Marks(MarksSettings& settings, const Rect& rect,
                       const ExtraMarksSettings& extra = {}, bool skipEmpty = false) {
    QorDB::Object* marks =
        regmarksobj(mJob, settings, extra, nullptr, rect, 1, 0, 0, 1, 0, 0, false, skipEmpty);
    if (marks) mMade.push_back(marks);
    return marks;
  }
  static constexpr Rect kMarksBox{0, 0, 100000, 100000};  // 100 x 100 mm
  std::vector<QorDB::Object*> mMade;
};

TEST_F(MarksTest, ConstructorSettingsPutFourTargetsAndTheTextLineOutsideTheBox) {
  MarksSettings settings;
  QorDB::Object* marks = Marks(settings, kMarksBox);
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(MarksTargets(marks), (std::vector<MarksPoint>{
                                     {-6350, -6350}, {106350, 106350}, {-6350, 106350}, {106350, -6350}}));
  QorDB::Text* text = MarksTextOf(marks);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->getStreamHeader().originV, 106350);
  EXPECT_EQ(text->getStreamHeader().originH, 3175);
  // Every mark carries the mark creator; the text keeps its own.
  EXPECT_TRUE(regObjectIsMark(marks));
  for (QorDB::Object* m : MarksLiveMembers(marks)) {
    EXPECT_EQ(regObjectIsMark(m), !m->isText());
  }
  EXPECT_FALSE(regObjectIsMark(nullptr));
  // The registered prototype recognises the creator in files.
  QorDB::ObjectCreator* made = QorDB::getCreatorFromFactory(kCreatorRegmark);
  ASSERT_NE(made, nullptr);
  made->Delete();

  settings.registrationCentred = 1;
  EXPECT_EQ(MarksTargets(Marks(settings, kMarksBox)),
            (std::vector<MarksPoint>{{-6350, 50000}, {106350, 50000}, {50000, -6350}, {50000, 106350}}));
}

TEST_F(MarksTest, TextRunsFollowTheSettings) {
  MarksSettings settings;
  settings.showDistortion = 1;
  settings.showExtraFile = 1;
  ExtraMarksSettings extra;
  QorDB::Text* plain = MarksTextOf(Marks(settings, kMarksBox, extra, false));
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(MarksStreamHas(plain, " V"));
  EXPECT_TRUE(MarksStreamHas(plain, " H"));
  EXPECT_TRUE(MarksStreamHas(plain, "---"));

  QorDB::Text* skipped = MarksTextOf(Marks(settings, kMarksBox, extra, true));
  ASSERT_NE(skipped, nullptr);
  EXPECT_FALSE(MarksStreamHas(skipped, " V"));
  EXPECT_FALSE(MarksStreamHas(skipped, "---"));

  // The name of the job's colour-management settings, when it has one.
  settings.showColourProfile = 1;
  EXPECT_FALSE(MarksStreamHas(MarksTextOf(Marks(settings, kMarksBox)), "(Coated Press)"));
  if (!mJob->colorSyncData) mJob->colorSyncData = new JobColorSyncData();
  mJob->colorSyncData->mManager.mSettingsName = "Coated Press";
  EXPECT_TRUE(MarksStreamHas(MarksTextOf(Marks(settings, kMarksBox)), "(Coated Press) "));
  settings.showColourProfile = 0;
  EXPECT_FALSE(MarksStreamHas(MarksTextOf(Marks(settings, kMarksBox)), "(Coated Press)"));

  settings.textInside = 1;
  QorDB::Text* inside = MarksTextOf(Marks(settings, kMarksBox));
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->getStreamHeader().originV, 100000 - 3175);
}

TEST_F(MarksTest, SetupDefaultsAndMargin) {
  MarksSettings settings;
  EXPECT_EQ(settings.markedBox.GetSelectedValue(-1), 0);
  EXPECT_EQ(settings.marksOutput.GetSelectedName(), "For PDF");
  settings.SetupDefaults();
  EXPECT_EQ(settings.cropMarks, 1);
  EXPECT_EQ(settings.markedBox.GetSelectedName(), "CropBox");

  struct Case {
    int registration, crop, fileName, textInside, fromFile;
    const char* custom;
    int margin;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0, "", 0},          // text inside, nothing else
      {0, 0, 0, 1, 0, "free", 9525},   // the custom text does not count
      {1, 0, 1, 1, 0, "", 9525},       // targets need room
      {0, 1, 1, 1, 0, "", 9525},       // crop marks too
      {0, 0, 1, 0, 0, "", 9525},       // text below the box
      {0, 0, 1, 1, 1, "", 9525},       // a marks file
  };
  for (const Case& c : cases) {
    MarksSettings s;
    s.registrationMarks = c.registration;
    s.cropMarks = c.crop;
    s.showFileName = c.fileName;
    s.showDateTime = s.showSeparationNames = 0;
    s.textInside = c.textInside;
    s.marksFromFile = c.fromFile;
    s.customText.Set(c.custom);
    EXPECT_EQ(s.getMargin(), c.margin) << c.registration << c.crop << c.fileName << c.textInside;
  }
}

TEST_F(MarksTest, CropBoxGrowsToTheMarksAndIsRestored) {
  MarksSettings settings;
  settings.adjustCropBox = 1;
  settings.showFileName = settings.showDateTime = settings.showSeparationNames = 0;
  // Without a crop box nothing is defined afterwards.
  ASSERT_FALSE(HasBox(1));
  Marks(settings, kMarksBox);
  EXPECT_FALSE(HasBox(1));

  const Rect crop{0, 0, 100000, 100000};
  setbox(mJob, 1, crop, true, false, true);
  Marks(settings, kMarksBox);
  const Rect grown = Box(1);
  EXPECT_LT(grown.top, -6350);
  EXPECT_GT(grown.bottom, 106350);
  regmarksRestoreBoxes(mJob);
  EXPECT_EQ(Box(1), crop);

  // extendMediaBox without adjustCropBox changes nothing.
  const Rect media = Box(0);
  settings.adjustCropBox = 0;
  settings.extendMediaBox = 1;
  Marks(settings, kMarksBox);
  EXPECT_EQ(Box(0), media);
  EXPECT_EQ(Box(1), crop);
}

TEST_F(MarksTest, CutMarkRowsAndColumnsInsideTheRectangle) {
  struct Case {
    int v, h, dv, dh;
    int rows, columns;  // segments: 2 per row, 2 per column
  };
  const Case cases[] = {
      {-10, 500, 100, 0, 1, 2},     // only the second row inside
      {100, 500, 0, 0, 2, 2},       // dv 0: the same row twice
      {0, 0, 1000, 1000, 2, 2},     // both ends count
      {1001, 1001, 5, 5, 0, 0},     // both outside
      {500, 500, 0x7FFFFFFF, 0x7FFFFFFF, 1, 1},  // the second row past the int range
  };
  for (const Case& c : cases) {
    QorDB::Sequence* group = cutMark(mJob, 0, 1000, 0, 1000, c.v, c.h, c.dv, c.dh);
    ASSERT_NE(group, nullptr);
    mMade.push_back(group);
    EXPECT_EQ(group->getCount(), 2 * (c.rows + c.columns)) << c.v << " " << c.dv;
    EXPECT_TRUE(regObjectIsMark(group));
    for (QorDB::Object* m = group->getHeader(); m; m = m->getNext()) {
      EXPECT_TRUE(regObjectIsMark(m));
      EXPECT_EQ(m->getPaint(), 1);
    }
  }
}

// ---- Marks files -------------------------------------------------------------------

TEST_F(MarksTest, StretchBandsAndBarcodes) {
  // A file of 400 x 400 put on a rectangle at (1000, 2000) of 800 x 400:
  // the first quarter stays, the middle half moves by half the growth, the
  // last quarter by all of it; the ruler origin (0, 0 here) goes to the
  // corner.
  const int rv = rulv(mJob);
  const int rh = rulh(mJob);
  StretchVisitor stretch(mJob, 1000, 2000, 400, 0, 400, 400);
  const int cases[][2] = {{50, 1050}, {100, 1100}, {101, 1301}, {300, 1500}, {301, 1701}};
  for (const auto& c : cases) EXPECT_EQ(stretch.StretchV(rv + c[0]), c[1]) << c[0];
  EXPECT_EQ(stretch.StretchH(rh + 350), 2350);

  // A file as large as the rectangle only moves.
  StretchVisitor same(mJob, 1000, 2000, 0, 0, 400, 400);
  EXPECT_EQ(same.StretchV(rv + 350), 1350);

  QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(tree, layer);
  const auto at = [&](int top, int left, int bottom, int right) {
    return Rect{rv + top, rh + left, rv + bottom, rh + right};
  };
  // A barcode in the first band, one across two bands, and a flat line.
  const auto barcode = [&](const Rect& r) {
    QorDB::Sequence* group = QorDB::gronew();
    BoxesTest::AddRectangle(group, r);
    QorDB::setObjectCreator(group, new Creator(mJob, kCreatorBarcodeModule | 0x100));
    QorDB::objins(layer, group);
    QorDB::SetFlag(group, QorDB::kPropSelected, 0, true);
    return group;
  };
  barcode(at(10, 10, 60, 60));
  barcode(at(50, 10, 200, 60));
  QorDB::Path* line = BoxesTest::AddRectangle(layer, at(350, 10, 350, 90), QorDB::kPropSelected);
  QorDB::AcceptVisitor(stretch, tree);

  std::vector<Rect> boxes;
  // Members hidden for undo still count in a group's box: measure the live
  // path inside each group.
  for (QorDB::Object* m : MarksLiveMembers(layer)) {
    const std::vector<QorDB::Object*> inner = MarksLiveMembers(m);
    boxes.push_back((inner.empty() ? m : inner.front())->getBoundingBox());
  }
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], (Rect{1010, 2010, 1060, 2060}));   // moved
  EXPECT_EQ(boxes[1], (Rect{1050, 2010, 1400, 2060}));   // stretched
  EXPECT_EQ(boxes[2], (Rect{1750, 2010, 1750, 2090}));   // a line without height
  QorDB::Object* newLine = MarksLiveMembers(layer)[2];
  ASSERT_NE(newLine, line);
  int v = 0, h = 0;
  double m[4];
  newLine->getCreatorTransformation(v, h, m);
  EXPECT_EQ(m[0], 1.0);  // height 0: scale factor 1, no division by zero
}

// Marks made on a job without inks, saved and read back, then pasted into a
// job with the process inks and into one with six inks: they stay in the
// registration colour, the full value on every separation of each job.
class InklessMarksTest : public BoxesTest::JobFixture {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    QorDB::setppi(25400);
    BoxesTest::JobFixture::SetUp();
    mFolder = std::filesystem::temp_directory_path() /
              ("inkless_marks_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    BoxesTest::JobFixture::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }

  jobstr* SaveAndOpen(jobstr* job, const char* name) {
    const std::filesystem::path path = mFolder / name;
    EXPECT_EQ(dosaveas(job, 1, QorSys::FileSpec(path), nullptr, SaveTivaneFileOptions{}, nullptr),
              0);
    jobstr* copy = jobnew(false);
    EXPECT_NE(copy, nullptr);
    ReadOptions read;
    read.keepLayers = 1;
    EXPECT_EQ(filstr::OpenFile(copy, QorSys::FileSpec(path), read, nullptr), 0);
    return copy;
  }

  // The paints of the mark paths and compounds of the job (the text aside).
  static std::vector<uint16_t> MarkPaints(const jobstr* job) {
    std::vector<uint16_t> paints;
    QorDB::ListScan scan(jobGetSpahan(job), 0x80000008);
    while (const QorDB::Object* object = scan.next()) {
      if (!object->hasProperties(QorDB::kPropDeleted, true) && regObjectIsMark(object)) {
        paints.push_back(object->getPaint());
      }
    }
    return paints;
  }

  // Every mark paint is a registration paint of the full value on every
  // separation of the job.
  static void ExpectRegistration(const jobstr* job, const char* what) {
    const std::vector<uint16_t> paints = MarkPaints(job);
    ASSERT_FALSE(paints.empty()) << what;
    for (const uint16_t paint : paints) {
      EXPECT_TRUE(TivaneLib::PaintIsRegistration(job, paint)) << what << ": paint " << paint;
      const paityp* record = paipoi(job, paint);
      ASSERT_NE(record, nullptr) << what;
      const uint8_t* values = colsep(job, record->col);
      for (int p = 0; p < kSeparationSlotCount; ++p) {
        const int slot = sepsoruse(job, p, true);
        if (slot >= 0) {
          EXPECT_EQ(values[slot], 100) << what << ": position " << p;
        }
      }
      EXPECT_EQ(values[0], 100) << what << ": a separation added later";
    }
  }

  // A job of `inks` inks (the process inks first) with a layer and a path.
  jobstr* Destination(int inks) {
    jobstr* job = jobnew(false);
    EXPECT_NE(job, nullptr);
    borset(job, 200000, 200000);
    sepnewcmyk(job, -1, false);
    for (int i = 4; i < inks; ++i) {
      TivaneLib::AddSeparation(job, "Spot " + std::to_string(i - 3), 45.0F, 10, 20, 30, 0);
    }
    QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
    QorDB::Path* path = QorDB::rec2pat(10000, 10000, 20000, 20000);
    path->setPaint(1, false);
    QorDB::objins(layer, path);
    return job;
  }

  std::filesystem::path mFolder;
};

TEST_F(InklessMarksTest, MarksStayInTheRegistrationColourThroughSaveAndPaste) {
  borset(mJob, 150000, 150000);
  ASSERT_EQ(orderFreeJob(mJob), 0) << "a job without inks";
  QorDB::Layer* layer = laynew(mJob, "Marks", 0, nullptr);
  MarksSettings settings;
  settings.cropMarks = 1;
  settings.showDateTime = 0;
  QorDB::Object* marks = regmarksobj(mJob, settings, ExtraMarksSettings{}, nullptr,
                                     Rect{25000, 25000, 125000, 125000}, 1, 0, 0, 1, 0, 0, false,
                                     false);
  ASSERT_NE(marks, nullptr);
  QorDB::objins(layer, marks);
  ExpectRegistration(mJob, "made");
  jobstr* saved = SaveAndOpen(mJob, "marks.job");
  ExpectRegistration(saved, "saved and read back");
  jobstr* again = SaveAndOpen(saved, "again.job");
  ExpectRegistration(again, "saved twice");
  for (const int inks : {4, 6}) {
    SCOPED_TRACE(std::to_string(inks) + " inks");
    jobstr* into = Destination(inks);
    QorDB::ListScan scan(jobGetSpahan(saved), QorDB::kPropPath | QorDB::kPropText |
                                                  QorDB::kPropCompound);
    for (QorDB::Object* o = scan.nexgro(); o; o = scan.nexgro()) {
      o->setProperties(QorDB::kPropSelected, true);
    }
    jobstr* clipboard = jobnew(false);
    ASSERT_NE(clipboard, nullptr);
    EXPECT_GT(CopySelectionsToJob(clipboard, saved), 0);
    PasteObjects(into, clipboard, 1);
    jobClose(clipboard);
    ExpectRegistration(into, "pasted");
    ExpectRegistration(SaveAndOpen(into, "pasted.job"), "pasted, saved and read back");
  }
}

}  // namespace
