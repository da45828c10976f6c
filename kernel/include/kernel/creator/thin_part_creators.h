// The marks of the thin-part search's objects: a found thin part, a
// suggested fix, an applied fix (a stroked centre line) and a group of
// applied fixes. They carry no data of their own; applied fixes stay valid
// when their parts are edited.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

namespace TivaneLib {

class KERNEL_API ThinPartCreator : public Creator {
 public:
  ThinPartCreator();
  explicit ThinPartCreator(jobstr* job);
  ThinPartCreator(const ThinPartCreator& other);
  ThinPartCreator& operator=(const ThinPartCreator& other);
  ~ThinPartCreator() override;
  Creator* Clone() const override;
};

class KERNEL_API ThinPartSuggestedFixCreator : public Creator {
 public:
  ThinPartSuggestedFixCreator();
  explicit ThinPartSuggestedFixCreator(jobstr* job);
  ThinPartSuggestedFixCreator(const ThinPartSuggestedFixCreator& other);
  ThinPartSuggestedFixCreator& operator=(const ThinPartSuggestedFixCreator& other);
  ~ThinPartSuggestedFixCreator() override;
  Creator* Clone() const override;
};

class KERNEL_API ThinPartFixCreator : public Creator {
 public:
  ThinPartFixCreator();
  explicit ThinPartFixCreator(jobstr* job);
  ThinPartFixCreator(const ThinPartFixCreator& other);
  ThinPartFixCreator& operator=(const ThinPartFixCreator& other);
  ~ThinPartFixCreator() override;
  Creator* Clone() const override;
  bool InvalidateWhenPartsAreChanged() const override { return false; }
};

class KERNEL_API ThinPartFixesCreator : public Creator {
 public:
  ThinPartFixesCreator();
  explicit ThinPartFixesCreator(jobstr* job);
  ThinPartFixesCreator(const ThinPartFixesCreator& other);
  ThinPartFixesCreator& operator=(const ThinPartFixesCreator& other);
  ~ThinPartFixesCreator() override;
  Creator* Clone() const override;
  bool InvalidateWhenPartsAreChanged() const override { return false; }
};

// Registers one prototype (no job) of each of the four under its id.
KERNEL_API void InitializeThinParts();

// Gives the object a new creator of that id (one of the four) for the job.
KERNEL_API void MarkThinPart(jobstr* job, QorDB::Object* object, uint32_t id);

// Whether the object carries a valid creator of that id.
KERNEL_API bool HasThinPartCreator(const QorDB::Object* object, uint32_t id);

}  // namespace TivaneLib
