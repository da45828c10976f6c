// Whether anything must be flattened: the flattener's settings record, the
// test on one paint or object, and the walk over an object tree that stops
// at the first object whose paint needs flattening.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>

class jobstr;
namespace CM {
class Engine;
}

// Which transparency needs flattening: 0 none by this rule, 1 only the
// non-separable modes Hue, Saturation, Color and Luminosity, 2 any. Other
// values act as 0.
enum FlattenBlendMode : int32_t {
  cFlattenNoBlendModes = 0,
  cFlattenNonSeparableBlendModes = 1,
  cFlattenAllTransparency = 2,
};

// The settings of the transparency flattener.
struct KERNEL_API BlendFlattenerSettings {
  bool useTempFiles = false;
  bool imageTypeIsJpeg = false;
  int32_t noise = 5;  // percent, added where gradations are rasterised
  double noNoiseIntervalStart = 0.0;
  double noNoiseIntervalEnd = 0.0;
  double resolution = 300.0;  // pixels per inch
  double maximumResolution = 2400.0;
  bool useColorManager = false;
  bool flattenOverprint = false;
  FlattenBlendMode flattenBlendMode = cFlattenAllTransparency;
  bool flattenBlackOverprint = false;
  bool flattenOpacityChannels = false;
  bool convertNewImageFormatsToTIFF = false;
  bool ignoreOverprintOnPlacedArt = false;
  // Hidden, locked and deleted layers and hidden and deleted objects are
  // skipped by every walk.
  int32_t layerFlagsToCheck = 0x8820000;
  int32_t layerFlagsWanted = 0;
  int32_t objectFlagsToCheck = 0x820000;
  int32_t objectFlagsWanted = 0;
  bool vectorizeICTs = true;
  bool simulateKnockoutEffect = false;
  // The device grid of the rasterised regions' pictures: when both pixel
  // counts are set, the pictures are drawn on the pixels of `gridWindow`
  // (job units) divided into `gridWidth` x `gridHeight` pixels, widened by
  // whole windows where the artwork reaches beyond it, at `resolution`.
  // A caller that then draws the flattened objects on that same grid gets
  // each picture pixel on one device pixel. Otherwise the flattener lays
  // its own grid over the artwork.
  QorSys::tn_rectangle<int> gridWindow{};
  int gridWidth = 0;
  int gridHeight = 0;
};

class KERNEL_API NeedsFlatten {
 public:
  NeedsFlatten(jobstr* job, bool overprint, FlattenBlendMode blendRule, bool blackOverprint,
               bool opacityChannels, bool newImageFormats, std::shared_ptr<CM::Engine> engine);

  jobstr* GetJob() const { return mJob; }
  bool GetOverprint() const { return mOverprint; }
  FlattenBlendMode GetBlendRule() const { return mBlendRule; }
  bool GetBlackOverprint() const { return mBlackOverprint; }
  bool GetOpacityChannels() const { return mOpacityChannels; }
  std::shared_ptr<CM::Engine> GetColorEngine() const { return mEngine; }

  // `record` is the record paipoi gives for `paint`.
  bool PaintNeedsFlattening(const paityp& record, uint16_t paint) const;
  bool ObjectNeedsFlattening(const QorDB::Object* object) const;

 private:
  jobstr* mJob;
  bool mOverprint;
  FlattenBlendMode mBlendRule;
  bool mBlackOverprint;
  bool mOpacityChannels;
  bool mNewImageFormats;
  std::shared_ptr<CM::Engine> mEngine;
};

// Walks an object tree until an object's paint needs flattening. Text on a
// path is passed through to its text; the path that carries it is not
// tested.
class KERNEL_API NeedsFlattenVisitor : public TNObjectVisitor {
 public:
  NeedsFlattenVisitor(jobstr* job, bool overprint, FlattenBlendMode blendRule, bool blackOverprint,
                      bool opacityChannels, bool newImageFormats,
                      std::shared_ptr<CM::Engine> engine, int32_t layerFlagsToCheck,
                      int32_t layerFlagsWanted, int32_t objectFlagsToCheck,
                      int32_t objectFlagsWanted);
  NeedsFlattenVisitor(const NeedsFlatten& test, int32_t layerFlagsToCheck, int32_t layerFlagsWanted,
                      int32_t objectFlagsToCheck, int32_t objectFlagsWanted);
  ~NeedsFlattenVisitor() override;

  bool VisitObject(QorDB::Object* object) override;
  // Groups, compounds and text sequences are tested like any object; the
  // tree and its layers are only walked.
  bool VisitList(QorDB::List* list) override;
  bool VisitLayer(QorDB::Layer* layer) override;
  bool VisitSpa(QorDB::SpatialTree* tree) override;

  bool NeedsFlattening() const { return mFound; }

 private:
  NeedsFlatten mTest;
  bool mFound = false;
};

// The test of the settings (with the flattener's colour engine, if any).
KERNEL_API NeedsFlatten NeedsFlattenFromSettings(jobstr* job,
                                                 const BlendFlattenerSettings& settings,
                                                 std::shared_ptr<CM::Engine> engine);
