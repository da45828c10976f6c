// Selection by criteria: one table of criteria over a small job, each case
// naming which objects end up selected; then refinement, traps and the
// whole-job helpers.

#include <kernel/creator/cad_data_services.h>
#include <kernel/edit/selection.h>

#include "tests/kernel/edit/boxes_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include <kernel/creator/strokes.h>
#include <kernel/job/object_descriptions.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/screening/screens.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/font_caching.h>
#include <appcore/localization.h>
#include <appcore/object_controller.h>
#include <appcore/text_parameters.h>
#include <objectdb/objectdb.h>
#include <objectdb/text.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using BoxesTest::Rect;

// Builds a small CMYK job with one layer, fills in SelectorOptions, runs MakeSelection and checks
// which objects end up selected. The helpers put each new object into mLayer, so mLayer has to be
// the layer in use when they run. The table tests pass their cases to ExpectSelections, which
// gives every case its own layer and options and clears the selection afterwards. Fonts, screens
// and pictures that a case adds to the job are not taken out between cases. Expected objects are
// compared in scan order, so a case names them in the order it created them.
class SelectionTest : public BoxesTest::JobFixture {
 public:
  void SetUp() override {
    BoxesTest::JobFixture::SetUp();
    // The process separations must exist before any paint is made, since Flat looks up their
    // numbers with sepgetcmyk.
    sepnewcmyk(mJob, -1, true);
    mLayer = QorDB::laynew();
    QorDB::objins(jobGetSpahan(mJob), mLayer);
  }
  // A flat paint: percent per process ink (C, M, Y, K; 255 unpainted).
  uint16_t Flat(std::vector<int> cmyk, BlendMode blend = Normal, uint16_t opacity = kOpaque) {
    // One tint for each of 64 possible separations. Zero filling means that separations beyond the
    // four given inks get 0 % and not 255, which would be unpainted.
    uint8_t values[64];
    std::fill(values, values + 64, uint8_t{0});
    // The ink's separation number is looked up because C, M, Y and K need not be separations 0 to
    // 3. The loop reads exactly four entries, so `cmyk` must hold at least four.
    for (int i = 0; i < 4; ++i) values[sepgetcmyk(mJob, i)] = static_cast<uint8_t>(cmyk[static_cast<size_t>(i)]);
    // 0xFFFE sits in the argument where the screen cases pass a number from scrnew; they count a
    // square painted this way as having no screen.
    return painewflat(mJob, 0, values, opacity, blend, kNoSoftMask, 0xFFFE, false);
  }
  // The square is 100 by 100 at the left edge and only `top` varies, so steps of 200 keep squares
  // apart. Paint number 0 asks for the default of 50 % cyan.
  QorDB::Path* Square(int top, uint16_t paint = 0, uint32_t flags = 0) {
    QorDB::Path* p = BoxesTest::AddRectangle(mLayer, Rect{top, 0, top + 100, 100}, flags);
    p->setPaint(paint ? paint : Flat({50, 0, 0, 0}), false);
    return p;
  }
  // The text has no characters and no font or size change, for cases where being a text is all
  // that matters.
  QorDB::Text* Text() {
    auto* t = new QorDB::Text();
    QorDB::objins(mLayer, t);
    return t;
  }
  // A stroke of total width w made from a new generator path.
  QorDB::Path* Stroke(int top, int w) {
    // The generator is added first and the stroke directly after it, which lets a case reach the
    // generator through getPrevious.
    QorDB::Path* generator = Square(top);
    QorDB::Path* stroke = Square(top + 1);
    auto* creator = new crestroke(mJob);
    // The width is split in two parts that add up to w again for odd values: 99 gives 49 and 50,
    // where halving twice would lose one unit.
    creator->SetSettings(w / 2, w - w / 2, 0, 0, 4.0);
    creator->SetGenerator(generator);
    QorDB::setObjectCreator(stroke, creator);
    return stroke;
  }
  // A text drawing one character at each size (points), in `font` (a
  // number of the job's font cache; none: no font change), with the
  // header scaled by `scale`.
  QorDB::Text* SizedText(std::vector<int> points, double scale = 1.0, int font = -1) {
    // The scale goes into both diagonal entries of the header's matrix, so the text grows equally
    // in both directions while the sizes in its stream stay as given.
    QorDB::textyp stream;
    stream.header.a = scale;
    stream.header.d = scale;
    // The font change comes before the first character, so it holds for every size that follows.
    if (font >= 0) stream.AddParameterValue(TivaneCore::kTextFont, font);
    for (const int pt : points) {
      // Points become job units at 72 to the inch: 12 points give getppi() / 6, the same value as
      // the default limit in the options.
      stream.AddParameterValue(TivaneCore::kTextSize, pt * QorDB::getppi() / 72);
      // Each size change is followed by a character, so every size listed is really drawn. An
      // empty list gives a text that draws nothing.
      stream.AddChar('a');
    }
    // The end marker has to come last; the case that edits a stream by hand relies on it being the
    // final byte.
    stream.AddEndMarker();
    QorDB::Text* t = Text();
    t->setTextStream(std::move(stream));
    return t;
  }
  // A placed-file paint of picture number `picture`.
  uint16_t Placed(int picture) {
    const int geometry[6] = {0, 0, 1000, 0, 0, 1000};
    return painewepsf(mJob, 0, static_cast<uint16_t>(picture), geometry, 0, kOpaque, Normal,
                      kNoSoftMask, 0xFFFE, 0);
  }
  // The picture number of a raster file of `inks` channels written for the test.
  int RasterPicture(int inks) {
    // Process id and channel count are part of the name, so test processes running at the same
    // time do not overwrite each other's files.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
        ("selection_raster_" + std::to_string(::getpid()) + "_" + std::to_string(inks) + ".tif");
    const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 2, inks, 0, 72);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before filope opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QorSys::filref ref;
    ref.SetPath(path.string());
    QorSys::fil file;
    // A failure is recorded but does not stop the helper: the ASSERT macros return without a value
    // and cannot be used in a function that returns an int.
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    const int index = tffget(mJob, &file, false, -1);
    std::filesystem::remove(path);
    EXPECT_GE(index, 0);
    // tffget gives an index among the raster pictures; adding the base turns it into the picture
    // number that a placed paint refers to.
    return kRasterPictureBase + index;
  }
  // Runs each case on a fresh layer: builds its objects and options,
  // selects, and compares the selection with the objects it names.
  template <class Cases>
  void ExpectSelections(const Cases& cases) {
    for (const auto& c : cases) {
      // The layer of the case before goes with all its objects, so nothing from it can show up in
      // the next result. mLayer must then point to the new layer, because the helpers insert
      // there.
      QorDB::objrem(mLayer);
      mLayer = QorDB::laynew();
      QorDB::objins(jobGetSpahan(mJob), mLayer);
      // New options for each case, so a criterion switched on by one case is off again in the
      // next.
      SelectorOptions options;
      const std::vector<QorDB::Object*> want = c.build(*this, options);
      MakeSelection(mJob, Selector::kSelect, options);
      // Vector equality also checks the order, and an object selected by mistake fails the case
      // just as a missing one does.
      EXPECT_EQ(Selected(), want) << c.name;
      // The whole-job query has to agree with the list: true exactly when the case expects at
      // least one object.
      EXPECT_EQ(JobContainsValidSelection(mJob), !want.empty()) << c.name;
      DeselectAll(mJob);
    }
  }
  std::vector<QorDB::Object*> Selected() {
    std::vector<QorDB::Object*> out;
    // The selected property is passed both as the mask and as the wanted value, so the scan
    // returns only objects that have it set.
    QorDB::ListScan scan(jobGetSpahan(mJob), 0xFFFFFFFF, QorDB::kPropSelected, QorDB::kPropSelected);
    while (QorDB::Object* o = scan.next()) out.push_back(o);
    return out;
  }
  // The case functions receive the fixture as a parameter and capture no `this`, so they reach the
  // job through this accessor.
  jobstr* Job() const { return mJob; }
  // Replaced for every table case; a pointer to the layer kept from an earlier case must not be
  // used again.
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
         // Each object meets one criterion only: the first is open but opaque, the second closed
         // with opacity 6400, below the limit of 12800. Both are selected, so meeting either
         // criterion is enough. The third is closed and opaque and stays out.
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
         // The widths lie on both sides of the limits. 99, 100 and 101 are taken, while 98 and 102
         // differ from 100 by exactly 2 and are not, so the tolerance itself is excluded.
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
         // All 16 modes get a square, so the case also shows that 0 to 11 stay out. The cyan tint
         // of 10 + mode gives every paint a different colour as well.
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
         // Elements of a braced list are evaluated from left to right, so the first text created
         // is also the first one expected.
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
         // Only inks in the list are tested: 30 % cyan lies within 20 to 40 and passes even with
         // 60 % black, while 50 % cyan fails.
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
         // An unpainted ink has the value 255, which lies between 200 and 300; no tint from 0 to
         // 100 does. Ranges must hold together, unlike separate criteria: the second square has
         // its cyan in range but 60 % black, and stays out.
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
         // Four tints of 0 are equal too, yet the square is not expected: equal tints count only
         // where something is printed.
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
         // This creator is linked as well, but to another parameter and in another place, so
         // having some link is not enough to be selected.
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
         // 206 and 211 lie just outside the range and 207 and 210 are its ends, so a limit moved
         // by one fails the case. Type 1 shows that value 0 does not simply take every low type.
         for (const int type : {0, 1, 206, 207, 210, 211}) {
           QorDB::Path* p = t.Square(top += 200);
           TivaneLib::CADLineCreator::Add(p, t.Job(), type, false);
           if (type == 0 || (type >= 207 && type <= 210)) want.push_back(p);
         }
         return want;
       }},
  };
  ExpectSelections(cases);
}

