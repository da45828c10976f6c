// Flattening objects into one picture: the selection (or one object) is
// replaced by one object whose outline unites theirs and whose paint is a
// mapped picture rendered from them, one channel per separation they paint
// and an opacity channel.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>
#include <kernel/picture/art_rip.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
namespace QorGen {
template <class T>
class digitrap;
}
namespace QorSys {
class Progress;
}

// Where the noise goes: 0 the ripper adds it to gradations while rendering,
// 1 it is added to the finished picture lines.
enum ApplyNoiseToType : int {
  cApplyNoiseInRipper = 0,
  cApplyNoiseToPicture = 1,
};

// Flattens the selected objects (not hidden, open or deleted, on visible
// unlocked layers; placed-file paints are left alone) into one picture at
// `resolution` pixels per inch, raised to the sharpest mapped picture's. The
// new object lands after the last selected object's group (`stopAtGroups`)
// or after its ancestor in the layer, with the extra flags, blend mode,
// opacity and soft mask of `transparencyPaint` when that is not 0. Unless
// `keep` is set the selected objects are removed (undoably), only once the
// new object is in place: a failure leaves the job as it was. Objects
// whose union has no area (zero-area paths) give no new object; they are
// removed all the same unless kept. The new object's outline is the union
// of all the objects taken (a compound when they fall into separate pieces).
// 0 on success, 1 when there was nothing to flatten, -1 on failure (an
// off-line contone file, or the picture could not be made).
KERNEL_API int flatten(jobstr* job, int unused, double resolution, int keep, int rippingValue,
                       int noise, int noiseToPicture, bool warn, int transparencyPaint,
                       bool stopAtGroups);

// Flattens one object into a new picture object inserted after it (the
// object stays); with `dropMapChannels` the picture's map loses its
// channels. The new object, or null.
KERNEL_API QorDB::Object* flattenpaint(jobstr* job, QorDB::Object* object, int resolution,
                                       int noise, bool dropMapChannels);

// The outline a flattened picture gets: the union of the selected paths and
// compounds below `copies` (the copies of the objects flattened), one path
// or compound, detached and owned by the caller; null when they unite into
// nothing.
KERNEL_API QorDB::Object* UnitedOutline(QorDB::Layer* copies);

// Renders the objects of `tree` into a new mapped paint and deletes the
// tree. The paint number, negative on failure.
KERNEL_API int flajobpai(jobstr* job, QorDB::SpatialTree* tree, double resolution, int noise,
                         ApplyNoiseToType noiseType, int rippingValue, bool warn);

// The resolution a set of objects needs: the largest of the requested one
// and, for each path or compound painted with a mapped picture, the
// picture's resolution over the larger of its placement scales.
class KERNEL_API CalculateOutputResolutionVisitor : public TNObjectVisitor {
 public:
  CalculateOutputResolutionVisitor(jobstr* job, double resolution)
      : TNObjectVisitor(0x820000, 0, 0x8820000, 0), mJob(job), mResolution(resolution) {}
  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitPath(QorDB::Path* path) override;
  double GetResolution() const { return mResolution; }

 private:
  void Update(const QorDB::Object* object);
  jobstr* mJob;
  double mResolution;
};

// The resolution a mapped paint's picture is placed at (0 for other paints
// or a picture without resolution).
KERNEL_API double MappedPaintResolution(jobstr* job, uint16_t paint);

// Writes the rendered lines of one separation into a map element, filling
// unpainted pixels from their neighbours one line late and, with noise,
// adding noise to the values between 0 and 255. Writes exactly `lines`
// lines: the last one once it is destroyed.
class KERNEL_API channelrip : public chripclass {
 public:
  channelrip(jobstr* job, int separation, int lines, int lineLength, int element,
             int opacityElement, int progressStart, int progressEnd, int progressTotal, int noise,
             int rippingValue);
  ~channelrip() override;
  channelrip(const channelrip&) = delete;
  channelrip& operator=(const channelrip&) = delete;

  int GetLinesWritten() const { return mCounter; }

 protected:
  void DeliverRow(const uint8_t* row, const uint8_t* mask, int width) override;

 private:
  void Write(uint8_t* line);

  // Kept for the record of what the writer was made for; nothing reads them
  // (unity builds that see the whole class otherwise warn).
  [[maybe_unused]] int mSeparation;
  int mLines;
  int mLineLength;
  int mCounter = 0;
  int mElement;
  int mOpacityElement;
  [[maybe_unused]] int mProgressStart;
  int mProgressEnd;
  int mProgressTotal;
  int mNoise;
  double mProgressStep;
  double mProgressPosition;
  std::unique_ptr<QorGen::digitrap<unsigned char>> mFiller;
  std::vector<uint8_t> mLine;
  std::unique_ptr<QorSys::Progress> mProgress;
};

// Noise of `percent` added to one line: values other than 0 and 255 move by
// up to half the amount either way and stay within 1..254.
KERNEL_API void AddPictureNoise(uint8_t* line, int length, int percent);
