// Set operations on the selection of a job: optimize (remove what opaque
// objects above hide and merge overlapping objects of one paint), unite
// (join the selection into one object) and clip (clip the selection by its
// topmost path, keeping a barcode editable). Each is one undo step.
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/matrix.h>
#include <objectdb/objectdb_fwd.h>

#include <utility>

class jobstr;

namespace QorDB {
class ObjectCreator;
}

// The creator found (null when none) and its creator transformation; (0, 0)
// and all four doubles 1 when none was read.
using SetopCreatorResult = std::pair<QorDB::ObjectCreator*, QorDB::CreatorMatrix>;

// 1 for a null job, else 0.
KERNEL_API int optimizeJob(jobstr* job);
KERNEL_API void SetUniteSelection(jobstr* job, int mode);
// Where the united object goes: mode 0 removes every selected group (for
// undo) and answers the first; 1 answers the topmost selected group; 2
// answers null.
KERNEL_API QorDB::Object* ReplaceObjects(QorDB::SpatialTree* tree, int mode, bool climb,
                                         bool deselect);
KERNEL_API void SetClipSelection(jobstr* job);
KERNEL_API void ClipSelection(jobstr* job);
KERNEL_API SetopCreatorResult GetBarcodeCreatorFromSelection(jobstr* job);
KERNEL_API SetopCreatorResult GetBarcodeCreatorForClippedObject(jobstr* job, bool barcodeFirst);
