// The planar geometry mapper: an input stack of groups and paths, each path
// filled under its winding rule and carrying an element attribute, groups
// carrying group attributes, elements and groups optionally masked by a soft
// mask (a group of its own); a graph (planar map) that splits the plane into
// connected regions, each knowing which element attributes cover it and the
// graphics components (elements, groups, soft masks) over it in stacking
// order; fill selectors that pick regions; envelopes, the boundary of the
// picked regions, written into a contour engine.
//
// Coordinates are doubles in the caller's units; the overlay is computed on
// a grid of 1/kGridSteps of a unit (coarser only where coordinates come
// near 2^25 units). Curves are flattened within kFlatness units.
#pragma once

#include <adtlib/contour_engine.h>
#include <geomaplib/geomaplib_export.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace CurveApprox {
class TIntersectionEngine;
}

namespace GeoMapper {

inline constexpr double kGridSteps = 16.0;
inline constexpr double kFlatness = 0.1;

// Winding-rule codes of input paths.
inline constexpr int kWindingEvenOdd = 10;
inline constexpr int kWindingNonZero = 11;
inline constexpr int kWindingPositive = 12;
inline constexpr int kWindingNegative = 13;
// One-sided offsets whose envelope was the universe (see TEnvelope::IsUniverse):
// the offset engine already wrote the complement's outline, filled as 12 / 13.
inline constexpr int kWindingUniversePositive = 102;
inline constexpr int kWindingUniverseNegative = 103;

// Blend, opacity and shape levels: 2 full (normal blending, opaque, full
// shape), 1 partial, 0 none.
using TLevel = unsigned;
inline constexpr TLevel kLevelNone = 0;
inline constexpr TLevel kLevelPartial = 1;
inline constexpr TLevel kLevelFull = 2;

class GEOMAPLIB_API TAttributeBase {
 public:
  enum class Kind { kElement, kNumerical, kOpaque, kGroup, kSoftMask, kTransparent };
  virtual ~TAttributeBase();
  virtual Kind Type() const = 0;
};

class GEOMAPLIB_API TElementAttribute : public TAttributeBase {
 public:
  Kind Type() const override { return Kind::kElement; }
  virtual TLevel BlendLevel() const { return kLevelFull; }
  virtual TLevel OpacityLevel() const { return kLevelFull; }
  virtual TLevel ShapeLevel() const { return kLevelFull; }
  // Whether the mapper may fuse this attribute with another over a region;
  // the mapper never does so today.
  virtual bool IsSameWhenCombinedWith(const TElementAttribute& /*other*/) const { return false; }
};

// An element attribute carrying a number (the index of an input object).
class GEOMAPLIB_API TNumericalAttribute : public TElementAttribute {
 public:
  TNumericalAttribute(long value, bool shared) : mValue(value), mShared(shared) {}
  Kind Type() const override { return Kind::kNumerical; }
  long GetValue() const { return mValue; }
  bool IsShared() const { return mShared; }

 private:
  long mValue;
  bool mShared;
};

// An element attribute that says only "covered".
class GEOMAPLIB_API TOpaqueElementAttribute : public TElementAttribute {
 public:
  Kind Type() const override { return Kind::kOpaque; }
};

// An element attribute for paths that shape but do not paint.
class GEOMAPLIB_API TTransparentElementAttribute : public TElementAttribute {
 public:
  Kind Type() const override { return Kind::kTransparent; }
  TLevel OpacityLevel() const override { return kLevelNone; }
};

// The attribute of a group of the input stack.
class GEOMAPLIB_API TGroupAttribute : public TAttributeBase {
 public:
  Kind Type() const override { return Kind::kGroup; }
  virtual bool IsNeutral() const { return true; }
  virtual bool IsIsolated() const { return false; }
  virtual bool IsKnockout() const { return false; }
  virtual TLevel BlendLevel() const { return kLevelFull; }
  virtual TLevel OpacityLevel() const { return kLevelFull; }
  virtual TLevel ShapeLevel() const { return kLevelFull; }
  virtual bool operator==(const TGroupAttribute& other) const { return this == &other; }
  bool operator!=(const TGroupAttribute& other) const { return !(*this == other); }
};

// The attribute of a soft mask on an element or group.
class GEOMAPLIB_API TSoftMaskAttribute : public TAttributeBase {
 public:
  Kind Type() const override { return Kind::kSoftMask; }
  // The levels where none of the mask's content lies.
  virtual TLevel ShapeLevelOfEmptyFill() const { return kLevelFull; }
  virtual TLevel OpacityLevelOfEmptyFill() const { return kLevelFull; }
  virtual bool DefinesShape() const { return false; }
  virtual bool DefinesOpacity() const { return true; }
  virtual bool operator==(const TSoftMaskAttribute& other) const { return this == &other; }
  bool operator!=(const TSoftMaskAttribute& other) const { return !(*this == other); }
};

// Progress of a graph build. Tick may throw to cancel; the exception leaves
// the graph constructor and the envelope output unchanged.
class GEOMAPLIB_API TProgressInterface {
 public:
  virtual ~TProgressInterface();
  virtual void Init(int totalTicks) = 0;
  virtual void Tick() = 0;
  virtual void IncrementTotalTicks() = 0;
  virtual void End() = 0;
};

class GEOMAPLIB_API TOptions {
 public:
  TOptions() = default;
  explicit TOptions(TProgressInterface* progress) : mProgress(progress) {}
  TProgressInterface* GetProgress() const { return mProgress; }
  void SetProgress(TProgressInterface* progress) { mProgress = progress; }

