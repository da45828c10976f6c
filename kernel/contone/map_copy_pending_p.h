// What the paint module needs of contone maps.
#pragma once

class jobstr;
class cliboatyp;

// Copies a map into another job; its number there, -1 when it cannot.
short maptomap(jobstr* destination, const jobstr* source, int map, cliboatyp* context);
