// What the rest of the kernel calls of the separations: their start and
// the colour list of a job.
#pragma once

#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>
#include <appcore/base_color_list.h>
#include <cstdint>

class jobstr;

// sepdelall for the job a copy between jobs made: the separations the copy
// brought and left unused go, recorded only with a step open on the job,
// never with its latest step (they are no edit of the user's).
void DeleteUnusedSeparationsOfCopy(jobstr* job, bool keepProcess);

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
