// What the paint module needs of the placed pictures.
#pragma once

class jobstr;

// Start-up of the placed-picture module.
void picini();
// Forgets the cached picture types.
void ResetPictureTypeCache();
// Copies a picture into another job: its number there, -2 when its file
// cannot be opened, -1 for 0xFFFF.
int pictopic(jobstr* destination, const jobstr* source, int picture);
// Whether the picture paints the separation slot.
bool picsepuse(const jobstr* job, int picture, int slot);
