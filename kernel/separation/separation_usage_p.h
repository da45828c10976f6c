// The tests behind the used separations, shared with the tests of the module.
#pragma once

#include <cstdint>
#include <vector>

class jobstr;

namespace QorDB {
class Object;
}

struct SeparationSlots;

// The options of one collection of used separations.
struct SeparationUsageOptions {
  bool skipRegistration = true;
  bool skipAllZero = false;
  bool markZero = false;
  // The job's enabled separations when the caller took them already; null:
  // each test takes them itself.
  const SeparationSlots* slots = nullptr;
};

// Marks the separations into which colour `color` puts ink; true when every
// separation is found. `found` counts the entries that went from 0 to marked.
bool checkColorUsage(const jobstr* job, uint16_t color, const SeparationUsageOptions& options,
                     std::vector<int>& usage, int& found);
// The same for the two colours of a vignette, on their 8-bit values.
bool checkColorPairUsage(const jobstr* job, uint16_t first, uint16_t second,
                         const SeparationUsageOptions& options, std::vector<int>& usage,
                         int& found);
// Marks the separations a paint puts ink into, by its kind; true when every
// separation is found. Pattern, empty and virtual paints mark nothing.
bool checkPaintUsage(const jobstr* job, uint16_t paint, const SeparationUsageOptions& options,
                     std::vector<int>& usage, int& found);
