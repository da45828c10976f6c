// What the transformation of objects needs of the text objects.
#pragma once

#include <objectdb/objectdb_fwd.h>

class jobstr;
struct TransformOptions;

// A DETACHED copy of the text mapped by p -> M (p - from) + to; null when
// none can be made.
QorDB::Object* texlintra(jobstr* job, QorDB::Object* text, int fromV, int fromH, int toV, int toH,
                         double a, double b, double c, double d, const TransformOptions& options);
