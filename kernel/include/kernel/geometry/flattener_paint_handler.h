// The paint handler of transparency flattening: it lets the blender combine
// pairs of paints analytically where the result is again a paint, turns the
// colours the blender works out into real job paints, and rasterises a
// region the blender gives up on through the render engine into a picture
// file that becomes a mapped-image paint of the job.
#pragma once

#include <kernel/geometry/paint_handler.h>
#include <kernel/kernel_export.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/scan_converter.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace CM {
class Engine;
}
namespace QorSys {
class filref;
}

class KERNEL_API FlattenerPaintHandler : public PaintHandler {
 public:
  // The result codes of makePicture.
  static constexpr int cPictureWritten = 0;
  static constexpr int cNothingToWrite = 16;
  static constexpr int cOutOfMemory = 32;
  static constexpr int cUniformColor = 64;
  static constexpr int cFileChoiceCancelled = 128;
  static constexpr int cFileError = 256;
  static constexpr int cRenderFailed = -1;

  FlattenerPaintHandler() = default;
  FlattenerPaintHandler(bool jpegPictures, double resolution, double maximumResolution,
                        SC::SP<SC::Environment> environment, SC::SP<SC::CacheObject> cache,
                        int noise, double noNoiseStart, double noNoiseEnd,
                        bool flattenOpacityChannels, bool simulateKnockout,
                        bool convertNewImageFormatsToTIFF);
  FlattenerPaintHandler(const FlattenerPaintHandler&) = default;
  FlattenerPaintHandler& operator=(const FlattenerPaintHandler&) = default;
  ~FlattenerPaintHandler() override;

  int handlePaint(jobstr* job, int paint) override;
  int handleFlatPaint(jobstr* job, const uint16_t values[64], uint16_t opacity,
                      uint16_t screen) override;
  int handleLincirPaint(jobstr* job, const uint16_t first[64], const uint16_t second[64],
                        uint16_t opacity, uint16_t gradationPaint, uint16_t screen) override;
  int handleMultistepPaint(jobstr* job, const uint8_t (*steps)[64], uint16_t opacity,
                           uint16_t gradationPaint, const degtyp* record, uint16_t screen) override;
  int handlePicturePaint(jobstr* job, int paint) override;
  int handlePaintStack(jobstr* job, QorDB::List* objects, const QorSys::tn_rectangle<int>& region,
                       double resolution) override;
  PaintPair analyzeFlatPaints(jobstr* job, const TNBlenderPaint& source,
                              const TNBlenderPaint& backdrop, bool knockout) override;
  PaintPair analyzeComplexPaintCombinations(jobstr* job, const TNBlenderPaint& source,
                                            const TNBlenderPaint& backdrop, bool knockout) override;
  double GetRipResolution(jobstr* job, const uint16_t* paints, int count) override;
  bool FlattenOpacityChannels() override { return mFlattenOpacityChannels; }
  bool ConvertNewImageFormatsToTIFF() override { return mConvertNewImageFormatsToTIFF; }

  // Renders the converter's lines and writes them into a picture file (or
  // answers the region's one colour in `color`); one of the result codes.
  // `slots` receives the separation of each written channel, `names` its
  // name. Public for the tests and the benchmark.
  int makePicture(SC::SP<SC::ScanConverter> converter, double resolution, QorSys::filref& file,
                  uint8_t color[64], std::vector<int>& slots, std::vector<std::string>& names);
  // Clears, pixel by pixel, the separations before the last opaque ink of
  // the knockout list that the pixel paints (before the first one when it
  // paints none of them).
  static void simulateKnockoutEffect(int channels, int width, uint8_t* line,
                                     const std::vector<int>& knockout);

  // Why the first region that could not be made failed (its picture file
  // with the system's reason when a file failed); empty while every region
  // was made. A region that fails also sets the cancel state.
  const std::string& GetRegionFailure() const { return mRegionFailure; }

 private:
  // Keeps `failure` as the region failure unless one is kept already.
  void NoteRegionFailure(const std::string& failure);

  bool mJpegPictures = false;
  // "Cannot write PATH: REASON" for the picture file the last makePicture
  // could not write, empty when none failed that way.
  std::string mFileFailure;
  std::string mRegionFailure;
  double mResolution = 300.0;
  double mMaximumResolution = 300.0;
  int mNoise = 5;
  double mNoNoiseStart = 0.0;
  double mNoNoiseEnd = 0.0;
  bool mSimulateKnockout = false;
  bool mFlattenOpacityChannels = true;
  bool mConvertNewImageFormatsToTIFF = false;
  SC::SP<SC::Environment> mEnvironment;
  SC::SP<SC::CacheObject> mCache;
};

// Runs every rendered line through the flattener's colour engine.
class KERNEL_API ScanLineColorManager : public SC::ScanLineTransformer {
 public:
  explicit ScanLineColorManager(std::shared_ptr<CM::Engine> engine) : mEngine(std::move(engine)) {}
  ScanLineColorManager(const ScanLineColorManager&) = default;
  ScanLineColorManager& operator=(const ScanLineColorManager&) = default;
  ~ScanLineColorManager() override;
  void Transform(jobstr* job, uint8_t* line, int pixels, const SC::SeparationTable& table) override;

 private:
  std::shared_ptr<CM::Engine> mEngine;
};
