// Output internals shared by the output sources.
#pragma once

#include <kernel/output/output_services.h>

#include <kernel/output/devices.h>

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
