/*
 * Keeps colours as fixed sets of separation values, in 16 bits and in a rounded 8-bit form, each
 * under a 16-bit number. NewColor and NewColorMax bring their input to normalised 16-bit values,
 * look them up in mIndex when asked to, and otherwise leave it to Add to take a freed number or a
 * new one. RemoveColor gives the number back through mFree, so a number kept after its removal may
 * later stand for another colour. The getters answer an unknown number with not-painted values,
 * not with null.
 */
#include <appcore/base_color_list.h>

#include <algorithm>
#include <limits>

namespace TivaneCore {

namespace {

constexpr int kMaxColors = std::numeric_limits<uint16_t>::max();  // numbers 0..65534

// The two markers stay markers; an amount is cut to 100 and scaled by 256, so 50 gives 12800 and
// 120 gives 25600.
uint16_t To16(uint8_t value) {
  if (value == BaseColorList::kNotPainted8) return BaseColorList::kNotPainted16;
  if (value == BaseColorList::kUnset8) return BaseColorList::kUnset16;
  return static_cast<uint16_t>(std::min<int>(value, 100) * 256);
}

// The markers are tested first so that the cut to kFull16 cannot change them.
uint16_t Normalise16(uint16_t value) {
  if (value == BaseColorList::kNotPainted16 || value == BaseColorList::kUnset16) return value;
  return std::min(value, BaseColorList::kFull16);
}

// Adding 128 before the division rounds to the nearest: 383 gives 1 and 384 gives 2.
uint8_t To8(uint16_t value) {
  if (value == BaseColorList::kNotPainted16) return BaseColorList::kNotPainted8;
  if (value == BaseColorList::kUnset16) return BaseColorList::kUnset8;
  return static_cast<uint8_t>((std::min(value, BaseColorList::kFull16) + 128) / 256);
}

struct NotPainted {
  uint16_t values16[BaseColorList::kSeparationCount];
  uint8_t values8[BaseColorList::kSeparationCount];
  NotPainted() {
    std::fill(std::begin(values16), std::end(values16), BaseColorList::kNotPainted16);
    std::fill(std::begin(values8), std::end(values8), BaseColorList::kNotPainted8);
  }
};

const NotPainted& NotPaintedValues() {
  static const NotPainted kValues;
  return kValues;
}

}  // namespace

// The order of the fills fixes the first numbers: 0 for all zero, 1 for full, 2 for not painted.
BaseColorList::BaseColorList() {
  uint16_t values[kSeparationCount];
  for (uint16_t fill : {uint16_t{0}, kFull16, kNotPainted16}) {
    std::fill(std::begin(values), std::end(values), fill);
    Add(values);
  }
}

BaseColorList::~BaseColorList() = default;

int BaseColorList::sepsoruse(int position) const { return position; }

BaseColorList::Key BaseColorList::MakeKey(const uint16_t* values) {
  return Key(values, values + kSeparationCount);
}

uint16_t BaseColorList::Add(const uint16_t* values) {
  uint16_t number = 0;
  if (!mFree.empty()) {
    number = mFree.back();
    mFree.pop_back();
  } else {
    if (mEntries.size() >= static_cast<size_t>(kMaxColors)) return kNoColor;
    mEntries.emplace_back();
    number = static_cast<uint16_t>(mEntries.size() - 1);
  }
  Entry& entry = mEntries[number];
  for (int i = 0; i < kSeparationCount; ++i) {
    entry.values16[i] = values[i];
    entry.values8[i] = To8(values[i]);
  }
  entry.used = true;
  ++mCount;
  // The first colour with these values is the one found later.
  mIndex.emplace(MakeKey(values), number);
  return number;
}

uint16_t BaseColorList::NewColor(const uint16_t* values, bool findExisting) {
  if (!values) return kNoColor;
  uint16_t normalised[kSeparationCount];
  // Normalising comes before the lookup, so values above kFull16 find the entry stored for
  // kFull16.
  for (int i = 0; i < kSeparationCount; ++i) normalised[i] = Normalise16(values[i]);
  if (findExisting) {
    auto it = mIndex.find(MakeKey(normalised));
    if (it != mIndex.end()) return it->second;
  }
  return Add(normalised);
}

uint16_t BaseColorList::NewColor(const uint8_t* values, bool findExisting) {
  if (!values) return kNoColor;
  uint16_t wide[kSeparationCount];
  for (int i = 0; i < kSeparationCount; ++i) wide[i] = To16(values[i]);
  return NewColor(wide, findExisting);
}

uint16_t BaseColorList::NewColorMax(const uint8_t* values) {
  if (!values) return kNoColor;
  uint16_t wide[kSeparationCount];
  for (int i = 0; i < kSeparationCount; ++i) {
    wide[i] = values[i] == kUnset8 ? kFull16 : To16(values[i]);
  }
  return NewColor(wide, true);
}

bool BaseColorList::HasColor(uint16_t color) const {
  return color < mEntries.size() && mEntries[color].used;
}

const uint8_t* BaseColorList::getSeps(uint16_t color) const {
  return HasColor(color) ? mEntries[color].values8 : NotPaintedValues().values8;
}

const uint16_t* BaseColorList::getSeps16(uint16_t color) const {
  return HasColor(color) ? mEntries[color].values16 : NotPaintedValues().values16;
}

void BaseColorList::RemoveColor(uint16_t color) {
  // The colours up to kNotPaintedColor stay, and a second removal is ignored, which keeps a number
  // from entering mFree twice.
  if (color <= kNotPaintedColor || !HasColor(color)) return;
  Entry& entry = mEntries[color];
  auto it = mIndex.find(MakeKey(entry.values16));
  // A duplicate is not entered in mIndex, so the entry for these values may belong to another
  // number and must then stay.
  if (it != mIndex.end() && it->second == color) mIndex.erase(it);
  entry.used = false;
  --mCount;
  mFree.push_back(color);
}

int BaseColorList::GetColorCount() const { return mCount; }

}  // namespace TivaneCore
