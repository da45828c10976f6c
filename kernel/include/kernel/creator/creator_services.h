// Object-creator internals used by the rest of the kernel.
#pragma once

class jobstr;

void creini();
void AlignInitialize();
void boxini();
void SpreadInitialize();
void CutCreatorsInitialize();
// Carries out the replacements recorded in the job's spatial tree; 1 when
// there were some, else 0.
int replaceall(jobstr* job);
