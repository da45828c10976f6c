// Placed-picture internals used by the rest of the kernel.
#pragma once

// Shuts the outside PDF library down.
void pdfexi();
