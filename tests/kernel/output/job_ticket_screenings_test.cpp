// The screening elements of the job ticket, by kind of screen.
#include <kernel/output/job_ticket.h>

#include "tests/kernel/output/output_test_util.h"

#include <kernel/screening/dot_shapes.h>

#include <map>

using namespace OutputTest;

namespace {

// Checks how screen records become screening elements of the job ticket, with a branch for each
// kind: PostScript, Ravelo, Vordo and extended Vordo. Tests fill scrtyp records, hand them with a
// list of separation slots to createScreeningElement and compare child names, which fixes order as
// well as presence. A derived fixture calls addScreeningParameters directly and answers its
// lookups from a map of dictionaries by slot. The float precision must be set before elements are
// built, because texts such as 150.0 depend on it.
class ScreeningElementsTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    Xml::setFloatPrecision(1);  // as the ticket sets it before its screenings
    mSlots = AddSeparations(mJob, {"Cyan", "Spot"});
  }
  void TearDown() override {
    // Drops the database content a test may have put in, so the next test does not see it. This
    // runs before the base fixture is taken down.
    ResetScreeningDatabase();
    OutputFixture::TearDown();
  }
  static std::unique_ptr<scrtyp> PS(const char* name, float first, float second) {
    auto screen = std::make_unique<scrtyp>();
    screen->name = name;
    screen->kind = kScreenPostScript;
    screen->ps.dotCode = 1;
    screen->ps.ruling = 150.0F;
    // Every angle starts as "no angle", and only the first two entries are then given values. A
    // caller can pass kNoScreenAngle again to leave one of them unset.
    std::fill(std::begin(screen->ps.angles), std::end(screen->ps.angles), kNoScreenAngle);
    screen->ps.angles[0] = first;
    screen->ps.angles[1] = second;
    return screen;
  }
  // The record keeps the PostScript values and changes only its kind, since the kind decides which
  // element is written. Members that belong to the other kinds are left for the test to fill.
  static std::unique_ptr<scrtyp> OfKind(const char* name, int kind) {
    auto screen = PS(name, 0.0F, 0.0F);
    screen->kind = kind;
    return screen;
  }
  // The screens are only borrowed. The returned parent owns the elements added to it, so child
  // pointers taken from it are valid only while the caller holds it.
  std::unique_ptr<Xml::Element> Build(const std::vector<std::unique_ptr<scrtyp>>& screens,
                                      const std::vector<int32_t>& slots) {
    auto jobScreenings = std::make_unique<Xml::Element>("JobScreenings");
    createScreeningElement(mJob, jobScreenings.get(), screens, slots);
    return jobScreenings;
  }
  std::vector<int32_t> mSlots;
};

TEST_F(ScreeningElementsTest, PostScriptScreensWriteTheirAnglesPerSeparation) {
  std::vector<std::unique_ptr<scrtyp>> screens;
  screens.push_back(PS("PS", 15.0F, kNoScreenAngle));
  auto list = Build(screens, mSlots);
  ASSERT_EQ(list->GetChildCount(), 1U);
  const Xml::Element* ps = list->GetChild(0);
  EXPECT_EQ(ps->GetName(), "PSScreening");
  EXPECT_EQ(ps->getAttributeValue("Name"), "PS");
  EXPECT_EQ(ChildNames(ps), (std::vector<std::string>{"DotShape", "Frequency", "Angles"}));
  EXPECT_EQ(ps->getElement("DotShape")->GetText(), ScreenGetDotName(1));
  // One decimal place, from the precision set in SetUp.
  EXPECT_EQ(ps->getElement("Frequency")->GetText(), "150.0");
  const Xml::Element* angles = ps->getElement("Angles");
  ASSERT_EQ(angles->GetChildCount(), 2U);
  EXPECT_EQ(angles->GetChild(0)->GetText(), "15.0");
  EXPECT_EQ(angles->GetChild(0)->getAttributeValue("Separation"), sepnampoi(mJob, mSlots[0]));
  // No angle: an empty element that still names its separation.
  EXPECT_EQ(angles->GetChild(1)->GetText(), "");
  EXPECT_EQ(angles->GetChild(1)->getAttributeValue("Separation"), "Spot");
}

