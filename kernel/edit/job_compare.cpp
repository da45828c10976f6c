// Comparing two jobs: settings, the aligned common area and the rules that
// turn two rendered rows into a difference row.

#include <kernel/edit/job_compare.h>

#include <algorithm>

DifferenceSettings::DifferenceSettings() = default;

DifferenceSettings::DifferenceSettings(int reportMode, int box, int resolution,
                                       bool deleteMatchingFiles, bool makeDifferenceJob,
                                       int verticalAlignment, int horizontalAlignment)
    : reportMode(reportMode),
      box(box),
      resolution(resolution),
      deleteMatchingFiles(deleteMatchingFiles ? 1 : 0),
      makeDifferenceJob(makeDifferenceJob ? 1 : 0),
      verticalAlignment(verticalAlignment),
      horizontalAlignment(horizontalAlignment) {}

DifferenceSettings& DifferenceSettings::operator=(const DifferenceSettings& other) {
  reportMode = other.reportMode;
  box = other.box;
  resolution = other.resolution;
  deleteMatchingFiles = other.deleteMatchingFiles;
  makeDifferenceJob = other.makeDifferenceJob;
  verticalAlignment = other.verticalAlignment;
  horizontalAlignment = other.horizontalAlignment;
  return *this;
}

namespace {

// The start of a span of `size` placed in lo..hi by `alignment`.
int AlignedStart(int lo, int hi, int size, int alignment) {
  if (alignment == 1) return lo;
  if (alignment == 2) return static_cast<int>((int64_t{lo} + hi) / 2 - size / 2);
  return hi - size;
}

}  // namespace

void DifferenceSettings::AlignBoxes(const QorSys::tn_rectangle<int>& first,
                                    const QorSys::tn_rectangle<int>& second,
                                    QorSys::tn_rectangle<int>& firstAligned,
                                    QorSys::tn_rectangle<int>& secondAligned) const {
  const int height = std::min(first.bottom - first.top, second.bottom - second.top);
  const int width = std::min(first.right - first.left, second.right - second.left);
  const auto align = [&](const QorSys::tn_rectangle<int>& r, QorSys::tn_rectangle<int>& out) {
    out.top = AlignedStart(r.top, r.bottom, height, verticalAlignment);
    out.left = AlignedStart(r.left, r.right, width, horizontalAlignment);
    out.bottom = out.top + height;
    out.right = out.left + width;
  };
  align(first, firstAligned);
  align(second, secondAligned);
}

namespace TivaneLib {

int64_t DifferenceRow(const uint8_t* a, int strideA, int at, const uint8_t* b, int strideB, int bt,
                      int count, uint8_t* out) {
  int64_t differing = 0;
  for (int x = 0; x < count; ++x) {
    const int va = a[static_cast<std::ptrdiff_t>(x) * strideA + at];
    const int vb = b[static_cast<std::ptrdiff_t>(x) * strideB + bt];
    int value = 128;
    if (va != vb) {
      ++differing;
      // floor((a - b) / 2) for negative differences too.
      const int d = va - vb;
      value = 127 - (d >= 0 ? d / 2 : -((-d + 1) / 2));
    }
    if (out) out[x] = static_cast<uint8_t>(value);
  }
  return differing;
}

void DifferenceXorRow(const uint8_t* a, const uint8_t* b, int count, uint8_t* out) {
  for (int64_t i = 0; i < int64_t{count} * 4; ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

void DifferenceBitRow(const uint8_t* a, int strideA, int at, const uint8_t* b, int strideB, int bt,
                      int count, uint8_t* bits) {
  for (int x = 0; x < count; ++x) {
    if (a[static_cast<std::ptrdiff_t>(x) * strideA + at] !=
        b[static_cast<std::ptrdiff_t>(x) * strideB + bt]) {
      bits[x / 8] = static_cast<uint8_t>(bits[x / 8] & ~(0x80u >> (x % 8)));
    }
  }
}

}  // namespace TivaneLib
