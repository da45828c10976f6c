#include <kernel/contone/map_streams.h>

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_store.h>
#include <kernel/picture/pixel_readers.h>

#include <appcore/pixel_readers.h>
#include <sysio/fil.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace TivaneLib {

namespace {

// The widest line the stream hands out (as the loader of external channels
// allows).
constexpr int64_t kMaxLineBytes = (int64_t{1} << 31) - 1;

}  // namespace

struct ExternalMappedPictureStream::Source {
  QorSys::fil file;
  TivaneCore::pixreatyp* reader = nullptr;
  ~Source() { pixreaend(reader); }
};

ExternalMappedPictureStream::ExternalMappedPictureStream(jobstr& job, int fileNumber) {
  mapstr* store = mapGetStore(&job);
  if (!store || fileNumber < 0 || static_cast<size_t>(fileNumber) >= store->files.size()) return;
  const Map::File& f = store->files[static_cast<size_t>(fileNumber)];
  if (f.isict() || f.channelCount <= 0 || !gMapLoadPictureFiles) return;
  auto source = std::make_unique<Source>();
  if (QorSys::filope(&source->file, nullptr, f.GetFilRef()) != 0) return;
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  source->reader = pixreabeg(&job, &source->file, &numerator, &denominator, &rows, &columns,
                             TivaneCore::kPixelModeAllChannels, 0);
  if (!source->reader || source->reader->channelCount != f.channelCount || rows <= 0 ||
      columns <= 0 || int64_t{columns} * f.channelCount > kMaxLineBytes) {
    return;
  }
  mLine.resize(static_cast<size_t>(columns) * static_cast<size_t>(f.channelCount));
  mSource = std::move(source);
  mWidth = columns;
  mHeight = rows;
  mChannels = f.channelCount;
  mColourChannels = std::clamp(f.colorChannelCount, 0, f.channelCount);
}

ExternalMappedPictureStream::~ExternalMappedPictureStream() = default;

bool ExternalMappedPictureStream::IsOpen() const { return mSource != nullptr; }

int ExternalMappedPictureStream::GetPitch() const {
  return static_cast<int>(std::min<int64_t>(int64_t{mWidth} * mChannels, kMaxLineBytes));
}

const uint8_t* ExternalMappedPictureStream::GetLine() {
  if (!mSource || mNextLine >= mHeight) return nullptr;
  if (pixrea(mLine.data(), static_cast<int>(mLine.size()), mSource->reader) != 1) {
    Close();
    return nullptr;
  }
  ++mNextLine;
  if (mColourChannels < mChannels) {
    const size_t n = static_cast<size_t>(mChannels);
    for (size_t p = 0; p < static_cast<size_t>(mWidth); ++p) {
      for (size_t c = static_cast<size_t>(mColourChannels); c < n; ++c) {
        mLine[p * n + c] = static_cast<uint8_t>(255 - mLine[p * n + c]);
      }
    }
  }
  return mLine.data();
}

bool ExternalMappedPictureStream::GetLineInto(uint8_t* destination) {
  const uint8_t* line = GetLine();
  if (!line) return false;
  std::memcpy(destination, line, mLine.size());
  return true;
}

void ExternalMappedPictureStream::SkipLines(int lines) {
  for (int i = 0; i < lines && mSource && mNextLine < mHeight; ++i) {
    if (pixrea(nullptr, 0, mSource->reader) != 1) {
      Close();
      return;
    }
    ++mNextLine;
  }
}

void ExternalMappedPictureStream::Close() { mSource.reset(); }

}  // namespace TivaneLib
