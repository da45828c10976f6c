// Text output files: `genoutfil` writes texts, counted 8-bit strings, ints
// and doubles with stream operators, every number followed by one blank (so
// that the literals around numbers need no separator of their own); line
// ends are the caller's ("\r", "\n" or "\r\n" in its texts). `noroutfil`
// is the one over an opened legacy file. The first failed write is kept:
// later writes do nothing, and `Failed` says so.
#pragma once

#include <appcore/appcore_export.h>

#include <cstddef>
#include <string>

namespace QorSys {
class fil;
}

namespace TivaneCore {

class TIVANECORE_API genoutfil {
 public:
  genoutfil() = default;
  genoutfil(const genoutfil&) = delete;
  genoutfil& operator=(const genoutfil&) = delete;
  virtual ~genoutfil();

  // A text, as it is (a null text writes nothing).
  genoutfil& operator<<(const char* text);
  genoutfil& operator<<(const std::string& text);
  // A counted 8-bit string: its first byte is the count of the bytes that
  // follow (a null string writes nothing).
  genoutfil& operator<<(const unsigned char* counted);
  // "%d" and a blank.
  genoutfil& operator<<(int value);
  // The shortest of "%.10g" that reads back to the value to ten digits,
  // and a blank: 72.9 is "72.9 ", 1 is "1 ". Not-a-number and infinities,
  // which no reader of these files takes, are written as 0.
  genoutfil& operator<<(double value);

  // True once a write failed.
  bool Failed() const { return mFailed; }

 protected:
  // Appends the bytes; false when they could not all be written.
  virtual bool WriteBytes(const char* bytes, size_t count) = 0;

 private:
  void Put(const char* bytes, size_t count);
  bool mFailed = false;
};

// A text output file over a legacy file opened for writing, at its position.
class TIVANECORE_API noroutfil final : public genoutfil {
 public:
  explicit noroutfil(QorSys::fil* file) : mFile(file) {}

 protected:
  bool WriteBytes(const char* bytes, size_t count) override;

 private:
  QorSys::fil* mFile;
};

}  // namespace TivaneCore
