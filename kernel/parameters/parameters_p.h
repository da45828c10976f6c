// Job-parameter internals shared by the parameter sources.
#pragma once

#include <kernel/parameters/parameters_services.h>

#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <string>

class jobstr;

// Appends a new user parameter with `key`, `name` and `kind` as its hidden
// flag, without looking for one with that key (what `parkey` with id 0 does
// once its look-up found none); the id as AddUserParameter gives it.
int NewUserParameter(jobstr* job, const std::string& key, const std::string& name, int kind);

// The job-event handler of the built-in parameters (answers 0 to every event).
int parJobEvent(int eventId, jobstr* job);
// Sets the units parameter of every open job to the current unit's name.
void parUnitsChanged();
