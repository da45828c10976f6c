// Mapping a multi-channel picture file as a new map of a job, each channel
// into a separation.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;
class OriginalPicture;
namespace QorSys {
class filref;
}

// Registers the picture file (its channels become external elements of the
// job's map store) and makes a map of it: channel b goes to separation
// slots[b] (-1 ends the list, at most 64 channels) when inks[slot] is 1 to
// 100, with colour value 100 there; the mix values are `mixes` (0 when
// null). The map number; -1 when the file cannot be read, has more than 64
// channels or no channel was placed.
// Pending: map data keeps the channel names, the original picture and the
// further slots of a channel with the registered file; they are not kept yet.
KERNEL_API int mapdevicen(jobstr* job, const QorSys::filref& file, const uint8_t inks[64],
                          const int* slots, const std::vector<std::string>& names,
                          const OriginalPicture* original = nullptr,
                          const uint8_t* mixes = nullptr,
                          const std::vector<std::vector<int>>* furtherSlots = nullptr);
