// The planar geometry mapper: an input stack of groups and paths, each path
// filled under its winding rule and carrying an element attribute; a graph
// (planar map) that splits the plane into regions, each knowing which
// element attributes cover it; fill selectors that pick regions; envelopes,
// the boundary of the picked regions, written into a contour engine.
//
// Coordinates are doubles in the caller's units; the overlay is computed on
// a grid of 1/kGridSteps of a unit.
#pragma once

#include <adtlib/contour_engine.h>
#include <geomaplib/geomaplib_export.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

namespace CurveApprox {
class TIntersectionEngine;
}

namespace GeoMapper {

inline constexpr double kGridSteps = 16.0;

// Winding-rule codes of input paths.
inline constexpr int kWindingEvenOdd = 10;
inline constexpr int kWindingNonZero = 11;
inline constexpr int kWindingPositive = 12;
inline constexpr int kWindingNegative = 13;
// One-sided offsets whose envelope was the universe (see TEnvelope::IsUniverse):
// the offset engine already wrote the complement's outline, filled as 12 / 13.
inline constexpr int kWindingUniversePositive = 102;
inline constexpr int kWindingUniverseNegative = 103;

class GEOMAPLIB_API TAttributeBase {
 public:
  enum class Kind { kElement, kNumerical, kOpaque, kGroup, kSoftMask };
  virtual ~TAttributeBase();
  virtual Kind Type() const = 0;
};

class GEOMAPLIB_API TElementAttribute : public TAttributeBase {
 public:
  Kind Type() const override { return Kind::kElement; }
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

// The attribute of a group of the input stack.
class GEOMAPLIB_API TGroupAttribute : public TAttributeBase {
 public:
  Kind Type() const override { return Kind::kGroup; }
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

// One input path: contours received as a contour engine (curves are taken
// as their control polygon's chords; feed them through a curve input engine
// to flatten them properly). Open contours carry no area.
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

  // Tells that the contours received so far already bound an area the way
  // the mapper's own output does: disjoint outlines, holes turning against
  // their outer boundary. Under the even-odd and non-zero rules the mapper
  // then takes them as they are instead of resolving them again. A contour
  // received later undoes the mark.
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
};

// A group of the input stack: its elements in stacking order, bottom first.
class GEOMAPLIB_API TGroup {
 public:
  struct Element {
    TPath* path = nullptr;    // a path element, or
    TGroup* group = nullptr;  // a nested group
    const TAttributeBase* attribute = nullptr;
  };
  // Adds a path with its attribute (not owned); on top of the group when
  // atTop, else at its bottom.
  void CreateElement(TPath* path, const TElementAttribute* attribute, bool atTop);
  // A nested group with its attribute (not owned).
  TGroup* NewGroup(const TAttributeBase* attribute, bool atTop);
  const std::vector<Element>& GetElements() const { return mElements; }

 private:
  friend class TStack;
  explicit TGroup(TStack& stack) : mStack(stack) {}
  TStack& mStack;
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
  TGroup* MakeGroup();
  std::unique_ptr<TGroup> mRoot;
  std::vector<std::unique_ptr<TPath>> mPaths;
  std::vector<std::unique_ptr<TGroup>> mGroups;
};

}  // namespace Input

// The element attributes covering one region, bottom of the stack first.
class GEOMAPLIB_API TFill {
 public:
  std::size_t AttributeCount() const { return mAttributes.size(); }
  const TElementAttribute* AttributeAtIndex(std::size_t i) const { return mAttributes.at(i); }
  const std::vector<const TElementAttribute*>& GetAttributes() const { return mAttributes; }

 private:
  friend class TGraph;
  std::vector<const TElementAttribute*> mAttributes;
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
};

class GEOMAPLIB_API TNonEmptyFillSelector : public TFillSelector {
 public:
  bool SelectFill(const TFill& fill) const override { return fill.AttributeCount() > 0; }
  bool SelectsAnyCoverage() const override { return true; }
};

// A contour: a closed ring of points (positive area = outer boundary in
// the mapper's y-up orientation, negative = hole).
using TContour = std::vector<ADT::TPoint>;

struct TGraphImpl;

class GEOMAPLIB_API TGraph {
 public:
  // A region: the part of the plane covered by exactly one set of
  // attributes (it may have several pieces and holes).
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

  // The regions are made on first demand.
  std::size_t GetRegionCount() const;
  const TRegion& GetRegion(std::size_t i) const;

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
