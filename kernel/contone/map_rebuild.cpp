/*
 * Makes new maps out of existing ones by changing their channels, colour values, mixes or
 * opacities, and makes flat paints for the parts of a map that need no picture. A rebuild first
 * copies the source map into a MapSource, then opens a new map with mapdatbeg, binds elements to
 * slots with mapdatdo, and closes it through BuildRebuilt, which returns the new map's number.
 * That order matters, since the bindings belong to the map opened last. The source map's record is
 * not written to, and -1 reports a refusal.
 */
#include "kernel/contone/map_rebuild.h"
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kRebuildUnpainted = 255;

using SlotValues = std::array<uint8_t, kMapSlotCount>;

// What a rebuild reads of a map: its channel list and its values.
struct MapSource {
  // These are copies, so the source values stay fixed while the new map is being built.
  Map::List list;
  SlotValues colors{};
  SlotValues alphas{};
  SlotValues mixes{};
  uint16_t alphaColor = 0;
  uint16_t mixColor = 0;
  int parameterSet = 0;

  bool Read(const jobstr* job, int map) {
    const mapstr* store = mapGetStore(job);
    const Map::List* channels = mapStoreListOf(store, map);
    if (!channels) return false;
    const Map::Data& data = store->maps[static_cast<size_t>(map)];
    list = *channels;
    Values(job, data.color, colors);
    Values(job, data.alphaColor, alphas);
    Values(job, data.mixColor, mixes);
    alphaColor = data.alphaColor;
    mixColor = data.mixColor;
    parameterSet = data.parameterSet;
    return true;
  }
  static void Values(const jobstr* job, uint16_t colour, SlotValues& into) {
    // Cleared first, so an unknown colour leaves zeros instead of the previous values.
    into.fill(0);
    if (const uint8_t* values = colsep(job, colour)) std::copy(values, values + kMapSlotCount, into.begin());
  }
  bool Has(int slot) const { return list.elements[slot] >= 0; }
  void Bind(jobstr* job, int slot) const { mapdatdo(job, list.elements[slot], slot, list.inversion[slot]); }
  void BindOpacity(jobstr* job) const {
    // Slot -1 stands for the opacity channel and -2 for the mask channel in mapdatdo; mapzap takes
    // the same numbers.
    if (list.opacityElement >= 0) mapdatdo(job, list.opacityElement, -1, list.opacityInversion);
  }
  void BindMask(jobstr* job) const {
    if (list.maskElement >= 0) mapdatdo(job, list.maskElement, -2, list.maskInversion);
  }
};

// Closes the map opened by mapdatbeg, so the caller must have bound its channels before.
// Parameters stay zero when the set is unknown.
int BuildRebuilt(jobstr* job, const SlotValues& colors, const SlotValues& alphas,
                 const SlotValues& mixes, int parameterSet) {
  std::array<int, kMapSlotCount> parameters{};
  if (const int* ids = mapparsep(job, parameterSet)) std::copy(ids, ids + kMapSlotCount, parameters.begin());
  return mapdatend(job, colors.data(), alphas.data(), mixes.data(), parameters.data());
}

// The slots in display order.
template <typename Each>
void ForEachDisplayedSlot(const jobstr* job, Each each) {
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    // Display positions can give no usable slot, so callbacks may index slot arrays without
    // checking.
    if (slot >= 0 && slot < kMapSlotCount) each(slot);
  }
}

}  // namespace

