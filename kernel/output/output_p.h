// Output internals used by the rest of the kernel.
#pragma once

class jobstr;
namespace QorDB {
class Object;
}

void DevicesInitialize();
void jobInfoInit();
// The resolution held in the job's output-device record.
double GetDeviceResolution(const jobstr* job);
// Stores the resolution without events and without snapping it to the
// device list.
void SetDeviceResolution(jobstr* job, double resolution);

// The centre of the job's trim box (the box standing in for it), integer
// halves rounded towards zero: the origin of the station-number and flap
// offsets of block 25 and of the job information.
struct JobInfoCentre {
  int v = 0;
  int h = 0;
};
JobInfoCentre TrimBoxCentre(const jobstr* job);
// The box type of a flap object (10 trim, 11 bleed); 0 for an object that is
// no flap.
int FlapTypeOf(const QorDB::Object* object);
