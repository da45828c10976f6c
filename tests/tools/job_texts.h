// The characters of a job's texts, for the host tests that read saved jobs
// back.
#pragma once

#include <objectdb/text.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The characters of a text as its stream holds them (one byte each, in the
// kernel's encoding), without its parameter changes: a marker byte, its
// code and a 32-bit value each.
inline std::string StreamCharacters(const QorDB::Text& text) {
  const std::vector<uint8_t>& stream = text.getStream();
  std::string characters;
  for (std::size_t i = 0; i < stream.size() && stream[i] != QorDB::textyp::kEndMarker; ++i) {
    if (stream[i] == QorDB::textyp::kParameterMarker) {
      i += QorDB::textyp::kParameterItemSize - 1;
    } else {
      characters.push_back(static_cast<char>(stream[i]));
    }
  }
  return characters;
}
