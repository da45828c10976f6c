// Selection by criteria: one table of criteria over a small job, each case
// naming which objects end up selected; then refinement, traps and the
// whole-job helpers.

#include <kernel/edit/selection.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include "kernel/creator/cad_data_p.h"

#include <kernel/creator/strokes.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using BoxesTest::Rect;

class SelectionTest : public BoxesTest::JobFixture {
 public:
  void SetUp() override {
    BoxesTest::JobFixture::SetUp();
    sepnewcmyk(mJob, -1, true);
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
  }
  // A flat paint: percent per process ink (C, M, Y, K; 255 unpainted).
  uint16_t Flat(std::vector<int> cmyk, BlendMode blend = Normal, uint16_t opacity = kOpaque) {
    uint8_t values[64];
    std::fill(values, values + 64, uint8_t{0});
    for (int i = 0; i < 4; ++i) values[sepgetcmyk(mJob, i)] = static_cast<uint8_t>(cmyk[static_cast<size_t>(i)]);
    return painewflat(mJob, 0, values, opacity, blend, kNoSoftMask, 0xFFFE, false);
  }
  QorDB::Path* Square(int top, uint16_t paint = 0, uint32_t flags = 0) {
    QorDB::Path* p = BoxesTest::AddRectangle(mLayer, Rect{top, 0, top + 100, 100}, flags);
    p->setPaint(paint ? paint : Flat({50, 0, 0, 0}), false);
    return p;
  }
  QorDB::Text* Text() {
    auto* t = new QorDB::Text();
    QorDB::objins(mLayer, t);
    return t;
  }
  // A stroke of total width w made from a new generator path.
  QorDB::Path* Stroke(int top, int w) {
    QorDB::Path* generator = Square(top);
    QorDB::Path* stroke = Square(top + 1);
    auto* creator = new crestroke(mJob);
    creator->SetSettings(w / 2, w - w / 2, 0, 0, 4.0);
    creator->SetGenerator(generator);
    QorDB::setObjectCreator(stroke, creator);
    return stroke;
  }
  std::vector<QorDB::Object*> Selected() {
    std::vector<QorDB::Object*> out;
    QorDB::ListScan scan(jobGetSpahan(mJob), 0xFFFFFFFF, QorDB::kPropSelected, QorDB::kPropSelected);
    while (QorDB::Object* o = scan.next()) out.push_back(o);
    return out;
  }
  jobstr* Job() const { return mJob; }
  QorDB::Layer* mLayer = nullptr;
};

TEST_F(SelectionTest, CriteriaSelectWhatTheyMatch) {
  struct Case {
    const char* name;
    // Builds the objects, returns those that must be selected, and sets
    // the options.
    std::function<std::vector<QorDB::Object*>(SelectionTest&, SelectorOptions&)> build;
  };
  const Case cases[] = {
      {"two criteria add up",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.openPaths = 1;
         o.opacity = 1;
         o.opacityValue = 12800;
         QorDB::Object* open = t.Square(0, 0, QorDB::kPropOpenPath);
         QorDB::Object* faint = t.Square(200, t.Flat({10, 0, 0, 0}, Normal, 6400));
         t.Square(400);
         return {open, faint};
       }},
      {"stroke width 100 within 2",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.strokes = 1;
         o.strokeComparison = 3;
         o.strokeWidth = 100;
         std::vector<QorDB::Object*> want;
         for (const int w : {98, 99, 100, 101, 102}) {
           QorDB::Path* s = t.Stroke(w * 1000, w);
           if (w >= 99 && w <= 101) {
             want.push_back(s->getPrevious());  // the generator
             want.push_back(s);
           }
         }
         return want;
       }},
      {"blend mode 100: modes 12 to 15",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.blendModes = 1;
         o.blendModeValue = 100;
         std::vector<QorDB::Object*> want;
         for (int mode = 0; mode < 16; ++mode) {
           QorDB::Path* p = t.Square(mode * 200, t.Flat({10 + mode, 0, 0, 0}, static_cast<BlendMode>(mode)));
           if (mode >= 12) want.push_back(p);
         }
         return want;
       }},
      {"font pattern *: every text",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.fontNames = 1;
         o.fontPattern = "*";
         t.Square(0);
         return {t.Text(), t.Text()};
       }},
      {"empty font pattern: none",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.fontNames = 1;
         t.Text();
         return {};
       }},
      {"cyan 20 to 40 %",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.colourRanges = 1;
         o.flatPaints = 1;
         o.colourRangeList.push_back({u"Cyan", 20, 40, false});
         QorDB::Object* in = t.Square(0, t.Flat({30, 0, 0, 0}));
         t.Square(200, t.Flat({50, 0, 0, 0}));
         QorDB::Object* withBlack = t.Square(400, t.Flat({30, 0, 0, 60}));
         return {in, withBlack};
       }},
      {"cyan 20 to 40 %, black unpainted",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.colourRanges = 1;
         o.flatPaints = 1;
         o.colourRangeList.push_back({u"Cyan", 20, 40, false});
         o.colourRangeList.push_back({u"Black", 200, 300, true});
         QorDB::Object* in = t.Square(0, t.Flat({30, 0, 0, 255}));
         t.Square(400, t.Flat({30, 0, 0, 60}));
         return {in};
       }},
      {"equal tints in every separation",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.equalTints = 1;
         QorDB::Object* even = t.Square(0, t.Flat({40, 40, 40, 40}));
         t.Square(200, t.Flat({40, 40, 40, 30}));
         t.Square(400, t.Flat({0, 0, 0, 0}));
         return {even};
       }},
      {"objects linked to a parameter",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.parameters = 1;
         o.parameterId = 0x4010100;
         QorDB::Path* linked = t.Square(0);
         auto* creator = new Creator(t.Job(), kCreatorBox);
         creator->setAllParameters(0, 0, 0, 0, 0, 0x4010100, 0);  // the angle
         QorDB::setObjectCreator(linked, creator);
         QorDB::Path* other = t.Square(200);
         auto* otherCreator = new Creator(t.Job(), kCreatorBox);
         otherCreator->setAllParameters(0, 0x4010200, 0, 0, 0, 0, 0);
         QorDB::setObjectCreator(other, otherCreator);
         return {linked};
       }},
      {"CAD value 0 takes 207 to 210",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.cadLines = 1;
         o.cadLineType.SelectValue(0);
         std::vector<QorDB::Object*> want;
         int top = 0;
         for (const int type : {0, 1, 206, 207, 210, 211}) {
           QorDB::Path* p = t.Square(top += 200);
           TivaneLib::CADLineCreator::Add(p, t.Job(), type, false);
           if (type == 0 || (type >= 207 && type <= 210)) want.push_back(p);
         }
         return want;
       }},
  };
  for (const Case& c : cases) {
    QorDB::objrem(mLayer);
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
    SelectorOptions options;
    std::vector<QorDB::Object*> want = c.build(*this, options);
    MakeSelection(mJob, Selector::kSelect, options);
    EXPECT_EQ(Selected(), want) << c.name;
    EXPECT_EQ(JobContainsValidSelection(mJob), !want.empty()) << c.name;
    DeselectAll(mJob);
  }
}

