// The densitometer: renders an area of a job at a pixel size the caller
// gives and measures, per separation channel, the mean ink byte over it.
#pragma once

#include <kernel/render/ref_counted.h>
#include <kernel/render/separation_table.h>

#include <syslib/geometry.h>

#include <cstdint>

class jobstr;

namespace SC {

class KERNEL_API DensitoMeter : public ComStyleRefCounted {
 public:
  // Renders every line of the area and writes the mean byte of channel i
  // into byte i of `buffer` (one byte per channel of the table). False, and
  // the buffer untouched, when the render gives fewer lines than the area
  // has, when the area is empty, or on a second call (the render reads
  // forward once).
  virtual bool Measure(uint8_t* buffer) = 0;
};

// Measures `rectangle` (job units) of the job over width x height pixels.
KERNEL_API SP<DensitoMeter> DensitoMeterFactory(jobstr* job, SP<SeparationTable> table,
                                                const QorSys::tn_rectangle<int>& rectangle,
                                                int width, int height);

using DensitoMeterFactoryFunction = SP<DensitoMeter> (*)(jobstr*, SP<SeparationTable>,
                                                         const QorSys::tn_rectangle<int>&, int,
                                                         int);

}  // namespace SC

extern "C" KERNEL_API SC::DensitoMeterFactoryFunction GetDensitoMeterFactory();
