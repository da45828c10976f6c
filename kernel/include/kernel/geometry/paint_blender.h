// The paint blender: combines the paints of a paint-stack sequence (paint
// numbers, bottom paint first, and the group and mask markers 9996 to 9999)
// over a region into one paint, asking a paint handler for the paints it
// makes. Where no analytic result exists the region's objects are rendered
// by the handler into a picture.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>
#include <genlib/popup_data_model.h>
#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
class PaintHandler;
class QorPaintStack;
namespace CM {
class Engine;
}

// Markers of a paint-stack sequence.
inline constexpr uint16_t kBlendMaskEnd = 9996;
inline constexpr uint16_t kBlendMaskBegin = 9997;
inline constexpr uint16_t kBlendGroupEnd = 9998;
inline constexpr uint16_t kBlendGroupBegin = 9999;
// The soft-mask reference that marks the content of an opacity mask while
// the blender works on it.
inline constexpr uint16_t kMaskContent = 10001;
// Internal blend codes the blender puts on the paints it builds.
inline constexpr int kBlendRemoveBackdrop = 16;
inline constexpr int kBlendSoftMask = 17;
inline constexpr int kBlendSoftMaskInverse = 18;
inline constexpr int kBlendCompatible = 19;

// The answer of TNBlenderPaint::convertToCMYK.
enum ConvertToCMYK : int32_t {
  cNoConversion = 0,
  cConverted = 1,
  cCannotConvert = 2,
};

// One operand of the blender: a job paint with the alpha and shape it has in
// the running combination and whether its values were turned into process
// values (slots 0-3).
class KERNEL_API TNBlenderPaint {
 public:
  explicit TNBlenderPaint(jobstr* job);
  TNBlenderPaint(jobstr* job, int paint, bool converted);
  TNBlenderPaint(const TNBlenderPaint&) = default;
  TNBlenderPaint& operator=(const TNBlenderPaint&) = default;
  virtual ~TNBlenderPaint();

  bool operator==(const TNBlenderPaint& other) const;
  bool operator!=(const TNBlenderPaint& other) const { return !(*this == other); }

  jobstr* getJob() const { return mJob; }
  int getPaintRef() const { return mPaint; }
  unsigned short getAlpha() const { return mAlpha; }
  unsigned short getShape() const { return mShape; }
  bool isConvertedToCMYK() const { return mConverted; }
  bool isValid() const { return mPaint != -1 && mPaint != -3; }
  bool isInvalid() const { return !isValid(); }
  // Valid with a job: its record may be read.
  bool hasRecord() const { return mJob != nullptr && isValid(); }

  int setConvertedToCMYK(bool converted) {
    mConverted = converted;
    return 0;
  }
  int setAlpha(unsigned short alpha) {
    mAlpha = alpha;
    return 0;
  }
  int setShape(unsigned short shape) {
    mShape = shape;
    return 0;
  }
  // Stores the paint and flag; an alpha above 25600 takes the paint's own
  // opacity (25600 for an invalid paint), the shape is capped at 25600.
  int setPaintRef(int paint, bool converted, unsigned int shape, unsigned int alpha);

  int getBlendMode() const;
  int setBlendMode(BlendMode mode);
  unsigned short getSoftMaskRef() const;
  int setSoftmask(unsigned short softMask);

  bool alphaIsFullOpaque() const { return mAlpha == kOpaque; }
  bool shapeIsFullOpaque() const { return mShape == kOpaque; }
  bool isFullyTransparent() const { return mAlpha == 0 && (mShape == 0 || mShape == kOpaque); }
  bool blendModeIsNonSeparable() const;
  bool softmaskPaintIsBlack() const;
  bool softmaskPaintIsWhite() const;

  int calculateGroupAlpha(unsigned short* groupAlpha, bool knockout) const;
  int calculateGroupShape(unsigned short* groupShape) const;
  static int calculateResultAlpha(unsigned short a, unsigned short b, unsigned short* out);

  // Replaces the paint by a copy whose unpainted separations are 0.
  int removeOverprint();
  // Turns the content of an opacity mask (soft-mask reference 10001) into
  // process values.
  ConvertToCMYK convertToCMYK();
  // Runs the paint through the colour engine; 0 when it changed.
  int applyColorManagement(std::shared_ptr<CM::Engine> engine);

  bool isDarkerThan(const TNBlenderPaint& other) const;
  bool isDarkenMixable(const TNBlenderPaint& other) const;

  // No job, paint 0, opaque, not converted.
  static const TNBlenderPaint cDummyTNBlenderPaint;

 private:
  bool separationIsDarkerThan(const TNBlenderPaint& other, int slot) const;

  jobstr* mJob = nullptr;
  int32_t mPaint = 0;
  unsigned short mAlpha = 0;
  unsigned short mShape = 0;
  bool mConverted = false;
};

class KERNEL_API TNBlender {
 public:
  static TNBlender& Instance();
  // The process-wide blender (set by the first Instance call).
  static TNBlender* cInstance;

  TNBlender(const TNBlender&) = default;
  TNBlender& operator=(const TNBlender&) = default;
  virtual ~TNBlender();

