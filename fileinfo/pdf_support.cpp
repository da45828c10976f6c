/*
 * Turns ink names and colours into the forms that separation records store. Names are decoded to
 * UTF-16, and colours are converted between Lab, RGB and CMYK, with the ink book asked first when
 * CMYK has to be found for a named ink. An ink missing from the book falls back to its RGB, so RGB
 * must be filled in before CMYK is requested. The error reporter shares one static flag across all
 * its users, which stays set until someone clears it.
 */
#include "fileinfo/pdf_support_p.h"

#include "fileinfo/image_support_p.h"

#include <cmslib/ink_book.h>
#include <syslib/text.h>

#include <algorithm>
#include <cmath>

namespace QorSys {

bool QorFileInfo_TorvaskErrorReporter::msErrorSeen = false;

void QorFileInfo_TorvaskErrorReporter::ReportError(const std::string& /*text*/) {
  msErrorSeen = true;
}

QorFileInfo_TorvaskErrorReporter& QorFileInfo_TorvaskErrorReporter::Library() {
  // Built on the first call and kept until the program ends, so the returned reference can be
  // stored.
  static QorFileInfo_TorvaskErrorReporter reporter;
  return reporter;
}

namespace PdfSupport {

namespace {

// Reads each lead byte to learn how many continuation bytes must follow, then checks that they
// exist and have the form 10xxxxxx. Pure ASCII and the empty string pass.
bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    size_t extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      // The bounds test comes first, so a sequence cut off at the end of the string fails without
      // reading past it.
      if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

Uni16String DecodeName(const std::string& bytes, size_t maxChars) {
  Uni16String text = IsValidUtf8(bytes) ? UTF8ToUni16String(bytes) : PlatformToUni16String(bytes);
  if (maxChars > 0 && text.size() > maxChars) text.resize(maxChars);
  return text;
}

void cmykrgb(const QorFileInfoSeparation& s, uint8_t& red, uint8_t& green, uint8_t& blue) {
  ImageSupport::cmykrgbscr(s.mCyan, s.mMagenta, s.mYellow, s.mBlack, red, green, blue);
}

void LABtoRGB(int lightness, int a, int b, uint8_t& red, uint8_t& green, uint8_t& blue) {
  // CIE Lab (D50) to sRGB through XYZ, with the Bradford-adapted matrix.
  const double L = lightness * 100.0 / 255.0;
  const double fy = (L + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  // Undoes the CIE Lab curve: a cube above 6/29 and a straight line below it, which meet at that
  // point.
  auto inverse = [](double t) {
    return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0);
  };
  // The factors are the D50 white point, so lightness 255 with a = b = 0 gives white, 255 in each
  // channel.
  const double x = 0.9642 * inverse(fx);
  const double y = 1.0 * inverse(fy);
  const double z = 0.8249 * inverse(fz);
  const double rl = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
  const double gl = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
  const double bl = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
  auto encode = [](double v) {
    // Colours outside sRGB give values below 0 or above 1; clamping first also keeps negative
    // numbers away from pow, which would return NaN.
    v = std::clamp(v, 0.0, 1.0);
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(v * 255.0));
  };
  red = encode(rl);
  green = encode(gl);
  blue = encode(bl);
}

bool GetInkInfo(const std::string& platformName, uint8_t cmyk[4]) {
  if (!InkBook::Initialize()) return false;
  double values[4] = {};
  if (!InkBook::GetInkInfo(platformName, values)) return false;
  // Fractions are cut off, not rounded: 37.9 becomes 37.
  for (int i = 0; i < 4; ++i) cmyk[i] = static_cast<uint8_t>(std::clamp(values[i], 0.0, 100.0));
  return true;
}

void SetCMYKFromInkBook(QorFileInfoSeparation& s) {
  uint8_t cmyk[4];
  if (GetInkInfo(Uni16ToPlatformString(s.mWideName), cmyk)) {
    s.mCyan = cmyk[0];
    s.mMagenta = cmyk[1];
    s.mYellow = cmyk[2];
    s.mBlack = cmyk[3];
    return;
  }
  ImageSupport::rgbcmyk(s.mRed, s.mGreen, s.mBlue, s.mCyan, s.mMagenta, s.mYellow, s.mBlack, 1, 1);
}

// The argument indexes two four-element arrays without a check, so it must be 0 to 3.
QorFileInfoSeparation ProcessSeparation(int which) {
  static const char* const kNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  QorFileInfoSeparation s;
  s.mName = kNames[which];
  s.mWideName = UTF8ToUni16String(s.mName);
  uint8_t* channels[4] = {&s.mCyan, &s.mMagenta, &s.mYellow, &s.mBlack};
  *channels[which] = 100;
  // Must follow the channel assignment, since the display colour is computed from the channels.
  cmykrgb(s, s.mRed, s.mGreen, s.mBlue);
  s.mRealSeparation = true;
  return s;
}

}  // namespace PdfSupport
}  // namespace QorSys
