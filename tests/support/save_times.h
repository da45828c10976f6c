// Saved job files carry the time of their save in the XMP packet of block
// 39; tests that compare two saves byte for byte compare them without it.
#pragma once

#include <regex>
#include <string>

namespace TestSupport {

// The bytes of a saved job with every XMP date of the form
// 2026-12-13T06:15:28Z replaced by a text of the same length.
template <typename Bytes>
std::string WithoutSaveTimes(const Bytes& bytes) {
  static const std::regex kSaveTime("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  return std::regex_replace(std::string(bytes.begin(), bytes.end()), kSaveTime,
                            "yyyy-mm-ddThh:mm:ssZ");
}

}  // namespace TestSupport
