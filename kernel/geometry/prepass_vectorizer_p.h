// The flattening pre-pass's vectorisers: outlines of the pixels of a
// picture's line stream that count by one of four discriminators, placed
// onto the picture's mapped paint in job units.
#pragma once

#include <kernel/kernel_export.h>

#include <genlib/vectorizer.h>
#include <imagelib/image_stream.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class jobstr;

namespace TivaneLib {

// Which pixels count: `Transparent` 1 tests against 255 (white, no ink,
// fully transparent in an inverted channel), 0 against 0.
template <int Transparent>
struct NonZeroDiscriminator {
  // Any sample differs from the background.
  static bool Counts(const uint8_t* pixel, int samples) {
    constexpr uint8_t background = Transparent ? 255 : 0;
    for (int s = 0; s < samples; ++s) {
      if (pixel[s] != background) return true;
    }
    return false;
  }
};

template <int Transparent>
struct OpaqueDiscriminator {
  // Any sample is fully on (0 with `Transparent` 1, 255 with 0).
  static bool Counts(const uint8_t* pixel, int samples) {
    constexpr uint8_t full = Transparent ? 0 : 255;
    for (int s = 0; s < samples; ++s) {
      if (pixel[s] == full) return true;
    }
    return false;
  }
};

// The tracer's side shared by the four discriminators: reads the stream
// line by line, collects the outlines into one compound in picture pixels
// and gives up on a picture too busy to trace.
class KERNEL_API PrePassVectorizerBase : public QorGen::Vectorizer {
 public:
  // Beyond this many lines since the first outline...
  static constexpr int kCutOffLines = 10;
  // ...more outlines per line than this on average stop the tracer.
  static constexpr double kCutOffPathsPerLine = 2.0;

  PrePassVectorizerBase(QorSys::QorImageStreamBase& stream, bool smoothing);
  ~PrePassVectorizerBase() override;

  int GetRuns(int row, std::vector<int>& runs) override;
  void AddPath(std::unique_ptr<QorDB::Path> path) override;

  int GetLines() const { return mLines; }
  bool IsAborted() const { return mAborted; }
  // Hands over the compound of outlines (null once taken).
  QorDB::Sequence* TakeResult();

 protected:
  virtual bool Counts(const uint8_t* pixel, int samples) const = 0;

 private:
  QorSys::QorImageStreamBase& mStream;
  int mSamples = 0;
  int mWidth = 0;
  int mLines = 0;
  int mLine = 0;
  int mFirstLine = -1;
  bool mAborted = false;
  QorDB::Sequence* mResult = nullptr;
  double mPaths = 0;
};

template <class Discriminator>
class PrePassVectorizer final : public PrePassVectorizerBase {
 public:
  using PrePassVectorizerBase::PrePassVectorizerBase;

 private:
  bool Counts(const uint8_t* pixel, int samples) const override {
    return Discriminator::Counts(pixel, samples);
  }
};

// The result of vectorising one region: `ok` false when the tracer gave up
// or a line could not be read; `region` (owned by the caller, to be removed
// with objrem) may be null on success when nothing counts.
struct VectorizedRegion {
  bool ok = false;
  QorDB::Object* region = nullptr;
};

// Traces the counting pixels of the stream with `vectorizer` and places the
// outlines onto mapped paint `paint` (`PlacePixelCompound`).
KERNEL_API VectorizedRegion VectorizeRegion(jobstr* job, uint16_t paint,
                                            PrePassVectorizerBase& vectorizer);

// The same with a new vectoriser of `Discriminator` over the stream;
// smoothing only applies to streams deeper than one bit.
template <class Discriminator>
VectorizedRegion VectorizeRegion(jobstr* job, uint16_t paint, QorSys::QorImageStreamBase& stream,
                                 bool smoothing) {
  PrePassVectorizer<Discriminator> vectorizer(stream, smoothing && !stream.IsOneBit());
  return VectorizeRegion(job, paint, vectorizer);
}

// A compound in picture pixels (rows down the first axis, columns along the
// second) moved onto the placement of mapped paint `paint`. The compound is
// removed; null for an empty compound, a paint that is no mapped picture or
// a map resolution with a numerator or denominator of 0.
KERNEL_API QorDB::Object* PlacePixelCompound(jobstr* job, uint16_t paint,
                                             QorDB::Sequence* compound);

// The rectangle, one pixel larger on each side and kept inside the picture,
// around the pixels with a sample other than `background`, placed onto the
// paint. Not ok when a line cannot be read or the rectangle is the whole
// picture; ok with no region when every pixel is background.
KERNEL_API VectorizedRegion ContentRectangle(jobstr* job, uint16_t paint,
                                             QorSys::QorImageStreamBase& stream,
                                             uint8_t background);

}  // namespace TivaneLib

class NeedsFlatten;

namespace TivaneLib {

// Receives the pieces that stand for one object after its opacity was cut:
// (old, old) leaves the object as it is, (old, null) drops it, (old, new)
// hands over a new object (owned by the receiver from then on; one old
// object may be given several, in painting order).
using OpacityCallback = std::function<void(QorDB::Object* old, QorDB::Object* replacement)>;

// Cuts an object by the vectorised opaque and visible regions of its
// picture's opacity channel (a mapped picture, when the test flattens
// opacity channels) or of its soft mask, so that shapes which are only
// fully on or fully off no longer need flattening. With `vectorize` false
// the object is passed on unchanged.
KERNEL_API void VectorizeObjectOpacity(const NeedsFlatten& test, bool vectorize,
                                       QorDB::Object* object, const OpacityCallback& callback,
                                       bool smoothing, bool clipOpaque);
// The picture's opacity channel of a mapped-picture object, then its soft
// mask.
KERNEL_API void VectorizePictureOpacity(const NeedsFlatten& test, QorDB::Object* object,
                                        const OpacityCallback& callback, bool smoothing,
                                        bool clipOpaque);
// The soft mask of `working`, a piece of `source` (or `source` itself).
KERNEL_API void VectorizeSoftMask(const NeedsFlatten& test, QorDB::Object* source,
                                  QorDB::Object* working, const OpacityCallback& callback,
                                  bool smoothing, bool clipOpaque);

}  // namespace TivaneLib
