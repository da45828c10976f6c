/*
 * Supplies the default behaviour of image streams. The base answers as an empty stream, with no
 * size, no lines and no reset, while the basic stream builds its copying reads on GetLine and
 * GetPitch, so a derived class gets both copies from those two.
 */
#include <imagelib/image_stream.h>

#include <cstring>

namespace QorSys {

QorImageStreamBase::~QorImageStreamBase() = default;
int QorImageStreamBase::GetWidth() const { return 0; }
int QorImageStreamBase::GetHeight() const { return 0; }
int QorImageStreamBase::GetPlanes() const { return 0; }
int QorImageStreamBase::GetImageFormat() const { return 0; }
int QorImageStreamBase::GetInterleaving() const { return 0; }
int QorImageStreamBase::GetPitch() const { return 0; }
int QorImageStreamBase::GetLines() const { return 0; }
void QorImageStreamBase::SkipLines(int) {}
const uint8_t* QorImageStreamBase::GetLine() { return nullptr; }
bool QorImageStreamBase::GetLineInto(uint8_t*) { return false; }
bool QorImageStreamBase::GetRawLineInto(uint8_t*) { return false; }
void QorImageStreamBase::Close() {}
int QorImageStreamBase::GetDepth() const { return 8; }
bool QorImageStreamBase::Reset() { return false; }
bool QorImageStreamBase::GetSupportGetRawLine() const { return false; }
bool QorImageStreamBase::IsOneBit() const { return false; }
bool QorImageStreamBase::IsDuotone() const { return false; }
bool QorImageStreamBase::HasTransparentBackground() const { return false; }

QorImagBasicStream::~QorImagBasicStream() = default;

bool QorImagBasicStream::GetLineInto(uint8_t* destination) {
  // GetLine runs before the destination is checked, so a call with a null destination still
  // reaches it.
  const uint8_t* line = GetLine();
  const int pitch = GetPitch();
  if (!line || !destination || pitch <= 0) return false;
  // The destination must have room for GetPitch() bytes.
  std::memcpy(destination, line, static_cast<size_t>(pitch));
  return true;
}

bool QorImagBasicStream::GetRawLineInto(uint8_t* destination) { return GetLineInto(destination); }

}  // namespace QorSys
