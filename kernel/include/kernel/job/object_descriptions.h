// Short localised texts that tell the user what an object, a paint or a CAD
// line type is ("rounded box", "open path (text)", "linear gradation", "cut
// line"). Every text is the localisation of "OBJECTINFO/" followed by a key
// name; the results are UTF-8 and empty when nothing applies.
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/objectdb_fwd.h>

#include <string>

class jobstr;
struct degtyp;

namespace TivaneLib {

// What the object is: by its creator, else by its flags; " (text)" follows
// for every level up to its layer or text that a text creator made.
KERNEL_API std::string GetObjectDescription(const QorDB::Object* object);
// What a paint kind is; a flat paint (kind 0) asked with `flag` gives nothing.
KERNEL_API std::string GetPaintDescription(int kind, bool flag);
// What paint `paint` of `job` is; empty without a job or such a paint.
KERNEL_API std::string GetPaintDescription(const jobstr* job, int paint, bool flag);
KERNEL_API std::string GetStringForCADLineType(int lineType);
// A multistep gradation by the class of its shape.
KERNEL_API std::string GetGradationInfo(const degtyp* gradation);

}  // namespace TivaneLib
