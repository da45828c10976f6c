// Internals of the job model shared by its sources.
#pragma once

#include <kernel/job/jobstr.h>

namespace TivaneLib::JobModel {

// The object database's list stack to install while no job is open.
QorDB::ListStack* NoJobListStack();

// Sends a numbered job life event through the event controller.
void SendJobEvent(int id, jobstr* job, jobstr* otherJob = nullptr);

// The host's trap-engine functions (empty when none were set).
const jobstr::TrapEngineFunction& TrapEngineCreateFunction();
const jobstr::TrapEngineDeleter& TrapEngineDeleteFunction();

}  // namespace TivaneLib::JobModel
