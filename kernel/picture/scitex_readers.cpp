// Scitex CT (contone planes), LW (run-length line work with a colour table)
// and PG (a final page naming a CT and an LW file).
#include "kernel/picture/foreign_raster_readers_p.h"

#include <genlib/message.h>
#include <syslib/debug.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Header offsets.
constexpr long kScitexType = 80;
constexpr long kScitexUnit = 1024;
constexpr long kScitexHeight = 1028;
constexpr long kScitexRows = 1056;
constexpr long kScitexColours = 1080;
// What starts here depends on the type: the planes of a CT, the colour table of an LW, the entries
// of a page.
constexpr long kScitexData = 2048;
// This and the next constant are record sizes in bytes, not offsets.
constexpr long kScitexColourEntry = 18;
constexpr long kScitexPageEntry = 256;

int Digit(char c) { return static_cast<unsigned char>(c) - '0'; }

}  // namespace

// Reads twelve characters, a sign and eleven digits: "+00000001200" gives 1200. Eleven digits can
// pass the range of int, hence the 64-bit result, which getheader checks before narrowing.
int64_t ScitexInteger(const char* text) {
  int64_t value = 0;
  for (int i = 1; i < 12; ++i) value = value * 10 + Digit(text[i]);
  return text[0] == '-' ? -value : value;
}

// Reads fourteen characters: the sign at 0, eight decimals at 2 to 9, the exponent's sign at 11
// and its digits at 12 and 13. "+.25400000E+03" gives 0.254 times 1000, so 254. Characters 1 and
// 10 are not looked at.
double ScitexReal(const char* text) {
  double mantissa = 0.0;
  // Runs from the last decimal to the first, dividing at each step, so the digit at 2 ends up as
  // tenths.
  for (int i = 9; i >= 2; --i) mantissa = (mantissa + Digit(text[i])) / 10.0;
  int exponent = Digit(text[12]) * 10 + Digit(text[13]);
  if (text[11] == '-') exponent = -exponent;
  const double value = mantissa * std::pow(10.0, exponent);
  return text[0] == '-' ? -value : value;
}

sciwrapper::sciwrapper(QorSys::fil* input) : genwrapper(input) {
  // Must come before the reset of mUnit, because it scales the height by the unit stored in the
  // file.
  getheader();
  // Later uses of the unit (the positions of a page's entries) take
  // millimetres.
  mUnit = 0;
}

int sciwrapper::getheader() {
  mOrder = kLittleEndian;
  ForeignInput in(mInput);
  char text[14];
  in.seek(kScitexType);
  in.bytes(mType, 2);
  in.seek(kScitexUnit);
  mUnit = in.byte();
  // Read as a signed byte, so 200 becomes -56 and fails the test for 1, 3 or 4 separations like
  // other odd counts.
  mSeparations = static_cast<int8_t>(in.byte());
  in.seek(kScitexHeight);
  in.bytes(text, 14);
  double height = ScitexReal(text);
  in.seek(kScitexRows);
  in.bytes(text, 12);
  const int64_t rows = ScitexInteger(text);
  // The columns follow the rows directly, so no seek is needed.
  in.bytes(text, 12);
  const int64_t columns = ScitexInteger(text);
  in.seek(kScitexColours);
  mColourCount = static_cast<int8_t>(in.byte());
  const bool lineWork = std::memcmp(mType, "LW", 2) == 0;
  // In an LW the pixel rows begin behind the colour table: with 10 entries, at 2048 + 180 = 2228.
  // The cast keeps a count above 127 from moving the base backwards.
  mBase = kScitexData + (lineWork ? kScitexColourEntry * static_cast<uint8_t>(mColourCount) : 0);
  in.seek(kScitexData);
  // A file that ends inside the header is marked corrupt, and its sizes are not evaluated.
  if (in.failed() || QorSys::filgeteof(mInput) < kScitexData) {
    mCorrupt = true;
    return mOrder;
  }
  if (mUnit == 0) height /= 25.4;
  mRows = rows > 0 && rows <= INT32_MAX ? static_cast<int>(rows) : 0;
  mColumns = columns > 0 && columns <= INT32_MAX ? static_cast<int>(columns) : 0;
  // Rows per inch in units of 1/10000, matching mDenominator. 3000 rows on 254 mm, which is 10
  // inches, give 3000000, so 300 per inch. A zero height gives no finite value and is sorted out
  // below.
  const double resolution = std::floor(static_cast<double>(rows) / height * 10000.0 + 0.5);
  // The range is tested on the double, since converting one that does not fit an int is undefined.
  mNumerator = std::isfinite(height) && height > 0.0 && resolution >= 1.0 && resolution <= INT32_MAX
                   ? static_cast<int>(resolution)
                   : 0;
  mDenominator = 10000;
  if (std::memcmp(mType, "PG", 2) == 0) {
    // A page's own size and resolution only stand in for those of its
    // sub-files; any will do.
    if (mRows <= 0 || mColumns <= 0 || mNumerator <= 0) mRows = mColumns = 0, mNumerator = 1;
    return mOrder;
  }
  CheckHeader();
  return mOrder;
}