// Copies a map with new colour and mix values and keeps only the channels still needed. Null
// exclusions keep them eligible; otherwise only slots marked 255 may keep their channel. Returns
// -1 when no channel remains.
int mapdatcopsel(jobstr* job, int map, const uint8_t mixes[64], const uint8_t colors[64],
                 const uint8_t* exclusions) {
  MapSource source;
  if (!source.Read(job, map)) return -1;
  SlotValues values{};
  SlotValues newMixes{};
  std::copy(mixes, mixes + kMapSlotCount, newMixes.begin());
  bool bound = false;
  mapdatbeg(job);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (source.Has(slot)) {
      // A mix of 100 is tested before the unpainted value, so colour 255 with mix 100 becomes 0
      // and the channel is dropped.
      if (mixes[slot] == 100) {
        values[slot] = 0;
      } else if (colors[slot] == kRebuildUnpainted) {
        values[slot] = kRebuildUnpainted;
      } else {
        values[slot] = colors[slot];
        // An excluded slot loses its channel but keeps its colour value.
        if (!exclusions || exclusions[slot] == 255) {
          source.Bind(job, slot);
          bound = true;
        }
      }
    } else {
      values[slot] = colors[slot] == kRebuildUnpainted ? kRebuildUnpainted : 0;
      // A mix makes the slot painted: colour 255 with mix 40 gives 0, whereas colour 255 with mix
      // 0 stays 255.
      if (mixes[slot] >= 1 && mixes[slot] <= 100) values[slot] = 0;
    }
  }
  // An opacity or mask channel is enough to keep the map, even when no slot kept its own.
  if (source.list.opacityElement >= 0 || source.list.maskElement >= 0) bound = true;
  source.BindOpacity(job);
  source.BindMask(job);
  if (!bound) return -1;
  return BuildRebuilt(job, values, source.alphas, newMixes, source.parameterSet);
}

int mapdatcop(jobstr* job, int map, const uint8_t mixes[64], const uint8_t colors[64]) {
  return mapdatcopsel(job, map, mixes, colors, nullptr);
}

// Adds a flat colour to a map. Without overlap, a displayed slot painted by both refuses the
// merge; with overlap the map's own values win, but a map with an opacity channel is refused.
int mapmerge(jobstr* job, int map, const uint8_t colors[64], int overlap) {
  MapSource source;
  if (!source.Read(job, map)) return -1;
  if (overlap && source.list.opacityElement >= 0) return -1;
  SlotValues values{};
  SlotValues mixes{};
  bool clash = false;
  ForEachDisplayedSlot(job, [&](int s) {
    if (!overlap && colors[s] != kRebuildUnpainted && source.colors[s] != kRebuildUnpainted) clash = true;
    if (source.colors[s] != kRebuildUnpainted) {
      values[s] = source.colors[s];
      mixes[s] = source.mixes[s];
    } else if (colors[s] == kRebuildUnpainted) {
      values[s] = kRebuildUnpainted;
      mixes[s] = 0;
    } else {
      values[s] = 0;
      // The flat colour moves into the mix: an unpainted slot meeting colour 30 gets value 0 and
      // mix 30.
      mixes[s] = colors[s];
    }
  });
  // Tested before mapdatcop, so a refused merge has not opened a new map.
  if (clash) return -1;
  return mapdatcop(job, map, mixes.data(), values.data());
}

// Merges two maps slot by slot, the first taking precedence where both have a channel. Slots at or
// beyond the number in use take the first map's colour and get no channel.
int mapmerge(jobstr* job, int a, int b) {
  MapSource first;
  MapSource second;
  if (!first.Read(job, a) || !second.Read(job, b)) return -1;
  const int inUse = std::clamp(sepfrejob(job), 0, kMapSlotCount);
  SlotValues values{};
  SlotValues alphas{};
  SlotValues mixes{};
  mapdatbeg(job);
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (s < inUse) {
      if (first.Has(s)) {
        first.Bind(job, s);
        values[s] = first.colors[s];
      } else if (second.Has(s)) {
        second.Bind(job, s);
        values[s] = second.colors[s];
      } else {
        // With no channel on either side, the second map's colour is used unless it is unpainted.
        values[s] = second.colors[s] != kRebuildUnpainted ? second.colors[s] : first.colors[s];
      }
    } else {
      values[s] = first.colors[s];
    }
    // Opacity and mix follow whether the first map paints the slot, not which map supplied the
    // channel.
    const bool firstPaints = first.colors[s] != kRebuildUnpainted;
    alphas[s] = firstPaints ? first.alphas[s] : second.alphas[s];
    mixes[s] = firstPaints ? first.mixes[s] : second.mixes[s];
  }
  first.BindOpacity(job);
  return BuildRebuilt(job, values, alphas, mixes, 0);
}

