/*
 * Ties a rectangle of job coordinates to a raster of width by height pixels and converts
 * rectangles between the two. The constructor refuses an empty raster and stretches an empty
 * rectangle, so both conversions can divide by sizes and extents without meeting zero. ToDevice
 * rounds outwards and ToJob to the nearest unit, so a round trip need not give back the rectangle
 * it began with.
 */
#include <kernel/render/environment.h>

#include "kernel/render/render_objects_p.h"

#include <syslib/numbers.h>

#include <climits>
#include <cmath>
#include <stdexcept>

namespace SC {

namespace {

class NoTransform final : public ScanLineTransformer {
 public:
  void Transform(jobstr*, uint8_t*, int, const SeparationTable&) override {}
};

// Widens [low, high) to one unit when it is shorter.
void AtLeastOneUnit(int& low, int& high) {
  // The 64-bit difference cannot overflow, even from INT_MIN to INT_MAX. A reversed interval
  // counts as short too: [10, 4) becomes [10, 11).
  if (int64_t{high} - low >= 1) return;
  // low + 1 would overflow here, so the unit becomes [INT_MAX - 1, INT_MAX).
  if (low == INT_MAX) low = INT_MAX - 1;
  high = low + 1;
}

}  // namespace

ScanLineTransformer* DefaultScanLineTransformer() {
  static NoTransform transformer;
  return &transformer;
}

EnvironmentImpl::EnvironmentImpl(jobstr* job, const QorSys::tn_rectangle<int>& rectangle, int width,
                                 int height)
    : mJob(job), mTransformer(DefaultScanLineTransformer()), mRectangle(rectangle) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("SC::EnvironmentFactory: width and height must be positive");
  }
  AtLeastOneUnit(mRectangle.top, mRectangle.bottom);
  AtLeastOneUnit(mRectangle.left, mRectangle.right);
  mTop = mRectangle.top;
  mLeft = mRectangle.left;
  mBottom = mRectangle.bottom;
  mRight = mRectangle.right;
  mWidth = width;
  mHeight = height;
  mVExtent = mBottom - mTop;
  mHExtent = mRight - mLeft;
  mWidthD = width;
  mHeightD = height;
}

// Near edges go down and far edges up, so a partly covered pixel is included. With 1000 units over
// 300 pixels and mLeft 0, columns 10 to 11 become 3 to 4 (3.3 rounded up).
QorSys::tn_rectangle<int> EnvironmentImpl::ToDevice(const QorSys::tn_rectangle<int>& job) const {
  // The floors and ceilings are whole numbers; iround keeps them in the int range.
  return {QorSys::iround(std::floor((job.top - mTop) * mHeightD / mVExtent)),
          QorSys::iround(std::floor((job.left - mLeft) * mWidthD / mHExtent)),
          QorSys::iround(std::ceil((job.bottom - mTop) * mHeightD / mVExtent)),
          QorSys::iround(std::ceil((job.right - mLeft) * mWidthD / mHExtent))};
}

QorSys::tn_rectangle<int> EnvironmentImpl::ToJob(const QorSys::tn_rectangle<int>& device) const {
  const auto v = [this](int row) {
    return QorSys::iround(mTop + QorSys::iround(row * mVExtent / mHeightD));
  };
  const auto h = [this](int column) {
    return QorSys::iround(mLeft + QorSys::iround(column * mHExtent / mWidthD));
  };
  return {v(device.top), h(device.left), v(device.bottom), h(device.right)};
}

// The transformer takes no part in equality. mRectangle is the widened rectangle, not the one
// passed to the constructor.
bool EnvironmentImpl::operator==(const Environment& other) const {
  if (this == &other) return true;
  return mJob == other.GetJob() && mRectangle == other.GetRectangle() &&
         mWidth == other.GetDeviceWidth() && mHeight == other.GetDeviceHeight();
}

SP<Environment> EnvironmentFactory(jobstr* job, const QorSys::tn_rectangle<int>& rectangle, int width,
                                   int height) {
  return SP<Environment>(new EnvironmentImpl(job, rectangle, width, height));
}

}  // namespace SC

SC::EnvironmentFactoryFunction GetEnvironmentFactory() { return &SC::EnvironmentFactory; }
