// Editing internals used by the rest of the kernel.
#pragma once

class jobstr;

void RulerInitialize();
void sizini();
void regini();
void texini();
void SetopInitialize();
// Re-lays the texts of top and tip sequences whose paths changed.
void texpatupd(jobstr* job);
