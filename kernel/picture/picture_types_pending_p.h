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
// The usage code of the separation slot in the picture: 0 not used, 1 used,
// 2 used only through soft masks (placed PDF and job files keep it).
int picsepuse(const jobstr* job, int picture, int slot);
