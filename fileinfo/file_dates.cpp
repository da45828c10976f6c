/*
 * Turns a broken-down time into text; tm_year counts from 1900 and tm_mon from 0, hence the
 * additions.
 */
#include "fileinfo/file_dates_p.h"

#include <cstdio>

namespace QorSys::FileDates {

std::string FormatFileDate(const std::tm& date) {
  char text[96];
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", date.tm_year + 1900, date.tm_mon + 1,
                date.tm_mday, date.tm_hour, date.tm_min, date.tm_sec);
  return text;
}

}  // namespace QorSys::FileDates
