// Output internals used by the rest of the kernel.
#pragma once

class jobstr;

void DevicesInitialize();
void jobInfoInit();
// The resolution held in the job's output-device record.
double GetDeviceResolution(const jobstr* job);
// Stores the resolution without events and without snapping it to the
// device list.
void SetDeviceResolution(jobstr* job, double resolution);