// Replaces one channel by the given element; slot may also be -1 for opacity or -2 for the mask. A
// negative inversion keeps the setting of the channel being replaced.
int mapzap(jobstr* job, int map, int slot, int element, int inversion) {
  MapSource source;
  if (!source.Read(job, map) || slot < -2 || slot >= kMapSlotCount) return -1;
  SlotValues values = source.colors;
  SlotValues alphas = source.alphas;
  mapdatbeg(job);
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (s == slot) {
      mapdatdo(job, element, s, inversion < 0 ? source.list.inversion[s] : inversion);
      // The replaced channel starts at full colour and opacity, whatever the slot held before; its
      // mix is kept.
      values[s] = 100;
      alphas[s] = 100;
    } else if (source.Has(s)) {
      source.Bind(job, s);
    }
  }
  if (slot == -1) {
    mapdatdo(job, element, -1, inversion < 0 ? source.list.opacityInversion : inversion);
    source.BindMask(job);
    // A map whose opacity colour is number 0 takes the opacity values of colour 1 along with its
    // new opacity channel.
    if (source.alphaColor == 0) MapSource::Values(job, 1, alphas);
  } else if (slot == -2) {
    source.BindOpacity(job);
    mapdatdo(job, element, -2, inversion < 0 ? source.list.maskInversion : inversion);
  } else {
    source.BindOpacity(job);
    source.BindMask(job);
  }
  return BuildRebuilt(job, values, alphas, source.mixes, source.parameterSet);
}

// Binds a whole new set of elements, where a negative entry leaves its slot without a channel.
// Inversion still comes from the source map's slot, not from the new element.
int mapdatset(jobstr* job, int map, const int elements[64], bool keepParameters) {
  MapSource source;
  if (!source.Read(job, map)) return -1;
  mapdatbeg(job);
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (elements[s] >= 0) mapdatdo(job, elements[s], s, source.list.inversion[s]);
  }
  return BuildRebuilt(job, source.colors, source.alphas, source.mixes,
                      keepParameters ? source.parameterSet : 0);
}

// Keeps the slot channels and exchanges the colour values; a negative mixColor or alphaColor keeps
// the source's values.
int mapAdjustColor(jobstr* job, int map, int color, int mixColor, int alphaColor) {
  MapSource source;
  if (!source.Read(job, map)) return -1;
  SlotValues values{};
  MapSource::Values(job, static_cast<uint16_t>(color), values);
  SlotValues mixes = source.mixes;
  SlotValues alphas = source.alphas;
  if (mixColor >= 0) MapSource::Values(job, static_cast<uint16_t>(mixColor), mixes);
  if (alphaColor >= 0) MapSource::Values(job, static_cast<uint16_t>(alphaColor), alphas);
  mapdatbeg(job);
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (source.Has(s)) source.Bind(job, s);
  }
  return BuildRebuilt(job, values, alphas, mixes, source.parameterSet);
}

// Drops spot channels and keeps the others that still paint. Returns -1 when neither a slot
// channel nor an opacity or mask channel is left.
int mapResetSpotChannels(jobstr* job, int map) {
  MapSource source;
  if (!source.Read(job, map)) return -1;
  SlotValues values{};
  bool kept = false;
  mapdatbeg(job);
  for (int s = 0; s < kMapSlotCount; ++s) {
    const uint8_t colour = source.colors[s];
    const uint8_t mix = source.mixes[s];
    if (!source.Has(s) || mapElenumIsSpot(job, source.list.elements[s])) {
      values[s] = colour == kRebuildUnpainted ? kRebuildUnpainted : 0;
      // As in mapdatcopsel, a mix from 1 to 100 turns an unpainted slot into value 0.
      if (mix >= 1 && mix <= 100) values[s] = 0;
    } else if (mix == 100) {
      values[s] = 0;
    } else if (colour == kRebuildUnpainted) {
      values[s] = kRebuildUnpainted;
    } else {
      values[s] = colour;
      source.Bind(job, s);
      kept = true;
    }
  }
  if (source.list.opacityElement >= 0 || source.list.maskElement >= 0) kept = true;
  source.BindOpacity(job);
  source.BindMask(job);
  if (!kept) return -1;
  return BuildRebuilt(job, values, source.alphas, source.mixes, source.parameterSet);
}

