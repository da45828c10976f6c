// Plate-mounting files: the holes of the register marks in the macro file and
// the key=value file, the hole-marker layer, and the ways they fail.

#include "tests/kernel/output/output_test_util.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/layers.h>
#include <kernel/job/undo.h>
#include <kernel/output/plate_mounting.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/separation_usage.h>

#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Passes only the slots it holds.
class OnlySlots : public MacroflexSeparationFilter, public MountOMaticSeparationFilter {
 public:
  // One object can be passed to both savers, because IsSeparationWritten overrides the function of
  // both filter interfaces. An empty list lets no slot through.
  explicit OnlySlots(std::vector<int> slots) : mSlots(std::move(slots)) {}
  bool IsSeparationWritten(int slot) override {
    return std::find(mSlots.begin(), mSlots.end(), slot) != mSlots.end();
  }

 private:
  std::vector<int> mSlots;
};

// Cuts the text at each `end` and drops it, so "a\rb\r" gives a and b. The final check fails when
// text is left over after the last line end.
std::vector<std::string> Split(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  EXPECT_EQ(start, text.size()) << "every line ends with its line end";
  return lines;
}

// The format has to take exactly three doubles, and the result is cut off at 255 characters.
std::string Format(const char* format, double a, double b, double c) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// A job of three separations, the last named "PANTONE 185 CVC", with a
// border and one narrow selected mark printing 100 % on that separation.
class PlateMounting : public OutputTest::OutputFixture {
 protected:
  // The order matters: the base class makes the job, the mark needs a slot from AddSeparations,
  // and the usage is updated last so that it takes the mark's paint into account.
  void SetUp() override {
    OutputFixture::SetUp();
    QorGen::SetMessageSink(&mMessages);
    mSlots = AddSeparations(mJob, {"Cyan", "Magenta", "PANTONE 185 CVC"});
    mPpi = QorDB::getppi();
    // The rectangle is top, left, bottom, right. The border runs from 1 to 11 inches down and from
    // 1 to 9 across, which gives the 254.0 by 203.2 mm in the key=value file.
    bormod(mJob, QorSys::tn_rectangle<int>{mPpi, mPpi, 11 * mPpi, 9 * mPpi});
    // The mark lies 5 inches down and runs from 4 to 4.5 inches across, so it is 12.7 mm wide with
    // its centre at 4.25 inches.
    mMark = AddMark(mSlots[2], 5 * mPpi, 4 * mPpi, 4 * mPpi + mPpi / 2);
    updateSeparationUsage(mJob);
  }
  void TearDown() override {
    // The cancel flag is global and must not reach the next test. The message sink is taken out
    // because it is a member of this fixture and is destroyed with it.
    QorSys::cancelset(false);
    QorGen::SetMessageSink(nullptr);
    OutputFixture::TearDown();
  }

  // Adds a mark a tenth of an inch high, centred on `v`. It is selected because the savers pass
  // over unselected marks. Callers run updateSeparationUsage afterwards.
  QorDB::Object* AddMark(int slot, int v, int left, int right) {
    uint8_t values[64];
    std::fill(std::begin(values), std::end(values), uint8_t{255});
    values[slot] = 100;
    const uint16_t paint = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
    QorDB::Path* path = patbox(mJob, v - mPpi / 20, v + mPpi / 20, left, right);
    path->setPaint(paint);
    path->setProperties(QorDB::kPropSelected, true);
    QorDB::objins(jobGetSpahan(mJob), path);
    return path;
  }

  template <class Save>
  std::pair<int, std::string> Written(Save save) {
    // The file is closed before it is read back, so that all of its data is there, and opened in
    // binary so that CR and CR LF arrive unchanged. Each call uses the same file name.
    const auto path = OutputTest::ScratchPath("mounting.out");
    QorSys::fil file;
    QorSys::filerrrec point{};
    EXPECT_EQ(QorSys::saveFile(&file, &point, QorSys::FileSpec(path), QorSys::kFileTypeTiff), 0);
    const int result = save(&file);
    EXPECT_EQ(file.Close(), 0);
    std::ifstream in(path, std::ios::binary);
    return {result, std::string(std::istreambuf_iterator<char>(in), {})};
  }

