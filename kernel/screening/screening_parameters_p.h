// Counters of the screening job parameters, for checks and measurements.
#pragma once

#include <cstdint>

struct ScreeningParameterStatistics {
  int64_t updates = 0;  // updates that got past suspension and the pending mark
  int64_t writes = 0;   // parameters created, written, renamed or deleted
};

// Process-wide counts since start.
const ScreeningParameterStatistics& GetScreeningParameterStatistics();