  // The combined paint of the sequence over the region.
  uint16_t CombinePaintTree(jobstr* job, const std::vector<uint16_t>& entries,
                            const QorSys::tn_rectangle<int>& region, PaintHandler* handler,
                            const std::shared_ptr<CM::Engine>& engine);
  uint16_t CombinePaintTree(const QorPaintStack& stack, const QorSys::tn_rectangle<int>& region,
                            PaintHandler* handler);
  // The last combination rasterised the paints above a placed file.
  bool PlacedArtSentToRip() const { return mPlacedFileRipped; }
  // How many opacity masks the rasterised regions could not apply (their
  // objects were left out instead), counted over the process's life.
  int MasksLost() const { return mMasksLost; }
  // The objects a rasterised region is rendered from: one copy of `shape`
  // per paint, groups and opacity masks as in the sequence. The caller owns
  // the tree.
  QorDB::SpatialTree* GetObjectForPaintStack(jobstr* job, const std::vector<uint16_t>& entries,
                                             QorDB::Object* shape);

  // Sequence rewriting, shared with the tests: a masked paint becomes its
  // mask's group structure; a paint that overprints under a blend mode gets
  // a group of its own; a rasterised stack drops what lies under its top
  // placed file.
  static void ExpandSoftMasks(jobstr* job, std::vector<uint16_t>& entries);
  static void IsolateOverprintBlends(jobstr* job, std::vector<uint16_t>& entries);
  static bool DropPaintsUnderPlacedFile(jobstr* job, std::vector<uint16_t>& entries);

  // Composites source over backdrop into result: 0, or -1 when the pair
  // cannot be combined analytically.
  int CombinePaints(jobstr* job, const TNBlenderPaint& source, const TNBlenderPaint& backdrop,
                    unsigned short* alpha, TNBlenderPaint& result,
                    const TNBlenderPaint& groupBackdrop, bool knockout, bool sameGeometry);
  // Composites one colour (64 16-bit values) of source over backdrop.
  static void CompositeColorArrays(jobstr* job, const uint16_t* source, const uint16_t* backdrop,
                                   const uint16_t* groupBackdrop, unsigned short sourceAlpha,
                                   unsigned short backdropAlpha, unsigned short groupBackdropAlpha,
                                   unsigned short shape, uint16_t* output, unsigned short* alpha,
                                   int mode, bool knockout, bool cmyk);
  // The two separable paths of CompositeColorArrays: slots 0-3 of process
  // values, or every listed separation.
  static void CompositeCMYKArrays(const uint16_t* source, const uint16_t* backdrop,
                                  const uint16_t* groupBackdrop, unsigned short sourceAlpha,
                                  unsigned short backdropAlpha, unsigned short groupBackdropAlpha,
                                  unsigned short shape, uint16_t* output, unsigned short* alpha,
                                  int mode, bool knockout);

  // Sets the handler and engine of a combination; the combiners make their
  // paints through it.
  void SetHandler(PaintHandler* handler, std::shared_ptr<CM::Engine> engine);

 private:
  TNBlender() = default;

  uint16_t ProcessPaintTree(jobstr* job, std::vector<uint16_t>& entries,
                            const QorSys::tn_rectangle<int>& region);
  int RecursePaintTree(jobstr* job, const std::vector<uint16_t>& entries, std::size_t& position,
                       const TNBlenderPaint& backdrop, TNBlenderPaint& result, int depth);
  // Composites entries [first, last) bottom first over the empty backdrop
  // into result without rasterising: 0, or -1 when a pair cannot be combined.
  int WalkPaintTree(jobstr* job, const std::vector<uint16_t>& entries, std::size_t first,
                    std::size_t last, TNBlenderPaint& result, int depth);
  // An opacity-mask section (the masked object's group, then the mask's
  // group) at `position`: the object's result with its alpha multiplied by
  // the mask's value over the region. -1 when the mask is not one value
  // there.
  int RecurseMaskSection(jobstr* job, const std::vector<uint16_t>& entries, std::size_t& position,
                         const TNBlenderPaint& backdrop, TNBlenderPaint& result, int depth);
  // The mask's value (0 to 1) over the region from the mask group's content
  // entries [first, last); false when it is not one value.
  bool MaskValue(jobstr* job, const std::vector<uint16_t>& entries, std::size_t first,
                 std::size_t last, int flags, int depth, double& value);
  int RemoveBackdropContribution(jobstr* job, const TNBlenderPaint& groupResult,
                                 const TNBlenderPaint& groupBackdrop, unsigned short groupAlpha,
                                 TNBlenderPaint& out);
  bool CanHandlePicturesAndPatterns(jobstr* job, const TNBlenderPaint& source) const;
  int RipPaintTree(jobstr* job, const std::vector<uint16_t>& entries,
                   const QorSys::tn_rectangle<int>& region);
  QorDB::SpatialTree* CalculateObjectForPaintStack(jobstr* job,
                                                   const std::vector<uint16_t>& entries,
                                                   QorDB::Object* shape);
  std::size_t InsertTransparencyGroup(jobstr* job, QorDB::Object* parent, const uint16_t* entries,
                                      std::size_t count, QorDB::Object* shape, int depth);
  // An opacity-mask section as objects: the masked object's group under a
  // soft mask made from the mask group's objects. Returns the index of the
  // section's end, as InsertTransparencyGroup.
  std::size_t InsertMaskSection(jobstr* job, QorDB::Object* parent, const uint16_t* entries,
                                std::size_t count, QorDB::Object* shape, int depth);
  // Takes X: the handler's number for X's paint, X's flag and shape, *alpha.
  int Take(jobstr* job, const TNBlenderPaint& x, unsigned short alpha, TNBlenderPaint& result,
           bool picture);
  int CombineAnalytic(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                      unsigned short* alpha, TNBlenderPaint& r, const TNBlenderPaint& g,
                      bool knockout, bool sameGeometry, int sk, int dk, int bk);

