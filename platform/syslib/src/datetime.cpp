/*
 * Converts between calendar fields and time points, formats dates and times, and reports the
 * clock, the system version and the user's languages. The current time, sleeping, the system
 * version and the languages each have a static slot that a setter fills; the slot is consulted on
 * every call, and the system is asked only when it is empty. Zone conversion goes through epoch
 * seconds, from the fields to a count and back to fields in the other zone. The slots have no
 * lock, so set them while no other thread uses them.
 */
#include <syslib/datetime.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

#include <syslib/text.h>

namespace QorSys {
namespace {

using SystemClock = std::chrono::system_clock;

// A function-local static is built on first use, so a static initializer elsewhere may already
// call this.
std::function<SystemClock::time_point()>& NowProvider() {
  static std::function<SystemClock::time_point()> provider;
  return provider;
}

std::optional<int>& OsVersionOverride() {
  static std::optional<int> version;
  return version;
}

std::vector<std::string>& LanguagesOverride() {
  static std::vector<std::string> languages;
  return languages;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

// The C fields count years from 1900 and months from 0: 2024-03-05 becomes tm_year 124, tm_mon 2,
// tm_mday 5.
std::tm ToTm(const Date& date, const Time& time) {
  std::tm fields{};
  fields.tm_year = date.year - 1900;
  fields.tm_mon = date.month - 1;
  fields.tm_mday = date.day;
  fields.tm_hour = time.hour;
  fields.tm_min = time.minute;
  fields.tm_sec = time.second;
  fields.tm_isdst = -1;  // let the C library decide for local times
  return fields;
}

// Reads the leading decimal number of `text` from `position` on; -1 when
// there is none. Stops before the value could overflow.
int ReadNumber(std::string_view text, size_t& position) {
  int value = -1;
  while (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
    const int digit = text[position] - '0';
    // With the value held at 1000000, the next step computes at most 10000009, which fits an int.
    // Further digits are still consumed, so the position ends behind the whole number.
    value = value < 0 ? digit : std::min(value * 10 + digit, 1000000);
    ++position;
  }
  return value;
}

// Packs the version as major * 256 + minor: "5.15.0" gives 5 * 256 + 15 = 1295. A missing minor
// counts as 0, a text that starts with no digit gives 0, and the cap of 255 keeps a large minor
// from spilling into the major part.
int OsVersionFromRelease(std::string_view release) {
  size_t position = 0;
  const int major = ReadNumber(release, position);
  if (major < 0) return 0;
  int minor = 0;
  if (position < release.size() && release[position] == '.') {
    ++position;
    minor = std::max(ReadNumber(release, position), 0);
  }
  return std::min(major, 255) * 256 + std::min(minor, 255);
}

// "de_DE.UTF-8" gives "de"; "C", "POSIX" and empty entries give "".
std::string LanguageCode(std::string_view entry) {
  const size_t end = entry.find_first_of("_.@");
  std::string code(entry.substr(0, end));
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (code == "c" || code == "posix") return std::string();
  return code;
}

// Keeps the first occurrence of a code, so the order of preference is preserved.
void AddLanguage(std::vector<std::string>& languages, std::string code) {
  if (code.empty()) return;
  if (std::find(languages.begin(), languages.end(), code) != languages.end()) return;
  languages.push_back(std::move(code));
}

// Pads to at least two digits (7 gives "07"); wider values are written in full, and the buffer
// holds any int.
std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

// ---- DateTime -------------------------------------------------------------------

DateTime::DateTime(const Date& date, const Time& time, TimeZone zone)
    : mDate(date), mTime(time), mZone(zone) {}

DateTime DateTime::Now() {
  const auto& provider = NowProvider();
  return FromTimePoint(provider ? provider() : SystemClock::now(), kLocalTime);
}

DateTime DateTime::FromTimePoint(SystemClock::time_point when, TimeZone zone) {
  const std::time_t seconds = SystemClock::to_time_t(when);
  std::tm fields{};
  // The _r forms fill the caller's struct instead of a buffer shared between threads. They give
  // null when the year does not fit the struct.
  const bool ok = zone == kUniversalTime ? gmtime_r(&seconds, &fields) != nullptr
                                         : localtime_r(&seconds, &fields) != nullptr;
  if (!ok) return DateTime(Date{}, Time{}, zone);
  return DateTime(Date{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday},
                  Time{fields.tm_hour, fields.tm_min, fields.tm_sec}, zone);
}

bool DateTime::IsValid() const {
  if (mDate.year < 1 || mDate.year > 9999) return false;
  if (mDate.month < 1 || mDate.month > 12) return false;
  // This has to follow the month check, because DaysInMonth uses the month as an index.
  if (mDate.day < 1 || mDate.day > DaysInMonth(mDate.year, mDate.month)) return false;
  return mTime.hour >= 0 && mTime.hour <= 23 && mTime.minute >= 0 && mTime.minute <= 59 &&
         mTime.second >= 0 && mTime.second <= 60;
}

std::optional<int64_t> DateTime::GetEpochSeconds() const {
  if (!IsValid()) return std::nullopt;
  // Both C functions may rewrite the fields they are given, so they get a local copy. timegm reads
  // the fields as UTC, mktime as local time.
  std::tm fields = ToTm(mDate, mTime);
  const std::time_t seconds = mZone == kUniversalTime ? timegm(&fields) : std::mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1) && !(mDate == Date{1969, 12, 31})) {
    return std::nullopt;
  }
  return static_cast<int64_t>(seconds);
}

DateTime Convert(const DateTime& value, TimeZone zone) {
  const std::optional<int64_t> seconds = value.GetEpochSeconds();
  // Fields without a valid epoch value are kept as they are; only the zone changes.
  if (!seconds) return DateTime(value.GetDate(), value.GetTime(), zone);
  return DateTime::FromTimePoint(SystemClock::from_time_t(static_cast<std::time_t>(*seconds)),
                                 zone);
}

void SetNowProvider(std::function<SystemClock::time_point()> provider) {
  NowProvider() = std::move(provider);
}

// The steady clock is not moved by changes of the system time, but its starting point is
// arbitrary, so only differences between two calls have a meaning.
uint64_t Clock::Ticks() {
  const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

namespace {
std::function<void(int)>& SleepProvider() {
  static std::function<void(int)> provider;
  return provider;
}
}  // namespace

void SetSleepProvider(std::function<void(int milliseconds)> provider) {
  SleepProvider() = std::move(provider);
}

void SleepMillis(int milliseconds) {
  // Returning before the provider is looked up means that a provider only receives positive
  // values.
  if (milliseconds <= 0) return;
  if (SleepProvider()) {
    SleepProvider()(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- Locale -------------------------------------------------------------------------

Uni16String Locale::GetString(const Date& date, int format) {
  static constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
  char text[64];
  // The range check guards the table index; a month outside 1 to 12 falls through to the numeric
  // form. The fifth of March 2024 reads "5 March 2024" in the long form and "2024-03-05"
  // otherwise.
  if (format == kLongFormat && date.month >= 1 && date.month <= 12) {
    std::snprintf(text, sizeof text, "%d %s %04d", date.day, kMonths[date.month - 1], date.year);
  } else {
    std::snprintf(text, sizeof text, "%04d-%s-%s", date.year, TwoDigits(date.month).c_str(),
                  TwoDigits(date.day).c_str());
  }
  return UTF8ToUni16String(text);
}

Uni16String Locale::GetString(const Time& time, int /*format*/) {
  const std::string text =
      TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
  return UTF8ToUni16String(text);
}

// ---- The machine and the user -----------------------------------------------------------

int getOsVersion() {
  // The test is for presence, not for the value, so an override of 0 is returned too.
  if (const std::optional<int>& version = OsVersionOverride()) return *version;
  utsname name{};
  if (uname(&name) != 0) return 0;
  return OsVersionFromRelease(name.release);
}

std::string GetOsVersionText() {
  utsname name{};
  if (uname(&name) != 0) return std::string();
  return std::string(name.sysname) + " " + name.release;
}

void SetOsVersionOverride(std::optional<int> version) { OsVersionOverride() = version; }

std::vector<std::string> LocalizationSupport::GetUserLanguagesVector() {
  // An empty override counts as none, so setting an empty list goes back to the environment.
  if (!LanguagesOverride().empty()) return LanguagesOverride();
  std::vector<std::string> languages;
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string_view rest(list);
    // For "de_AT:de:en" the entries give de, de and en, and the repeated de is dropped. The last
    // entry has no colon and ends the loop.
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      AddLanguage(languages, LanguageCode(rest.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (languages.empty()) {
    // The first variable that yields a code wins. A value such as "C" yields none, so the search
    // moves on to the next variable.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(variable);
      if (!value || *value == 0) continue;
      AddLanguage(languages, LanguageCode(value));
      if (!languages.empty()) break;
    }
  }
  // Callers can rely on at least one entry.
  if (languages.empty()) languages.push_back("en");
  return languages;
}

void SetUserLanguagesOverride(std::vector<std::string> languages) {
  LanguagesOverride() = std::move(languages);
}

}  // namespace QorSys
