// Big-endian bytes built by hand, for byte-layout fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

class Bytes {
 public:
  Bytes& u8(int v) {
    mData.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(int v) { return u8(v >> 8).u8(v); }
  Bytes& i32(int64_t v) {
    const auto u = static_cast<uint32_t>(v);
    return u8(static_cast<int>(u >> 24))
        .u8(static_cast<int>(u >> 16))
        .u8(static_cast<int>(u >> 8))
        .u8(static_cast<int>(u));
  }
  // The characters of `s`, followed by a NUL unless `nul` is false.
  Bytes& text(const std::string& s, bool nul = true) {
    for (char c : s) u8(static_cast<unsigned char>(c));
    if (nul) u8(0);
    return *this;
  }
  Bytes& append(const std::vector<uint8_t>& more) {
    mData.insert(mData.end(), more.begin(), more.end());
    return *this;
  }
  // A framed job-file block: tag, length, content (files of version 11 on).
  Bytes& block(int tag, const Bytes& content) {
    i32(tag).i32(static_cast<int64_t>(content.mData.size()));
    return append(content.mData);
  }
  const std::vector<uint8_t>& data() const { return mData; }
  long size() const { return static_cast<long>(mData.size()); }

 private:
  std::vector<uint8_t> mData;
};

}  // namespace TestSupport
