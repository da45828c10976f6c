/*
 * Writes text and numbers as bytes: each operator forms its bytes and hands them to Put, which
 * calls the derived class's WriteBytes; noroutfil sends them to a fil. The first failed write sets
 * a lasting flag and later output is dropped, so a chain of operators needs no check between its
 * steps.
 */
#include <appcore/text_output_file.h>

#include <sysio/fil.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace TivaneCore {

genoutfil::~genoutfil() = default;

void genoutfil::Put(const char* bytes, size_t count) {
  if (mFailed || count == 0) return;
  if (!WriteBytes(bytes, count)) mFailed = true;
}

genoutfil& genoutfil::operator<<(const char* text) {
  if (text) Put(text, std::strlen(text));
  return *this;
}

genoutfil& genoutfil::operator<<(const std::string& text) {
  Put(text.data(), text.size());
  return *this;
}

// The first byte is the length, so the text has at most 255 bytes and may contain zeros.
genoutfil& genoutfil::operator<<(const unsigned char* counted) {
  if (counted) Put(reinterpret_cast<const char*>(counted + 1), counted[0]);
  return *this;
}

genoutfil& genoutfil::operator<<(int value) {
  char text[16];
  // The trailing space separates numbers: 12 and then 5 give "12 5 ".
  const int length = std::snprintf(text, sizeof text, "%d ", value);
  Put(text, static_cast<size_t>(length));
  return *this;
}

genoutfil& genoutfil::operator<<(double value) {
  char text[40];
  // Infinities and NaN are written as 0, since their printed names are not numbers.
  const int length = std::snprintf(text, sizeof text, "%.10g ", std::isfinite(value) ? value : 0.0);
  Put(text, static_cast<size_t>(length));
  return *this;
}

bool noroutfil::WriteBytes(const char* bytes, size_t count) {
  if (!mFile || count > static_cast<size_t>(LONG_MAX)) return false;
  return QorSys::filwri(mFile, bytes, static_cast<long>(count)) == 0 && mFile->GetErrorCode() == 0;
}

}  // namespace TivaneCore
