
/*
 * Writes and reads the separation values of a paint as a plain run of 8-bit or 16-bit numbers. In
 * memory a colour has 64 slots, while the file holds one value per mapped position. Writing
 * follows the map the caller passes; reading spreads the values by the global sepmap and
 * sepmapnum, which must be set before. One template per direction serves both widths.
 */
#include <kernel/paint/paint_records.h>
#include <kernel/paint/paint_seps_services.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include "kernel/paint/paint_p.h"

#include <sysio/fil.h>

#include <algorithm>

InsideSingleSepJob& InsideSingleSepJob::Instance() {
  // Made at the first call and not deleted here, so it can still be queried while other static
  // objects are being destroyed.
  static InsideSingleSepJob* instance = new InsideSingleSepJob;
  return *instance;
}

namespace {

// Ties the marker values of a width to the file calls of the same width, so that the templates
// below can't mix them.
template <class T>
struct Width;
template <>
struct Width<uint8_t> : PaintValueEncoding<uint8_t> {
  using T = uint8_t;
  static T Read(QorSys::fil* file) { return static_cast<uint8_t>(QorSys::FilRead8(file)); }
  static void Write(QorSys::fil* file, uint8_t v) { QorSys::FilWrite8(file, v); }
};
template <>
struct Width<uint16_t> : PaintValueEncoding<uint16_t> {
  using T = uint16_t;
  static T Read(QorSys::fil* file) { return static_cast<uint16_t>(QorSys::FilRead16(file)); }
  static void Write(QorSys::fil* file, uint16_t v) { QorSys::FilWrite16(file, v); }
};

template <class T>
void WriteSeps(QorSys::fil* file, const T values[64], const int32_t* map, int length) {
  length = std::clamp(length, 0, 64);
  for (int i = 0; i < length; ++i) {
    const int slot = map ? map[i] : i;
    // A map entry outside 0 to 63 still writes a value, which keeps later positions in step: map
    // {2, -1, 0} writes slot 2, the not-painted mark, then slot 0.
    Width<T>::Write(file, slot >= 0 && slot < 64 ? values[slot] : Width<T>::kNotPainted);
  }
}

// Returns true when a flat colour has every value full outside a single-separation job; the slots
// the file doesn't name are then full too.
template <class T>
bool ReadSeps(jobstr* job, QorSys::fil* file, T values[64], bool flat, bool usedOnly) {
  const int count = std::clamp(sepmapnum, 0, 64);
  // All values are read before any is stored, because the fill of the remaining slots depends on
  // the whole run.
  T read[64] = {};
  bool anyNotPainted = false;
  // An empty run must not count as all full.
  bool allFull = count > 0;
  for (int i = 0; i < count; ++i) {
    read[i] = Width<T>::Read(file);
    anyNotPainted |= read[i] == Width<T>::kNotPainted;
    allFull &= read[i] == Width<T>::kFull;
  }
  const bool rule = flat && allFull && !anyNotPainted && !InsideSingleSepJob::Instance().query();
  // With three mapped positions, one not-painted value makes the other 61 slots not painted;
  // otherwise they become full under the rule above, or 0.
  std::fill(values, values + 64,
            anyNotPainted ? Width<T>::kNotPainted : (rule ? Width<T>::kFull : T{0}));
  for (int i = 0; i < count; ++i) {
    const int slot = sepmap[i];
    if (slot < 0 || slot >= 64) continue;
    // A skipped slot keeps the fill value; its number has already been taken from the file.
    if (usedOnly && !sepisused(job, slot, true)) continue;
    values[slot] = read[i];
  }
  return rule;
}

}  // namespace

void paintWriteSeps(QorSys::fil* file, const uint8_t values[64], const int32_t* map, int length) {
  WriteSeps(file, values, map, length);
}

void paintWriteSeps16(QorSys::fil* file, const uint16_t values[64], const int32_t* map,
                      int length) {
  WriteSeps(file, values, map, length);
}

bool paintReadSeps(jobstr* job, QorSys::fil* file, uint8_t values[64], bool flat, bool usedOnly,
                   int /*threshold*/) {
  return ReadSeps(job, file, values, flat, usedOnly);
}

bool paintReadSeps16(jobstr* job, QorSys::fil* file, uint16_t values[64], bool flat, bool usedOnly,
                     int /*threshold*/) {
  return ReadSeps(job, file, values, flat, usedOnly);
}