TEST_F(ScreeningElementsTest, WithoutSeparationsTheListEndsAtARaveloOrExtendedScreen) {
  // Both kinds must act the same way when no slots are given.
  for (int stopper : {kScreenQX, kScreenExtendedVordo}) {
    std::vector<std::unique_ptr<scrtyp>> screens;
    screens.push_back(PS("A", 1.0F, 2.0F));
    screens.push_back(OfKind("V", kScreenVordo));
    screens.push_back(OfKind("Stop", stopper));
    // An ordinary screen after the stopper. It must be missing from the result, which shows that
    // the list ends at the stopper instead of passing over it.
    screens.push_back(PS("Later", 1.0F, 2.0F));
    auto list = Build(screens, {});
    ASSERT_EQ(ChildNames(list.get()), (std::vector<std::string>{"PSScreening", "VordoScreening"}))
        << stopper;
    // With no slots there is nothing to list, so Angles is left out altogether rather than written
    // empty.
    EXPECT_EQ(list->GetChild(0)->getElement("Angles"), nullptr);
    EXPECT_EQ(list->GetChild(1)->getElement("Angles"), nullptr);
  }
}

TEST_F(ScreeningElementsTest, RaveloScreensNameTheirShapeWithItsQualifier) {
  std::vector<std::unique_ptr<scrtyp>> screens;
  screens.push_back(OfKind("R", kScreenQX));
  screens[0]->qx.dotShapeName = "Round";
  screens[0]->qx.dotShapeQualifier = "RND";
  screens[0]->qx.ruling = 175.5;
  // The vector is shorter than the slot list. The missing entry must give an empty element, so the
  // number of Angles children still equals the number of slots.
  screens[0]->qx.angles = {7.5};  // none for the second slot
  auto list = Build(screens, mSlots);
  const Xml::Element* ravelo = list->GetChild(0);
  EXPECT_EQ(ravelo->GetName(), "RaveloScreening");
  // The qualifier follows the shape name in round brackets.
  EXPECT_EQ(ravelo->getElement("DotShape")->GetText(), "Round (RND)");
  EXPECT_EQ(ravelo->getElement("Ruling")->GetText(), "175.5");
  const Xml::Element* angles = ravelo->getElement("Angles");
  ASSERT_EQ(angles->GetChildCount(), 2U);
  EXPECT_EQ(angles->GetChild(0)->GetText(), "7.5");
  EXPECT_EQ(angles->GetChild(1)->GetText(), "");
}

