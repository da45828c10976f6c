/*
 * Defines one global file reference, default-constructed, for other code to share.
 */
#include <kernel/job/flow_folder.h>

QorSys::filref psflowref;
