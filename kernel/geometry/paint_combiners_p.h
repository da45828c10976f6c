// The mapped-image combiners of the paint blender: two opaque operands of
// which at least one is a mapped image are combined by rewriting the map's
// channel assignment instead of compositing pixels.
#pragma once

#include <kernel/geometry/paint_blender.h>

#include <cstdint>

class jobstr;

// An opaque separation is painted by the map's channel colour where the map
// has a channel: such a pair is rasterised instead.
bool MapPaintsOpaqueSeparations(jobstr* job, uint16_t paint);
// Equal placement, pixel size and resolution, and no shared channels.
bool MapsCanBeMerged(jobstr* job, uint16_t p1, uint16_t p2);
// One of P1, P2 mapped, the other flat; P1 is the source.
TNBlenderPaint CombineMapWithFlatNormal(jobstr* job, const TNBlenderPaint& p1,
                                        const TNBlenderPaint& p2);
TNBlenderPaint CombineMapWithFlatDarken(jobstr* job, const TNBlenderPaint& p1,
                                        const TNBlenderPaint& p2);
TNBlenderPaint CombineMapWithMap(jobstr* job, const TNBlenderPaint& p1, const TNBlenderPaint& p2);
