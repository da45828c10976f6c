// A stream of image lines, read top line first: the interface through which
// renders and image sources hand out their pixels. Implementations override
// what they deliver; the rest answers "nothing".
#pragma once

#include <imagelib/imagelib_export.h>

#include <cstdint>

namespace QorSys {

class IMAGELIB_API QorImageStreamBase {
 public:
  virtual ~QorImageStreamBase();
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual int GetPlanes() const;
  virtual int GetImageFormat() const;
  virtual int GetInterleaving() const;
  virtual int GetPitch() const;
  virtual int GetLines() const;
  // Moves `lines` lines on without delivering them.
  virtual void SkipLines(int lines);
  // The next line (GetPitch bytes), or null when there is none.
  virtual const uint8_t* GetLine();
  // The next line copied into `destination`; false when there is none.
  virtual bool GetLineInto(uint8_t* destination);
  virtual bool GetRawLineInto(uint8_t* destination);
  virtual void Close();
  virtual int GetDepth() const;
  // Starts again from the first line; false when the stream cannot.
  virtual bool Reset();
  virtual bool GetSupportGetRawLine() const;
  virtual bool IsOneBit() const;
  virtual bool IsDuotone() const;
  virtual bool HasTransparentBackground() const;
};

// The basic stream: a stream that hands out its lines through `GetLine`
// gets the copying reads from here (`GetLineInto` and `GetRawLineInto` copy
// `GetPitch` bytes of the next line).
class IMAGELIB_API QorImagBasicStream : public QorImageStreamBase {
 public:
  ~QorImagBasicStream() override;
  bool GetLineInto(uint8_t* destination) override;
  bool GetRawLineInto(uint8_t* destination) override;
};

}  // namespace QorSys
