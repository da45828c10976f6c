/*
 * Reads image XObjects and hands out their pixels row by row as 8-bit samples. GOReadImageResource
 * only collects what the dictionary says; ReadRows checks those values before it sizes a buffer
 * from them. It then cuts the decoded stream, which arrives in pieces of any size, into packed
 * rows, and GImageBitExpander widens each row for the callback.
 */
#include <pdfobjects/pdf_image.h>

#include <algorithm>

namespace {

constexpr int kMaxDimension = 1 << 20;
constexpr size_t kMaxRowSamples = size_t{1} << 24;

}  // namespace

bool GImageBitExpander::IsSupportedDepth(int bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

// Each row starts on a byte boundary, so its size is rounded up: 10 samples of 1 bit take 2 bytes.
GImageBitExpander::GImageBitExpander(int bitsPerComponent, size_t samplesPerRow)
    : mBits(bitsPerComponent),
      mSamples(samplesPerRow),
      mPackedRowBytes((samplesPerRow * static_cast<size_t>(bitsPerComponent) + 7) / 8) {}

// `packed` must hold a full packed row, and the depth must be one that IsSupportedDepth accepts:
// the default branch relies on 8 being a multiple of it.
void GImageBitExpander::ExpandRow(const uint8_t* packed, std::vector<uint8_t>& out) const {
  out.resize(mSamples);
  switch (mBits) {
    case 8:
      std::copy(packed, packed + mSamples, out.begin());
      break;
    case 16:
      // Samples are stored high byte first; the low byte is dropped.
      for (size_t i = 0; i < mSamples; ++i) out[i] = packed[2 * i];
      break;
    default: {
      const int perByte = 8 / mBits;
      const unsigned mask = (1u << mBits) - 1u;
      // Exact for 1, 2 and 4 bits (255, 85 and 17), so the largest sample becomes 255. In the
      // 2-bit byte 0x1B, sample 2 has shift 2 and value 2, giving 170.
      const unsigned scale = 255u / mask;
      for (size_t i = 0; i < mSamples; ++i) {
        const uint8_t byte = packed[i / static_cast<size_t>(perByte)];
        const int shift = 8 - mBits * (1 + static_cast<int>(i % static_cast<size_t>(perByte)));
        out[i] = static_cast<uint8_t>(((byte >> shift) & mask) * scale);
      }
      break;
    }
  }
}

std::optional<GOImageResource> GOReadImageResource(GAObject stream, GAObject resources) {
  try {
    if (!stream.isStream() || GAName(GAGet(stream, "Subtype")) != "Image") return std::nullopt;
    GOImageResource image;
    image.stream = stream;
    image.width = GAInteger(GAGet(stream, "Width"), 0);
    image.height = GAInteger(GAGet(stream, "Height"), 0);
    GAObject mask = GAGet(stream, "ImageMask");
    image.isMask = mask.isBool() && mask.getBoolValue();
    image.bitsPerComponent =
        image.isMask ? 1 : GAInteger(GAGet(stream, "BitsPerComponent"), 0);
    // A mask has no colours, so its space stays unset and ReadRows returns false for it.
    if (!image.isMask) {
      image.space = GOColorSpace::Create(GAGet(stream, "ColorSpace"), resources);
    }
    GAObject decode = GAGet(stream, "Decode");
    for (int i = 0; i < GAArraySize(decode) && i < 64; ++i) {
      image.decode.push_back(GANumber(decode.getArrayItem(i)));
    }
    return image;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool GOImageResource::ReadRows(const std::function<bool(const std::vector<uint8_t>&)>& row) const {
  if (!space || !GImageBitExpander::IsSupportedDepth(bitsPerComponent)) return false;
  if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return false;
  const size_t n = static_cast<size_t>(space->GetComponentCount());
  if (n == 0 || n > 32) return false;
  const size_t samples = static_cast<size_t>(width) * n;
  if (samples > kMaxRowSamples) return false;
  GImageBitExpander expander(bitsPerComponent, samples);
  const size_t rowBytes = expander.GetPackedRowBytes();
  std::vector<uint8_t> packed;
  packed.reserve(rowBytes);
  std::vector<uint8_t> expanded;
  int rows = 0;
  bool stopped = false;
  const size_t limit = rowBytes * static_cast<size_t>(height);
  const bool ok = GAReadStream(
      stream,
      [&](const uint8_t* bytes, size_t size) {
        while (size > 0) {
          // Never takes more than the current row lacks; the rest of the piece starts the next
          // row.
          const size_t take = std::min(size, rowBytes - packed.size());
          packed.insert(packed.end(), bytes, bytes + take);
          bytes += take;
          size -= take;
          if (packed.size() == rowBytes) {
            expander.ExpandRow(packed.data(), expanded);
            packed.clear();
            ++rows;
            // `expanded` is reused for every row, so a callback that keeps a row must copy it. Its
            // refusal to go on counts as success, while data that ends too early gives false after
            // the complete rows were delivered.
            if (!row(expanded) || rows >= height) {
              stopped = true;
              return false;
            }
          }
        }
        return true;
      },
      limit + 1);
  return stopped || (ok && rows >= height);
}
