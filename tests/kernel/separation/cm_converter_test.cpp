// Colour-managed paint conversion: which colours change, the converted and
// folded values, the paint converters, the in-place run and the row
// converter.
#include <kernel/separation/cm_converter.h>

#include <kernel/creator/creator_services.h>
#include <kernel/creator/strokes.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>

#include "tests/kernel/separation/separation_test_util.h"

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kNone16 = 0xFF00;

std::shared_ptr<QorGen::colsynlnk> PressLink() {
  auto load = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    return QorGen::ColourProfile::FromICC(bytes.data(), bytes.size());
  };
  auto link = std::make_shared<QorGen::colsynlnk>();
  link->add(load("/usr/share/color/icc/ghostscript/default_cmyk.icc"), 0, QorGen::kSpaceCMYK);
  link->add(load("/usr/share/color/icc/ghostscript/ps_cmyk.icc"), 0, QorGen::kSpaceCMYK);
  return link;
}

class ConverterTest : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    SeparationTest::JobFixture::SetUp();
    SeparationsController::Instance().AddCMYKSeparations(mJob);
    mSpot = TivaneLib::AddSeparation(mJob, "Spot", 45.0F, 0, 100, 0, 0);
    mOpaque = TivaneLib::AddSeparation(mJob, "Metal", 45.0F, 0, 100, 0, 0);
    markSeparationAsOpaque(mJob, mOpaque, true);
    for (int i = 0; i < 4; ++i) mProcess[static_cast<size_t>(i)] = sepgetcmyk(mJob, i);
    mLayer = laynew(mJob, "Art", 0, nullptr);
  }

  // 16-bit values with the given (slot, percent x 256) pairs, the rest 0.
  std::array<uint16_t, 64> Values(std::initializer_list<std::pair<int, int>> pairs) {
    std::array<uint16_t, 64> v{};
    for (const auto& [slot, value] : pairs) v[static_cast<size_t>(slot)] = static_cast<uint16_t>(value);
    return v;
  }
  uint16_t Flat(const std::array<uint16_t, 64>& values) {
    return painewflat16(mJob, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
  }

  int Slot(int process) const { return mProcess[static_cast<size_t>(process)]; }

  std::array<int, 4> mProcess{};
  int mSpot = -1;
  int mOpaque = -1;
  QorDB::Layer* mLayer = nullptr;
};

