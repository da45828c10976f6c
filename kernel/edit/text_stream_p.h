// Walking the items of a text stream.
#pragma once

#include <appcore/text_parameters.h>
#include <objectdb/text.h>

#include <array>
#include <cstdint>

namespace TivaneCore {
class FontCaching;
}

// One item of a stream: a parameter change or a character (one or two
// bytes).
struct TextStreamItem {
  bool parameter = false;
  int code = 0;       // parameter code
  int32_t value = 0;  // parameter value
  int character = 0;  // character code (a two-byte one is first * 256 + second)
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
};

// Walks the items up to the end marker or the end of the buffer; a
// parameter change cut off by the end ends the walk. The script of the
// characters follows the font changes (the font cache's script of the
// font; script 0 without a cache).
class TextStreamWalker {
 public:
  TextStreamWalker(const QorDB::textyp& stream, TivaneCore::FontCaching* cache);
  bool Next(TextStreamItem& item);
  // Whether the item after the last one is a parameter change or the end.
  bool AtParameterOrEnd() const;
  // The script for a font (from the cache).
  int ScriptOf(int font) const;
  int Script() const { return mScript; }

 private:
  const uint8_t* mPosition;
  const uint8_t* mEnd;
  TivaneCore::FontCaching* mCache;
  int mScript = 0;
};

using TextParameters = std::array<int32_t, TivaneCore::kTextParameterCount>;
TextParameters DefaultTextParameters();
