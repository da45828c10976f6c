/*
 * Checks the texts and conversions for lengths and areas against tables of expected results.
 * Distances are held in job coordinates, 25400 to the inch, while numbers shown to the user are in
 * a display unit that is global state. The formatting and parsing calls for distances read that
 * unit when they run, so each test sets it first or relies on the millimetres left by the fixture.
 * Expected texts are compared with their padding, so column widths are checked along with the
 * digits.
 */
#include <genlib/units.h>

#include <objectdb/units.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace QorGen {
namespace {

// Has two roles here: a value to be printed as "inf", and the result by which the text readers
// report input they can't read.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class UnitsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, since the expected numbers below hold
  // for this resolution alone.
  void SetUp() override {
    // Job coordinates of these tests: 25400 to the inch.
    ASSERT_EQ(QorDB::getppi(), QorDB::kDefaultUnitsPerInch);
  }
  // Slots go first: the one connected below captures a local vector by reference, which is gone by
  // now, and setting the unit back can raise the signal again.
  void TearDown() override {
    gOnUnitChanged.disconnect_all_slots();
    SetDisplayUnit(DisplayUnit::kMillimetre);
  }
};

TEST_F(UnitsTest, UnitChangesAreAnnouncedOnce) {
  EXPECT_EQ(GetDisplayUnit(), DisplayUnit::kMillimetre);
  EXPECT_STREQ(numunistr(), "mm");
  std::vector<std::string> seen;
  // The slot asks for the unit's name while the signal is being raised, so the recorded names also
  // show that the new unit is already in place by then.
  gOnUnitChanged.connect([&] { seen.push_back(numunistr()); });
  SetDisplayUnit(DisplayUnit::kInch);
  SetDisplayUnit(DisplayUnit::kInch);  // no change, no signal
  SetDisplayUnit(DisplayUnit::kPoint);
  SetDisplayUnit(DisplayUnit::kCentimetre);
  EXPECT_EQ(seen, (std::vector<std::string>{"inch", "pt", "cm"}));
  EXPECT_THROW(SetDisplayUnit(static_cast<DisplayUnit>(9)), std::invalid_argument);
  EXPECT_THROW(SetDisplayUnit(static_cast<DisplayUnit>(-1)), std::invalid_argument);
  // A refused value leaves the unit as it was, and the count below shows that it raises no signal
  // either.
  EXPECT_EQ(GetDisplayUnit(), DisplayUnit::kCentimetre);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(UnitsTest, NumberTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    int width;
    int decimals;
    bool trim;
    const char* text;
  };
  // Width is a minimum, filled with blanks on the left, and -1 asks for no padding. Trimming comes
  // before padding: 12.0 with 4 decimals is "12.0000", trimmed to "12", then padded to 5
  // characters as "   12".
  const Case cases[] = {
      {45.26, 3, 1, false, "45.3"},  // the ink coverage percentage
      {7.0, 3, 1, false, "7.0"},
      {7.0, 5, 1, false, "  7.0"},
      {12.5, -1, 4, true, "12.5"},  // parameter texts
      {12.0, -1, 4, true, "12"},
      {12.0, 5, 4, true, "   12"},
      {3.14159, 5, 4, true, "3.1416"},  // longer than the width: not cut
      {-2.5, 6, 1, false, "  -2.5"},
      {0.00001, -1, 4, true, "0"},
      {-0.00001, -1, 4, false, "0.0000"},  // no "-0"
      {-0.00001, -1, 4, true, "0"},
      {1234567.0, -1, 0, false, "1234567"},
      {1.5, -1, 99, false, "1.500000000000000"},  // at most 15 decimals
      {1.5, -1, -3, false, "2"},                  // no decimals below 0
      {kInfinity, 3, 1, false, "inf"},
      {-kInfinity, 5, 1, false, " -inf"},
      {nan, -1, 4, true, "nan"},
      {1e300, -1, 4, true, "1.0000e+300"},  // too long to write out
      {-1e300, -1, 2, false, "-1.00e+300"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(doutostr(test.value, test.width, test.decimals, test.trim), test.text)
        << test.value << " " << test.width << " " << test.decimals << " " << test.trim;
  }
}

TEST_F(UnitsTest, BufferFormsStayInsideTheirBuffer) {
  // A canary after the kNumberTextSize bytes the caller provides.
  std::vector<char> memory(kNumberTextSize + 16, '#');
  char* buffer = memory.data();
  EXPECT_EQ(doutostr(12.0, buffer, 5, 4, true), buffer);
  EXPECT_STREQ(buffer, "   12");
  doutostr(1.0, buffer, 1000, 15, false);  // the widest possible text
  EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(kNumberTextSize - 1));
  // Written out, this number would need 309 digits before the point, so it has to take the
  // exponent form to fit.
  doutostr(-1.7976931348623157e308, buffer, -1, 15, false);
  EXPECT_LT(std::strlen(buffer), static_cast<size_t>(kNumberTextSize));
  EXPECT_STREQ(distostr(25400, buffer), "     +25.4");
  EXPECT_STREQ(sqdistostr(kInfinity, buffer), "         inf");
  for (size_t i = kNumberTextSize; i < memory.size(); ++i) EXPECT_EQ(memory[i], '#');
  EXPECT_EQ(doutostr(1.0, nullptr, 3, 1, false), nullptr);
  EXPECT_EQ(distostr(1.0, nullptr), nullptr);
  EXPECT_EQ(sqdistostr(1.0, nullptr), nullptr);
}

