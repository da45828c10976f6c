#include "kernel/picture/picture_colour_sync_p.h"

#include <imagelib/byte_source.h>
#include <imagelib/tiff_io.h>
#include <sysio/fil.h>

#include <cmath>
#include <limits>

PictureRowReader::~PictureRowReader() = default;

namespace {

class TiffRowReader : public PictureRowReader {
 public:
  explicit TiffRowReader(const std::string& path) : mSource(path), mTiff(mSource) {}

  bool Open() {
    if (!mSource.IsOpen()) return false;
    int32_t numerator = 0;
    int32_t divisor = 0;
    int32_t height = 0;
    int32_t width = 0;
    if (mTiff.InitReading(numerator, divisor, height, width) != QorSys::TIFFFileIO::kTiffOK) {
      return false;
    }
    if (mTiff.BitsPerSample() != 8) return false;
    const uint32_t planes = mTiff.PlanesPerPixel();
    switch (mTiff.PixelInterpretation()) {
      case QorSys::kPixelGray:
        mType = 1;
        break;
      case QorSys::kPixelRGB:
        mType = 2;
        break;
      case QorSys::kPixelCMYK:
        mType = 5;
        break;
      default:
        return false;
    }
    const uint32_t expected = mType == 1 ? 1 : mType == 2 ? 3 : 4;
    if (planes != expected) return false;
    mChannels = static_cast<int>(planes);
    mWidth = width;
    mHeight = height;
    mXResolution = Resolution(mTiff.GetHorizontalResolution());
    mYResolution = Resolution(mTiff.GetVerticalResolution());
    if (static_cast<uint64_t>(mWidth) * 4 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return false;
    }
    mRow.resize(static_cast<size_t>(mWidth) * static_cast<size_t>(mChannels));
    return true;
  }

  int GetType() const override { return mType; }
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetXResolution() const override { return mXResolution; }
  int GetYResolution() const override { return mYResolution; }
  int GetOutputChannels() const override { return mLink ? 4 : mChannels; }

  bool pixcolsynini(std::shared_ptr<QorGen::colsynlnk> link, bool convert, int /*mode*/) override {
    if (!convert || !link) {
      mLink.reset();
      return true;
    }
    const uint32_t space = mType == 1   ? QorGen::kSpaceGray
                           : mType == 2 ? QorGen::kSpaceRGB
                                        : QorGen::kSpaceCMYK;
    if (!link->isvalid(space, QorGen::kSpaceCMYK)) return false;
    mLink = std::move(link);
    return true;
  }

  bool pixrealin(std::vector<uint8_t>& row) override {
    if (mNext >= mHeight) return false;
    if (!mTiff.ReadRow(static_cast<uint32_t>(mNext), mRow.data(), mRow.size())) return false;
    ++mNext;
    if (!mLink) {
      row = mRow;
      return true;
    }
    row.resize(static_cast<size_t>(mWidth) * 4);
    return mLink->process(mRow.data(), row.data(), mWidth);
  }

 private:
  static int Resolution(const QorSys::ImageResolution& resolution) {
    if (resolution.divisor == 0) return 72;
    return static_cast<int>(std::lround(static_cast<double>(resolution.numerator) / resolution.divisor));
  }

  QorSys::FileByteSource mSource;
  QorSys::TIFFFileIO mTiff;
  int mType = 0;
  int mChannels = 0;
  int mWidth = 0;
  int mHeight = 0;
  int mXResolution = 72;
  int mYResolution = 72;
  int mNext = 0;
  std::vector<uint8_t> mRow;
  std::shared_ptr<QorGen::colsynlnk> mLink;
};

}  // namespace

std::unique_ptr<PictureRowReader> pixreabeg(jobstr* /*job*/, QorSys::fil* file, int /*mode*/,
                                            int /*type*/) {
  if (!file || !file->IsOpen()) return nullptr;
  auto reader = std::make_unique<TiffRowReader>(file->GetPathAsUtf8());
  if (!reader->Open()) return nullptr;
  return reader;
}
