#include "fileinfo/image_support_p.h"

#include <sysio/fil.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace QorSys::ImageSupport {

namespace {

constexpr size_t kSniffSize = 1024;

bool StartsWith(const uint8_t* bytes, size_t size, std::string_view prefix) {
  return size >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

int ClampPercent(int value) { return std::clamp(value, 0, 100); }

}  // namespace

QorPreviewGeneratorFromAnyFile::JobFormat DetectJobFormat(const uint8_t* bytes, size_t size) {
  using F = QorPreviewGeneratorFromAnyFile;
  if (bytes == nullptr) return F::kJobFormatUnknown;
  if (StartsWith(bytes, size, "QorW") || StartsWith(bytes, size, "deno")) {
    return F::kJobFormatTivane;
  }
  if (StartsWith(bytes, size, std::string_view("II*\0", 4)) ||
      StartsWith(bytes, size, std::string_view("MM\0*", 4))) {
    return F::kJobFormatTIFF;
  }
  if (StartsWith(bytes, size, "\xFF\xD8\xFF")) return F::kJobFormatJPEG;
  if (StartsWith(bytes, size, "\xC5\xD0\xD3\xC6")) return F::kJobFormatEPS;
  if (StartsWith(bytes, size, "8BPS")) return F::kJobFormatPSD;
  // PostScript, possibly behind the end-of-transmission byte that print
  // drivers put first; the first line tells EPS apart.
  size_t at = 0;
  if (size > 0 && bytes[0] == 0x04) at = 1;
  if (StartsWith(bytes + at, size - at, "%!")) {
    size_t end = at;
    while (end < size && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    const std::string_view first(reinterpret_cast<const char*>(bytes + at), end - at);
    return first.find("EPSF") != std::string_view::npos ? F::kJobFormatEPS
                                                        : F::kJobFormatPostScript;
  }
  // PDF files may carry a few bytes of junk before their header.
  const std::string_view head(reinterpret_cast<const char*>(bytes), std::min(size, kSniffSize));
  if (head.find("%PDF-") != std::string_view::npos) return F::kJobFormatPDF;
  return F::kJobFormatUnknown;
}

QorPreviewGeneratorFromAnyFile::JobFormat DetectJobFormat(const FileSpec& fileSpec) {
  fil file;
  if (openFile(&file, nullptr, fileSpec) < 0)
    return QorPreviewGeneratorFromAnyFile::kJobFormatUnknown;
  const long size = std::min(filgeteof(&file), static_cast<long>(kSniffSize));
  uint8_t bytes[kSniffSize] = {};
  if (size > 0) filrea(&file, bytes, size);
  file.Close();
  return DetectJobFormat(bytes, static_cast<size_t>(std::max(size, 0L)));
}

void cmykrgbscr(int cyan, int magenta, int yellow, int black, uint8_t& red, uint8_t& green,
                uint8_t& blue) {
  const int k = 100 - ClampPercent(black);
  auto channel = [k](int ink) {
    return static_cast<uint8_t>((255 * (100 - ClampPercent(ink)) * k + 5000) / 10000);
  };
  red = channel(cyan);
  green = channel(magenta);
  blue = channel(yellow);
}

void rgbcmyk(int red, int green, int blue, uint8_t& cyan, uint8_t& magenta, uint8_t& yellow,
             uint8_t& black, int blackGeneration, int rounded) {
  auto percent = [rounded](int byte) {
    const int ink = 255 - std::clamp(byte, 0, 255);
    return rounded != 0 ? (ink * 100 + 127) / 255 : ink * 100 / 255;
  };
  int c = percent(red);
  int m = percent(green);
  int y = percent(blue);
  int k = 0;
  if (blackGeneration != 0) {
    k = std::min({c, m, y});
    c -= k;
    m -= k;
    y -= k;
  }
  cyan = static_cast<uint8_t>(c);
  magenta = static_cast<uint8_t>(m);
  yellow = static_cast<uint8_t>(y);
  black = static_cast<uint8_t>(k);
}

}  // namespace QorSys::ImageSupport
