// The paint codes of a text: a scanner over them and a copy of a text with
// every paint code given another screen.
#pragma once

#include <kernel/kernel_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class jobstr;

// Walks the paint codes of a text, each once, in text order: the text's own
// paint when characters come before the first paint change, then the paint
// of every paint change.
class KERNEL_API texsca {
 public:
  explicit texsca(const QorDB::Text* text);
  // The next paint code, -1 after the last.
  int getNextPaintCode();

 private:
  std::vector<int> mCodes;
  size_t mNext = 0;
};

// A detached copy of the text whose paint codes have the screen `screen`
// (its cached outlines mapped alike, its creator shared); null for no text.
KERNEL_API QorDB::Text* texmodscr(jobstr* job, const QorDB::Text* text, uint16_t screen);

// Gives every paint code of the text (its own paint included) the paint
// `map` answers for it, in place; the cached outlines are left as they are.
KERNEL_API void TextMapPaintCodes(QorDB::Text* text, const std::function<int(int)>& map);