// Texts by size and font, objects by name and screen, pictures by kind and
// images by colour: each case builds its objects and names those selected.
TEST_F(SelectionTest, TextNameScreenAndPictureCriteria) {
  struct Case {
    const char* name;
    std::function<std::vector<QorDB::Object*>(SelectionTest&, SelectorOptions&)> build;
  };
  // Makes the build function for a text size case. `texts` holds the point sizes and scale of each
  // text, and `wanted` says at the same index whether it must be selected, so both need the same
  // length.
  const auto sizeCase = [](int mode, int limit,
                           std::vector<std::pair<std::vector<int>, double>> texts,
                           std::vector<bool> wanted) {
    // Everything is captured by value, because the returned function runs long after the
    // parameters of sizeCase are gone.
    return [=](SelectionTest& t, SelectorOptions& o) {
      o.texts = 1;
      o.textSizeMode = mode;
      // A limit of 0 leaves the default in place. Modes 5 and 6 pass 1 here, which is compared
      // with the scale and not with a size.
      if (limit != 0) o.textSize = limit;
      std::vector<QorDB::Object*> want;
      for (size_t i = 0; i < texts.size(); ++i) {
        QorDB::Text* text = t.SizedText(texts[i].first, texts[i].second);
        if (wanted[i]) want.push_back(text);
      }
      return want;
    };
  };
  // Modes 1 and 2 look at the sizes in the stream: 8 points at scale 2 passes "below 12" and fails
  // "above 12", although it is drawn at 16. Modes 3 and 4 multiply first: 20 points at 0.5 is 10
  // and passes as smaller, 8 points at 2 is 16 and passes as larger. A size of exactly 12 meets
  // neither mode 1 nor mode 2, and a text without characters fails mode 1.
  const Case cases[] = {
      // The default limit is 12 points.
      {"mode 1: largest size below the limit",
       sizeCase(1, 0, {{{10}, 1.0}, {{10, 14}, 1.0}, {{12}, 1.0}, {{}, 1.0}, {{8}, 2.0}},
                {true, false, false, false, true})},
      {"mode 2: smallest size above the limit",
       sizeCase(2, 0, {{{14, 16}, 1.0}, {{10, 14}, 1.0}, {{12}, 1.0}, {{8}, 2.0}},
                {true, false, false, false})},
      {"mode 3: the scale counts",
       sizeCase(3, 0, {{{20}, 0.5}, {{20}, 1.0}, {{10}, 1.5}}, {true, false, false})},
      {"mode 4: the scale counts",
       sizeCase(4, 0, {{{8}, 2.0}, {{8}, 1.0}, {{14}, 0.5}}, {true, false, false})},
      {"mode 5 with 1: unscaled texts", sizeCase(5, 1, {{{8}, 1.0}, {{8}, 0.5}}, {true, false})},
      {"mode 6 with 1: scaled texts", sizeCase(6, 1, {{{8}, 1.0}, {{8}, 0.5}}, {false, true})},
      {"mode 7: none", sizeCase(7, 0, {{{8}, 1.0}}, {false})},
      {"font pattern: name or family, case ignored",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         // The font files do not exist; the entries only supply names and families to match.
         // gFontList is global, so the entries use names that no other font is likely to have.
         gFontList.AddFont({"SelTestSans-Bold", "/nonexistent/a.otf", "SelTestSans", "Bold"});
         gFontList.AddFont({"SelTestSerif", "/nonexistent/b.otf", "SelTestSerif", "Regular"});
         TivaneCore::FontCaching* cache = t.Job()->fontCache;
         const int sans = cache->AddFont("SelTestSans-Bold");
         const int serif = cache->AddFont("SelTestSerif");
         o.fontNames = 1;
         // The pattern has no wildcard and is in lower case. It equals the family SelTestSans but
         // not the font name SelTestSans-Bold, so the match comes from the family.
         o.fontPattern = "seltestsans";
         QorDB::Text* bySans = t.SizedText({10}, 1.0, sans);
         t.SizedText({10}, 1.0, serif);
         t.Square(0);
         return {bySans};
       }},
      {"names: named objects, unnamed ones by description",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.objectNames = 1;
         o.nameMode.SelectValue(1);  // contains
         // The description is read from the localized strings, so the case does not depend on the
         // wording of one language.
         const std::string open = TivaneCore::GetLocalizedUTF8String("OBJECTINFO/OPEN PATH");
         // Every byte becomes one UTF-16 unit, which gives the same text as long as the localized
         // string is plain ASCII.
         o.namePattern = std::u16string(open.begin(), open.end());
         QorDB::Path* unnamed = t.Square(0, 0, QorDB::kPropOpenPath);
         QorDB::Path* named = t.Square(200);
         TivaneCore::ObjectController::Instance().SetObjectName(named, "Lid " + open + " left");
         // This path is open too, so its description would match. It has a name of its own, and
         // the description is used only for objects without one.
         QorDB::Path* otherName = t.Square(400, 0, QorDB::kPropOpenPath);
         TivaneCore::ObjectController::Instance().SetObjectName(otherName, "Base");
         t.Square(600);
         return {unnamed, named};
       }},
      {"names: an unnamed object is its description and its paint's",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.objectNames = 1;
         QorDB::Path* placed = t.Square(0, t.Placed(kForeignPictureBase));
         // The name mode is left at its default, "Is", so the pattern has to be the complete text:
         // the path's description followed by that of its paint in brackets.
         const std::string full = TivaneLib::GetObjectDescription(placed) + " (" +
                                  TivaneCore::GetLocalizedUTF8String("OBJECTINFO/PLACED PICTURE") + ")";
         o.namePattern = std::u16string(full.begin(), full.end());
         t.Square(200);  // a flat paint adds nothing: a closed path alone
         return {placed};
       }},
      {"screen names",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.screenNames = 1;
         // The pattern is in lower case and the screen is called "Fine 150", so the match ignores
         // case and the star covers the rest.
         o.screenPattern = "fine*";
         float angles[64] = {};
         const uint16_t screen = scrnew(t.Job(), "Fine 150", 1, 150.0F, angles, nullptr, nullptr, false);
         uint8_t values[64] = {};
         const uint16_t screened = painewflat(t.Job(), 0, values, kOpaque, Normal, kNoSoftMask, screen, false);
         QorDB::Path* withScreen = t.Square(0, screened);
         t.Square(200);  // no screen
         QorDB::Text* text = t.SizedText({10});
         // The text gets the same screened paint as the square, which shows that its screen is
         // found through its paint too.
         text->setPaint(screened, false);
         return {withScreen, text};
       }},
      {"screen names: no screen matches the empty pattern",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         // The screen pattern keeps its default. Of the two squares only the one painted without a
         // screen is expected; the one with "Coarse" stays out.
         o.screenNames = 1;
         float angles[64] = {};
         const uint16_t screen = scrnew(t.Job(), "Coarse", 1, 60.0F, angles, nullptr, nullptr, false);
         uint8_t values[64] = {};
         t.Square(0, painewflat(t.Job(), 0, values, kOpaque, Normal, kNoSoftMask, screen, false));
         return {t.Square(200)};
       }},
      {"picture kinds 2, 5 and 7 by number range",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.pictures = 1;
         o.pictureKind = 5;
         // The number is 3 above the base, so the kind has to be found from the range the number
         // falls in, not from equality with the base.
         QorDB::Path* foreign = t.Square(0, t.Placed(kForeignPictureBase + 3));
         t.Square(200, t.Placed(kPdfPictureBase));
         t.Square(400, t.Placed(kJobPictureBase));
         t.Square(600);
         return {foreign};
       }},
      {"image colours: CMYK",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.imageColours = 1;
         o.imageColourKind = 1;
         // The number of channels decides the colour kind: four make CMYK, three make RGB. The
         // third square refers to a picture number for which nothing was loaded, and it must be
         // passed over without a match.
         QorDB::Path* cmyk = t.Square(0, t.Placed(t.RasterPicture(4)));
         t.Square(200, t.Placed(t.RasterPicture(3)));
         t.Square(400, t.Placed(kRasterPictureBase + 50));  // no record
         t.Square(600);
         return {cmyk};
       }},
      {"image colours: RGB",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.imageColours = 1;
         o.imageColourKind = 2;
         t.Square(0, t.Placed(t.RasterPicture(4)));
         // The same two rasters as in the CMYK case with the other kind chosen, so now the one
         // with three channels is expected.
         return {t.Square(200, t.Placed(t.RasterPicture(3)))};
       }},
      {"image colours: every kind",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.imageColours = 1;
         o.imageColourKind = 5;
         QorDB::Path* cmyk = t.Square(0, t.Placed(t.RasterPicture(4)));
         QorDB::Path* rgb = t.Square(200, t.Placed(t.RasterPicture(3)));
         QorDB::Path* grey = t.Square(400, t.Placed(t.RasterPicture(1)));
         // A foreign picture is placed in the same way but is no raster picture, so even the
         // setting for every kind leaves it out.
         t.Square(600, t.Placed(kForeignPictureBase));
         t.Square(800);
         return {cmyk, rgb, grey};
       }},
      {"colour ranges: a text by every paint code",
       [](SelectionTest& t, SelectorOptions& o) -> std::vector<QorDB::Object*> {
         o.colourRanges = 1;
         o.flatPaints = 1;
         o.colourRangeList.push_back({u"Cyan", 20, 40, false});
         QorDB::Text* in = t.SizedText({10});
         in->setPaint(t.Flat({30, 0, 0, 0}), false);
         QorDB::Text* mixed = t.SizedText({10});
         QorDB::textyp stream = mixed->getTextStream();
         // Makes room at the start for a paint change: two bytes of code, which stay zero, and
         // four bytes of value from offset 2. memcpy is used since that offset need not be aligned
         // for an int32_t.
         stream.buffer.insert(stream.buffer.begin(), {0, 0, 0, 0, 0, 0});
         const int32_t inPaint = t.Flat({30, 0, 0, 0});
         std::memcpy(&stream.buffer[2], &inPaint, 4);
         // The second change goes in front of the end marker, which is the last byte. In a buffer
         // of n bytes the change then takes n - 7 to n - 2, so its value starts at n - 5.
         stream.buffer.insert(stream.buffer.end() - 1, {0, 0, 0, 0, 0, 0});
         const int32_t outPaint = t.Flat({80, 0, 0, 0});
         std::memcpy(&stream.buffer[stream.buffer.size() - 5], &outPaint, 4);
         // A character after the second change makes sure that the 80 % paint is really used. One
         // paint outside 20 to 40 % is enough to leave the whole text out.
         stream.buffer.insert(stream.buffer.end() - 1, 'b');
         mixed->setTextStream(std::move(stream));
         return {in};
       }},
  };
  ExpectSelections(cases);
}

