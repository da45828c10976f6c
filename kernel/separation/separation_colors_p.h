// Record-level colour setters of the separations.
#pragma once

class jobstr;

// Sets C, M, Y, K and, with `withDisplayColour`, the display colour and Lab.
// Unless `withoutConfirmation`, a change of a named slot is put to the host's
// confirmation function; a refusal changes nothing and answers false.
bool SetSeparationColours(jobstr* job, int slot, int c, int m, int y, int k, int r, int g, int b,
                          float l, float labA, float labB, bool withoutConfirmation,
                          bool withDisplayColour);
// Sets the display colour with the same confirmation rule and sends 'sdic'.
bool SetSeparationDisplayColour(jobstr* job, int slot, int r, int g, int b,
                                bool withoutConfirmation);
// Recomputes a slot's display colour from its CMYK definition (confirmation
// allowed).
void SetDisplayColourFromCmyk(jobstr* job, int slot);