TEST_F(ScreeningElementsTest, VordoScreensTakeTheirItemsFromTheDatabase) {
  // Vordo records hold indices, not values, so the expected texts below can be traced back to
  // these tables. The second family, for example, offers the rulings 120 and 175 and the scales 3
  // and 5.
  ScreeningDBContent content;
  content.families.push_back({"Classic", {{"Ellipse", {100.0, 150.0}, {0.0, 15.0}, 2}}, {1, 2}});
  content.families.push_back(
      {"Round", {{"Dot", {120.0, 175.0}, {15.0, 75.0, 0.0, 45.0, 7.5}, 4}}, {3, 5}});
  content.hybrids = {"", "Strevin"};
  content.plateCellPatterns = {"None", "Cells_4"};
  // These two tables run parallel to the pattern names: pattern 1 with value 1 selects 2.5, and
  // its text comes out as "2.5".
  content.plateCellValues = {{}, {1.0, 2.5}};
  content.plateCellValueTexts = {{}, {"1.0", "2.5"}};
  content.strevinPoints = {0.5, 1.5};
  SetScreeningDatabaseContent("Screens.db", content);
  // The indices set below are resolved against this content, so the test stops here if the
  // database does not come up.
  ASSERT_EQ(ScreensDB::screensDBInitialise(true), 0);

  std::vector<std::unique_ptr<scrtyp>> screens;
  screens.push_back(OfKind("V", kScreenVordo));
  scrtyp& v = *screens[0];
  v.familyIndex = 1;
  v.dotShapeIndex = 0;
  v.rulingIndex = 1;
  // Indexed by separation slot, unlike the position in mSlots. Entry 4 is the fifth angle of the
  // shape, 7.5, and entry 1 is 75.
  v.angleIndex[mSlots[0]] = 4;
  v.angleIndex[mSlots[1]] = 1;
  v.fullAngleList = true;
  v.plateCellPatternIndex = 1;
  v.plateCellValueIndex = 1;
  v.hybridIndex = 0;  // an empty item: "None"
  v.strevinPointIndex = 1;
  v.scaleIndex = 1;
  v.noise = 3;
  // A calibration needs both its flag and a name. The second has a name but no flag and the third
  // a flag but no name, so neither is written.
  v.calibration[0] = {1, "Main Ü"};
  v.calibration[1] = {0, "Off"};
  v.calibration[2] = {1, ""};
  // An unknown family: no family, noise or shape, but the rest.
  screens.push_back(OfKind("Unknown", kScreenVordo));
  // The database above has two families, so index 7 lies outside it.
  screens[1]->familyIndex = 7;

  auto list = Build(screens, mSlots);
  const Xml::Element* vordo = list->GetChild(0);
  EXPECT_EQ(ChildNames(vordo),
            (std::vector<std::string>{"Family", "Noise", "DotShape", "Ruling", "Value", "Hybrid",
                                      "StrevinPoint", "Scale", "Angles", "Calibrations"}));
  EXPECT_EQ(vordo->getElement("Family")->GetText(), "Round");
  EXPECT_EQ(vordo->getElement("Noise")->GetText(), "3");
  EXPECT_EQ(vordo->getElement("DotShape")->GetText(), "Dot");
  // The ruling is written without decimals, although the angles in the same element carry one.
  EXPECT_EQ(vordo->getElement("Ruling")->GetText(), "175");
  EXPECT_EQ(vordo->getElement("Value")->GetText(), "2.5");
  EXPECT_EQ(vordo->getElement("Hybrid")->GetText(), "None");
  EXPECT_EQ(vordo->getElement("StrevinPoint")->GetText(), "1.5");
  EXPECT_EQ(vordo->getElement("Scale")->GetText(), "5");
  const Xml::Element* angles = vordo->getElement("Angles");
  EXPECT_EQ(angles->GetChild(0)->GetText(), "7.5");
  EXPECT_EQ(angles->GetChild(1)->GetText(), "75.0");
  // Only the named, enabled calibration; its name stays UTF-8.
  const Xml::Element* calibrations = vordo->getElement("Calibrations");
  EXPECT_EQ(ChildNames(calibrations), (std::vector<std::string>{"MainCalibration"}));
  EXPECT_EQ(calibrations->GetChild(0)->GetText(), "Main Ü");

  EXPECT_EQ(ChildNames(list->GetChild(1)),
            (std::vector<std::string>{"Ruling", "Hybrid", "StrevinPoint", "Scale", "Angles",
                                      "Calibrations"}));
  // Scale is still written when the family cannot be found, here as 1.
  EXPECT_EQ(list->GetChild(1)->getElement("Scale")->GetText(), "1");
}