  double Mm(int64_t length) const { return static_cast<double>(length) * 25.4 / mPpi; }

  QorGen::RecordingMessageSink mMessages;
  std::vector<int> mSlots;
  int mPpi = 0;
  QorDB::Object* mMark = nullptr;
};

TEST_F(PlateMounting, MacroFileHolesAreSymmetricAndLettered) {
  OnlySlots filter({mSlots[2]});
  const auto [result, text] =
      Written([&](QorSys::fil* file) { return SaveMacroflex(mJob, file, &filter); });
  ASSERT_EQ(result, 0);
  const std::vector<std::string> lines = Split(text, "\r");
  // Fifteen fixed header lines, one line for the colour and one for the pair of holes.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "#Main.job");
  EXPECT_EQ(lines[1], "FileName: Main.job.dhm");
  EXPECT_EQ(lines[6], "NumberOfColors: 1");
  EXPECT_EQ(lines[7], "Color: PANTONE 185 CVC");
  EXPECT_EQ(lines[8], "PlateType: ");
  EXPECT_EQ(lines[10], "ZeroPoint: 0.0\t0.0");
  EXPECT_EQ(lines[15], "NumberOfHoles: 1");
  // Oracle: the mark is narrower than 127 mm, so both holes sit 127 mm apart
  // about its centre; positions are relative to the border's left edge.
  const int64_t d = QorSys::muldiv(mPpi, 1270, 254);
  const int64_t centre = (4 * int64_t{mPpi} + 4 * mPpi + mPpi / 2) / 2;
  const int64_t left = centre - d / 2 - mPpi;
  const int64_t right = centre + d / 2 - mPpi;
  const int64_t mid = (9 * int64_t{mPpi} - mPpi) / 2;
  // The right hole is measured from the middle of the border: 5.75 - 4 = 1.75 inches, about 44.45
  // mm. Its height counts from the bottom edge, 6 inches or 152.40 mm. The left hole follows as a
  // distance from the right one, about -127.00.
  EXPECT_EQ(lines[16], "2\tC2\t" +
                           Format("%.2f\t%.2f\tC1\t%.2f", Mm(right - mid), Mm(11 * mPpi - 5 * mPpi),
                                  Mm(left - right)) +
                           "\t0.00\tUNMOUNTED");
  EXPECT_NEAR(Mm(right - left), 127.0, 0.01);
  // The markers are on a new layer, and one undo takes the layer away.
  EXPECT_NE(TivaneLib::FindLayer(mJob, "LAYER REGMARKS"), nullptr);
  UndoOperation(mJob);
  EXPECT_EQ(TivaneLib::FindLayer(mJob, "LAYER REGMARKS"), nullptr);
}

TEST_F(PlateMounting, KeyValueFile) {
  const auto [result, text] = Written([&](QorSys::fil* file) {
    // The empty argument after the job number is the cylinder width; an empty value leaves its
    // line out, so no CYLWIDTH is expected below.
    return SaveMountomatic(mJob, file, "J-7", "", "500", "0.3", nullptr);
  });
  ASSERT_EQ(result, 0);
  const std::vector<std::string> lines = Split(text, "\r\n");
  // This file uses a smaller hole distance than the macro file: 1080 tenths, or 108 mm.
  const int64_t e = QorSys::muldiv(mPpi, 1080, 254);
  const int64_t centre = (4 * int64_t{mPpi} + 4 * mPpi + mPpi / 2) / 2;
  // The integer division cuts to whole tenths of a millimetre before the result becomes a decimal
  // number, so 7.62 mm gives 7.6 and nothing is rounded up.
  const auto tenths = [&](int64_t length) {
    return static_cast<double>(length * 254 / mPpi) / 10.0;
  };
  // The mark lies 4 inches below the border's top edge, which is 1016 tenths; less 750 that leaves
  // 266, written as 26.6.
  const double vertical = static_cast<double>((4 * int64_t{mPpi}) * 254 / mPpi - 750) / 10.0;
  char clicoord[128];
  std::snprintf(clicoord, sizeof clicoord, "CLICOORD=%.1f,%.1f,%.1f,%.1f",
                tenths(centre - e / 2 - mPpi), vertical, tenths(centre + e / 2 - mPpi), vertical);
  const std::vector<std::string> expected = {
      "JOBNR=J-7",      "CYLREPEAT=500",  "SHRINK=0.3", "CYLCOLOR=PMS 185",
      "IMGSIZEX=203.2", "IMGSIZEY=254.0", clicoord};
  EXPECT_EQ(lines, expected);
  // Each end is cut to tenths on its own, so their difference can miss 108.0 by a tenth; hence the
  // wider tolerance.
  EXPECT_NEAR((tenths(centre + e / 2 - mPpi) - tenths(centre - e / 2 - mPpi)), 108.0, 0.2);
  EXPECT_NE(TivaneLib::FindLayer(mJob, "LAYER REGMARKS"), nullptr);
}