TEST_F(SelectionTest, RefinementKeepsTheSelectedTexts) {
  QorDB::Text* chosen = Text();
  QorDB::Text* left = Text();
  QorDB::Path* path = Square(0);
  QorDB::select(chosen, true);
  // The path is selected but is no text, and the other text matches but was not selected. Only the
  // object for which both hold may remain, so refining also deselects the path.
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
  // This rectangle starts exactly at the corner where the crop box ends, so it touches the box
  // without overlapping it.
  QorDB::Path* outside = BoxesTest::AddRectangle(mLayer, Rect{6000000, 6000000, 6100000, 6100000});
  SelectorOptions options;
  options.insideOutside = 1;
  options.box.SelectValue(1);
  MakeSelection(mJob, Selector::kSelect, options);
  EXPECT_EQ(Selected(), std::vector<QorDB::Object*>{inside});
  // Selecting by a box has a lasting effect: the chosen box becomes the job's current box and its
  // rectangle the border.
  EXPECT_EQ(getcurrentboxtype(mJob), 1);
  EXPECT_EQ(BorderRect(), crop);

  // The object inside is still selected from the first run; clearing it keeps the second result
  // separate.
  DeselectAll(mJob);
  options.boxRelation.SetSelectedIndex(1);  // outside: touching counts
  MakeSelection(mJob, Selector::kSelect, options);
  EXPECT_EQ(Selected(), std::vector<QorDB::Object*>{outside});
}