TEST_F(UnitsTest, DistanceTextsInEachUnit) {
  struct Case {
    DisplayUnit unit;
    double distance;
    const char* text;
  };
  // Texts are 10 characters wide, carry a sign even for zero, and keep the point when all decimals
  // are trimmed. A millimetre is 25400 / 25.4 = 1000 units, so -10 gives -0.01, while -0.1 is
  // -0.0001 mm and rounds to zero.
  const Case cases[] = {
      {DisplayUnit::kMillimetre, 25400, "     +25.4"},  // an inch
      {DisplayUnit::kMillimetre, -12700, "     -12.7"},
      {DisplayUnit::kMillimetre, 1000, "       +1."},
      {DisplayUnit::kMillimetre, 0, "       +0."},
      {DisplayUnit::kMillimetre, -0.1, "       +0."},  // rounds to zero: no minus
      {DisplayUnit::kMillimetre, -10, "     -0.01"},
      {DisplayUnit::kCentimetre, 25400, "     +2.54"},
      {DisplayUnit::kInch, 25400, "       +1."},
      {DisplayUnit::kInch, 12700, "      +0.5"},
      {DisplayUnit::kPoint, 25400, "      +72."},
      {DisplayUnit::kPoint, 254, "      +0.7"},  // 0.72
      {DisplayUnit::kMillimetre, kInfinity, "      +inf"},
  };
  for (const Case& test : cases) {
    SetDisplayUnit(test.unit);
    EXPECT_EQ(distostr(test.distance), test.text) << numunistr() << " " << test.distance;
  }
}

TEST_F(UnitsTest, AreaTextsInTheSquareOfEachUnit) {
  const double squareInch = 25400.0 * 25400.0;
  struct Case {
    DisplayUnit unit;
    double area;
    const char* text;
  };
  // Areas are 12 characters wide, with no plus sign and no bare point. The factor is the square of
  // the one for lengths: a square inch is 25.4 * 25.4 = 645.16 square millimetres, or 72 * 72 =
  // 5184 square points.
  const Case cases[] = {
      {DisplayUnit::kMillimetre, squareInch, "      645.16"},
      {DisplayUnit::kCentimetre, squareInch, "       6.452"},  // 6.4516
      {DisplayUnit::kInch, squareInch, "           1"},
      {DisplayUnit::kInch, squareInch / 4, "        0.25"},
      {DisplayUnit::kPoint, squareInch, "        5184"},
      {DisplayUnit::kMillimetre, 0, "           0"},
      {DisplayUnit::kMillimetre, kInfinity, "         inf"},  // coverage not calculated
  };
  for (const Case& test : cases) {
    SetDisplayUnit(test.unit);
    EXPECT_EQ(sqdistostr(test.area), test.text) << numunistr() << " " << test.area;
  }
}

// Numbers of the display unit and distances convert by the unit's size in
// inches (25.4 mm, 2.54 cm, 72 pt); texts are read whole, with an optional
// unit of their own.
TEST_F(UnitsTest, NumbersAndTextsAsDistances) {
  const double inch = QorDB::getppi();
  const struct {
    DisplayUnit unit;
    double perInch;
  } units[] = {{DisplayUnit::kMillimetre, 25.4},
               {DisplayUnit::kCentimetre, 2.54},
               {DisplayUnit::kInch, 1.0},
               {DisplayUnit::kPoint, 72.0}};
  for (const auto& u : units) {
    SetDisplayUnit(u.unit);
    EXPECT_DOUBLE_EQ(doutodis(u.perInch), inch) << numunistr();
    EXPECT_DOUBLE_EQ(distodou(inch / 2), u.perInch / 2) << numunistr();
    EXPECT_DOUBLE_EQ(distodou(doutodis(3.75)), 3.75) << numunistr();
    // A bare number counts in the display unit, blanks around it ignored: in millimetres " 2 " is
    // 2 * 25400 / 25.4 = 2000 units.
    EXPECT_DOUBLE_EQ(strtodisdou(" 2 "), 2 * inch / u.perInch) << numunistr();
  }
  // The loop above ends in points, but the bare numbers below are meant as millimetres, so that
  // "25.4" comes to one inch.
  SetDisplayUnit(DisplayUnit::kMillimetre);
  const struct {
    const char* text;
    double number;    // strtodou
    double distance;  // strtodisdou, in inches
  } cases[] = {
      {"25.4", 25.4, 1.0},
      {" -12,7\t", -12.7, -0.5},
      {"+1", 1.0, 1.0 / 25.4},
      {"2.54cm", kInfinity, 1.0},
      {"1 inch", kInfinity, 1.0},
      {"0.5in", kInfinity, 0.5},
      {"3\"", kInfinity, 3.0},
      {"36 pt", kInfinity, 0.5},
      {"12.7 mm", kInfinity, 0.5},
      {"", kInfinity, kInfinity},
      {"mm", kInfinity, kInfinity},
      {"1e3", kInfinity, kInfinity},
      {"12 furlongs", kInfinity, kInfinity},
      {"1.2.3", kInfinity, kInfinity},
      {"inf", kInfinity, kInfinity},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strtodou(c.text), c.number) << c.text;
    const double distance = strtodisdou(c.text);
    // Infinity needs its own branch because the difference of two infinities is NaN, which fails a
    // nearness check.
    if (std::isinf(c.distance)) {
      EXPECT_TRUE(std::isinf(distance)) << c.text;
    } else {
      EXPECT_NEAR(distance, c.distance * inch, 1e-6) << c.text;
    }
  }
  EXPECT_TRUE(std::isinf(strtodou(nullptr)));
  EXPECT_TRUE(std::isinf(strtodisdou(nullptr)));
  // Eighty digits would fit the range of a double, so it is the length of the text that gets it
  // refused.
  EXPECT_TRUE(std::isinf(strtodou(std::string(80, '1').c_str())));
}

}  // namespace
}  // namespace QorGen