TEST_F(PlateMounting, NoMarksOrCancelWritesTheHeaderOnly) {
  struct Case {
    const char* name;
    bool hideMark;
    bool filterOut;
    bool cancel;
  };
  // All three cases return 1 and leave no marker layer behind, but only the first two report that
  // no objects were found.
  const Case cases[] = {{"the mark's separation filtered out", false, true, false},
                        {"the mark not selected", true, false, false},
                        {"cancelled", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMessages.Clear();
    mMark->setProperties(QorDB::kPropSelected, !c.hideMark);
    QorSys::cancelset(c.cancel);
    // The filter passes the two slots that the mark does not print on, so neither a colour line
    // nor a hole remains.
    OnlySlots filter({mSlots[0], mSlots[1]});
    const auto [result, text] = Written([&](QorSys::fil* file) {
      return SaveMacroflex(mJob, file, c.filterOut ? &filter : nullptr);
    });
    // The flag is cleared before the checks so that it affects nothing but the save.
    QorSys::cancelset(false);
    EXPECT_EQ(result, 1);
    // The header names the written separations: none when filtered out.
    EXPECT_EQ(Split(text, "\r").size(), c.filterOut ? 15u : 16u);
    EXPECT_EQ(TivaneLib::FindLayer(mJob, "LAYER REGMARKS"), nullptr);
    const std::vector<std::string> texts = mMessages.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "No objects found?"), c.cancel ? 0 : 1);
  }
  // A null job writes nothing.
  const auto [result, text] = Written(
      [&](QorSys::fil* file) { return SaveMountomatic(nullptr, file, "1", "", "", "", nullptr); });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(text.empty());
}

TEST_F(PlateMounting, LineEndsAndTabsInNamesBecomeBlanks) {
  const auto [result, text] = Written([&](QorSys::fil* file) {
    // A line end inside a value would split its line in two. The empty repeat leaves its line out,
    // so SHRINK follows directly after CYLWIDTH.
    return SaveMountomatic(mJob, file, "J\r7", "a\tb", "", "x\ny", nullptr);
  });
  ASSERT_EQ(result, 0);
  const std::vector<std::string> lines = Split(text, "\r\n");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "JOBNR=J 7");
  EXPECT_EQ(lines[1], "CYLWIDTH=a b");
  EXPECT_EQ(lines[2], "SHRINK=x y");
}

