// What the vectoriser of line-work files reads with, of the foreign raster
// readers: the bounded input and the Scitex number fields.
#pragma once

#include <sysio/fil.h>

#include <cstdint>

// The rows of a foreign raster file are at most this many pixels in all.
inline constexpr int64_t kForeignRasterMaxPixels = int64_t{1} << 31;

// Bounded reads from the input file: each stops at the end of the file and
// then reports failure (the value read is 0).
class ForeignInput {
 public:
  // The file is only read: its length is taken once.
  explicit ForeignInput(QorSys::fil* file) : mFile(file), mLength(QorSys::filgeteof(file)) {}
  bool bytes(void* out, long count);
  bool skip(long count);
  int byte();
  // 16 and 32 bits in the given byte order (genwrapper::ordertyp).
  int word(int order);
  uint32_t longword(int order);
  bool failed() const { return mFailed; }
  void clear() { mFailed = false; }
  long position() const { return QorSys::filpos(mFile); }
  long length() const { return mLength; }
  // Bytes from the position to the end of the file.
  long remaining() const;
  bool seek(long position);
  QorSys::fil* file() const { return mFile; }

 private:
  QorSys::fil* mFile;
  long mLength;
  bool mFailed = false;
};

// A Scitex integer field: sign and 11 digits.
int64_t ScitexInteger(const char* text);
// A Scitex real field: sign, skipped, 8 mantissa digits, skipped, exponent
// sign and 2 digits (+.12345678E+03 is 123.45678).
double ScitexReal(const char* text);
