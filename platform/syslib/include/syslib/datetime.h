// Dates, the clock and the machine's environment as the system layer reports
// them. The clock, the operating-system version and the user's languages can
// each be replaced (by tests and hosts) so that results are reproducible.
#pragma once

#include <syslib/syslib_export.h>
#include <syslib/uni16.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QorSys {

// ---- Dates and times -------------------------------------------------------

struct Date {
  int year = 0;   // e.g. 2024
  int month = 0;  // 1 to 12 (0 in the zero value)
  int day = 0;    // 1 to 31 (0 in the zero value)
  friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 60
  friend bool operator==(const Time&, const Time&) = default;
};

// Time zones of a date and time.
enum TimeZone : int {
  kLocalTime = 0,
  kUniversalTime = 1,  // GMT
};

// A calendar date and clock time in a zone. The default value is the zero
// date-time (all fields 0), which output uses when no real time may be written.
class SYSLIB_API DateTime {
 public:
  DateTime() = default;
  DateTime(const Date& date, const Time& time, TimeZone zone = kLocalTime);

  // The current local date and time, from the installed clock.
  static DateTime Now();
  // The instant `when` as a date and time in `zone`.
  static DateTime FromTimePoint(std::chrono::system_clock::time_point when,
                                TimeZone zone = kLocalTime);

  Date GetDate() const { return mDate; }
  Time GetTime() const { return mTime; }
  TimeZone GetZone() const { return mZone; }
  int GetYear() const { return mDate.year; }
  int GetMonth() const { return mDate.month; }
  int GetDay() const { return mDate.day; }
  int GetHour() const { return mTime.hour; }
  int GetMinute() const { return mTime.minute; }
  int GetSecond() const { return mTime.second; }

  // True for a real calendar date (month 1-12, a day that month has, hour,
  // minute and second in range); false for the zero value.
  bool IsValid() const;
  // Seconds since 1970-01-01 00:00:00 UTC of this date and time; nullopt when
  // it is not valid.
  std::optional<int64_t> GetEpochSeconds() const;

  friend bool operator==(const DateTime&, const DateTime&) = default;

 private:
  Date mDate;
  Time mTime;
  TimeZone mZone = kLocalTime;
};

// The same instant in another zone; an invalid value is returned unchanged
// (with the new zone).
SYSLIB_API DateTime Convert(const DateTime& value, TimeZone zone);

// Replaces the clock behind `DateTime::Now`; an empty function restores the
// system clock.
SYSLIB_API void SetNowProvider(std::function<std::chrono::system_clock::time_point()> provider);

namespace Clock {
// Milliseconds of a steady clock since an arbitrary start; for durations only.
SYSLIB_API uint64_t Ticks();
}  // namespace Clock

// Sleeps the calling thread; 0 or less returns at once. With a sleep
// provider installed the provider is called with the milliseconds instead.
SYSLIB_API void SleepMillis(int milliseconds);
// Replaces the sleep behind `SleepMillis` (tests record the waits); an empty
// function restores the real sleep.
SYSLIB_API void SetSleepProvider(std::function<void(int milliseconds)> provider);

// Text forms of dates and times. The forms are fixed and independent of the
// user's locale, so that written files are reproducible:
//   kShortFormat  date "2024-03-07", time "09:05:02"
//   kLongFormat   date "7 March 2024", time "09:05:02"
// The zero value formats as "0000-00-00" and "00:00:00".
class SYSLIB_API Locale {
 public:
  enum DateTimeFormat : int {
    kShortFormat = 0,
    kLongFormat = 1,
  };
  // `format` is a DateTimeFormat; other values give the short form.
  static Uni16String GetString(const Date& date, int format = kShortFormat);
  static Uni16String GetString(const Time& time, int format = kShortFormat);
};

// ---- The machine and the user ------------------------------------------------

// The operating-system version as one number: major version times 256 plus
// minor version (kernel 6.1 gives 0x0601), from uname; 0 when unknown.
SYSLIB_API int getOsVersion();
// A readable form, e.g. "Linux 6.1.0-18-amd64".
SYSLIB_API std::string GetOsVersionText();
// Makes `getOsVersion` report `version`; nullopt restores the real value.
SYSLIB_API void SetOsVersionOverride(std::optional<int> version);

class SYSLIB_API LocalizationSupport {
 public:
  // The user's languages, most preferred first, as lower-case ISO 639 codes
  // ("de_DE.UTF-8" gives "de"), from LANGUAGE (a colon-separated list), then
  // LC_ALL, LC_MESSAGES and LANG (the first that is set and not "C" or
  // "POSIX"). Never empty: "en" when nothing is set. No duplicates.
  static std::vector<std::string> GetUserLanguagesVector();
};

// Makes `GetUserLanguagesVector` answer `languages` (taken as given); an empty
// vector restores the environment.
SYSLIB_API void SetUserLanguagesOverride(std::vector<std::string> languages);

}  // namespace QorSys
