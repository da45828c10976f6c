/*
 * Keeps numbered text parameters, a trim of four sides and a list of flaps, each a rectangle with
 * a type. Flaps are either added by the caller or worked out from size, bleed and trim when a
 * count or a single flap is first asked for. Once the list has an entry nothing is derived any
 * more, so size, bleed and trim must be set before that first query.
 */
#include <kernel/creator/nested_parameters.h>

#include <cstddef>

NestedParameters::NestedParameters() { TivaneCore::texparres(mTextParameters.data()); }

int32_t NestedParameters::getTextParameter(int index) const {
  return index >= 0 && index < TivaneCore::kTextParameterCount ? mTextParameters[index] : 0;
}

void NestedParameters::setTextParameter(int index, int32_t value) {
  if (index >= 0 && index < TivaneCore::kTextParameterCount) mTextParameters[index] = value;
}

void NestedParameters::setTrim(int32_t top, int32_t left, int32_t right, int32_t bottom) {
  mTrim = {top, left, right, bottom};
}

void NestedParameters::getTrim(int32_t* top, int32_t* left, int32_t* right, int32_t* bottom) const {
  *top = mTrim[0];
  *left = mTrim[1];
  *right = mTrim[2];
  *bottom = mTrim[3];
}

void NestedParameters::addFlap(const QorSys::tn_rectangle<int32_t>& rect, FlapType type) {
  mFlaps.push_back({rect, type});
}

// Each flap straddles one edge of the box by half the bleed, at least 5. Width 200, height 100 and
// bleed 20 give w 100, h 50 and b 10: the left flap is {-39, -110, 39, -90} and starts just below
// the top flap, which ends at -40.
void NestedParameters::DeriveFlaps() {
  if (!mFlaps.empty() || mBleed <= 0) return;
  const auto [top, left, right, bottom] = mTrim;
  if (top == 0 && left == 0 && right == 0 && bottom == 0) return;
  const int32_t w = mWidth / 2;
  const int32_t h = mHeight / 2;
  int32_t b = mBleed / 2;
  if (b <= 5) b = 5;
  const auto type = [](int32_t trim) { return trim > 0 ? kTrimFlap : kBleedFlap; };
  // Rectangles are top, left, bottom, right around the centre.
  mFlaps.push_back({{b - h + 1, -w - b, h - b - 1, b - w}, type(left)});
  mFlaps.push_back({{b - h + 1, w - b, h - b - 1, w + b}, type(right)});
  mFlaps.push_back({{-h - b, b - w + 1, b - h, w - b - 1}, type(top)});
  mFlaps.push_back({{h - b, b - w + 1, h + b, w - b - 1}, type(bottom)});
}

int NestedParameters::getFlapCount() {
  DeriveFlaps();
  return static_cast<int>(mFlaps.size());
}

NestedParameters::Flap NestedParameters::getFlap(int index) {
  DeriveFlaps();
  // An index out of range, or a list that stayed empty, yields a value-initialised flap.
  if (index < 0 || index >= static_cast<int>(mFlaps.size())) return {};
  return mFlaps[static_cast<std::size_t>(index)];
}
