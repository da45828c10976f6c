// Separation and colour-management internals shared by the separation sources.
#pragma once

#include <kernel/separation/separation_services.h>

#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/base_color_list.h>

#include <cstdint>

// The table of a job, null without a job or table.
SeparationList* SeparationListOf(const jobstr* job);
// The record of a slot, null without a table or for a slot outside 0..63.
SeparationRecord* SeparationRecordOf(const jobstr* job, int slot);
// The display position of a slot (the first one holding it), -1 when none.
int DisplayPositionOfSlot(const jobstr* job, int slot);
// Copies a template record into a slot, strings included.
void CopySeparationRecord(SeparationRecord& to, const SeparationRecord& from);
// Sends a separation event through the controller.
void SendSeparationEvent(uint32_t code, jobstr* job, int slot);

// Start-up of the ink-coverage module: see <kernel/separation/ink_coverage.h>.
// updateSeparationUsage: see <kernel/separation/separation_usage.h>.
