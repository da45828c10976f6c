/*
 * Answers a request for a map's picture file with null, after setting the outputs the caller
 * supplied to fixed defaults.
 */
#include <kernel/contone/map_picture_files_pending.h>

const QorSys::filref* mapref(jobstr* /*job*/, int /*map*/, int /*separation*/, int* channel,
                             int* tint, bool* direct, int* minimum, int* element, int* spare) {
  if (channel) *channel = -1;
  if (tint) *tint = 0;
  if (direct) *direct = false;
  if (minimum) *minimum = 0;
  if (element) *element = -1;
  if (spare) *spare = 0;
  return nullptr;
}