TEST_F(ScreeningElementsTest, CalibrationsFollowTheirFlags) {
  scrtyp screen;
  // A default record has no calibration in use. The function still returns an element, only
  // without children, so the result can be used without a null check.
  EXPECT_EQ(createCalibrationsElement(screen)->GetChildCount(), 0U);
  // The position in the array picks the element name: 0 is the main, 1 the CT and 2 the hybrid
  // calibration.
  screen.calibration[0] = {1, "A"};
  screen.calibration[1] = {1, "B"};
  screen.calibration[2] = {1, "C"};
  EXPECT_EQ(ChildNames(createCalibrationsElement(screen).get()),
            (std::vector<std::string>{"MainCalibration", "CTCalibration", "HybridCalibration"}));
  // The names stay in place, so the empty result comes from the flags alone.
  for (auto& calibration : screen.calibration) calibration.used = 0;
  EXPECT_EQ(createCalibrationsElement(screen)->GetChildCount(), 0U);
}

// Dictionaries of the extended screen by slot.
class ExtendedScreenTest : public ScreeningElementsTest {
 protected:
  // The lookup reports false for a slot that has no dictionary. When addScreeningParameters itself
  // returns false, the partly built element is thrown away and the caller gets null.
  std::unique_ptr<Xml::Element> Extended(std::map<int, ScreeningDictionary> dictionaries) {
    auto element = std::make_unique<Xml::Element>("ExtendedVordoScreening");
    const bool done = addScreeningParameters(
        mJob,
        [&](int slot, ScreeningDictionary& dictionary) {
          auto found = dictionaries.find(slot);
          if (found == dictionaries.end()) return false;
          dictionary = found->second;
          return true;
        },
        mSlots, element.get());
    return done ? std::move(element) : nullptr;
  }
  // The base for the tests below. Plate cell type and hybrid type are left unset, so those two
  // collections stay empty until a test sets them.
  static ScreeningDictionary Dictionary() {
    ScreeningDictionary d;
    d.family = "Fam";
    d.dotShape = "Round";
    d.rosettes = "Classic";
    d.noise = 2;
    d.ruling = 150;
    d.fmSize = 21;
    d.angle = 22.5;
    d.cutback = "Light";
    d.endAdjust = "None";
    d.measuredOn = "Plate";
    return d;
  }
};

TEST_F(ExtendedScreenTest, TheFirstSeparationGivesTheScreenAndEachItsEntries) {
  ScreeningDictionary second = Dictionary();
  // Only the angle differs from the first slot, so 67.5 can have come only from the second
  // dictionary.
  second.angle = 67.5;
  auto element = Extended({{mSlots[0], Dictionary()}, {mSlots[1], second}});
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(ChildNames(element.get()),
            (std::vector<std::string>{"Family", "Noise", "DotShape", "Rosettes", "Ruling", "FMSize",
                                      "Angles", "ExtraCutbacks", "Platecell", "HyBrid", "Dravel"}));
  EXPECT_EQ(element->getElement("Angles")->GetChild(1)->GetText(), "67.5");
  EXPECT_EQ(element->getElement("Angles")->GetChild(1)->getAttributeValue("Separation"), "Spot");
  // Cutback and Dravel entries are written for both slots, even with an end adjust of "None".
  // Platecell and HyBrid are present as collections but get entries only when their type is set.
  EXPECT_EQ(element->getElement("ExtraCutbacks")->GetChildCount(), 2U);
  EXPECT_EQ(element->getElement("Platecell")->GetChildCount(), 0U);
  EXPECT_EQ(element->getElement("HyBrid")->GetChildCount(), 0U);
  EXPECT_EQ(element->getElement("Dravel")->GetChildCount(), 2U);

  // A slot without values is skipped; the first without values drops all.
  auto skipped = Extended({{mSlots[0], Dictionary()}});
  EXPECT_EQ(skipped->getElement("Angles")->GetChildCount(), 1U);
  EXPECT_EQ(Extended({{mSlots[1], Dictionary()}}), nullptr);

  // FM rosettes (any case) leave the ruling out.
  ScreeningDictionary fm = Dictionary();
  fm.rosettes = "FM";
  // Ruling is missing although the dictionary still holds 150.
  EXPECT_EQ(Extended({{mSlots[0], fm}})->getElement("Ruling"), nullptr);
}

