// What the composite and the separated previews share while they render: the
// station-number text left out, the picture display resolution lowered, and
// the artwork transformed by the preview's matrix on a copy of the job's
// spatial tree.
#pragma once

#include <objectdb/matrix.h>
#include <syslib/geometry.h>

#include <cstdint>

class jobstr;

namespace QorDB {
class Object;
class SpatialTree;
}  // namespace QorDB

namespace TivaneLib {

// The query masks of the previews: what they render and how they find the
// station-number text.
inline constexpr uint32_t kPreviewQueryMask = 0x120000;
inline constexpr uint32_t kPreviewStationQuery[4] = {0x820000, 0, 0x20000, 0};
// Set on the station-number text while a preview renders, so that the query
// mask leaves it out.
inline constexpr uint32_t kPreviewHiddenProperty = 0x20000;

// Leaves the job's station-number text out of the render while it lives.
class PreviewStationNumberScope {
 public:
  explicit PreviewStationNumberScope(const jobstr* job);
  ~PreviewStationNumberScope();
  PreviewStationNumberScope(const PreviewStationNumberScope&) = delete;
  PreviewStationNumberScope& operator=(const PreviewStationNumberScope&) = delete;

 private:
  QorDB::Object* mText = nullptr;
};

// Lowers the picture display resolution to `resolution` while it lives
// (never raises it).
class PictureResolutionScope {
 public:
  explicit PictureResolutionScope(int resolution);
  ~PictureResolutionScope();
  PictureResolutionScope(const PictureResolutionScope&) = delete;
  PictureResolutionScope& operator=(const PictureResolutionScope&) = delete;

 private:
  int mPrevious = 0;
  bool mChanged = false;
};

// The object a preview renders: the job's spatial tree, or for a matrix
// other than the identity a transformed copy of it, deleted with the scope.
// The job keeps its own tree and objects.
class PreviewRoot {
 public:
  PreviewRoot(jobstr* job, const QorDB::tn_matrixtyp<double>& matrix, double offsetV,
              double offsetH);
  ~PreviewRoot();
  PreviewRoot(const PreviewRoot&) = delete;
  PreviewRoot& operator=(const PreviewRoot&) = delete;

  QorDB::Object* Get() const;
  bool Transformed() const { return mCopy != nullptr; }

 private:
  QorDB::SpatialTree* mTree = nullptr;
  QorDB::SpatialTree* mCopy = nullptr;
};

// W or H of a preview: the extent scaled from job units to pixels, at least
// 1 (64-bit arithmetic, clamped to the int range).
int PreviewPixels(int64_t extent, int resolution);

}  // namespace TivaneLib