  // The combiners of one pair of paint kinds.
  TNBlenderPaint CombineFlatPaints(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                                   unsigned short* alpha, const TNBlenderPaint& g, bool knockout);
  TNBlenderPaint CombineFlatWithLincir(jobstr* job, const TNBlenderPaint& s,
                                       const TNBlenderPaint& b, unsigned short* alpha,
                                       const TNBlenderPaint& g, bool knockout);
  TNBlenderPaint CombineFlatWithDeg(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                                    unsigned short* alpha, const TNBlenderPaint& g, bool knockout);
  TNBlenderPaint CombineLincirWithFlat(jobstr* job, const TNBlenderPaint& s,
                                       const TNBlenderPaint& b, unsigned short* alpha,
                                       const TNBlenderPaint& g, bool knockout);
  TNBlenderPaint CombineDegWithFlat(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                                    unsigned short* alpha, const TNBlenderPaint& g, bool knockout);
  TNBlenderPaint CombineFlatWithLincirWithFlat(jobstr* job, const TNBlenderPaint& s,
                                               const TNBlenderPaint& b, unsigned short* alpha,
                                               const TNBlenderPaint& g);
  TNBlenderPaint CombineFlatWithDegWithFlat(jobstr* job, const TNBlenderPaint& s,
                                            const TNBlenderPaint& b, unsigned short* alpha,
                                            const TNBlenderPaint& g);
  TNBlenderPaint CombineLincirWithLincir(jobstr* job, const TNBlenderPaint& s,
                                         const TNBlenderPaint& b, unsigned short* alpha);
  TNBlenderPaint CombineDegWithDeg(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                                   unsigned short* alpha);
  // The shared tail of every combiner: the paint of a flat, vignette or
  // multistep result made through the handler.
  TNBlenderPaint MakeResult(jobstr* job, const TNBlenderPaint& s, const TNBlenderPaint& b,
                            unsigned short alpha, int kind, const uint16_t* first,
                            const uint16_t* second, const uint16_t (*steps)[64], int stepCount,
                            uint16_t geometryPaint);

  PaintHandler* mHandler = nullptr;
  std::shared_ptr<CM::Engine> mEngine;
  bool mPlacedFileRipped = false;
  int mMasksLost = 0;
};

// The application-wide settings model of the flattening dialog: the
// resolution unit ("ppi" 0, "ppcm" 1) is its popup, the rest its fields.
class KERNEL_API FlattenerSettings : public QorGen::PopupDataModel {
 public:
  FlattenerSettings();
  FlattenerSettings(const FlattenerSettings&) = default;
  FlattenerSettings& operator=(const FlattenerSettings&) = default;
  ~FlattenerSettings();
  static FlattenerSettings& Instance();

  // Rasterising resolution in pixels per inch (150 by default) and the
  // upper bound of computed resolutions (2400).
  double GetResolution() const { return mResolution; }
  void SetResolution(double ppi) { mResolution = ppi; }
  double GetMaximumResolution() const { return mMaximumResolution; }
  void SetMaximumResolution(double ppi) { mMaximumResolution = ppi; }
  // The noise added to gradation output, in percent (1 by default).
  int GetNoise() const { return mNoise; }
  void SetNoise(int percent) { mNoise = percent; }
  // Non-zero: the opacity of mapped pictures is vectorised (1).
  int GetVectorizePictures() const { return mVectorizePictures; }
  void SetVectorizePictures(int on) { mVectorizePictures = on; }
  // Non-zero: values in the interval below get no noise (0).
  int GetUseNoNoiseInterval() const { return mUseNoNoiseInterval; }
  void SetUseNoNoiseInterval(int on) { mUseNoNoiseInterval = on; }
  double GetNoNoiseIntervalStart() const { return mNoNoiseStart; }
  double GetNoNoiseIntervalEnd() const { return mNoNoiseEnd; }
  void SetNoNoiseInterval(double start, double end) {
    mNoNoiseStart = start;
    mNoNoiseEnd = end;
  }

 private:
  double mResolution = 150.0;
  double mMaximumResolution = 2400.0;
  int32_t mNoise = 1;
  int32_t mVectorizePictures = 1;
  int32_t mUseNoNoiseInterval = 0;
  double mNoNoiseStart = 0.0;
  double mNoNoiseEnd = 0.0;
};