TEST_F(SelectionTest, MarkActionAndTraps) {
  // The overprint property is the only difference that matters between the two squares, and it is
  // what makes the first one count as a trap.
  QorDB::Path* trap = Square(0, 0, QorDB::kPropOverprint);
  QorDB::Path* plain = Square(200);
  SelectorOptions options;
  options.traps = 1;
  // The mark action sets the temporary mark and leaves the selection alone, so the job must still
  // report that nothing is selected.
  MakeSelection(mJob, Selector::kMark, options);
  EXPECT_TRUE(trap->hasProperties(QorDB::kPropTempMark, true));
  EXPECT_FALSE(plain->hasProperties(QorDB::kPropTempMark, true));
  EXPECT_FALSE(JobContainsValidSelection(mJob));
  MakeSelection(mJob, Selector::kSelect, options);
  EXPECT_EQ(Selected(), std::vector<QorDB::Object*>{trap});
  // All three job-wide functions accept a null job: the first does nothing, DeselectAll returns 0
  // and the query returns false.
  MakeSelection(nullptr, Selector::kSelect, options);  // nothing for no job
  EXPECT_EQ(DeselectAll(nullptr), 0);
  EXPECT_FALSE(JobContainsValidSelection(nullptr));
}

// Needs no job or fixture, since the options are complete once constructed.
TEST(SelectorOptionsDefaults, PopupsAndLimits) {
  const SelectorOptions options;
  EXPECT_EQ(options.cadLineType.GetSelectedValue(-1), 1024);
  EXPECT_EQ(options.cadLineType.GetCount(), 34);
  EXPECT_EQ(options.nameMode.GetSelectedName(), "Is");
  EXPECT_EQ(options.box.GetSelectedName(), "MediaBox");
  EXPECT_EQ(options.boxRelation.GetSelectedName(), "Inside");
  EXPECT_EQ(options.textSize, QorDB::getppi() / 6);  // 12 points
  EXPECT_EQ(options.blendModeValue, 99);
  // A copy has to carry the state of its popups along, so the chosen CAD value must be the same in
  // it.
  const SelectorOptions copy = options;
  EXPECT_EQ(copy.cadLineType.GetSelectedValue(-1), 1024);
}

}  // namespace
