/*
 * Turns the preview picture stored in a PDF page into an RGBA image no larger than a given side.
 * GOReadThumbnail checks the stream and fixes the output size, then takes the source row by row
 * through a callback: each pixel becomes a screen colour in ToRGB and goes into a BoxScaler, which
 * averages it into its output cell. Pixels have to arrive in row order, because the scaler holds
 * the sums of a single output row. Failures on the way end in a null pointer, not an exception.
 */
#include <pdfrender/pdf_page_render.h>

#include <imagelib/image.h>
#include <pdfobjects/pdf_colour.h>
#include <pdfobjects/pdf_document.h>
#include <pdfobjects/pdf_image.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Maps 0..1 to 0..255 with rounding, so 0.5 gives 128. Values outside the range are clamped, while
// infinities and not-a-number give 0, since they have no usable byte.
uint8_t ToByte(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Screen colour of a value of `space` (components 0..1 for the device
// families); thumbnails are DeviceGray, DeviceRGB or Indexed on those, the
// other families get a plain approximation.
void ToRGB(const GOColorSpace& space, const std::vector<double>& value, uint8_t rgb[3],
           int depth = 0) {
  // Black is set first, so a space with no usable alternate, or one nested too deeply, still
  // leaves a defined colour.
  rgb[0] = rgb[1] = rgb[2] = 0;
  const auto at = [&value](size_t i) { return i < value.size() ? value[i] : 0.0; };
  switch (space.GetKind()) {
    case GOColorSpaceKind::kDeviceGray:
    case GOColorSpaceKind::kCalGray:
      rgb[0] = rgb[1] = rgb[2] = ToByte(at(0));
      return;
    case GOColorSpaceKind::kDeviceRGB:
    case GOColorSpaceKind::kCalRGB:
      rgb[0] = ToByte(at(0));
      rgb[1] = ToByte(at(1));
      rgb[2] = ToByte(at(2));
      return;
    case GOColorSpaceKind::kDeviceCMYK:
      // Black adds to each ink and the sum is capped at 1: cyan 0.25 with black 0.5 leaves 0.25 of
      // red, byte 64.
      rgb[0] = ToByte(1.0 - std::min(1.0, at(0) + at(3)));
      rgb[1] = ToByte(1.0 - std::min(1.0, at(1) + at(3)));
      rgb[2] = ToByte(1.0 - std::min(1.0, at(2) + at(3)));
      return;
    case GOColorSpaceKind::kLab:
      rgb[0] = rgb[1] = rgb[2] = ToByte(at(0) / 100.0);
      return;
    case GOColorSpaceKind::kICCBased:
      // The components pass unchanged to the alternate space. The depth limit ends the recursion
      // when alternates are nested too deeply or refer back to themselves.
      if (space.GetAlternate() && depth < GOLimits::kMaxObjectDepth) {
        ToRGB(*space.GetAlternate(), value, rgb, depth + 1);
      }
      return;
    case GOColorSpaceKind::kSeparation:
    case GOColorSpaceKind::kDeviceN: {
      std::vector<double> alternate;
      // Unlike the ICC case, the tints must first be converted into components of the alternate
      // space; if that fails the colour stays black.
      if (space.GetAlternate() && depth < GOLimits::kMaxObjectDepth &&
          space.ConvertToAlternate(value, alternate)) {
        ToRGB(*space.GetAlternate(), alternate, rgb, depth + 1);
      }
      return;
    }
    default:
      return;
  }
}

// Averages source pixels over the cells of a grid no larger than the source,
// one cell per output pixel. Source rows come in order, so only the sums of
// one output row are kept.
class BoxScaler {
 public:
  BoxScaler(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height)
      : mSourceWidth(sourceWidth),
        mSourceHeight(sourceHeight),
        mImage(std::make_unique<QorSys::QorImage>(QorSys::QorImage::kImageFormatRGBAlpha, width,
                                                  height)),
        mSums(size_t{width} * 3, 0),
        mCounts(width, 0) {}

  void Add(uint32_t x, uint32_t y, const uint8_t rgb[3]) {
    // The 64-bit product keeps the scaling from overflowing. With 5 source rows on 2 output rows,
    // rows 0 to 2 fall into row 0 and rows 3 and 4 into row 1.
    const auto row = static_cast<uint32_t>(uint64_t{y} * mImage->GetHeight() / mSourceHeight);
    if (row != mRow) Flush(row);
    const size_t cell = uint64_t{x} * mImage->GetWidth() / mSourceWidth;
    for (size_t c = 0; c < 3; ++c) mSums[cell * 3 + c] += rgb[c];
    ++mCounts[cell];
  }

  // Writes the last row, which no later Add would flush, and hands the image over; the scaler must
  // not be used afterwards.
  std::unique_ptr<QorSys::QorImage> Finish() {
    Flush(mRow);
    return std::move(mImage);
  }

 private:
  void Flush(uint32_t next) {
    // Source rows past the expected height map beyond the grid and are dropped here instead of
    // being written outside the image.
    if (mRow < mImage->GetHeight()) {
      uint8_t* out = mImage->GetRow(mRow);
      for (size_t x = 0; x < mCounts.size(); ++x, out += 4) {
        // A count of at least 1 avoids dividing by zero. Adding half the count rounds to nearest:
        // a sum of 200 over 3 pixels gives 67.
        const uint32_t count = std::max<uint32_t>(mCounts[x], 1);
        for (size_t c = 0; c < 3; ++c) {
          out[c] = static_cast<uint8_t>((mSums[x * 3 + c] + count / 2) / count);
        }
        out[3] = 255;
      }
    }
    std::fill(mSums.begin(), mSums.end(), 0);
    std::fill(mCounts.begin(), mCounts.end(), 0);
    mRow = next;
  }

  uint32_t mSourceWidth;
  uint32_t mSourceHeight;
  std::unique_ptr<QorSys::QorImage> mImage;
  std::vector<uint32_t> mSums;
  std::vector<uint32_t> mCounts;
  uint32_t mRow = 0;
};

}  // namespace

std::unique_ptr<QorSys::QorImage> GOReadThumbnail(const GOPage& page, uint32_t maxSide) {
  maxSide = std::min(maxSide, GORenderLimits::kMaxSide);
  if (maxSide == 0) return nullptr;
  try {
    GAObject stream = GAGet(page.GetDict(), "Thumb");
    if (!stream.isStream()) return nullptr;
    // A thumbnail is an image XObject whose Type and Subtype may be left out.
    GOImageResource thumb;
    thumb.stream = stream;
    thumb.width = GAInteger(GAGet(stream, "Width"), 0);
    thumb.height = GAInteger(GAGet(stream, "Height"), 0);
    thumb.bitsPerComponent = GAInteger(GAGet(stream, "BitsPerComponent"), 8);
    thumb.space = GOColorSpace::Create(GAGet(stream, "ColorSpace"), page.GetResources());
    if (!thumb.space || thumb.width <= 0 || thumb.height <= 0 ||
        thumb.width > GORenderLimits::kMaxThumbnailSide ||
        thumb.height > GORenderLimits::kMaxThumbnailSide) {
      return nullptr;
    }
    GAObject decode = GAGet(stream, "Decode");
    const int components = thumb.space->GetComponentCount();
    const bool indexed = thumb.space->GetKind() == GOColorSpaceKind::kIndexed;
    // The indexed path takes one sample a pixel, so an indexed space has to report a single
    // component.
    if (components <= 0 || (indexed && components != 1)) return nullptr;
    std::vector<double> ranges;
    // Decode needs a lower and an upper bound for each component; a shorter array is ignored and
    // samples stay 0..1. Indexed samples are table positions and take no ranges.
    if (!indexed && GAArraySize(decode) >= 2 * components) {
      for (int i = 0; i < 2 * components; ++i) ranges.push_back(GANumber(GAItem(decode, i)));
    }

    const auto sourceWidth = static_cast<uint32_t>(thumb.width);
    const auto sourceHeight = static_cast<uint32_t>(thumb.height);
    const double fit =
        std::min(1.0, static_cast<double>(maxSide) / std::max(sourceWidth, sourceHeight));
    // Both sides shrink by the same factor but never below 1 pixel: 1000 by 3 with a limit of 100
    // gives 100 by 1, as 0.3 would round to 0.
    const auto side = [fit](uint32_t source) {
      return static_cast<uint32_t>(
          std::clamp(std::lround(source * fit), 1L, static_cast<long>(source)));
    };
    BoxScaler scaler(sourceWidth, sourceHeight, side(sourceWidth), side(sourceHeight));

    // Expanded samples of 1, 2 and 4 bits are scaled to 0..255; an index
    // needs its own value back.
    const int bits = std::min(thumb.bitsPerComponent, 8);
    // For 4 bits the factor is 15/255, so index 7, expanded to 119, comes back as 7.
    const double indexScale = ((1 << bits) - 1) / 255.0;
    std::vector<double> value(static_cast<size_t>(components));
    std::vector<double> base;
    uint32_t y = 0;
    const bool complete = thumb.ReadRows([&](const std::vector<uint8_t>& row) {
      const uint8_t* sample = row.data();
      for (uint32_t x = 0; x < sourceWidth; ++x) {
        uint8_t rgb[3];
        if (indexed) {
          const int index = static_cast<int>(std::lround(*sample++ * indexScale));
          if (!thumb.space->LookupIndex(index, base)) return false;
          ToRGB(*thumb.space->GetBase(), base, rgb);
        } else {
          for (size_t c = 0; c < value.size(); ++c) {
            const double s = *sample++ / 255.0;
            // The sample is interpolated between the bounds, which may be reversed: with 1 and 0,
            // a sample of 0.2 becomes 0.8.
            value[c] = ranges.empty() ? s : ranges[2 * c] + s * (ranges[2 * c + 1] - ranges[2 * c]);
          }
          ToRGB(*thumb.space, value, rgb);
        }
        scaler.Add(x, y, rgb);
      }
      ++y;
      return true;
    });
    // A partly read picture is refused even when reading reports success, as its lower rows would
    // be missing.
    if (!complete || y < sourceHeight) return nullptr;
    return scaler.Finish();
  } catch (const std::exception&) {
    return nullptr;
  }
}
