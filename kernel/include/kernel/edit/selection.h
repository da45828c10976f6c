// Selection by criteria: the host's selection dialog fills SelectorOptions
// and MakeSelection selects, deselects or marks every object matching an
// enabled criterion (the criteria add up); the walker of trap objects; and
// the whole-job selection helpers.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <genlib/popup_data_model.h>

#include <string>
#include <vector>

class jobstr;

namespace Selector {
enum Action : int { kSelect = 0, kDeselect = 1, kMark = 2 };
}

class KERNEL_API SelectorOptions {
 public:
  struct LayerPattern {
    std::u16string pattern;
    bool wanted = true;
  };
  struct ColourRange {
    std::u16string separationPattern;
    double minimum = 0;  // percent
    double maximum = 100;
    bool unpainted = false;
  };

  SelectorOptions();

  int spare1 = 0;
  int texts = 0;
  int strokes = 0;
  int bySize = 0;
  int sizeComparison = 0;
  int sizeLimit = 1;
  int cadLines = 0;
  QorGen::PopupDataModel cadLineType;
  int traps = 0;
  int barcodes = 0;
  int slices = 0;
  int openPaths = 0;
  int transparentColours = 0;
  int parameters = 0;
  int parameterId = 0;
  int spare2 = 0;
  int paintKinds = 0;
  int flatPaints = 0;
  int linearVignettes = 0;
  int circularVignettes = 0;
  int multistepGradations = 0;
  int patterns = 0;
  int placedPaints = 0;
  int mappedImages = 0;
  int spare3[3] = {};
  int textSize = 0;
  int strokeWidth = 0;
  int fontNames = 0;
  int objectNames = 0;
  int screenNames = 0;
  int blends = 0;
  int pictures = 0;
  int pictureKind = 1;
  int imageColours = 0;
  int imageColourKind = 1;
  int textSizeMode = 0;
  int strokeComparison = 0;
  int blendModes = 0;
  int blendModeValue = 99;
  int opacity = 0;
  int opacityComparison = 0;
  int opacityValue = 0;
  int softMasks = 0;
  int transparency = 0;
  int transparentGroups = 0;
  int screenedGroups = 0;
  int registration = 0;
  int equalTints = 0;
  int colourRanges = 0;
  int textOutlines = 0;
  int insideOutside = 0;
  QorGen::PopupDataModel boxRelation;  // 'SIns' "Inside", 'Sout' "Outside"
  QorGen::PopupDataModel box;          // page-box kinds
  int layers = 0;
  std::vector<LayerPattern> layerPatterns;
  std::vector<ColourRange> colourRangeList;
  std::string fontPattern;
  std::string screenPattern;
  int withinSelection = 0;
  int thinPartFixes = 0;
  QorGen::PopupDataModel nameMode;  // 0 "Is", 1 "Contains"
  std::u16string namePattern;
};

// Applies the action to the objects matching the enabled criteria.
KERNEL_API void MakeSelection(jobstr* job, Selector::Action action, const SelectorOptions& options);
// Deselects every object of the job; the number deselected.
KERNEL_API int DeselectAll(jobstr* job);
// Whether any object of the job is selected.
KERNEL_API bool JobContainsValidSelection(const jobstr* job);

// Walks trap objects (or all but them): selects, marks or deselects them.
class KERNEL_API TrapSelector : public TNObjectVisitor {
 public:
  TrapSelector(bool act, bool traps, int flag, bool skipLocked);
  TrapSelector(const TrapSelector&) = default;

  bool VisitCompound(QorDB::Sequence* compound) override;
  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitPath(QorDB::Path* path) override;
  bool VisitText(QorDB::Text* text) override;
  // The action without the test.
  void Modify(QorDB::Object* object);

 private:
  bool Test(QorDB::Object* object);

  bool mAct;
  bool mTraps;
  int mFlag;
  uint32_t mLockMask;
};
