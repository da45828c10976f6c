/*
 * Builds an output file name of at most 255 bytes from a name, a suffix and an extension,
 * shortening the name before the ending.
 */
#include <sysio/file_name.h>

#include <cstddef>

namespace QorSys {

namespace {

constexpr size_t kMaximumNameBytes = 255;

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string createFileName(const std::string& name, int fileType, const std::string& suffix,
                           int replaceExtension, const std::string& extension) {
  std::string base = name;
  if (replaceExtension != 0) {
    // A leading dot starts no extension: ".profile" stays whole, while "scan.old.png" becomes
    // "scan.old".
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
  }
  const std::string ending = suffix + (fileType == kFileTypeTiffOutput   ? std::string(".tif")
                                       : fileType == kFileTypeJpegOutput ? std::string(".jpg")
                                                                         : extension);
  if (ending.size() >= kMaximumNameBytes) return ending.substr(0, kMaximumNameBytes);
  if (base.size() + ending.size() > kMaximumNameBytes) {
    // With the ending ".tif", n starts at 251 and steps back over UTF-8 continuation bytes, so the
    // cut never splits a character.
    size_t n = kMaximumNameBytes - ending.size();
    while (n > 0 && IsContinuationByte(base[n])) --n;
    base.resize(n);
  }
  return base + ending;
}

}  // namespace QorSys