// All three colour modes 2 without folding: flat and vignette paints keep
// their numbers; black mode 1 keeps 100 % black and converts 40 %.
TEST_F(ConverterTest, ModesDecideWhatChanges) {
  CM::Converter::Settings settings;
  settings.link = PressLink();
  ASSERT_TRUE(settings.link->isvalid(QorGen::kSpaceCMYK, QorGen::kSpaceCMYK));
  const uint16_t flat = Flat(Values({{Slot(0), 10240}, {Slot(1), 5120}}));
  const uint16_t vignette = painewlincir16(
      mJob, kPaintLinear, 0, Values({{Slot(0), 10240}}).data(), Values({{Slot(2), 2560}}).data(), 0,
      0, 100, 100, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  {
    CM::Converter converter(mJob, settings, 0);
    CM::ConverterState state(mJob, false);
    CM::ConverterImpl& impl = converter.GetImpl();
    for (uint16_t paint : {flat, vignette}) {
      const paityp record = *paipoi(mJob, paint);
      EXPECT_EQ(impl.GetPaintConverter(record.fla)->Convert(mJob, state, paint, record), paint);
    }
  }

  // The run cleared the link it was given (the settings share it).
  EXPECT_EQ(settings.link->ElementCount(), 0);
  settings.link = PressLink();
  settings.blackMode = 1;
  CM::Converter converter(mJob, settings, 0);
  CM::ConverterImpl& impl = converter.GetImpl();
  const auto solid = Values({{Slot(3), 25600}});
  const auto tint = Values({{Slot(3), 10240}});
  EXPECT_EQ(impl.IsBlack(mJob, solid.data()), 2);
  EXPECT_EQ(impl.IsBlack(mJob, tint.data()), 1);
  EXPECT_FALSE(impl.ChangesColour(mJob, solid.data()));
  EXPECT_TRUE(impl.ChangesColour(mJob, tint.data()));
  const auto mixed = Values({{Slot(0), 100}, {Slot(1), 100}});
  EXPECT_EQ(impl.IsBlack(mJob, mixed.data()), 0);
  EXPECT_FALSE(impl.ChangesColour(mJob, mixed.data())) << "other-colour mode is 2";
  CM::ConverterState state(mJob, false);
  const uint16_t solidPaint = Flat(solid);
  const uint16_t tintPaint = Flat(tint);
  const paityp solidRecord = *paipoi(mJob, solidPaint);
  const paityp tintRecord = *paipoi(mJob, tintPaint);
  EXPECT_EQ(impl.GetPaintConverter(0)->Convert(mJob, state, solidPaint, solidRecord), solidPaint);
  // The tint goes through the link: its values are the link's, scaled back.
  const uint16_t converted = impl.GetPaintConverter(0)->Convert(mJob, state, tintPaint, tintRecord);
  uint8_t pixel[4] = {0, 0, 0, 10240 * 255 / 25600};
  ASSERT_TRUE(settings.link->process(pixel, pixel, 1));
  const uint16_t* values = colsep16(mJob, paipoi(mJob, converted)->col);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(values[Slot(i)], pixel[i] * 25600 / 255) << i;
}

// Folding spot inks without a link: a 50 % transparent magenta ink multiplies
// into magenta, an opaque one replaces the process values by its tint, a
// tint of 0 is not folded.
TEST_F(ConverterTest, FoldingFollowsTheInkKind) {
  CM::Converter::Settings settings;
  settings.foldSpotInks = true;
  settings.otherColourMode = 0;
  settings.singleInkMode = 0;
  CM::Converter converter(mJob, settings, 0);
  CM::ConverterImpl& impl = converter.GetImpl();
  const int t = 12800 * 255 / 25600;  // 127

  std::array<uint16_t, 64> out{};
  ASSERT_TRUE(impl.ConvertValues(mJob, Values({{mSpot, 12800}}).data(), out.data()));
  EXPECT_EQ(out[static_cast<size_t>(Slot(1))], 25600 - (255 - t) * 25600 / 255);
  EXPECT_EQ(out[static_cast<size_t>(Slot(0))], 0);
  EXPECT_EQ(out[static_cast<size_t>(mSpot)], 0);

  const int cyan = 10240;
  const int p8 = cyan * 255 / 25600;
  const int p16 = p8 * 25600 / 255;  // the process value after the round trip
  ASSERT_TRUE(impl.ConvertValues(mJob, Values({{Slot(0), cyan}, {mOpaque, 12800}}).data(), out.data()));
  EXPECT_EQ(out[static_cast<size_t>(Slot(0))], p16 - (p16 * 255 - 0) * t / 65025);
  EXPECT_EQ(out[static_cast<size_t>(Slot(1))], -(0 - 255 * 25600) * t / 65025);

  ASSERT_TRUE(impl.ConvertValues(mJob, Values({{Slot(0), cyan}, {mSpot, 50}}).data(), out.data()));
  EXPECT_EQ(out[static_cast<size_t>(Slot(1))], 0) << "tint 0 is not folded";
  EXPECT_EQ(out[static_cast<size_t>(Slot(0))], p16);

  const auto unpainted = Values({{Slot(0), kNone16}});
  EXPECT_TRUE(impl.HasUnpainted(mJob, unpainted.data()));
}

// A paint that paints no process ink (a spot ink overprinting them) has no
// process colour to convert and stays as it is, also in an in-place run;
// a paint with some process ink painted, even 0, converts; folding spot
// inks still folds a spot-only paint.
TEST_F(ConverterTest, SpotOnlyPaintsStayAsTheyAre) {
  CM::Converter::Settings settings;
  settings.link = PressLink();
  settings.blackMode = settings.singleInkMode = settings.otherColourMode = 0;
  const auto spotOnly = Values({{Slot(0), kNone16}, {Slot(1), kNone16}, {Slot(2), kNone16},
                                {Slot(3), kNone16}, {mSpot, 25600}});
  const uint16_t spotPaint = Flat(spotOnly);
  const uint16_t knockout = Flat(Values({{mSpot, 25600}}));  // process painted 0
  const uint16_t cyanOnly = Flat(Values({{Slot(0), 10240}, {Slot(1), kNone16}, {Slot(2), kNone16},
                                         {Slot(3), kNone16}, {mSpot, 12800}}));
  QorDB::Path* spotPath = QorDB::rec2pat(0, 0, 100, 100);
  spotPath->setPaint(spotPaint);
  QorDB::objins(mLayer, spotPath);
  {
    CM::Converter converter(mJob, settings, 0);
    CM::ConverterImpl& impl = converter.GetImpl();
    EXPECT_FALSE(impl.ChangesColour(mJob, spotOnly.data()));
    std::array<uint16_t, 64> out{};
    EXPECT_FALSE(impl.ConvertValues(mJob, spotOnly.data(), out.data()));
    CM::ConverterState state(mJob, false);
    for (const auto& [paint, changes] :
         {std::pair{spotPaint, false}, std::pair{knockout, true}, std::pair{cyanOnly, true}}) {
      const paityp record = *paipoi(mJob, paint);
      EXPECT_EQ(impl.GetPaintConverter(0)->ChangesPaint(mJob, record), changes) << paint;
    }
    const paityp spotRecord = *paipoi(mJob, spotPaint);
    EXPECT_EQ(impl.GetPaintConverter(0)->Convert(mJob, state, spotPaint, spotRecord), spotPaint);
    const paityp cyanRecord = *paipoi(mJob, cyanOnly);
    const uint16_t cyanConverted = impl.GetPaintConverter(0)->Convert(mJob, state, cyanOnly, cyanRecord);
    ASSERT_NE(cyanConverted, cyanOnly);
    EXPECT_EQ(colsep16(mJob, paipoi(mJob, cyanConverted)->col)[mSpot], 12800) << "the spot stays";
    CM::ConverterState run(mJob, false);
    impl.ConvertObjects(mJob, run);
    run.GetInserter().Finish();
    EXPECT_FALSE(spotPath->hasProperties(QorDB::kPropDeleted, true));
    EXPECT_EQ(spotPath->getNext(), nullptr) << "no converted copy beside it";
  }
  settings.link = PressLink();
  settings.foldSpotInks = true;
  CM::Converter folding(mJob, settings, 0);
  EXPECT_TRUE(folding.GetImpl().ChangesColour(mJob, spotOnly.data()));
}

// An in-place run hides the replaced objects and puts each converted copy
// beside its original; kept objects stay visible.
TEST_F(ConverterTest, InPlaceRunHidesOriginalsBesideCopies) {
  CM::Converter::Settings settings;
  settings.link = PressLink();
  settings.otherColourMode = 0;
  const uint16_t changed = Flat(Values({{Slot(0), 10240}, {Slot(1), 5120}}));
  const uint16_t kept = Flat(Values({{Slot(3), 25600}}));
  QorDB::Path* first = QorDB::rec2pat(0, 0, 100, 100);
  first->setPaint(changed);
  QorDB::objins(mLayer, first);
  QorDB::Path* second = QorDB::rec2pat(0, 0, 50, 50);
  second->setPaint(kept);
  QorDB::objins(mLayer, second);

  CM::Converter converter(mJob, settings, 0);
  CM::ConverterState state(mJob, false);
  converter.GetImpl().ConvertObjects(mJob, state);
  state.GetInserter().Finish();

  EXPECT_TRUE(first->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_FALSE(second->hasProperties(QorDB::kPropDeleted, true));
  QorDB::Object* copy = first->getNext();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, second);
  EXPECT_NE(copy->getPaint(), changed);
  EXPECT_FALSE(copy->hasProperties(QorDB::kPropDeleted, true));
}

// The registration colour is no colour to convert: whatever the black,
// single-ink and other-colour modes and with spot inks folded or not, its
// paint stays as it is, also in an in-place run.
TEST_F(ConverterTest, TheRegistrationColourStaysInEveryMode) {
  constexpr uint16_t kRegistration = 1;
  ASSERT_TRUE(TivaneLib::PaintIsRegistration(mJob, kRegistration));
  QorDB::Path* mark = QorDB::rec2pat(0, 0, 100, 100);
  mark->setPaint(kRegistration);
  QorDB::objins(mLayer, mark);
  // A cyan tint, which the single-ink mode 0 converts, to show that the
  // runs convert.
  const uint16_t tint = Flat(Values({{Slot(0), 10240}}));
  for (const int other : {0, 1, 2}) {
    for (const bool fold : {false, true}) {
      SCOPED_TRACE(std::to_string(other) + (fold ? " folding" : ""));
      QorDB::Object* art = QorDB::rec2pat(200, 200, 300, 300);
      art->setPaint(tint);
      QorDB::objins(mLayer, art);
      CM::Converter::Settings settings;
      settings.link = PressLink();
      settings.blackMode = settings.singleInkMode = 0;
      settings.otherColourMode = other;
      settings.foldSpotInks = fold;
      CM::Converter converter(mJob, settings, 0);
      CM::ConverterImpl& impl = converter.GetImpl();
      const paityp record = *paipoi(mJob, kRegistration);
      CM::ConverterState state(mJob, false);
      EXPECT_FALSE(impl.GetPaintConverter(kPaintFlat)->ChangesPaint(mJob, record));
      EXPECT_EQ(impl.GetPaintConverter(kPaintFlat)->Convert(mJob, state, kRegistration, record),
                kRegistration);
      impl.ConvertObjects(mJob, state);
      state.GetInserter().Finish();
      EXPECT_FALSE(mark->hasProperties(QorDB::kPropDeleted, true));
      EXPECT_EQ(mark->getNext(), art) << "no converted copy beside the mark";
      EXPECT_TRUE(art->hasProperties(QorDB::kPropDeleted, true)) << "the art converts";
      if (QorDB::Object* copy = art->getNext()) QorDB::objrem(copy);
      QorDB::objrem(art);
    }
  }
}

// A stroked compound nested in a group converts as one object: its members
// are hidden with it, each replaced by its copy in the compound's copy, so
// the strokes of the members, converted or not, follow the copies (nothing
// lands inside the hidden compound); the undo of the conversion gives back
// the objects as they were, the converted strokes with their generators.
TEST_F(ConverterTest, StrokesOfACompoundInAGroupFollowItsCopy) {
  const uint16_t paint = Flat(Values({{Slot(0), 10240}, {Slot(1), 5120}}));
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(compound, QorDB::rec2pat(0, 0, 4000, 4000));
  QorDB::objins(compound, QorDB::rec2pat(1000, 1000, 3000, 3000));
  compound->setPaint(paint, true);
  QorDB::objins(group, QorDB::rec2pat(5000, 0, 6000, 1000));
  group->getHeader()->setPaint(paint);
  QorDB::objins(group, compound);
  QorDB::objins(mLayer, group);
  double unset[kDashPatternSize];
  std::fill(std::begin(unset), std::end(unset), kDashUnset);
  // A stroke of each member, the second painted with the registration
  // colour (it is not converted, and still follows its generator).
  const std::vector<QorDB::Object*> members{compound->getHeader(), compound->getTail()};
  std::vector<QorDB::Object*> strokes;
  for (QorDB::Object* member : members) {
    QorDB::Sequence* stroke = MakeStroke(mJob, member, 100, 100, 4, 0, 0, unset, -1);
    ASSERT_NE(stroke, nullptr);
    stroke->setProperties(kPropGeneratedStroke, true);
    QorDB::objins(mLayer, stroke);
    strokes.push_back(stroke);
  }
  strokes.back()->setPaint(1, true);

  // The visible objects below a list (its members before their members),
  // with the generator of each stroke.
  struct Seen {
    QorDB::Object* object;
    QorDB::Object* generator;
    bool operator==(const Seen&) const = default;
  };
  const auto visible = [&] {
    std::vector<Seen> seen;
    QorDB::ListScan scan(mLayer, 0xFFFFFFFF, QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0);
    while (QorDB::Object* object = scan.next()) {
      const crestroke* creator = GetStrokeCreator(object);
      seen.push_back({object, creator ? creator->GetGenerator() : nullptr});
    }
    return seen;
  };
  const std::vector<Seen> before = visible();

  UndoReset(mJob);
  {
    TivaneLib::ProcessingMode scope(mJob, GetActionString("CONVERT COLORS"), 0, true);
    CM::Converter::Settings settings;
    settings.link = PressLink();
    settings.otherColourMode = 0;
    CM::Converter converter(mJob, settings, 0);
    CM::ConverterState state(mJob, false);
    converter.GetImpl().ConvertObjects(mJob, state);
    state.GetInserter().Finish();
    replaceall(mJob);
  }

  EXPECT_TRUE(compound->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(compound->getCount(), 2) << "nothing was put inside the hidden compound";
  for (QorDB::Object* member : members) {
    EXPECT_TRUE(member->hasProperties(QorDB::kPropDeleted, true));
  }
  QorDB::Object* copy = compound->getNext();
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->hasProperties(QorDB::kPropCompound, true));
  EXPECT_NE(copy->getPaint(), paint);
  const std::vector<QorDB::Object*> copied{copy->asList()->getHeader(), copy->asList()->getTail()};
  // Every visible stroke strokes a member of the copy, the registration one
  // too; the converted stroke is a copy with a creator of its own.
  std::vector<QorDB::Object*> generators;
  for (const Seen& seen : visible()) {
    if (seen.generator) generators.push_back(seen.generator);
  }
  EXPECT_EQ(generators, copied);
  EXPECT_TRUE(strokes.front()->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_FALSE(strokes.back()->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(GetStrokeCreator(strokes.front())->GetGenerator(), members.front())
      << "the hidden stroke keeps its own generator";

  UndoOperation(mJob);
  const std::vector<Seen> undone = visible();
  ASSERT_EQ(undone.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(undone[i].object, before[i].object) << i;
    // The registration stroke was relinked where it stands; its way back is
    // the relink's own undo.
    if (before[i].object == strokes.back()) continue;
    EXPECT_EQ(undone[i].generator, before[i].generator) << i;
  }
  for (QorDB::Object* member : members) {
    EXPECT_FALSE(member->hasProperties(QorDB::kPropDeleted, true));
  }
}

// Rows: process planes through the link as one call per row, spot planes
// inverted into their channels without folding, folded into the process
// channels with folding.
TEST_F(ConverterTest, RowConverter) {
  const std::shared_ptr<QorGen::colsynlnk> link = PressLink();
  const int width = 3;
  const std::vector<int> inputs{Slot(0), Slot(1), Slot(2), Slot(3), mSpot};
  const std::vector<uint8_t> row{10, 20, 30, 40, 200, 0, 0, 0, 255, 0, 255, 255, 255, 255, 128};
  std::vector<uint8_t> expected(static_cast<size_t>(width) * 4);
  std::vector<uint8_t> pixels;
  for (int x = 0; x < width; ++x) {
    pixels.insert(pixels.end(), row.begin() + x * 5, row.begin() + x * 5 + 4);
  }
  ASSERT_TRUE(link->process(pixels.data(), expected.data(), width));

  CM::CmykRowConverter copying(mJob, link, width, inputs,
                               {Slot(0), Slot(1), Slot(2), Slot(3), mSpot}, false);
  std::vector<uint8_t> out(static_cast<size_t>(width) * 5);
  copying.ConvertRows(mJob, row.data(), out.data());
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(out[static_cast<size_t>(x * 5 + c)], expected[static_cast<size_t>(x * 4 + c)]);
    }
    EXPECT_EQ(out[static_cast<size_t>(x * 5 + 4)], 255 - row[static_cast<size_t>(x * 5 + 4)]);
  }

  CM::CmykRowConverter folding(mJob, nullptr, width, inputs,
                               {Slot(0), Slot(1), Slot(2), Slot(3)}, true);
  std::vector<uint8_t> folded(static_cast<size_t>(width) * 4);
  folding.ConvertRows(mJob, row.data(), folded.data());
  // The transparent magenta ink at m = 200 over magenta 20.
  const int c = 25600 * 200 / 25600 > 255 ? 255 : 25600 * 200 / 25600;
  EXPECT_EQ(folded[1], 255 - (255 - std::min(c, 255)) * (255 - 20) / 255);
  EXPECT_EQ(folded[0], 10);
  EXPECT_EQ(folded[4 + 1], 0) << "m = 0 adds nothing";
}

}  // namespace

