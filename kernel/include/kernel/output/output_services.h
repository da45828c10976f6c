// What the rest of the kernel calls of output: the start of the job
// information and the end of a job's device record.
#pragma once

#include <kernel/output/devices.h>

class jobstr;
namespace QorDB {
class Object;
}

void jobInfoInit();
// Frees the job's output-device record (with the job's other members).
void FreeJobDeviceRecord(jobstr* job);
