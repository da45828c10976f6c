// The outlines of texts: a group of filled compounds, one per glyph, painted
// like the characters they come from; cached with the text, marked with the
// text-outline creator, and put in place of texts by texvec.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <objectdb/objectdb_fwd.h>

class jobstr;

// Marks paths and groups that are the outlines of a text.
class KERNEL_API TextOutlineCreator : public Creator {
 public:
  explicit TextOutlineCreator(const jobstr* job);
  TextOutlineCreator(const TextOutlineCreator& other);
  TextOutlineCreator& operator=(const TextOutlineCreator& other);
  ~TextOutlineCreator() override;

  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;

  // Tags a path, or every path inside a list, that has no creator yet.
  static void Add(const jobstr* job, QorDB::Object* object);
  // Removes text-outline creators from a path or every path inside a list.
  static void Remove(QorDB::Object* object);
  static bool Has(const QorDB::Object* object);
  static void Register(const jobstr* job);
};

// The outline group of a text: the cached one (built and cached when
// missing), or with `swap` a new one with the coordinates exchanged that is
// not cached. Null for a null text.
KERNEL_API QorDB::Object* texvecvhswa(QorDB::Text* text, bool swap);
// A new, uncached outline group; null for a null text.
KERNEL_API QorDB::Object* texvectorize(QorDB::Text* text);
// The cached outline group of a text object (built when missing), with the
// text-outline creators added (`add`) or removed; null for other objects.
KERNEL_API QorDB::Sequence* texhivecget(const jobstr* job, QorDB::Object* text, bool add);
// For a text its tagged outline group; for a text-path group that of its
// first text; otherwise null.
KERNEL_API QorDB::Sequence* gettexvec(const jobstr* job, QorDB::Object* object);
// Replaces the selected texts and text-path groups of the list by their
// outlines; `undoable` makes it one undo step.
KERNEL_API void texvec(jobstr* job, QorDB::List* list, bool undoable);