 private:
  TProgressInterface* mProgress = nullptr;
};

namespace Input {

class TStack;
class TGroup;

// One input path: contours received as a contour engine (curves are
// flattened within kFlatness). Open contours carry no area.
class GEOMAPLIB_API TPath : public ADT::TContourEngine {
 public:
  using TWindingRule = int;

  void MoveTo(const ADT::TPoint& p) override;
  void LineTo(const ADT::TPoint& p) override;
  void CurveTo(const ADT::TPoint& c1, const ADT::TPoint& c2, const ADT::TPoint& p) override;
  void Close() override;
  void OpenEnd() override;

  TWindingRule mWindingRule = kWindingEvenOdd;
  void SetWindingRule(TWindingRule rule) { mWindingRule = rule; }
  // Ends the input: an unfinished contour is closed. Later input is refused
  // with std::logic_error.
  void End();
  bool IsEnded() const { return mEnded; }
  // A writer that holds its output back until the input ends (the offset
  // engine resolving a whole area) is called by End before the path ends;
  // null removes it.
  void SetEndHandler(std::function<void()> handler) { mEndHandler = std::move(handler); }

  // Tells that the contours received so far already bound an area the way
  // the mapper's own output does: disjoint outlines, holes turning against
  // their outer boundary. Under the even-odd and non-zero rules the mapper
  // then takes them as they are instead of resolving them again; under the
  // positive rule the outlines must wind +1 round their inside and under
  // the negative rule -1 (the mapper turns those round). A contour received
  // later undoes the mark.
  void MarkResolved() { mResolvedCount = mContours.size(); }
  bool IsResolved() const { return mResolvedCount != 0 && mResolvedCount == mContours.size(); }

  struct Contour {
    std::vector<ADT::TPoint> points;
    bool closed = false;
  };
  const std::vector<Contour>& GetContours() const { return mContours; }

 private:
  friend class TStack;
  TPath() = default;
  void Check() const;
  std::vector<Contour> mContours;
  bool mInContour = false;
  bool mEnded = false;
  std::size_t mResolvedCount = 0;
  std::function<void()> mEndHandler;
};

// An element or a group of the input stack; either may carry a soft mask.
class GEOMAPLIB_API TGraphicsObject {
 public:
  virtual ~TGraphicsObject();
  TGraphicsObject(const TGraphicsObject&) = delete;
  TGraphicsObject& operator=(const TGraphicsObject&) = delete;
  // A soft mask over this object: its content goes into the group returned
  // (owned by the stack). A later call replaces the mask.
  TGroup* NewSoftMask(const TSoftMaskAttribute* attribute);
  TGroup* GetSoftMask() const { return mSoftMask; }
  const TSoftMaskAttribute* GetSoftMaskAttribute() const { return mSoftMaskAttribute; }

 protected:
  explicit TGraphicsObject(TStack& stack) : mStack(stack) {}
  TStack& mStack;

 private:
  TGroup* mSoftMask = nullptr;
  const TSoftMaskAttribute* mSoftMaskAttribute = nullptr;
};

// A path placed in a group with its attribute.
class GEOMAPLIB_API TElement : public TGraphicsObject {
 public:
  TPath* GetPath() const { return mPath; }
  const TElementAttribute* GetAttribute() const { return mAttribute; }

