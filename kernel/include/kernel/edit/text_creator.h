// The creator every text object carries: it ties the text to its job.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

class KERNEL_API TextCreator : public Creator {
 public:
  explicit TextCreator(jobstr* job);
  TextCreator(const TextCreator& other);
  TextCreator& operator=(const TextCreator& other);
  ~TextCreator() override;

  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;

  // Registers the prototype with the object database.
  static void Register();
};

// A new text creator for the job (unreferenced).
KERNEL_API TextCreator* CreateTextCreator(jobstr* job);
// The job of an object's text creator, null without one.
KERNEL_API jobstr* GetTextJob(const QorDB::Object* text);
