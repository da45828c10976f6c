/*
 * Turns composed scan lines into four CMYK bytes a pixel, and halves a finer stream in both
 * directions by weighted averaging. For each line CmykConverter lets its scan converter fill a
 * LineComposer and walks the runs: MixTransmissions reduces the channels of a pixel to four
 * transmissions, and CmykOutputBytes turns those into output. Gaps get a paper pixel computed in
 * advance. DownSamplerRgbConverter works on another ConverterStream instead and keeps one input
 * row between calls, so its lines build on each other.
 */
#include <kernel/render/cmyk_converter.h>

#include "kernel/render/cmyk_converter_p.h"
#include "kernel/render/line_composer_p.h"
#include "kernel/render/scan_converter_impl_p.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace SC {

std::array<uint8_t, 4> MixTransmissions(std::span<const SeparationTable::ColorNode> entries,
                                        const uint8_t* pixel) {
  std::array<int, 4> t{255, 255, 255, 255};
  // The order of the entries matters, because an opaque ink hides what was mixed before it while a
  // transparent one multiplies with it.
  for (const SeparationTable::ColorNode& entry : entries) {
    if (entry.index < 0) continue;
    const int v = pixel[entry.index];
    if (v == 0) continue;
    for (std::size_t c = 0; c < 4; ++c) {
      const int e = entry.cmyk[c];
      if (entry.opaque) {
        // Moves the transmission towards that of the ink itself, 255 - e, by the share v / 255. At
        // v = 255 the earlier value is gone: with e = 0, a transmission of 127 returns to 255.
        t[c] += ((255 - e - t[c]) * v) / 255;
      } else {
        // 65025 is 255 squared, so e * v / 65025 is the fraction of light absorbed. With e = 255
        // and v = 128, a transmission of 255 drops to 127.
        t[c] = ((65025 - e * v) * t[c]) / 65025;
      }
    }
  }
  return {static_cast<uint8_t>(t[0]), static_cast<uint8_t>(t[1]), static_cast<uint8_t>(t[2]),
          static_cast<uint8_t>(t[3])};
}

std::array<uint8_t, 4> CmykOutputBytes(const std::array<uint8_t, 4>& transmissions, bool negate,
                                 bool littleEndian) {
  std::array<uint8_t, 4> out = transmissions;
  if (!negate) {
    for (uint8_t& b : out) b = static_cast<uint8_t>(255 - b);
  }
  // The reversal comes after the optional inversion and only changes places: {200, 0, 0, 0}
  // becomes {0, 0, 0, 200}.
  if (littleEndian) std::reverse(out.begin(), out.end());
  return out;
}

std::shared_ptr<ScanConverterImpl> MakeConverterScan(SP<Environment> environment,
                                                     SP<SeparationTable> table,
                                                     const QorSys::tn_rectangle<int>& window,
                                                     QorDB::Object* root, SP<Options> options,
                                                     SP<CacheObject> cache, const char* who) {
  // The subtraction is done in 64 bits so extreme window edges cannot overflow, and a reversed
  // window counts as empty.
  const int64_t width = std::max<int64_t>(int64_t{window.right} - window.left, 0);
  // Keeps the pitch of four bytes a pixel within an int. The test comes before the backdrop of
  // that width is allocated.
  if (width > INT_MAX / 4) throw std::invalid_argument(std::string(who) + ": window too wide");
  auto backdrop = CreateTopBackdrop(static_cast<int>(width), table->GetChannelCount(), 0);
  return std::make_shared<ScanConverterImpl>(environment, table, window, root, options, backdrop,
                                             cache, 0, [](const unsigned&) {}, 1.0, 0);
}

namespace {

class CmykConverter final : public ScanConverterStream {
 public:
  CmykConverter(SP<Environment> environment, SP<SeparationTable> table,
                const QorSys::tn_rectangle<int>& window, QorDB::Object* root, SP<Options> options,
                SP<CacheObject> cache)
      : ScanConverterStream(environment, table, options) {
    mNegate = options->Get("NegateSeparations") != 0;
    mLittleEndian = options->Get("LittleEndian") != 0;
    mImpl = MakeConverterScan(environment, table, window, root, options, cache,
                              "SC::CmykConverterFactory");
    // Full transmission in all four inks is bare paper, put through the same inversion and byte
    // order as painted pixels so that gaps match them.
    mEmpty = CmykOutputBytes({255, 255, 255, 255}, mNegate, mLittleEndian);
  }

