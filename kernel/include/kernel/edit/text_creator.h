// The creator every text object carries: it ties the text to its job and
// regenerates its variable-text runs (parameter code 49) when a job
// parameter changes; and the fitting of variable texts into their boxes.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <objectdb/visitor.h>

#include <set>

class KERNEL_API TextCreator : public Creator {
 public:
  explicit TextCreator(jobstr* job);
  TextCreator(const TextCreator& other);
  TextCreator& operator=(const TextCreator& other);
  ~TextCreator() override;

  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;
  QorDB::Object* ParameterUpdate(QorDB::Object* object, int parameter, bool keepLinks) override;
  int FindParameter(QorDB::Object* object, int parameter) const override;
  int GetParameters(QorDB::Object* object, std::set<int>& parameters) override;
  bool UnlinkAllParameters(QorDB::Object* object) override;

  // Registers the prototype with the object database.
  static void Register();
};

// A new text creator for the job (unreferenced).
KERNEL_API TextCreator* CreateTextCreator(jobstr* job);
// The job of an object's text creator, null without one.
KERNEL_API jobstr* GetTextJob(const QorDB::Object* text);

// The object itself when none of its variable runs changes, else a new,
// fitted text (the old object is neither removed nor deleted). Id 0
// refreshes every run. A run whose value holds a character the text
// encoding cannot hold leaves the whole text as it is, with an error message
// naming the parameter and the character.
KERNEL_API QorDB::Object* TextParameterUpdate(jobstr* job, QorDB::Object* object, int id,
                                              bool keepLink);
// The value of parameter `id` as a C string in the platform character set
// (Windows-1252, the text encoding of the kernel's texts; '?' for a character
// it cannot hold) in a buffer of 2000 bytes that the next call overwrites:
// "---" for a missing parameter, two blanks for an empty workflow-server
// parameter. Cut between characters.
KERNEL_API const char* GetParameterText(const jobstr* job, int id);

namespace TivaneLib {

// Sizes of fitting (database units): the smallest size still reduced, and
// the step and vertical margin.
inline constexpr int kFitMinimumSize = 835;
inline constexpr int kFitStep = 167;

// Shrinks a variable text with a box until its outlines fit the box; true
// when the text changed (`text` then names the new text, the old one is
// deleted). A job that does not ask for fitting strips the fitted sizes.
KERNEL_API bool FitTextInTextbox(jobstr* job, QorDB::Text*& text);

class KERNEL_API FitTextVisitor : public QorDB::ObjectVisitor {
 public:
  explicit FitTextVisitor(jobstr* job);
  bool VisitText(QorDB::Text* text) override;

 private:
  jobstr* mJob;
};

class KERNEL_API SearchScaledTextVisitor : public QorDB::ObjectVisitor {
 public:
  explicit SearchScaledTextVisitor(jobstr* job);
  bool VisitText(QorDB::Text* text) override;
  bool Found() const { return mFound; }

 private:
  bool mFound = false;
};

}  // namespace TivaneLib