// ---- CT ------------------------------------------------------------------------

scicontone::scicontone(genwrapper* wrapper)
    : gencontone(wrapper), mSeparations(static_cast<sciwrapper*>(wrapper)->separations()) {}

bool scicontone::getrow(uint8_t* bytes, int length) {
  if (mFailed) return false;
  // The output has four bytes per pixel whatever the number of planes in the file.
  if (length < 4 * mColumns) {
    QorSys::debugstring("ERROR: rangecheck in scicontone::getrow");
    return true;
  }
  if (mSeparations != 1 && mSeparations != 3 && mSeparations != 4) return true;
  const size_t columns = static_cast<size_t>(mColumns);
  // Fewer than four planes leave some bytes of a pixel unwritten, so these are zeroed first.
  if (mSeparations != 4) {
    for (size_t i = 0; i < columns; ++i) {
      std::memset(bytes + 4 * i, 0, 4);
    }
  }
  // A single plane goes to the fourth byte of the pixel, three planes to the first three.
  const int firstByte = mSeparations == 1 ? 3 : 0;
  for (int plane = 0; plane < mSeparations; ++plane) {
    if (!mIn.bytes(mRow.data(), static_cast<long>(columns))) break;
    for (size_t i = 0; i < columns; ++i) {
      // The file counts the other way round: 0 becomes 255.
      bytes[4 * i + firstByte + plane] = static_cast<uint8_t>(255 - mRow[i]);
    }
    // Planes are padded to an even length: 1001 columns take 1002 bytes. The size check in
    // scitexctfile counts the same padding.
    if ((columns & 1) != 0) mIn.skip(1);
  }
  return Settle();
}

scitexctfile::scitexctfile(QorSys::fil* file) : genctfile(file) {
  auto wrapper = std::make_unique<sciwrapper>(file);
  // The planes of every row must be in the file before anything is read.
  // A CT has 1, 3 or 4 separations; with any other count no row could be
  // read.
  const int separations = wrapper->separations();
  // In 64 bits: a row of the largest int columns is padded past it, and
  // the product of the sizes can pass 64 bits.
  const int64_t columns = wrapper->_hsize();
  const int64_t rowBytes = static_cast<int64_t>(separations) * (columns + (columns & 1));
  int64_t imageBytes = 0;
  if (separations != 1 && separations != 3 && separations != 4) {
    seterror();
  } else if (!wrapper->corrupt() &&
             (__builtin_mul_overflow(rowBytes, int64_t{wrapper->_vsize()}, &imageBytes) ||
              imageBytes > QorSys::filgeteof(file) - wrapper->getBaseOffset())) {
    seterror();
  }
  mWrapper = std::move(wrapper);
  if (mError == 0) MakeGraphic<scicontone>();
}

// ---- LW ------------------------------------------------------------------------

scilinework::scilinework(genwrapper* wrapper, int colours) : genlinework(wrapper, colours) {
  setcolortable();
}

void scilinework::setcolortable() {
  // Indices that the file's table does not mention keep these zeros.
  std::fill(mColours.begin(), mColours.end(), 0);
  std::fill(mTransparent.begin(), mTransparent.end(), 0);
  mTransparent[0] = 255;
  const int count = static_cast<sciwrapper*>(mWrapper)->colourCount();
  mIn.seek(2048);
  for (int entry = 0; entry < count; ++entry) {
    uint8_t bytes[kScitexColourEntry];
    if (!mIn.bytes(bytes, kScitexColourEntry)) break;
    // A whole byte, so both tables must cover 256 indices; scitexlwfile asks for that number. If
    // an index comes twice, the later entry wins.
    const int index = bytes[0];
    mTransparent[index] = bytes[1] < 16 ? 0 : 255;
    for (int c = 0; c < 4; ++c) mColours[4 * index + c] = static_cast<uint8_t>(255 - bytes[2 + c]);
  }
  Settle();
}

