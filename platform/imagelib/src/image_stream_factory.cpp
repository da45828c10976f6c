/*
 * Opens image files as streams of lines, choosing the opener by the caller's kind. For a Photoshop
 * document it checks the header, fills the image information and hands the file source and its
 * reader to a stream, which interleaves the separate channel rows into lines. The other supported
 * kinds go to the DCS and Photoshop EPS openers. Failures are thrown as numbered errors.
 */
#include <imagelib/image_stream_factory.h>

#include "platform/imagelib/src/eps_image_stream_p.h"
#include "platform/imagelib/src/resolution_p.h"

#include <imagelib/byte_source.h>
#include <imagelib/psd_reader.h>

#include <algorithm>
#include <climits>

namespace QorSys {

namespace {

// The composite of a Photoshop document, every channel, one line at a time.
class PsdImageStream final : public QorImageStreamBase {
 public:
  // Expects a reader whose header is read and whose composite is open, as CreatePsdStream leaves
  // it.
  PsdImageStream(std::unique_ptr<FileByteSource> source, std::unique_ptr<PsdReader> reader,
                 bool duotone)
      : mSource(std::move(source)), mReader(std::move(reader)), mDuotone(duotone) {
    mPlanes = static_cast<int>(mReader->GetChannelCount());
    mWidth = static_cast<int>(mReader->GetWidth());
    mHeight = static_cast<int>(mReader->GetHeight());
    mChannelRow.resize(static_cast<size_t>(mWidth));
  }

  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetPlanes() const override { return mPlanes; }
  int GetImageFormat() const override { return 1; }
  int GetInterleaving() const override { return 0; }
  // The product fits an int because CreatePsdStream refuses wider documents.
  int GetPitch() const override { return mPlanes * mWidth; }
  int GetLines() const override { return mHeight - mNext; }
  int GetDepth() const override { return 8; }
  bool IsDuotone() const override { return mDuotone; }
  void SkipLines(int lines) override {
    mNext = static_cast<uint32_t>(std::min<int64_t>(mHeight, int64_t{mNext} + std::max(lines, 0)));
  }
  const uint8_t* GetLine() override {
    mLine.resize(static_cast<size_t>(GetPitch()));
    // The pointer refers to the stream's own buffer, which the next GetLine overwrites.
    return GetLineInto(mLine.data()) ? mLine.data() : nullptr;
  }
  bool GetLineInto(uint8_t* destination) override {
    // Also covers a closed stream, whose reader is gone.
    if (!mReader || static_cast<int>(mNext) >= mHeight) return false;
    for (int c = 0; c < mPlanes; ++c) {
      if (!mReader->ReadChannelRow(static_cast<uint32_t>(c), mNext, mChannelRow.data())) {
        return false;
      }
      // Without a destination the rows are still read and the line still counts as taken.
      if (destination == nullptr) continue;
      // Channel c starts at byte c and steps by the number of planes: with 4 planes, channel 1
      // fills bytes 1, 5, 9 and so on.
      uint8_t* out = destination + c;
      for (int x = 0; x < mWidth; ++x, out += mPlanes) *out = mChannelRow[static_cast<size_t>(x)];
    }
    // Advances only when every channel was read, so a failed line stays the current one.
    ++mNext;
    return true;
  }
  bool Reset() override {
    // Rows are requested from the reader by number, so going back needs no more than the counter.
    mNext = 0;
    return true;
  }
  void Close() override {
    // The reader was built on the source, so it goes first.
    mReader.reset();
    mSource.reset();
  }

