/*
 * Checks date and time values, the replaceable clock, the kernel version query and the list of
 * user languages. Answers that depend on the machine are pinned through process-wide state: TZ and
 * the locale variables in the environment, an installed clock function, and overrides for version
 * and languages. The state has to be set before the call under test; the clock and the overrides
 * are cleared again afterwards, while environment variables stay as the test left them. Calendar
 * validity and language choice are driven by tables of parameters.
 */
#include <syslib/datetime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include <syslib/text.h>

namespace QorSys {
namespace {

using std::chrono::system_clock;

// Each test runs in its own process, so changing the environment is safe.
void SetTimeZone(const char* zone) {
  setenv("TZ", zone, 1);
  // The C library keeps the zone it parsed last, and localtime_r need not look at TZ again, so the
  // new value is loaded here.
  tzset();
}

system_clock::time_point At(int64_t epochSeconds) {
  return system_clock::time_point(std::chrono::seconds(epochSeconds));
}

std::string Text(const Uni16String& text) { return Uni16ToUTF8String(text); }

class ClockTest : public ::testing::Test {
 protected:
  // The clock function is shared by the whole process; removing it keeps a fixed time from
  // reaching a later test.
  void TearDown() override { SetNowProvider(nullptr); }
};

TEST_F(ClockTest, NowComesFromTheInstalledClock) {
  SetTimeZone("UTC0");
  // 1709802302 is 19789 whole days plus 32702 seconds, and 32702 = 9 * 3600 + 5 * 60 + 2, hence
  // 09:05:02.
  SetNowProvider([] { return At(1709802302); });  // 2024-03-07 09:05:02 UTC
  const DateTime now = DateTime::Now();
  EXPECT_EQ(now.GetDate(), (Date{2024, 3, 7}));
  EXPECT_EQ(now.GetTime(), (Time{9, 5, 2}));
  EXPECT_EQ(now.GetYear(), 2024);
  EXPECT_EQ(now.GetMonth(), 3);
  EXPECT_EQ(now.GetDay(), 7);
  EXPECT_EQ(now.GetHour(), 9);
  EXPECT_EQ(now.GetMinute(), 5);
  EXPECT_EQ(now.GetSecond(), 2);
  EXPECT_EQ(now.GetZone(), kLocalTime);
  EXPECT_EQ(now.GetEpochSeconds(), 1709802302);

  // The short form pads month and day to two digits; the long form spells the month and leaves the
  // day unpadded.
  EXPECT_EQ(Text(Locale::GetString(now.GetDate(), Locale::kShortFormat)), "2024-03-07");
  EXPECT_EQ(Text(Locale::GetString(now.GetDate(), Locale::kLongFormat)), "7 March 2024");
  EXPECT_EQ(Text(Locale::GetString(now.GetTime(), 0)), "09:05:02");
}

TEST_F(ClockTest, NowFollowsTheLocalZone) {
  // POSIX zone strings count the offset westwards, so the minus sign means east: 09:05:02 UTC
  // reads as 11:05:02.
  SetTimeZone("XYZ-2");  // two hours east of UTC, no daylight saving
  SetNowProvider([] { return At(1709802302); });
  EXPECT_EQ(DateTime::Now().GetTime(), (Time{11, 5, 2}));
}

TEST_F(ClockTest, EmptyProviderRestoresTheSystemClock) {
  // A clock stuck at 1970 makes the check below meaningful: the year can reach 2024 only if the
  // system clock is back in use.
  SetNowProvider([] { return At(0); });
  SetNowProvider(nullptr);
  EXPECT_GE(DateTime::Now().GetYear(), 2024);
}

// A default-constructed value has no instant, so the epoch seconds come back empty, yet formatting
// still yields zeros in both date styles.
TEST(DateTime, ZeroValueIsInvalidAndFormatsAsZeros) {
  const DateTime zero;
  EXPECT_FALSE(zero.IsValid());
  EXPECT_FALSE(zero.GetEpochSeconds().has_value());
  EXPECT_EQ(Text(Locale::GetString(zero.GetDate(), Locale::kShortFormat)), "0000-00-00");
  EXPECT_EQ(Text(Locale::GetString(zero.GetDate(), Locale::kLongFormat)), "0000-00-00");
  EXPECT_EQ(Text(Locale::GetString(zero.GetTime(), Locale::kShortFormat)), "00:00:00");
}

struct ValidityCase {
  Date date;
  Time time;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValidityCase to name the failing row.
void PrintTo(const ValidityCase& c, std::ostream* os) {
  *os << c.date.year << "-" << c.date.month << "-" << c.date.day << " " << c.time.hour << ":"
      << c.time.minute << ":" << c.time.second;
}

class Validity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(Validity, ChecksTheCalendar) {
  const ValidityCase& c = GetParam();
  EXPECT_EQ(DateTime(c.date, c.time).IsValid(), c.valid);
}

// The rows pair both sides of a rule: 2000 is a leap year because 400 divides it, 1900 is not
// because only 100 does. Second 60 is accepted as a leap second, whereas hour 24 and a negative
// minute are refused.
INSTANTIATE_TEST_SUITE_P(Table, Validity,
                         ::testing::Values(ValidityCase{{2024, 2, 29}, {0, 0, 0}, true},
                                           ValidityCase{{2023, 2, 29}, {0, 0, 0}, false},
                                           ValidityCase{{2000, 2, 29}, {0, 0, 0}, true},
                                           ValidityCase{{1900, 2, 29}, {0, 0, 0}, false},
                                           ValidityCase{{2024, 4, 31}, {0, 0, 0}, false},
                                           ValidityCase{{2024, 13, 1}, {0, 0, 0}, false},
                                           ValidityCase{{2024, 12, 31}, {23, 59, 60}, true},
                                           ValidityCase{{2024, 12, 31}, {24, 0, 0}, false},
                                           ValidityCase{{2024, 1, 1}, {0, -1, 0}, false}));

TEST(DateTime, ConvertKeepsTheInstant) {
  SetTimeZone("XYZ-2");
  // 23:30 plus two hours passes midnight, so the date must move to 8 March along with the time,
  // while the epoch seconds stay equal.
  const DateTime gmt(Date{2024, 3, 7}, Time{23, 30, 0}, kUniversalTime);
  const DateTime local = Convert(gmt, kLocalTime);
  EXPECT_EQ(local.GetDate(), (Date{2024, 3, 8}));
  EXPECT_EQ(local.GetTime(), (Time{1, 30, 0}));
  EXPECT_EQ(local.GetZone(), kLocalTime);
  EXPECT_EQ(local.GetEpochSeconds(), gmt.GetEpochSeconds());
  EXPECT_EQ(Convert(local, kUniversalTime), gmt);

  const DateTime zero;
  // An invalid value has no instant to convert; its date stays all zeros.
  EXPECT_EQ(Convert(zero, kUniversalTime).GetDate(), Date{});
}

TEST(DateTime, ClockTicksDoNotGoBack) {
  const uint64_t first = Clock::Ticks();
  SleepMillis(2);
  // Zero and negative durations must return too. The comparison allows equal ticks, so it does not
  // depend on the clock's resolution.
  SleepMillis(0);
  SleepMillis(-5);
  EXPECT_GE(Clock::Ticks(), first);
}

// ---- Operating system -------------------------------------------------------------

TEST(OsVersion, ReportsTheKernelAndCanBeOverridden) {
  // Read before the override is set, so that the last check can prove that nullopt brings the same
  // value back.
  const int real = getOsVersion();
  EXPECT_GT(real, 0);  // Linux reports its kernel release
  EXPECT_FALSE(GetOsVersionText().empty());
  SetOsVersionOverride(0x0A00);
  EXPECT_EQ(getOsVersion(), 0x0A00);
  SetOsVersionOverride(std::nullopt);
  EXPECT_EQ(getOsVersion(), real);
}

// ---- User languages ------------------------------------------------------------------

struct LanguageCase {
  const char* language;  // null: unset
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  std::vector<std::string> expected;
};

// Keeps an unset variable apart from an empty one in the test output, since the table has rows for
// both.
void PrintVariable(std::ostream* os, const char* name, const char* value) {
  *os << name << (value ? "=" : " unset");
  if (value) *os << (*value ? value : "(empty)");
}

void PrintTo(const LanguageCase& c, std::ostream* os) {
  PrintVariable(os, "LANGUAGE", c.language);
  PrintVariable(os, " LC_ALL", c.lcAll);
  PrintVariable(os, " LC_MESSAGES", c.lcMessages);
  PrintVariable(os, " LANG", c.lang);
}

class UserLanguages : public ::testing::TestWithParam<LanguageCase> {};

void SetOrUnset(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// All four variables are set or removed for each row, so nothing from the environment of the test
// run can influence the result.
TEST_P(UserLanguages, ComeFromTheEnvironment) {
  const LanguageCase& c = GetParam();
  SetOrUnset("LANGUAGE", c.language);
  SetOrUnset("LC_ALL", c.lcAll);
  SetOrUnset("LC_MESSAGES", c.lcMessages);
  SetOrUnset("LANG", c.lang);
  EXPECT_EQ(LocalizationSupport::GetUserLanguagesVector(), c.expected);
}

// LANGUAGE comes first, then LC_ALL, LC_MESSAGES and LANG; empty values, "C" and "POSIX" are
// passed over, and "en" is the fallback. Region, encoding and modifier are cut off and letters
// lowered, so "NL_nl" gives "nl". In "de_CH:de:fr:en" the first two entries both become "de",
// which is listed once. "::" holds no entry at all, so LANG decides.
INSTANTIATE_TEST_SUITE_P(
    Table, UserLanguages,
    ::testing::Values(LanguageCase{nullptr, nullptr, nullptr, nullptr, {"en"}},
                      LanguageCase{nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de"}},
                      LanguageCase{nullptr, nullptr, nullptr, "C", {"en"}},
                      LanguageCase{nullptr, "ja_JP.eucJP", nullptr, "de_DE.UTF-8", {"ja"}},
                      LanguageCase{nullptr, "POSIX", nullptr, "fr_FR", {"fr"}},
                      LanguageCase{nullptr, nullptr, "it_IT@euro", "fr_FR", {"it"}},
                      LanguageCase{
                          "de_CH:de:fr:en", nullptr, nullptr, "C.UTF-8", {"de", "fr", "en"}},
                      LanguageCase{"::", nullptr, nullptr, "NL_nl", {"nl"}},
                      LanguageCase{"", "", "", "", {"en"}}));

TEST(UserLanguagesOverride, ReplacesTheEnvironmentUntilCleared) {
  setenv("LANGUAGE", "de", 1);
  SetUserLanguagesOverride({"ja", "en"});
  EXPECT_EQ(LocalizationSupport::GetUserLanguagesVector(), (std::vector<std::string>{"ja", "en"}));
  // An empty list clears the override rather than meaning "no languages"; LANGUAGE, set above,
  // then decides again.
  SetUserLanguagesOverride({});
  EXPECT_EQ(LocalizationSupport::GetUserLanguagesVector(), (std::vector<std::string>{"de"}));
}

}  // namespace
}  // namespace QorSys
