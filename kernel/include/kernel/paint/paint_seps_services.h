// Separation-value lists of paint records in the job file: one 8-bit value
// per separation of the output order.
#pragma once

#include <cstdint>

class jobstr;

namespace QorSys {
class fil;
}

// Writes the values of the output positions `map[0..length)` in order.
void paintWriteSeps(QorSys::fil* file, const uint8_t values[64], const int32_t* map, int length);
// The same with 16-bit values (percent x 256, 0xFF00 not painted).
void paintWriteSeps16(QorSys::fil* file, const uint16_t values[64], const int32_t* map, int length);
// Reads one value per separation of the file (through the file's separation
// map). Slots that get no value become 255 when any value read was 255, else
// 100 when the all-100 rule applies (flat paints whose every value read was
// 100), else 0. With `usedOnly` only slots in use are written. True when the
// all-100 rule applied. The rule never applies while the process-wide
// single-separation switch is set.
bool paintReadSeps(jobstr* job, QorSys::fil* file, uint8_t values[64], bool flat, bool usedOnly,
                   int threshold);
// The same with 16-bit values (25600 for 100 %, 0xFF00 not painted).
bool paintReadSeps16(jobstr* job, QorSys::fil* file, uint16_t values[64], bool flat, bool usedOnly,
                     int threshold);
