// Filling the bands of a vignette or gradation paint line by line.
#pragma once

#include <appcore/filler.h>

#include <cstddef>
#include <cstdint>

class jobstr;
struct BandTable;

// Builds the band objects of the paint (a multistep gradation for
// `separation`, a vignette in `vignetteBands` bands) into a new spatial tree,
// makes it the filler's band queue with the fill rectangle (top, left,
// bottom, right), fills it from `top` with the callback, and releases the
// tree and the queue on every exit. Answers the number of band objects.
std::size_t FillPaintBands(BandTable& table, const jobstr* job, uint16_t paint, int separation,
                           int vignetteBands, int top, int left, int bottom, int right,
                           const Filler::LineCallback& callback);
