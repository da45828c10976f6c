// What the parameter feature calls of neighbouring parts of the kernel that
// are not built yet. Each call states the least it does until its owner
// exists.
#pragma once

#include <kernel/parameters/parameter_neighbours_services.h>

#include <string>
#include <vector>

class jobstr;

namespace QorDB {
class Layer;
}

namespace TivaneLib::Parameters {

// The position of separation `slot` among the separations that carry
// parameter links, -1 when it carries none.
int SeparationLinkOrder(const jobstr* job, int slot);
// The separations install the function that answers it (see
// kernel/parameters/parameter_neighbours_services.h).

// Updates the separations linked to parameter `id` after its value changed.
void UpdateLinkedSeparations(jobstr* job, int id);

// Regenerates the objects of the job that use parameter `id` (0: every
// parameter); true when some object was replaced.
bool UpdateArtworkObjects(jobstr* job, int id, bool selectedOnly, QorDB::Layer* layer);

// The parameter ids the artwork of the job uses.
std::vector<int> CollectUsedParameterIds(jobstr* job);

}  // namespace TivaneLib::Parameters