// A row is two skipped bytes, then pairs of index and run length, then a zero index with one more
// byte. After the first two bytes, 5 10 7 20 0 0 means ten pixels of index 5 and twenty of 7.
// Without store the pairs are still walked, which is how skiprow finds the next row.
bool scilinework::ReadRow(uint8_t* bytes, int length, bool store) {
  if (mFailed) return false;
  if (store && length > 0) std::memset(bytes, 0, static_cast<size_t>(length));
  mIn.skip(2);
  long at = 0;
  bool ranged = false;
  while (!mIn.failed()) {
    const int index = mIn.byte();
    if (index == 0) {
      mIn.skip(1);
      break;
    }
    const int run = mIn.byte();
    if (store) {
      // With 100 bytes of room, 90 filled and a run of 30, ten are written. Once at has passed
      // length the difference is negative and the clamp gives 0.
      const long fits = std::clamp<long>(length - at, 0, run);
      if (fits > 0) std::memset(bytes + at, index, static_cast<size_t>(fits));
      if (fits < run && !ranged) {
        QorSys::debugstring("ERROR: rangecheck in scilinework::getrow");
        ranged = true;
      }
    }
    // Counts the full run, not just the part that fitted, because the width test below needs the
    // true length of the row.
    at += run;
  }
  // Runs past the width: the row contradicts the file's size.
  if (at > mColumns) mFailed = true;
  return Settle();
}

bool scilinework::getrow(uint8_t* bytes, int length) { return ReadRow(bytes, length, true); }

bool scilinework::skiprow(uint8_t* bytes, int length) { return ReadRow(bytes, length, false); }

scitexlwfile::scitexlwfile(QorSys::fil* file) : genlwfile(file) {
  mWrapper = std::make_unique<sciwrapper>(file);
  // Every row takes at least four bytes, and a run of two bytes covers at
  // most 255 pixels.
  if (!mWrapper->corrupt() &&
      (int64_t{4} * mWrapper->_vsize() > QorSys::filgeteof(file) - mWrapper->getBaseOffset() ||
       !gengrafor::RunsCanCover(*mWrapper, 2, 255))) {
    seterror();
    return;
  }
  MakeGraphic<scilinework>(256);
}

// ---- PG ------------------------------------------------------------------------

scitexfpfile::scitexfpfile(QorSys::fil* page, const ForeignSubFiles& references)
    : genfpfile(page, references) {
  mWrapper = std::make_unique<sciwrapper>(page);
  ForeignInput in(page);
  in.seek(kScitexData);
  double ctX = 0.0;
  double ctY = 0.0;
  // Stops as soon as both parts are found, or when less than a whole entry is left.
  while (!(mCT && mLW) && in.remaining() >= kScitexPageEntry) {
    const long start = in.position();
    const int type = in.byte();
    in.skip(1);
    // One byte more than is read, and zeroed, so that a name filling all 80 characters is still
    // terminated.
    char name[81] = {};
    in.bytes(name, 80);
    size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] == ' ') name[--length] = 0;
    // In entries of type 5 the positions lie two bytes further on.
    if (type == 5) in.skip(2);
    char text[14];
    in.bytes(text, 14);
    // The vertical position comes first in the file. Both are millimetres turned into inches: 25.4
    // becomes 1.
    const double vertical = ScitexReal(text) / 25.4;
    in.bytes(text, 14);
    const double horizontal = ScitexReal(text) / 25.4;
    // Goes by the entry's start, so the next one is found however many fields were read.
    in.seek(start + kScitexPageEntry);
    if (in.failed()) break;
    if (type == 1 || type == 2) {
      // Only the first entry of a kind counts; further ones are passed over.
      if (mCT) continue;
      if (!OpenSubFile(kScitexCT, name, "unable to find SCITEX-CT")) {
        seterror();
        return;
      }
      ctX = horizontal;
      ctY = vertical;
      mCT = std::make_unique<scitexctfile>(SubFile(kScitexCT));
      if (mCT->status() != 0) {
        seterror();
        return;
      }
    } else if (type == 5) {
      if (mLW) continue;
      if (!OpenSubFile(kScitexLW, name, "unable to find SCITEX-LW")) {
        seterror();
        return;
      }
      mLWX = horizontal;
      mLWY = vertical;
      mLW = std::make_unique<scitexlwfile>(SubFile(kScitexLW));
      if (mLW->status() != 0) {
        seterror();
        return;
      }
    } else {
      QorGen::message(3, 1, "SCITEX format error: unsupported subfiletype");
      seterror();
      return;
    }
  }
  // A page needs both parts, and Compose is reached only with the two of them open.
  if (!mCT || !mLW) {
    seterror();
    return;
  }
  Compose(ctX, ctY, true);
  reset();
}
