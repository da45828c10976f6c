// What the paint module needs of the placed pictures.
#pragma once

#include <kernel/picture/picture_queries.h>

class jobstr;

// Forgets the cached picture types.
void ResetPictureTypeCache();
// Copies a picture into another job: its number there, -2 when its file
// cannot be opened, -1 for 0xFFFF.
int pictopic(jobstr* destination, const jobstr* source, int picture);
