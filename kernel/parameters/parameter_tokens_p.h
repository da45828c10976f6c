// Walking a token stream in memory, bounded by its length.
#pragma once

#include <kernel/parameters/parameters.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TivaneLib::Parameters {

struct Token {
  unsigned char code = kTokenEnd;
  size_t size = 0;             // bytes of the whole token, code included
  int32_t first = 0;           // number: integer part; distance: job units; reference: id
  int32_t second = 0;          // number: fraction x 1e9
  const char* text = nullptr;  // text token: its bytes (NUL-terminated in the stream)
  size_t textLength = 0;
};

inline int32_t LoadMachine32(const unsigned char* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline void StoreMachine32(unsigned char* at, int32_t value) {
  std::memcpy(at, &value, sizeof value);
}

// Reads the token that starts at `at`. False at the end of the bytes, and
// when the token does not fit in them (a cut-off stream): the walk ends there.
// A parameter reference is one four-byte token, never four codes.
inline bool ReadToken(const unsigned char* data, size_t length, size_t at, Token& token) {
  if (!data || at >= length) return false;
  token = Token{};
  token.code = data[at];
  const size_t rest = length - at - 1;
  switch (token.code) {
    case kTokenNumber:
      if (rest < 8) return false;
      token.first = LoadMachine32(data + at + 1);
      token.second = LoadMachine32(data + at + 5);
      token.size = 9;
      return true;
    case kTokenDistance:
      if (rest < 4) return false;
      token.first = LoadMachine32(data + at + 1);
      token.size = 5;
      return true;
    case kTokenText: {
      const void* nul = std::memchr(data + at + 1, 0, rest);
      if (!nul) return false;
      token.text = reinterpret_cast<const char*>(data + at + 1);
      token.textLength =
          static_cast<size_t>(static_cast<const unsigned char*>(nul) - (data + at + 1));
      token.size = token.textLength + 2;
      return true;
    }
    default:
      if (token.code < kTokenFirstCode) {
        if (rest < 3) return false;
        token.first =
            static_cast<int32_t>((uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                                 (uint32_t{data[at + 2]} << 8) | uint32_t{data[at + 3]});
        token.size = 4;
        return true;
      }
      token.size = 1;
      return true;
  }
}

inline double NumberOf(const Token& token) { return token.first + token.second * 1e-9; }

}  // namespace TivaneLib::Parameters
