#include "kernel/paint/paint_seps_p.h"

#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_file_p.h"

#include <sysio/fil.h>

#include <algorithm>

void paintWriteSeps(QorSys::fil* file, const uint8_t values[64], const int32_t* map, int length) {
  length = std::clamp(length, 0, 64);
  for (int i = 0; i < length; ++i) {
    const int slot = map ? map[i] : i;
    QorSys::FilWrite8(file, slot >= 0 && slot < 64 ? values[slot] : 255);
  }
}

bool paintReadSeps(jobstr* job, QorSys::fil* file, uint8_t values[64], bool flat, bool usedOnly,
                   int /*threshold*/) {
  const int count = std::clamp(sepmapnum, 0, 64);
  uint8_t read[64] = {};
  bool any255 = false;
  bool all100 = count > 0;
  for (int i = 0; i < count; ++i) {
    read[i] = static_cast<uint8_t>(QorSys::FilRead8(file));
    any255 |= read[i] == 255;
    all100 &= read[i] == 100;
  }
  const bool rule = flat && all100 && !any255;
  std::fill(values, values + 64, any255 ? 255 : (rule ? 100 : 0));
  for (int i = 0; i < count; ++i) {
    const int slot = sepmap[i];
    if (slot < 0 || slot >= 64) continue;
    if (usedOnly && !sepisused(job, slot, true)) continue;
    values[slot] = read[i];
  }
  return rule;
}
