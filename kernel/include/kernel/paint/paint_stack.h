// Paint stacks: what lies at a place of the artwork, as paints from bottom to
// top with blend groups and opacity masks nested in them. Entries are paint
// numbers and the markers 9999 p (begin of a blend group with group paint p),
// 9998 (end of it), 9997 3 (begin of an opacity-masked part: the content
// group, then the mask group) and 9996 (end of the masked part).
#pragma once

#include <kernel/geometry/paint_handler.h>
#include <kernel/kernel_export.h>
#include <kernel/paint/paint_values.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
namespace SC {
class CacheObject;
}

// The render engine's cache shared by the stacks of one flattening.
using PaintStackCache = std::shared_ptr<SC::CacheObject>;

inline constexpr uint16_t kStackMaskEnd = 9996;
inline constexpr uint16_t kStackMaskBegin = 9997;
inline constexpr uint16_t kStackGroupEnd = 9998;
inline constexpr uint16_t kStackGroupBegin = 9999;
inline constexpr QorSys::tn_rectangle<int> kDefaultAnalysisRect{5000000, 5000000, 5000100,
                                                                 5000100};

class KERNEL_API QorPaintStackVisitor {
 public:
  QorPaintStackVisitor() = default;
  QorPaintStackVisitor(const QorPaintStackVisitor&) = default;
  QorPaintStackVisitor& operator=(const QorPaintStackVisitor&) = default;
  virtual ~QorPaintStackVisitor();
  virtual void VisitPaint(const QorPaint& paint) = 0;
  virtual bool BeginBlendGroup(const QorPaint& groupPaint) = 0;
  virtual void EndBlendGroup() = 0;
  virtual void BeginOpacityMask(bool& enterContent, bool& enterMask) = 0;
  virtual void EndOpacityMask() = 0;
  virtual bool BeginContentGroup(const QorPaint& groupPaint) = 0;
  virtual void EndContentGroup() = 0;
  virtual bool BeginMaskGroup(const QorPaint& groupPaint) = 0;
  virtual void EndMaskGroup() = 0;
};

class KERNEL_API QorPaintStack {
 public:
  QorPaintStack(jobstr* job, PaintStackCache cache);
  QorPaintStack(jobstr* job, PaintStackCache cache, uint16_t paint);
  QorPaintStack(PaintStackCache cache, const QorPaint& paint);
  QorPaintStack(const QorPaintStack&) = default;
  QorPaintStack& operator=(const QorPaintStack&) = default;
  virtual ~QorPaintStack();

  uint16_t operator[](std::size_t i) const { return mEntries[i]; }
  const std::vector<uint16_t>& GetPaints() const { return mEntries; }
  std::size_t GetSize() const { return mEntries.size(); }
  bool IsEmpty() const { return mEntries.empty(); }
  jobstr* GetJob() const { return mJob; }
  PaintStackCache GetCacheObject() const { return mCache; }

  void AddPaint(const QorPaint& paint);
  void AddPaintStack(const QorPaintStack& stack);
  void BeginBlendGroup(const QorPaint& groupPaint);
  void EndBlendGroup();
  void BeginOpacityMask();
  void EndOpacityMask(const QorPaintStack& mask);

  void SetRegion(const QorSys::tn_rectangle<int>& rect);
  float GetLuminance(const QorSys::tn_rectangle<int>& rect);
  QorColor GetMinimumColor(const QorSys::tn_rectangle<int>& rect);
  QorColor GetMaximumColor(const QorSys::tn_rectangle<int>& rect);
  QorColor GetAverageColor(const QorSys::tn_rectangle<int>& rect);
  QorPaintStyle GetPaintStyle(float a, float b);
  bool IsOpaque() const;
  int GetPaintCount() const;
  QorPaint GetPaint(int index) const;
  QorPaint GetTopPaint() const;
  QorPaint GetSimplifiedPaint();
  static QorPaint CreateKeepAwayPaint(QorPaintStack& stack);
  bool operator==(QorPaintStack& other);
  bool operator<(QorPaintStack& other);
  void Accept(QorPaintStackVisitor& visitor) const;

  // The analysed paint (-1 while no analysis is valid).
  int GetAnalysedPaint() const { return mAnalysed; }

 private:
  void Invalidate() { mAnalysed = -1; }
  // The analysed paint, analysing with the last or the default rectangle
  // first when needed.
  uint16_t Analysed();
  // The indices of the paint entries (no markers, no group or mask paints).
  std::vector<std::size_t> PaintIndices() const;

  jobstr* mJob = nullptr;
  PaintStackCache mCache;
  std::vector<uint16_t> mEntries;
  int32_t mAnalysed = -1;
  QorSys::tn_rectangle<int> mRect = kDefaultAnalysisRect;
};

// The paint handler of a stack's analysis: flat paints are kept, everything
// else is worked out by rendering the region.
class KERNEL_API QorPaintStackAnalyzer : public PaintHandler {
 public:
  explicit QorPaintStackAnalyzer(PaintStackCache cache) : mCache(std::move(cache)) {}
  int handlePaint(jobstr* job, int paint) override;
  int handleFlatPaint(jobstr* job, const uint16_t values[64], uint16_t opacity,
                      uint16_t screen) override;
  int handleLincirPaint(jobstr* job, const uint16_t first[64], const uint16_t second[64],
                        uint16_t opacity, uint16_t gradationPaint, uint16_t screen) override;
  int handleMultistepPaint(jobstr* job, const uint8_t (*steps)[64], uint16_t opacity,
                           uint16_t gradationPaint, const degtyp* record,
                           uint16_t screen) override;
  int handlePicturePaint(jobstr* job, int paint) override;
  int handlePaintStack(jobstr* job, QorDB::List* objects, const QorSys::tn_rectangle<int>& region,
                       double resolution) override;
  PaintPair analyzeFlatPaints(jobstr* job, const TNBlenderPaint& source,
                              const TNBlenderPaint& backdrop, bool knockout) override;
  PaintPair analyzeComplexPaintCombinations(jobstr* job, const TNBlenderPaint& source,
                                            const TNBlenderPaint& backdrop, bool knockout) override;
  double GetRipResolution(jobstr* job, const uint16_t* paints, int count) override;
  bool FlattenOpacityChannels() override;

 private:
  PaintStackCache mCache;
};

// Whether every paint of the stack (group, content and mask paints too) is
// flat or empty.
KERNEL_API bool IsSolidPaint(const QorPaintStack& stack);
// 100 for every separation a paint of the stack uses (masks not entered), 0
// elsewhere; a group whose blend mode does not keep white adds the four
// process separations.
KERNEL_API QorColor GetUsedSeparations(const QorPaintStack& stack);