TEST_F(ExtendedScreenTest, PlateCellHybridAndDravelEntriesByTheirSettings) {
  // A row changes the base dictionary through `set` and names the collection to look in and the
  // exact children its first entry must have. The lambdas capture nothing, which is what lets them
  // convert to a plain function pointer.
  struct Case {
    const char* what;
    void (*set)(ScreeningDictionary&);
    const char* collection;
    std::vector<std::string> children;
  };
  // Several rows pin down rules that are easy to break. Setting cellCenteredStartAt alone brings
  // in all five cell-centred children. A Strevin hybrid writes Strevinpoint and FMMinDot but no
  // AMStart, although amStart is 3. End adjust values are compared with case: "min" is not "Min"
  // and adds no dot limits, whereas rosettes match FM in any case.
  const Case cases[] = {
      {"plate cell without cell-centred values",
       [](ScreeningDictionary& d) { d.plateCellType = "Cell_4"; },
       "Platecell",
       {"PlateCellType", "PlateCellSize"}},
      {"plate cell, cell-centred",
       [](ScreeningDictionary& d) {
         d.plateCellType = "Cell_4";
         d.cellCenteredStartAt = 10.0;
       },
       "Platecell",
       {"PlateCellType", "PlateCellSize", "CellCenteredStartAt", "CellCenteredMaxAt",
        "CellCenteredFullAt", "CellCenteredMaxCell", "CellCenteredMaxSize"}},
      {"Strevin hybrid",
       [](ScreeningDictionary& d) {
         d.hybridType = "Strevin";
         d.amStart = 3.0;
       },
       "HyBrid",
       {"HybridType", "MeasuredOn", "Strevinpoint", "FMMinDot"}},
      {"hybrid without FM minimum",
       [](ScreeningDictionary& d) { d.hybridType = "Classic"; },
       "HyBrid",
       {"HybridType", "MeasuredOn"}},
      {"hybrid with FM minimum and AM start",
       [](ScreeningDictionary& d) {
         d.hybridType = "Classic";
         d.fmMinDot = 2.0;
         d.amStart = 4.0;
       },
       "HyBrid",
       {"HybridType", "MeasuredOn", "FMMinDot", "AMStart", "FMEnd", "AMMinDot", "FMStepDown"}},
      {"end adjust MinAndMax",
       [](ScreeningDictionary& d) { d.endAdjust = "MinAndMax"; },
       "Dravel",
       {"EndAdjust", "MeasuredOn", "MinDotValue", "MinDotAt", "ActionBelowMin", "MaxDotValue",
        "MaxDotAt", "ActionAboveMax"}},
      {"end adjust Min",
       [](ScreeningDictionary& d) { d.endAdjust = "Min"; },
       "Dravel",
       {"EndAdjust", "MeasuredOn", "MinDotValue", "MinDotAt", "ActionBelowMin"}},
      {"end adjust Max",
       [](ScreeningDictionary& d) { d.endAdjust = "Max"; },
       "Dravel",
       {"EndAdjust", "MeasuredOn", "MaxDotValue", "MaxDotAt", "ActionAboveMax"}},
      {"other end adjust",
       [](ScreeningDictionary& d) { d.endAdjust = "min"; },
       "Dravel",
       {"EndAdjust", "MeasuredOn"}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh base, so settings from an earlier row cannot leak into this
    // one.
    ScreeningDictionary d = Dictionary();
    c.set(d);
    auto element = Extended({{mSlots[0], d}});
    ASSERT_NE(element, nullptr) << c.what;
    // With a single slot passed in, the first entry belongs to that slot.
    const Xml::Element* entry = element->getElement(c.collection)->GetChild(0);
    ASSERT_NE(entry, nullptr) << c.what;
    // The separation is an attribute and therefore does not appear among the child names compared
    // next.
    EXPECT_EQ(entry->getAttributeValue("Separation"), sepnampoi(mJob, mSlots[0])) << c.what;
    EXPECT_EQ(ChildNames(entry), c.children) << c.what;
  }
}

// Every "Separation" attribute of the screening elements names its
// separation as "Separations" does: whole and in UTF-8, whatever the name
// holds (umlauts, Japanese, a name of 99 bytes).
TEST_F(ExtendedScreenTest, EveryEntryNamesItsSeparationInUtf8) {
  std::string long99;
  while (long99.size() + 3 <= 96) long99 += "\xE6\x97\xA5";  // 32 times U+65E5
  // 96 bytes of three-byte characters and 3 of ASCII make 99. A cut at a fixed length could drop
  // the end or split a character, and the comparison would show either.
  long99 += "Ink";
  ASSERT_EQ(long99.size(), 99U);
  // The literal is split before "code" because a hex escape takes in every hex digit that follows,
  // and the "c" would become part of \xAF.
  mSlots = AddSeparations(mJob, {"Gr\xC3\xBCn \xC3\x9Cn\xC3\xAF"
                                 "code \xE6\x97\xA5\xE6\x9C\xAC",
                                 long99, "Cyan"});
  std::vector<std::string> names;
  for (int32_t slot : mSlots) names.push_back(GetSeparationName(mJob, slot));
  // Confirms first that the job itself holds the names unchanged, so a mismatch further down
  // points to the writing of the elements.
  ASSERT_EQ(names, (std::vector<std::string>{"Gr\xC3\xBCn \xC3\x9Cn\xC3\xAF"
                                             "code \xE6\x97\xA5\xE6\x9C\xAC",
                                             long99, "Cyan"}));
  ScreeningDictionary d = Dictionary();
  // Without these two types Platecell and HyBrid would have no entries, and their names would go
  // unchecked.
  d.plateCellType = "Cell_4";
  d.hybridType = "Classic";
  std::map<int, ScreeningDictionary> dictionaries;
  for (int32_t slot : mSlots) dictionaries[slot] = d;
  auto extended = Extended(dictionaries);
  ASSERT_NE(extended, nullptr);
  for (const char* collection : {"Angles", "ExtraCutbacks", "Platecell", "HyBrid", "Dravel"}) {
    SCOPED_TRACE(collection);
    const Xml::Element* entries = extended->getElement(collection);
    ASSERT_NE(entries, nullptr);
    std::vector<std::string> named;
    for (size_t i = 0; i < entries->GetChildCount(); ++i) {
      named.push_back(entries->GetChild(i)->getAttributeValue("Separation"));
    }
    // Comparing complete lists also checks that there is one entry per slot, in slot order.
    EXPECT_EQ(named, names);
  }
  std::vector<std::unique_ptr<scrtyp>> screens;
  // PostScript screens go through createScreeningElement, so their Separation attributes are
  // checked separately. The screen sets two angles for three slots, and an entry without an angle
  // must still carry its name.
  screens.push_back(PS("PS", 15.0F, 45.0F));
  auto list = Build(screens, mSlots);
  const Xml::Element* angles = list->GetChild(0)->getElement("Angles");
  ASSERT_EQ(angles->GetChildCount(), 3U);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(angles->GetChild(i)->getAttributeValue("Separation"), names[i]);
  }
}

TEST_F(ExtendedScreenTest, AnExtendedScreenWithoutDictionaryIsLeftOut) {
  // A screen whose family the database lacks gives no dictionary: the
  // screen is dropped and the next one written.
  std::vector<std::unique_ptr<scrtyp>> screens;
  screens.push_back(OfKind("E", kScreenExtendedVordo));
  screens.back()->extended.family = 99;
  screens.push_back(PS("After", 1.0F, 2.0F));
  // Slots are given here, so the failed extended screen costs only itself. With an empty slot list
  // the same kind of screen would end the list, and "After" would be lost.
  auto list = Build(screens, mSlots);
  EXPECT_EQ(ChildNames(list.get()), (std::vector<std::string>{"PSScreening"}));
}

}  // namespace