 private:
  friend class TStack;
  TElement(TStack& stack, TPath* path, const TElementAttribute* attribute)
      : TGraphicsObject(stack), mPath(path), mAttribute(attribute) {}
  TPath* mPath;
  const TElementAttribute* mAttribute;
};

// A group of the input stack: its elements in stacking order, bottom first.
class GEOMAPLIB_API TGroup : public TGraphicsObject {
 public:
  struct Element {
    TPath* path = nullptr;    // a path element, or
    TGroup* group = nullptr;  // a nested group
    const TAttributeBase* attribute = nullptr;
    TGraphicsObject* object = nullptr;  // the element or the nested group
  };
  // Adds a path with its attribute (not owned); on top of the group when
  // atTop, else at its bottom.
  TElement* CreateElement(TPath* path, const TElementAttribute* attribute, bool atTop);
  // A nested group with its attribute (not owned; may be null).
  TGroup* NewGroup(const TAttributeBase* attribute, bool atTop);
  const std::vector<Element>& GetElements() const { return mElements; }
  const TAttributeBase* GetAttribute() const { return mAttribute; }

 private:
  friend class TStack;
  TGroup(TStack& stack, const TAttributeBase* attribute)
      : TGraphicsObject(stack), mAttribute(attribute) {}
  const TAttributeBase* mAttribute;
  std::vector<Element> mElements;
};

// Owns the paths and groups made through it.
class GEOMAPLIB_API TStack {
 public:
  TStack();
  ~TStack();
  TStack(const TStack&) = delete;
  TStack& operator=(const TStack&) = delete;

  TGroup& GetRoot() { return *mRoot; }
  const TGroup& GetRoot() const { return *mRoot; }
  TPath* NewPath();

 private:
  friend class TGroup;
  friend class TGraphicsObject;
  TGroup* MakeGroup(const TAttributeBase* attribute);
  TElement* MakeElement(TPath* path, const TElementAttribute* attribute);
  std::unique_ptr<TGroup> mRoot;
  std::vector<std::unique_ptr<TPath>> mPaths;
  std::vector<std::unique_ptr<TGroup>> mGroups;
  std::vector<std::unique_ptr<TElement>> mElements;
};

}  // namespace Input

struct TGraphImpl;

// One graphics component over a region: an element covering it, a group
// with the components of its members that cover it, or a soft mask with the
// components of its content that cover it (possibly none).
class GEOMAPLIB_API TGraphicsComponent {
 public:
  enum Kind : int { kElement = 1, kGroup = 2, kSoftMask = 4 };
  Kind GetKind() const { return mKind; }
  // The element's, group's or soft mask's attribute (a group's may be null).
  const TAttributeBase* GetAttribute() const { return mAttribute; }
  // The element's path (null for groups and soft masks).
  const Input::TPath* GetPath() const { return mPath; }
  // Members (of a group) or content (of a soft mask), bottom first.
  const std::vector<const TGraphicsComponent*>& GetChildren() const { return mChildren; }
  // The soft masks on this element or group (at most one).
  const std::vector<const TGraphicsComponent*>& GetMaskComponents() const { return mMasks; }

 private:
  friend struct TGraphImpl;
  Kind mKind = kElement;
  const TAttributeBase* mAttribute = nullptr;
  const Input::TPath* mPath = nullptr;
  std::vector<const TGraphicsComponent*> mChildren;
  std::vector<const TGraphicsComponent*> mMasks;
};

// The element attributes covering one region, bottom of the stack first
// (elements inside soft masks are not counted), and its graphics components.
class GEOMAPLIB_API TFill {
 public:
  std::size_t AttributeCount() const { return mAttributes.size(); }
  const TElementAttribute* AttributeAtIndex(std::size_t i) const { return mAttributes.at(i); }
  const std::vector<const TElementAttribute*>& GetAttributes() const { return mAttributes; }

  // Walks the top-level graphics components of the fill (or the children of
  // one component), bottom of the stack first.
  class GEOMAPLIB_API TGraphicsComponentIterator {
   public:
    explicit TGraphicsComponentIterator(const TFill& fill);
    explicit TGraphicsComponentIterator(const TGraphicsComponent& parent);
    // The next component, or null at the end.
    const TGraphicsComponent* Next();

   private:
    const std::vector<const TGraphicsComponent*>* mList;
    std::size_t mNext = 0;
  };
  // The top-level components (made on first demand).
  const std::vector<const TGraphicsComponent*>& GetComponents() const;

