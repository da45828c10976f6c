// Questions about the channels of a map's picture file: process and
// transparency channels, and placed layered images with a transparent
// background.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

// Channel types: 0 process, 2 transparency, 3 and 4 a transparent background.
KERNEL_API bool mapElenumIsProcess(const jobstr* job, int element);
KERNEL_API bool mapElenumIsTransparency(const jobstr* job, int element);
KERNEL_API bool mapChannelTypeIsTransparentBackground(int channelType);
// Whether the map is external, every element it uses for a separation in use
// comes from one file, that file is a layered image (picture type 8), and one
// of the map's channels, or else of the file's, is a transparent background
// (whose type goes to `channelType` when given).
KERNEL_API bool mapHasSinglePSDWithTB(const jobstr* job, int map, int* channelType);
// The first transparent-background element of the file of the map's first
// element; -1 for none.
KERNEL_API int mapGetTransparentBackgroundElenum(const jobstr* job, int map);
// The picture-file entry an element belongs to; -1 for none.
KERNEL_API int mapFileOfElement(const jobstr* job, int element);