  int GetImageFormat() const override { return 1; }
  // The destination must hold four bytes for each pixel of the width. When no row is left it is
  // not touched.
  bool GetLineInto(uint8_t* destination) override {
    const int channels = mImpl->GetChannelCount();
    LineComposer composer(channels, false, false);
    if (!mImpl->NextLine(composer)) return false;
    // The pointer is taken before the runs are composed and read after each one, so composing must
    // write into this same buffer without reallocating it.
    const uint8_t* colours = mImpl->GetBackdropLine()->GetBuffers().C.data();
    const auto fill = [&](int from, int to, const std::array<uint8_t, 4>& bytes) {
      for (int x = from; x < to; ++x) std::memcpy(destination + 4 * std::size_t(x), bytes.data(), 4);
    };
    const auto entries = mTable->PresentSeparations();
    const auto pixelBytes = [&](int x) {
      const uint8_t* pixel = colours + static_cast<std::size_t>(x) * channels;
      return CmykOutputBytes(MixTransmissions(entries, pixel), mNegate, mLittleEndian);
    };
    WalkRuns(
        composer, *mImpl, GetWidth(), [&](int from, int to) { fill(from, to, mEmpty); },
        [&](int start, int end) {
          // The pixels of a constant run share one colour, so a single mix serves the whole run.
          if (composer.IsConstantRun()) {
            fill(start, end, pixelBytes(composer.RunStart()));
          } else {
            for (int x = start; x < end; ++x) fill(x, x + 1, pixelBytes(x));
          }
        });
    return true;
  }
 private:
  bool mNegate = false;
  bool mLittleEndian = false;
  std::array<uint8_t, 4> mEmpty{};
};

}  // namespace

SP<ConverterStream> CmykConverterFactory(SP<Environment> environment, SP<SeparationTable> table,
                                         const QorSys::tn_rectangle<int>& window,
                                         QorDB::Object* root, SP<Options> options,
                                         SP<CacheObject> cache) {
  // Checked before construction, since the constructor reads the options and the table at once.
  if (Raw(environment) == nullptr || Raw(table) == nullptr || Raw(options) == nullptr) {
    throw std::invalid_argument("SC::CmykConverterFactory: missing render objects");
  }
  return SP<ConverterStream>(new CmykConverter(environment, table, window, root, options, cache));
}

DownSamplerRgbConverter::DownSamplerRgbConverter(SP<ConverterStream> inner,
                                                 SP<Environment> environment, SP<Options> options)
    : mInner(std::move(inner)), mEnvironment(std::move(environment)), mOptions(std::move(options)) {}

void DownSamplerRgbConverter::SkipLines(int lines) {
  mRows[0].clear();
  const int64_t inner = std::clamp<int64_t>(2 * int64_t{lines} - 1, 0, INT_MAX);
  if (inner > 0) mInner->SkipLines(static_cast<int>(inner));
}

bool DownSamplerRgbConverter::ReadRow(std::vector<uint8_t>& row) {
  row.resize(static_cast<std::size_t>(std::max(mInner->GetPitch(), 0)));
  return mInner->GetLineInto(row.data());
}

// The returned pointer refers to mLine, which the next call overwrites. An empty width and the end
// of the input both give null.
const uint8_t* DownSamplerRgbConverter::GetLine() {
  mLine.resize(static_cast<std::size_t>(std::max(GetPitch(), 0)));
  if (mLine.empty() || !GetLineInto(mLine.data())) return nullptr;
  return mLine.data();
}

bool DownSamplerRgbConverter::GetLineInto(uint8_t* destination) {
  if (mRows[0].empty()) {
    if (!ReadRow(mRows[0])) {
      // ReadRow has already resized the row. Left non-empty, it would pass for a held row on the
      // next call.
      mRows[0].clear();
      return false;
    }
  }
  if (!ReadRow(mRows[1]) || !ReadRow(mRows[2])) return false;
  const std::size_t size = mRows[0].size();
  mSums.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Vertical weights 1 2 1. The sums stay unscaled, at most 1020, so that rounding happens once,
    // after the horizontal pass.
    mSums[i] = mRows[0][i] + 2 * mRows[1][i] + mRows[2][i];
  }
  const int width = GetWidth();
  const std::size_t planes = static_cast<std::size_t>(std::max(GetPlanes(), 0));
  for (std::size_t x = 0; x < static_cast<std::size_t>(std::max(width, 0)); ++x) {
    for (std::size_t j = 0; j < planes; ++j) {
      const std::size_t p = 2 * planes * x + j;
      // Output pixel x reads input pixels 2x, 2x + 1 and 2x + 2; the test stops before the third
      // would lie past the row.
      if (p + 2 * planes >= size) break;
      // The weights add up to 16, and 8 rounds to nearest. Nine pixels of 255 give (4080 + 8) >> 4
      // = 255, while a lone 255 in the middle gives 64.
      destination[planes * x + j] = static_cast<uint8_t>(
          (mSums[p] + 2 * mSums[p + planes] + mSums[p + 2 * planes] + 8) >> 4);
    }
  }
  // The bottom row of this line is the top row of the next. Swapping keeps it without a copy, so
  // later calls read two rows instead of three.
  std::swap(mRows[0], mRows[2]);
  return true;
}

}  // namespace SC

SC::CmykConverterFactoryFunction GetCmykConverterFactory() { return &SC::CmykConverterFactory; }
