// Big-endian values from a byte span, bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QorSys::ImageBytes {

// A reading position inside [data, data + size); reads past the end fail
// and leave `ok` false.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  size_t Position() const { return mAt; }
  // The test keeps the unsigned subtraction from wrapping to a huge count.
  size_t Left() const { return mAt <= mSize ? mSize - mAt : 0; }
  bool Ok() const { return mOk; }
  bool Skip(size_t count) {
    // Comparing with what is left, not mAt + count with mSize, avoids overflow for a huge count.
    if (count > Left()) return Fail();
    mAt += count;
    return true;
  }
  uint8_t U8() {
    if (Left() < 1) return Fail(), 0;
    return mData[mAt++];
  }
  uint16_t U16() {
    if (Left() < 2) return Fail(), 0;
    const uint16_t v = static_cast<uint16_t>(mData[mAt] << 8 | mData[mAt + 1]);
    mAt += 2;
    return v;
  }
  uint32_t U32() {
    if (Left() < 4) return Fail(), 0;
    // Each shifted byte is widened first: 0x80 or more shifted by 24 as an int would reach the
    // sign bit.
    const uint32_t v = uint32_t{mData[mAt]} << 24 | uint32_t{mData[mAt + 1]} << 16 |
                       uint32_t{mData[mAt + 2]} << 8 | mData[mAt + 3];
    mAt += 4;
    return v;
  }
  const uint8_t* Here() const { return mData + mAt; }

 private:
  // Moving to the end makes later reads of a byte or more fail too, so several fields can be read
  // before one test of Ok().
  bool Fail() {
    mOk = false;
    mAt = mSize;
    return false;
  }
  const uint8_t* mData;
  size_t mSize;
  size_t mAt = 0;
  bool mOk = true;
};

// These four check no bounds: the caller makes sure that 2 or 4 bytes are readable at p, which
// needs no alignment.
inline uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint16_t LittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace QorSys::ImageBytes
