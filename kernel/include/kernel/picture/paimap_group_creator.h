// The creator that marks the group of objects made when a placed picture is
// mapped into contone pixels.
#pragma once

#include <kernel/creator/creator.h>

class KERNEL_API PaimapGroupCreator : public Creator {
 public:
  explicit PaimapGroupCreator(jobstr* job);
  ~PaimapGroupCreator() override;
  // Copies of the group carry a plain creator of the same id and job: what
  // marks them is the id.
  Creator* Clone() const override;
};
