// The shape geometry builders, for the rest of the kernel.
#pragma once

#include <kernel/creator/shape_paths.h>