// A mark wider than both smallest hole distances keeps its holes 10 mm
// (macro file) and a fifth of an inch (key=value file) outside its ends;
// both whole files against lines worked out by hand, the first two lines of
// the macro file naming the job, each line ended by CR or CR LF.
TEST_F(PlateMounting, WideMarkWholeFiles) {
  // The narrow mark from SetUp is deselected, so only the wide one decides where the holes go.
  mMark->setProperties(QorDB::kPropSelected, false);
  const int left = 3 * mPpi / 2;
  const int right = 17 * mPpi / 2;  // 177.8 mm wide
  AddMark(mSlots[2], 5 * mPpi, left, right);
  updateSeparationUsage(mJob);

  OnlySlots filter({mSlots[2]});
  const auto [macroResult, macro] =
      Written([&](QorSys::fil* file) { return SaveMacroflex(mJob, file, &filter); });
  ASSERT_EQ(macroResult, 0);
  const std::vector<std::string> lines = Split(macro, "\r");
  ASSERT_EQ(lines.size(), 17u);
  // 100 tenths are 10 mm. The mark starts 12.7 mm and ends 190.5 mm from the border's left edge,
  // so the holes lie at about 2.7 and 200.5 mm, 197.8 mm apart.
  const int64_t b = QorSys::muldiv(mPpi, 100, 254);
  const int64_t hL = left - b - mPpi;
  const int64_t hR = right + b - mPpi;
  const int64_t mid = (9 * int64_t{mPpi} - mPpi) / 2;
  const std::vector<std::string> head = {"#Main.job",
                                         "FileName: Main.job.dhm",
                                         "JobNumber: ",
                                         "CustomerName: "};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), head);
  // Only the start of these two lines is compared, as the values behind them are not fixed by the
  // test.
  EXPECT_EQ(lines[4].rfind("LogOnNumber: ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind("Date: ", 0), 0u) << lines[5];
  const std::vector<std::string> rest = {
      "NumberOfColors: 1",
      "Color: PANTONE 185 CVC",
      "PlateType: ",
      "TapeThickness: 0.381",
      "ZeroPoint: 0.0\t0.0",
      "FirstCuttingDieDistance: 0.0",
      "FirstPrintDistance: 0.0",
      "Unit: mm",
      "SourceOfCoordinates: Tivane",
      "NumberOfHoles: 1",
      "2\tC2\t" + Format("%.2f\t%.2f\tC1\t%.2f", Mm(hR - mid), Mm(11 * mPpi - 5 * mPpi), Mm(hL - hR)) +
          "\t0.00\tUNMOUNTED"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()), rest);
  EXPECT_NEAR(Mm(hR - hL), 177.8 + 20.0, 0.01);
  // Takes the marker layer of the first save away again, so that the second save starts from the
  // same artwork.
  UndoOperation(mJob);

  const auto [keysResult, keys] = Written([&](QorSys::fil* file) {
    return SaveMountomatic(mJob, file, "8", "300", "", "0", nullptr);
  });
  ASSERT_EQ(keysResult, 0);
  const auto tenths = [&](int64_t length) {
    return static_cast<double>(length * 254 / mPpi) / 10.0;
  };
  const double vertical = static_cast<double>((4 * int64_t{mPpi}) * 254 / mPpi - 750) / 10.0;
  char clicoord[128];
  // A fifth of an inch outside the mark puts the holes 0.3 and 7.7 inches from the border's left
  // edge, about 7.6 and 195.5 once cut to tenths.
  std::snprintf(clicoord, sizeof clicoord, "CLICOORD=%.1f,%.1f,%.1f,%.1f",
                tenths(left - mPpi / 5 - mPpi), vertical, tenths(right + mPpi / 5 - mPpi),
                vertical);
  const std::vector<std::string> expected = {
      "JOBNR=8",        "CYLWIDTH=300",   "SHRINK=0", "CYLCOLOR=PMS 185",
      "IMGSIZEX=203.2", "IMGSIZEY=254.0", clicoord};
  EXPECT_EQ(Split(keys, "\r\n"), expected);
}

TEST(PlateMountingNames, MountomaticColourNames) {
  // The two changes are independent: a leading "PANTONE " in capitals becomes "PMS ", and a
  // trailing " CVC" is dropped even where the prefix stays. A single C at the end is kept, and so
  // is a name that is nothing but CVC.
  const std::pair<const char*, const char*> cases[] = {{"PANTONE 185 CVC", "PMS 185"},
                                                       {"PANTONE 123 C", "PMS 123 C"},
                                                       {"Pantone 185 CVC", "Pantone 185"},
                                                       {"Cyan", "Cyan"},
                                                       {"CVC", "CVC"},
                                                       {"PANTONE ", "PMS "}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(toMountomaticColorName(name), expected);
}

}  // namespace
