/*
 * Implements the parts of a file record that describe inks, station number text, and trim and
 * bleed. A separation is built from a bare name or from an image's separation data, then compared
 * either exactly, by name and colour values, or by name alone through FileInfoNames. The trim and
 * region accessors copy four doubles in array order.
 */
#include <fileinfo/file_info.h>

#include "fileinfo/name_compare_p.h"

#include <syslib/text.h>

namespace QorSys {

// ---- QorFileInfoSeparation -----------------------------------------------------

QorFileInfoSeparation::QorFileInfoSeparation(const Uni16String& wideName)
    : mWideName(wideName), mRealSeparation(true) {}

// Any nonzero transparency becomes true; the colour values are copied as they come, with no
// conversion between RGB and CMYK.
QorFileInfoSeparation::QorFileInfoSeparation(const QorImage::SeparationData& data)
    : mWideName(data.name),
      mTransparency(data.transparency != 0),
      mRealSeparation(true),
      mRed(data.red),
      mGreen(data.green),
      mBlue(data.blue),
      mCyan(data.cyan),
      mMagenta(data.magenta),
      mYellow(data.yellow),
      mBlack(data.black) {}

// True when exactly one ink is 100 and the other three are 0, whatever the name. Inks 0, 100, 0, 0
// give full 1 and empty 3, so true; 0, 100, 100, 0 give full 2, so false.
bool QorFileInfoSeparation::IsCMYK() const {
  const uint8_t inks[4] = {mCyan, mMagenta, mYellow, mBlack};
  int full = 0;
  int empty = 0;
  for (uint8_t ink : inks) {
    if (ink == 100) ++full;
    if (ink == 0) ++empty;
  }
  return full == 1 && empty == 3;
}

// Transparency and the real-separation flag take no part, so separations that differ only there
// compare equal.
bool QorFileInfoSeparation::operator==(const QorFileInfoSeparation& other) const {
  return mWideName == other.mWideName && mRed == other.mRed && mGreen == other.mGreen &&
         mBlue == other.mBlue && mCyan == other.mCyan && mMagenta == other.mMagenta &&
         mYellow == other.mYellow && mBlack == other.mBlack;
}

bool QorFileInfoSeparation::DoSeparationNamesMatch(const QorFileInfoSeparation& a,
                                                   const QorFileInfoSeparation& b) {
  return FileInfoNames::SeparationNamesMatch(a.mWideName, b.mWideName);
}

bool QorFileInfoSeparation::DoSeparationNamesMatch(const Uni16String& a, const Uni16String& b) {
  return FileInfoNames::SeparationNamesMatch(a, b);
}

// ---- Station number, trim and bleed --------------------------------------------

QorFileInfoStationNumber::TextParameters::TextParameters()
    : mFont(UTF8ToUni16String("Helvetica")) {}

void QorFileInfoTrimAndBleed::Region::GetCoordinates(double& c0, double& c1, double& c2,
                                                     double& c3) const {
  c0 = mCoordinates[0];
  c1 = mCoordinates[1];
  c2 = mCoordinates[2];
  c3 = mCoordinates[3];
}

void QorFileInfoTrimAndBleed::Region::SetCoordinates(double c0, double c1, double c2, double c3) {
  mCoordinates[0] = c0;
  mCoordinates[1] = c1;
  mCoordinates[2] = c2;
  mCoordinates[3] = c3;
}

void QorFileInfoTrimAndBleed::GetTrim(double& t0, double& t1, double& t2, double& t3) const {
  t0 = mTrim[0];
  t1 = mTrim[1];
  t2 = mTrim[2];
  t3 = mTrim[3];
}

void QorFileInfoTrimAndBleed::SetTrim(double t0, double t1, double t2, double t3) {
  mTrim[0] = t0;
  mTrim[1] = t1;
  mTrim[2] = t2;
  mTrim[3] = t3;
}

}  // namespace QorSys