 private:
  // Declared before the reader so that it is destroyed after it.
  std::unique_ptr<FileByteSource> mSource;
  std::unique_ptr<PsdReader> mReader;
  bool mDuotone;
  int mPlanes = 0;
  int mWidth = 0;
  int mHeight = 0;
  uint32_t mNext = 0;
  std::vector<uint8_t> mChannelRow;
  std::vector<uint8_t> mLine;
};

std::unique_ptr<QorImageStreamBase> CreatePsdStream(const std::filesystem::path& path,
                                                    std::unique_ptr<QorImageInfo>& info) {
  auto source = std::make_unique<FileByteSource>(path);
  if (!source->IsOpen()) throw QorImageFileStreamFactory::Error(1);
  auto reader = std::make_unique<PsdReader>(*source);
  if (!reader->ReadHeader()) throw QorImageFileStreamFactory::Error(reader->GetHeaderError());
  const uint32_t depth = reader->GetDepth();
  // Other depths are refused here, although the stream itself reports 8 bits for each of the
  // accepted ones.
  if (depth != 1 && depth != 8 && depth != 16) throw QorImageFileStreamFactory::Error(4);
  auto result = std::make_unique<QorImageInfo>();
  bool duotone = false;
  switch (reader->GetColorMode()) {
    case PsdReader::kModeBitmap:
    case PsdReader::kModeGrayscale:
      result->colourKind = 1;
      result->processChannels = 1;
      break;
    case PsdReader::kModeDuotone:
      result->colourKind = 1;
      result->processChannels = 1;
      duotone = true;
      break;
    case PsdReader::kModeRGB:
      result->colourKind = 2;
      result->processChannels = 3;
      break;
    case PsdReader::kModeCMYK:
      result->colourKind = 5;
      result->processChannels = 4;
      break;
    case PsdReader::kModeMultichannel:
      result->colourKind = 6;
      // No process channels, so the channel count check below passes for any multichannel
      // document.
      result->processChannels = 0;
      break;
    default:
      throw QorImageFileStreamFactory::Error(5);
  }
  // Extra channels are welcome, missing ones are not: an RGB document with 2 channels is refused.
  if (static_cast<int>(reader->GetChannelCount()) < result->processChannels) {
    throw QorImageFileStreamFactory::Error(5);
  }
  if (!reader->OpenComposite()) {
    // A compression code above 1 gets an error number of its own, apart from other failures to
    // open the composite.
    throw QorImageFileStreamFactory::Error(reader->GetCompression() > 1 ? 6 : 1);
  }
  // Counting at least 4 channels leaves room for four samples per pixel even when the document is
  // gray.
  if (uint64_t{reader->GetWidth()} * std::max<uint32_t>(reader->GetChannelCount(), 4) > INT_MAX) {
    throw QorImageFileStreamFactory::Error(1);
  }
  result->width = static_cast<int>(reader->GetWidth());
  result->height = static_cast<int>(reader->GetHeight());
  result->planes = static_cast<int>(reader->GetChannelCount());
  result->bitsPerSample = static_cast<int>(depth);
  result->compression = reader->GetCompression();
  result->resources = reader->GetImageResources();
  // The vertical resolution wins and the horizontal one stands in when it is 0. A fixed value of
  // 4718592 is 72 pixels per inch.
  const uint32_t ppi = result->resources.verticalResolutionFixed != 0
                           ? result->resources.verticalResolutionFixed
                           : result->resources.horizontalResolutionFixed;
  // 16.16 fixed pixels per inch, kept to a thousandth.
  if (ppi != 0) result->resolution = Resolutions::FromValue(ppi / 65536.0, false);
  // Handed over only after every check, so an error leaves the caller's info empty.
  info = std::move(result);
  return std::make_unique<PsdImageStream>(std::move(source), std::move(reader), duotone);
}

}  // namespace

QorImageFileStreamFactory::QorImageFileStreamFactory() = default;
QorImageFileStreamFactory::~QorImageFileStreamFactory() = default;

void QorImageFileStreamFactory::SetSize(double widthInches, double heightInches) {
  mWidthInches = widthInches;
  mHeightInches = heightInches;
}

std::unique_ptr<QorImageStreamBase> QorImageFileStreamFactory::CreateImageStream(
    const std::filesystem::path& path, int& kind, std::unique_ptr<QorImageInfo>& info,
    bool /*fullResolution*/) {
  // Cleared first, so that information about an earlier file cannot survive a failed open.
  info.reset();
  mCachedPath = path;
  switch (kind) {
    case 4:
      return CreatePsdStream(path, info);
    case 5:
    case 6: {
      auto stream = kind == 5 ? CreateDcsStream(path, mChannels, info)
                              : CreatePhotoshopEpsStream(path, info);
      // These openers may report failure with a null stream; callers of this method get an
      // exception instead.
      if (!stream) throw Error(1);
      return stream;
    }
    default:
      // Contone files (7) have no known format: no stream.
      throw Error(7);
  }
}

void QorImageFileStreamFactory::ResetCache() { mCachedPath.clear(); }

}  // namespace QorSys
