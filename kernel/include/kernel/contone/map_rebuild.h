// Map rebuilding: new maps read from existing ones (other colours, a flat
// colour or a second map merged in, one channel replaced, spot channels or
// flat parts dropped, a separation spread over a mixture). Maps are never
// changed in place; the builder answers an equal existing map.
#pragma once

#include <kernel/contone/map_data_copy.h>
#include <kernel/kernel_export.h>

#include <cstdint>
#include <utility>

class jobstr;

// `mapdatcop` with an exclusion table (null for none): a slot whose
// exclusion value is not 255 loses its channel and is knocked out. -1 when
// no channel at all stays.
KERNEL_API int mapdatcopsel(jobstr* job, int map, const uint8_t mixes[64], const uint8_t colors[64],
                            const uint8_t* exclusions);
// The map with a flat colour under it; -1 when they overlap and `overlap` is
// 0, or when `overlap` is set and the map has an opacity channel.
KERNEL_API int mapmerge(jobstr* job, int map, const uint8_t colors[64], int overlap);
// Map b's channels where map a has none.
KERNEL_API int mapmerge(jobstr* job, int a, int b);
// One channel replaced (slot -1 the opacity, -2 the mask; inversion -1 keeps
// the slot's flag).
KERNEL_API int mapzap(jobstr* job, int map, int slot, int element, int inversion);
KERNEL_API int mapdatset(jobstr* job, int map, const int elements[64], bool keepParameters);
KERNEL_API int mapAdjustColor(jobstr* job, int map, int color, int mixColor, int alphaColor);
KERNEL_API int mapResetSpotChannels(jobstr* job, int map);
// The knockout paint and the mix paint of the map's flat parts, -1 each when
// not made.
KERNEL_API std::pair<int, int> mapGetFlatPart(jobstr* job, int map, bool force);
KERNEL_API int mapStripFlatParts(jobstr* job, int map);
KERNEL_API int mapdatseptocmyk(jobstr* job, int map, int slot, const uint8_t targets[64]);
