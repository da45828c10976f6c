/*
 * Turns a row of grey bytes into packed bits, 128 and above giving a set bit, and a packed row
 * into the positions where its colour changes.
 */
#include <appcore/bilevel_rows.h>

#include <cstddef>

namespace TivaneCore {

void graytobw(const uint8_t* gray, uint8_t* bits, int count) {
  if (count <= 0) return;
  const std::size_t bytes = (static_cast<std::size_t>(count) + 7) / 8;
  for (std::size_t i = 0; i < bytes; ++i) bits[i] = 0;
  for (int x = 0; x < count; ++x) {
    // The leftmost pixel is the highest bit: pixel 10 is mask 0x20 of byte 1.
    if (gray[x] >= 128) bits[x >> 3] = static_cast<uint8_t>(bits[x >> 3] | (0x80u >> (x & 7)));
  }
}

// A row starts as white, so 0x3C with count 8 gives 2, 6 and the end mark, and a row black from
// its start gives 0 first.
void bwtorun(const uint8_t* bits, int count, std::vector<int32_t>& runs) {
  runs.clear();
  bool black = false;
  int x = 0;
  while (x < count) {
    const uint8_t byte = bits[x >> 3];
    // Whole bytes of the current colour are passed at once.
    if ((x & 7) == 0 && x + 8 <= count && byte == (black ? 0xFF : 0x00)) {
      x += 8;
      continue;
    }
    const bool set = (byte & (0x80u >> (x & 7))) != 0;
    if (set != black) {
      runs.push_back(x);
      black = set;
    }
    ++x;
  }
  if (black) runs.push_back(count);
  runs.push_back(kBilevelRunsEnd);
}

}  // namespace TivaneCore