 private:
  friend class TGraph;
  friend struct TGraphImpl;
  std::vector<const TElementAttribute*> mAttributes;
  std::vector<int> mInputs;  // the covering inputs, ascending
  const TGraphImpl* mGraph = nullptr;
  mutable std::vector<std::unique_ptr<TGraphicsComponent>> mOwned;
  mutable std::vector<const TGraphicsComponent*> mComponents;
  mutable bool mComponentsMade = false;
};

// Picks the fills that belong to an envelope.
class GEOMAPLIB_API TFillSelector {
 public:
  virtual ~TFillSelector();
  // Called when an envelope starts and ends its selection.
  virtual void BeginSelection() {}
  virtual void EndSelection() {}
  // Whether regions are to be merged before the fills are asked.
  virtual bool MergesRegions() const { return true; }
  virtual bool SelectFill(const TFill& fill) const = 0;
  // True when SelectFill is exactly "some attribute covers the region": the
  // envelope is then the union of the inputs and needs no regions.
  virtual bool SelectsAnyCoverage() const { return false; }
  // The attribute when SelectFill is exactly "this attribute alone covers
  // the region": the envelope is then that input minus all others, one
  // difference without regions.
  virtual const TElementAttribute* SelectsAlone() const { return nullptr; }
};

class GEOMAPLIB_API TNonEmptyFillSelector : public TFillSelector {
 public:
  bool SelectFill(const TFill& fill) const override { return fill.AttributeCount() > 0; }
  bool SelectsAnyCoverage() const override { return true; }
};

// A contour: a closed ring of points (positive area = outer boundary in
// the mapper's y-up orientation, negative = hole).
using TContour = std::vector<ADT::TPoint>;

class GEOMAPLIB_API TGraph {
 public:
  // A region: one connected part of the plane covered by exactly one set of
  // inputs: its outer boundary (counter-clockwise, y up) and its holes.
  class GEOMAPLIB_API TRegion {
   public:
    const TFill& GetFillHandle() const { return mFill; }
    const std::vector<TContour>& GetContours() const { return mContours; }

   private:
    friend class TGraph;
    TFill mFill;
    std::vector<TContour> mContours;
  };

  class GEOMAPLIB_API TEnvelope {
   public:
    // The boundary of the regions the selector picks. With one or two
    // inputs it is one operation on the inputs' contours, without the
    // overlay: the selector is then asked about each fill such a graph can
    // have (one input alone, both, the other alone), also where that region
    // turns out empty.
    TEnvelope(const TGraph& graph, const TFillSelector& selector);
    ~TEnvelope();
    // Writes every contour as MoveTo, LineTo..., Close, outer boundaries
    // counter-clockwise (y up) and holes clockwise; reversed flips both.
    void Output(ADT::TContourEngine& engine, bool reversed) const;
    // True when the fill of the outside (no attribute) is selected: the
    // envelope is then everything but the unselected regions.
    bool IsUniverse() const { return mUniverse; }
    const std::vector<TContour>& GetContours() const { return mContours; }

   private:
    std::vector<TContour> mContours;
    bool mUniverse = false;
  };

  explicit TGraph(const Input::TStack& stack);
  TGraph(const Input::TStack& stack, const TOptions& options);
  ~TGraph();
  TGraph(const TGraph&) = delete;
  TGraph& operator=(const TGraph&) = delete;

  // The crossings of the flattened input are computed exactly by the
  // overlay; this keeps the interface for curve-aware engines.
  void DoUserIntersections(const CurveApprox::TIntersectionEngine& engine);

  // The regions are made on first demand: every connected part of the
  // plane covered by one set of inputs is a region of its own.
  std::size_t GetRegionCount() const;
  const TRegion& GetRegion(std::size_t i) const;

  // Walks the regions, all of them or those whose fill the selector picks.
  class GEOMAPLIB_API TRegionIterator {
   public:
    TRegionIterator(const TGraph& graph, bool reserved, const TFillSelector* selector);
    // The next region, or null at the end.
    const TRegion* Next();

   private:
    const TGraph& mGraph;
    const TFillSelector* mSelector;
    std::size_t mNext = 0;
  };

 private:
  void Build(const Input::TStack& stack, TProgressInterface* progress);
  void EnsureRegions() const;
  std::unique_ptr<TGraphImpl> mImpl;
  mutable std::vector<TRegion> mRegions;
  mutable bool mRegionsMade = false;
};

// Walks the fills of all regions of a graph.
class GEOMAPLIB_API TFillIterator {
 public:
  explicit TFillIterator(const TGraph& graph) : mGraph(graph) {}
  // The next fill, or null at the end.
  const TFill* Next();

 private:
  const TGraph& mGraph;
  std::size_t mNext = 0;
};

// Writes an area given as contours (as an envelope holds them) to a
// contour engine.
GEOMAPLIB_API void OutputContours(const std::vector<TContour>& contours,
                                  ADT::TContourEngine& engine, bool reversed);
// Signed area of a ring (positive when counter-clockwise, y up).
GEOMAPLIB_API double SignedArea(const TContour& ring);

}  // namespace GeoMapper