TEST_F(SelectionTest, RefinementKeepsTheSelectedTexts) {
  QorDB::Text* chosen = Text();
  QorDB::Text* left = Text();
  QorDB::Path* path = Square(0);
  QorDB::select(chosen, true);
  QorDB::select(path, true);
  SelectorOptions options;
  options.texts = 1;
  options.withinSelection = 1;
  MakeSelection(mJob, Selector::kSelect, options);
  EXPECT_TRUE(chosen->hasProperties(QorDB::kPropSelected, true));
  EXPECT_FALSE(left->hasProperties(QorDB::kPropSelected, true));
  EXPECT_FALSE(path->hasProperties(QorDB::kPropSelected, true));
}

TEST_F(SelectionTest, BoxCriterionLeavesTheBoxAsBorder) {
  const Rect crop{4000000, 4000000, 6000000, 6000000};
  setbox(mJob, 1, crop, true, false, true);
  QorDB::Path* inside = BoxesTest::AddRectangle(mLayer, Rect{4500000, 4500000, 4600000, 4600000});
  QorDB::Path* outside = BoxesTest::AddRectangle(mLayer, Rect{6000000, 6000000, 6100000, 6100000});
  SelectorOptions options;
  options.insideOutside = 1;
  options.box.SelectValue(1);
  MakeSelection(mJob, Selector::kSelect, options);
  EXPECT_EQ(Selected(), std::vector<QorDB::Object*>{inside});
  EXPECT_EQ(getcurrentboxtype(mJob), 1);
  EXPECT_EQ(BorderRect(), crop);

  DeselectAll(mJob);
  options.boxRelation.SetSelectedIndex(1);  // outside: touching counts
  MakeSelection(mJob, Selector::kSelect, options);
  EXPECT_EQ(Selected(), std::vector<QorDB::Object*>{outside});
}

TEST_F(SelectionTest, MarkActionAndTraps) {
  QorDB::Path* trap = Square(0, 0, QorDB::kPropOverprint);
  QorDB::Path* plain = Square(200);
  SelectorOptions options;
  options.traps = 1;
  MakeSelection(mJob, Selector::kMark, options);
  EXPECT_TRUE(trap->hasProperties(QorDB::kPropTempMark, true));
  EXPECT_FALSE(plain->hasProperties(QorDB::kPropTempMark, true));
  EXPECT_FALSE(JobContainsValidSelection(mJob));
  MakeSelection(mJob, Selector::kSelect, options);
  EXPECT_EQ(Selected(), std::vector<QorDB::Object*>{trap});
  MakeSelection(nullptr, Selector::kSelect, options);  // nothing for no job
  EXPECT_EQ(DeselectAll(nullptr), 0);
  EXPECT_FALSE(JobContainsValidSelection(nullptr));
}

TEST(SelectorOptionsDefaults, PopupsAndLimits) {
  const SelectorOptions options;
  EXPECT_EQ(options.cadLineType.GetSelectedValue(-1), 1024);
  EXPECT_EQ(options.cadLineType.GetCount(), 34);
  EXPECT_EQ(options.nameMode.GetSelectedName(), "Is");
  EXPECT_EQ(options.box.GetSelectedName(), "MediaBox");
  EXPECT_EQ(options.boxRelation.GetSelectedName(), "Inside");
  EXPECT_EQ(options.textSize, QorDB::getppi() / 6);  // 12 points
  EXPECT_EQ(options.blendModeValue, 99);
  const SelectorOptions copy = options;
  EXPECT_EQ(copy.cadLineType.GetSelectedValue(-1), 1024);
}

}  // namespace
