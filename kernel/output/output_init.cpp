#include "kernel/output/output_p.h"

void DevicesInitialize() {
  // Pending: the output-device job-event handler and "DeviceContexts.txt".
}

double GetDeviceResolution(const jobstr* /*job*/) {
  // Pending: the output-device record of a job; no job has one yet.
  return 0.0;
}

void SetDeviceResolution(jobstr* /*job*/, double /*resolution*/) {
  // Pending: the output-device record of a job.
}
