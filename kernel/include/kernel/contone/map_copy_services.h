// What the paint module needs of contone maps: copying a map into another
// job.
#pragma once

class jobstr;
class cliboatyp;

// Copies a map into another job (the same job: the map itself); its number
// there, -1 when it cannot.
short maptomap(jobstr* destination, const jobstr* source, int map, cliboatyp* context);
