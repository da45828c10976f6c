// Separation and colour-management internals used by the rest of the kernel.
#pragma once

#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/base_color_list.h>

#include <cstdint>

class jobstr;

// The colour list of a job: the application core's list, walking the job's
// enabled separations in display order.
class ColorList : public TivaneCore::BaseColorList {
 public:
  explicit ColorList(jobstr* job) : mJob(job) {}
  ~ColorList() override;
  jobstr* GetJob() const { return mJob; }
  int sepsoruse(int position) const override;

 private:
  jobstr* mJob;
};

// Start-up of the separations: the job-event handler of the table.
void sepini();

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
