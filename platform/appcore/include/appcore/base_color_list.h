// The colour list of a job: colours of 64 per-separation values, named by
// 16-bit colour numbers.
//
// A colour holds one value per separation slot 0..63, kept in two encodings
// side by side:
//   8-bit:  percent 0..100; 255 not painted (overprint); 254 unset.
//   16-bit: percent x 256, 0..25600; 0xFF00 not painted; 0xFE00 unset.
// The 16-bit values are the colour; the 8-bit ones are derived from them
// (rounded to the nearest percent). An 8-bit value above 100 other than 254
// and 255 is taken as 100, a 16-bit value above 25600 other than 0xFE00 and
// 0xFF00 as 25600.
//
// Colours 0 (every separation 0 %), 1 (every separation 100 %, the
// registration colour) and 2 (every separation not painted) exist in every
// list and never change. A colour's number and the address of its values stay
// the same for the life of the list, whatever is added or removed; equal
// values give the number of the colour already there.
//
// One calling thread; nothing here is guarded.
#pragma once

#include <appcore/appcore_export.h>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace TivaneCore {

class TIVANECORE_API BaseColorList {
 public:
  static constexpr int kSeparationCount = 64;
  static constexpr uint16_t kZeroColor = 0;
  static constexpr uint16_t kFullColor = 1;
  static constexpr uint16_t kNotPaintedColor = 2;
  // Never a colour: the answer when the list is full.
  static constexpr uint16_t kNoColor = 0xFFFF;

  static constexpr uint8_t kNotPainted8 = 255;
  static constexpr uint8_t kUnset8 = 254;
  static constexpr uint16_t kNotPainted16 = 0xFF00;
  static constexpr uint16_t kUnset16 = 0xFE00;
  static constexpr uint16_t kFull16 = 25600;

  BaseColorList();
  BaseColorList(const BaseColorList&) = delete;
  BaseColorList& operator=(const BaseColorList&) = delete;
  virtual ~BaseColorList();

  // The slot at display position `position` of the separations this list
  // serves, -1 when none; the base answers the position itself.
  virtual int sepsoruse(int position) const;

  // The number of a colour with these 64 values: with `findExisting` an equal
  // colour already in the list is answered; otherwise (or when there is none)
  // the colour is added. kNoColor when the list is full or `values` is null.
  uint16_t NewColor(const uint8_t* values, bool findExisting);
  uint16_t NewColor(const uint16_t* values, bool findExisting);
  // As NewColor with `findExisting`, except that unset values (254) are taken
  // at their maximum, 100 %.
  uint16_t NewColorMax(const uint8_t* values);

  // The 64 values of a colour; the list keeps them. A number that names no
  // colour (never made, or removed) answers 64 not-painted values.
  const uint8_t* getSeps(uint16_t color) const;
  const uint16_t* getSeps16(uint16_t color) const;

  // Whether the number names a colour of the list.
  bool HasColor(uint16_t color) const;
  // Removes a colour; the fixed colours 0, 1, 2 and unknown numbers are left
  // alone. The number may be given to a later colour; no other colour's number
  // or storage changes.
  void RemoveColor(uint16_t color);
  // The number of colours in the list (the fixed three included).
  int GetColorCount() const;

 private:
  struct Entry {
    uint16_t values16[kSeparationCount];
    uint8_t values8[kSeparationCount];
    bool used = false;
  };
  using Key = std::u16string;

  uint16_t Add(const uint16_t* values);
  static Key MakeKey(const uint16_t* values);

  std::deque<Entry> mEntries;   // by colour number; a deque never moves its elements
  std::vector<uint16_t> mFree;  // removed numbers, reused last-in first-out
  std::unordered_map<Key, uint16_t> mIndex;
  int mCount = 0;
};

// What a host learns of one separation: its name (UTF-8) and CMYK (percent).
class TIVANECORE_API SeparationInfo {
 public:
  void setCMYK(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
    mC = c;
    mM = m;
    mY = y;
    mK = k;
  }
  void setName(const std::string& name) { mName = name; }
  const std::string& getName() const { return mName; }
  uint8_t getC() const { return mC; }
  uint8_t getM() const { return mM; }
  uint8_t getY() const { return mY; }
  uint8_t getK() const { return mK; }

 private:
  std::string mName;
  uint8_t mC = 0;
  uint8_t mM = 0;
  uint8_t mY = 0;
  uint8_t mK = 0;
};

// What a host learns of a colour space: its kind (1 separations, 2 RGB, 5
// four-colour CMYK) and the separations in channel order.
class TIVANECORE_API ColorspaceInfo {
 public:
  explicit ColorspaceInfo(int kind = 1) : mKind(kind) {}
  int getKind() const { return mKind; }
  void setKind(int kind) { mKind = kind; }
  void addSeparation(const SeparationInfo& separation) { mSeparations.push_back(separation); }
  int getSeparationCount() const { return static_cast<int>(mSeparations.size()); }
  // The separation at `index`; null outside.
  const SeparationInfo* getSeparation(int index) const {
    return index >= 0 && index < getSeparationCount() ? &mSeparations[static_cast<size_t>(index)]
                                                      : nullptr;
  }

 private:
  int mKind;
  std::vector<SeparationInfo> mSeparations;
};

}  // namespace TivaneCore