namespace {

// A vignette goes under what the row holds with its sampled values; noise
// stays within half the noise amount; unpainted separations are left alone.
TEST_F(ConverterTest, VignetteRowsTakeTheSampledValues) {
  std::array<uint8_t, 64> start{}, end{};
  start.fill(0xFF);
  end.fill(0xFF);
  start[static_cast<size_t>(Slot(0))] = 0;
  end[static_cast<size_t>(Slot(0))] = 100;
  const uint16_t paint = painewlincir(mJob, kPaintLinear, 0, start.data(), end.data(), 0, 0, 1000,
                                      0, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  paisvhtyp* cyan = paigetsvhini(mJob, paint, Slot(0), 0, 0, 0, 100, 100, 0, 0);
  paisvhtyp* magenta = paigetsvhini(mJob, paint, Slot(1), 0, 0, 0, 100, 100, 0, 0);
  ASSERT_NE(cyan, nullptr);
  ASSERT_NE(magenta, nullptr);
  std::array<uint16_t, 64> values{};
  values.fill(kNone16);
  values[static_cast<size_t>(Slot(0))] = 0;
  constexpr int kWidth = 12;
  std::array<uint8_t, kWidth> cyanRow{}, magentaRow{}, coverage{};
  cyanRow.fill(200);
  magentaRow.fill(7);
  coverage[3] = 128;
  coverage[4] = 255;
  CM::RowContext context;
  context.job = mJob;
  context.separations = {Slot(0), Slot(1)};
  context.rows = {cyanRow.data(), magentaRow.data()};
  context.samplers = {cyan, magenta};
  context.coverage = coverage.data();
  context.width = kWidth;
  context.values = values.data();
  context.paint = paint;
  context.row = 2;
  CM::ConverterImpl impl(CM::Converter::Settings(), false);
  CM::GradationConverter converter(&impl);
  converter.FillRow(context);
  for (int x = 0; x < kWidth; ++x) {
    SCOPED_TRACE(x);
    const int h = paigetsvhint(mJob, cyan, paint, Slot(0), x, 2);
    const int a = x == 3 ? 128 : x == 4 ? 255 : 0;
    EXPECT_EQ(cyanRow[static_cast<size_t>(x)], a == 255 ? 200 : std::min((200 * a + h * (255 - a)) / 255, 255));
    EXPECT_EQ(coverage[static_cast<size_t>(x)], 255);
    EXPECT_EQ(magentaRow[static_cast<size_t>(x)], 7);
  }
  EXPECT_LT(paigetsvhint(mJob, cyan, paint, Slot(0), 0, 2),
            paigetsvhint(mJob, cyan, paint, Slot(0), kWidth - 1, 2));
  // With noise the values stay within half the noise amount of the sample.
  cyanRow.fill(0);
  coverage.fill(0);
  context.noise = 20;
  converter.FillRow(context);
  for (int x = 0; x < kWidth; ++x) {
    EXPECT_NEAR(cyanRow[static_cast<size_t>(x)], paigetsvhint(mJob, cyan, paint, Slot(0), x, 2), 10);
  }
  paigetsvhexi(mJob, cyan, paint);
  paigetsvhexi(mJob, magenta, paint);
}

}  // namespace

namespace {

// A pattern is made anew in every run; its members take the paints their
// own kinds' converters give.
TEST_F(ConverterTest, PatternsAreRemadeWithConvertedMembers) {
  const uint16_t tint = Flat(Values({{Slot(3), 10240}}));
  QorDB::Path* member = QorDB::rec2pat(0, 0, 10, 10);
  member->setPaint(tint);
  const uint16_t pattern = patnew(mJob, member, 20, 0, 0, 20, 0);
  ASSERT_NE(pattern, kNoPattern);
  const int geometry[6] = {0, 0, 0, 0, 0, 0};
  const uint16_t paint =
      painewpat(mJob, 0, pattern, geometry, 0, kOpaque, Normal, kNoSoftMask, 0);
  const paityp record = *paipoi(mJob, paint);
  struct Case {
    int blackMode;
    bool memberChanges;
  };
  for (const Case c : {Case{2, false}, Case{1, true}}) {
    SCOPED_TRACE(c.blackMode);
    CM::Converter::Settings settings;
    settings.link = PressLink();
    settings.blackMode = c.blackMode;
    CM::Converter converter(mJob, settings, 0);
    CM::ConverterState state(mJob, false);
    const uint16_t made =
        converter.GetImpl().GetPaintConverter(kPaintPattern)->Convert(mJob, state, paint, record);
    ASSERT_NE(made, paint);
    const paityp* remade = paipoi(mJob, made);
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(remade->fla, kPaintPattern);
    const pattyp* newPattern = patpoi(mJob, remade->ref);
    ASSERT_NE(newPattern, nullptr);
    EXPECT_NE(newPattern->objs, member);
    EXPECT_EQ(newPattern->rep1v, 20);
    EXPECT_EQ(newPattern->objs->getPaint() != tint, c.memberChanges);
  }
}

}  // namespace
