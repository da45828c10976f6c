#include <kernel/job/job_opener.h>

// Pending: placed job files are not opened yet (the placed-picture records
// keep no job-file references); an opener has no child job and maps every
// parent separation to none.

JobOpener::JobOpener(jobstr* parent, int index) : mParent(parent), mIndex(index) {}

JobOpener::~JobOpener() = default;

jobstr* JobOpener::GetJob() const { return mChild; }

int JobOpener::ParentSeparationToSeparation(int) const { return -1; }