// Returns up to two new paints, the first for the slots' flat values and the second for the mixes;
// -1 stands for a paint that was not made.
std::pair<int, int> mapGetFlatPart(jobstr* job, int map, bool force) {
  std::pair<int, int> paints{-1, -1};
  MapSource source;
  if (!source.Read(job, map)) return paints;
  std::array<uint16_t, kMapSlotCount> values{};
  ForEachDisplayedSlot(job, [&](int s) {
    if (source.Has(s)) values[s] = 0xFF00;
    if (source.colors[s] == kRebuildUnpainted) {
      values[s] = 0xFF00;
      // One unpainted displayed slot is enough to have the first paint made, even if the caller
      // did not force it.
      force = true;
    }
  });
  if (force) {
    paints.first = painewflat16(job, 0, values.data(), 25600, static_cast<BlendMode>(0), 10000,
                                0xFFFE, false);
  }
  // This looks at all slots, including those that are not displayed, and skips the paint when
  // there is no mix.
  if (std::any_of(source.mixes.begin(), source.mixes.end(), [](uint8_t m) { return m != 0; })) {
    paints.second = painewflat(job, 0, source.mixes.data(), 25600, static_cast<BlendMode>(8), 10000,
                               0xFFFE, false);
  }
  return paints;
}

// The counterpart of mapGetFlatPart: the new map keeps its channels, while unpainted displayed
// slots become 0 and the mixes are cleared.
int mapStripFlatParts(jobstr* job, int map) {
  MapSource source;
  if (!source.Read(job, map)) return -1;
  SlotValues values = source.colors;
  ForEachDisplayedSlot(job, [&](int s) {
    if (values[s] == kRebuildUnpainted) values[s] = 0;
  });
  SlotValues colour{};
  // The values pass through the colour list and are read back, so the rebuild uses them as the
  // list holds them.
  MapSource::Values(job, colnew(job, values.data(), true), colour);
  mapdatbeg(job);
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (source.Has(s)) source.Bind(job, s);
  }
  const SlotValues noMix{};
  return BuildRebuilt(job, colour, source.alphas, noMix, source.parameterSet);
}

// Spreads one slot's channel and mix over the slots with a nonzero target, given in percent. Other
// slots are carried over unchanged, and the slot itself ends empty unless it is its own target.
int mapdatseptocmyk(jobstr* job, int map, int slot, const uint8_t targets[64]) {
  if (!job || slot < 0 || slot >= kMapSlotCount) return -1;
  MapSource source;
  if (!source.Read(job, map)) return -1;
  const bool hasChannel = source.list.elements[slot] > 0;
  const int c = source.colors[slot];
  const int m = source.mixes[slot];
  const int a = source.alphas[slot];
  // With neither a channel nor a mix there is nothing to spread, so the caller gets the same map
  // number back, not a copy.
  if (!source.Has(slot) && m == 0) return map;
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (s == slot || targets[s] == 0) continue;
    // The slot cannot be kept and spread to others at once, and a target's own channel must not be
    // overwritten; both cases are refused before the new map is opened.
    if (targets[slot] != 0) return -1;
    if (hasChannel && source.Has(s)) return -1;
  }
  SlotValues values{};
  SlotValues alphas{};
  SlotValues mixes{};
  mapdatbeg(job);
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (targets[s] != 0) {
      if (hasChannel) {
        mapdatdo(job, source.list.elements[slot], s, source.list.inversion[slot]);
        alphas[s] = static_cast<uint8_t>(a);
        // Integer division rounds down: target 50 of colour 80 gives 40, and target 33 of colour
        // 50 gives 16.
        values[s] = static_cast<uint8_t>(targets[s] * c / 100);
      } else {
        if (source.Has(s)) source.Bind(job, s);
        values[s] = source.colors[s];
        alphas[s] = source.alphas[s];
      }
      // The larger mix wins instead of a sum: target 50 of mix 60 gives 30, so an existing mix of
      // 40 stays 40.
      mixes[s] = static_cast<uint8_t>(std::max<int>(source.mixes[s], targets[s] * m / 100));
    } else if (s != slot) {
      if (source.Has(s)) source.Bind(job, s);
      values[s] = source.colors[s];
      mixes[s] = source.mixes[s];
      alphas[s] = source.alphas[s];
    }
  }
  return BuildRebuilt(job, values, alphas, mixes, source.parameterSet);
}
