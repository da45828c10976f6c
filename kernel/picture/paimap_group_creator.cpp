/*
 * Binds a creator to a job by handing the base a fixed kind.
 */
#include <kernel/picture/paimap_group_creator.h>

PaimapGroupCreator::PaimapGroupCreator(jobstr* job) : Creator(job, kCreatorPaimapGroup) {}

PaimapGroupCreator::~PaimapGroupCreator() = default;

Creator* PaimapGroupCreator::Clone() const { return new Creator(GetJob(), getID()); }
