#include "kernel/output/tiff_output_p.h"

#include <sysio/fil.h>

#include <cstdint>
#include <limits>

namespace TivaneLib {

namespace {

constexpr int kTypeShort = 3;
constexpr int kTypeLong = 4;
constexpr int kTypeRational = 5;

void Entry(QorSys::fil* file, int tag, int type, uint32_t count, uint32_t value) {
  QorSys::FilWrite16(file, tag);
  QorSys::FilWrite16(file, type);
  QorSys::FilWrite32(file, static_cast<int32_t>(count));
  if (type == kTypeShort && count == 1) {
    QorSys::FilWrite16(file, static_cast<int32_t>(value));
    QorSys::FilWrite16(file, 0);
  } else {
    QorSys::FilWrite32(file, static_cast<int32_t>(value));
  }
}

}  // namespace

bool tifouthea(QorSys::fil* file, int bitsPerSample, int channels, int colourspaceKind,
               int xResolution, int yResolution, int width, int height) {
  if (!file || bitsPerSample != 8 || channels < 1 || channels > 64 || width <= 0 ||
      height <= 0) {
    return false;
  }
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                         static_cast<uint64_t>(channels);
  const bool separated = colourspaceKind == kColourspaceKindSeparated && channels != 1 && channels != 3;
  const int photometric = separated ? 5 : channels >= 3 ? 2 : 1;
  const uint32_t entries = separated ? 14 : 13;
  const uint32_t ifdEnd = 8 + 2 + entries * 12 + 4;
  const uint32_t bitsAt = ifdEnd;
  const uint32_t bitsBytes = channels > 2 ? static_cast<uint32_t>(channels) * 2 : 0;
  const uint32_t xAt = bitsAt + bitsBytes;
  const uint32_t yAt = xAt + 8;
  const uint32_t dataAt = yAt + 8;
  if (bytes > std::numeric_limits<uint32_t>::max() - dataAt) return false;

  QorSys::FilWrite16(file, 0x4D4D);
  QorSys::FilWrite16(file, 42);
  QorSys::FilWrite32(file, 8);
  QorSys::FilWrite16(file, static_cast<int32_t>(entries));
  Entry(file, 256, kTypeLong, 1, static_cast<uint32_t>(width));
  Entry(file, 257, kTypeLong, 1, static_cast<uint32_t>(height));
  if (channels > 2) {
    Entry(file, 258, kTypeShort, static_cast<uint32_t>(channels), bitsAt);
  } else if (channels == 2) {
    QorSys::FilWrite16(file, 258);
    QorSys::FilWrite16(file, kTypeShort);
    QorSys::FilWrite32(file, 2);
    QorSys::FilWrite16(file, 8);
    QorSys::FilWrite16(file, 8);
  } else {
    Entry(file, 258, kTypeShort, 1, 8);
  }
  Entry(file, 259, kTypeShort, 1, 1);
  Entry(file, 262, kTypeShort, 1, static_cast<uint32_t>(photometric));
  Entry(file, 273, kTypeLong, 1, dataAt);
  Entry(file, 277, kTypeShort, 1, static_cast<uint32_t>(channels));
  Entry(file, 278, kTypeLong, 1, static_cast<uint32_t>(height));
  Entry(file, 279, kTypeLong, 1, static_cast<uint32_t>(bytes));
  Entry(file, 282, kTypeRational, 1, xAt);
  Entry(file, 283, kTypeRational, 1, yAt);
  Entry(file, 284, kTypeShort, 1, 1);
  Entry(file, 296, kTypeShort, 1, 2);
  if (separated) Entry(file, 332, kTypeShort, 1, channels == 4 ? 1 : 2);
  QorSys::FilWrite32(file, 0);
  for (uint32_t i = 0; i < bitsBytes / 2; ++i) QorSys::FilWrite16(file, 8);
  QorSys::FilWrite32(file, xResolution > 0 ? xResolution : 72);
  QorSys::FilWrite32(file, 1);
  QorSys::FilWrite32(file, yResolution > 0 ? yResolution : 72);
  QorSys::FilWrite32(file, 1);
  return file->GetErrorCode() == 0;
}

bool tifoutrow(QorSys::fil* file, const std::vector<uint8_t>& row) {
  if (!file) return false;
  QorSys::filwri(file, row.data(), static_cast<long>(row.size()));
  return file->GetErrorCode() == 0;
}

bool tifoutend(QorSys::fil* file) { return file && file->GetErrorCode() == 0; }

}  // namespace TivaneLib
