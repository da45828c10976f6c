/*
 * Reads the clipping path of an open picture file and returns a copy of it moved to a given place
 * in the job, or null.
 */
#include <kernel/picture/picture_clipping_path.h>

#include <kernel/edit/transform.h>
#include <kernel/picture/pixel_readers.h>

#include <objectdb/placement.h>
#include <sysio/fil.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace {

// Readers give the path about this point.
constexpr int kPictureClipOrigin = 5000000;

struct PictureClipReaderEnd {
  void operator()(TivaneCore::pixreatyp* reader) const { pixreaend(reader); }
};

}  // namespace

QorDB::Object* picgetclipat(jobstr* job, QorSys::fil* file, int v, int h) {
  if (!file) return nullptr;
  QorSys::filpos(file, 0);
  std::unique_ptr<TivaneCore::pixreatyp, PictureClipReaderEnd> reader(
      pixreabeg(job, file, nullptr, nullptr, nullptr, nullptr, -6, 0));
  if (!reader) return nullptr;
  QorDB::Object* path = reader->GetClippingPath();
  if (!path) return nullptr;
  const auto offset = [](int at) {
    // Subtracting in 64 bits keeps a very negative position from overflowing; it stops at INT_MIN.
    // A position of 5000100 gives an offset of 100.
    return static_cast<int>(std::max<int64_t>(int64_t{at} - kPictureClipOrigin, INT_MIN));
  };
  QorDB::Object* placed =
      grolintra(job, path, 0, 0, offset(v), offset(h), 1.0, 0.0, 0.0, 1.0, true, true);
  // The reader's path is an intermediate, removed even when the transform returns null.
  QorDB::objrem(path);
  return placed;
}
