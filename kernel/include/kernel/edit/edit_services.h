// Editing internals used by the rest of the kernel.
#pragma once

// sizini and RulerInitialize (start-up of the boxes and the rulers).
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform.h>

class jobstr;

void regini();
void SetopInitialize();
