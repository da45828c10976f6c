/*
 * Builds the stroke, or the grown or shrunk area, of an object as a new sequence of contours.
 * Execute runs the source through an offset engine that writes raw outlines into a GeoMapper
 * stack, then a graph over that stack resolves overlaps by winding rule and the contour engine
 * collects the result. The source can be repainted on the way, which swaps the caller's object for
 * a copy. The result belongs to the caller, and null stands for missing input, a refused
 * parameter, a cancel or a dropped empty result.
 */
#include <kernel/geometry/set_operations.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/placement.h>

#include <stdexcept>

namespace TivaneGeo {

namespace {

constexpr uint32_t kStrokerCompoundBit = 0x80000000;

// Replaces *object by a full copy painted with `paint`.
void Repaint(QorDB::Object** object, uint16_t paint) {
  // The original is gone after this, so callers must go on with *object and drop other pointers to
  // it.
  QorDB::Object* copy = QorDB::objdupall(*object);
  copy->setPaint(paint, true);
  // Inside a list the copy goes in first, while the original still marks the position.
  if ((*object)->getParent()) {
    QorDB::insert(*object, copy, true);
    QorDB::remove(*object, true);
  } else {
    QorDB::objrem(*object);
  }
  QorDB::deselect(copy);
  *object = copy;
}

// Members of a compound are copied singly, so they sit beside the offset contours instead of
// nesting as a compound. Objects that are neither compound nor path add nothing.
void AddSource(QorDB::Sequence* result, const QorDB::Object* source) {
  if (source->hasProperties(kStrokerCompoundBit, true) && source->isList()) {
    QorDB::queryseq members(const_cast<QorDB::List*>(source->asList()));
    while (QorDB::Object* child = members.quenex()) QorDB::objins(result, QorDB::objdupall(child));
    members.queend();
  } else if (source->isPath()) {
    QorDB::objins(result, QorDB::objdupall(source));
  }
}

}  // namespace

Stroker& Stroker::Instance() {
  static Stroker stroker;
  return stroker;
}

QorDB::Sequence* Stroker::Execute(QorDB::Object** object, Offset::TSide side, int distance,
                                  int secondDistance, Offset::TJoin join, Offset::TCap cap,
                                  double miterLimit, uint16_t paint, uint16_t currentPaint,
                                  bool removeEmpty, bool withProgress) {
  if (!object || !*object) return nullptr;
  QorDB::Object* source = *object;
  if (distance == 0 && secondDistance == 0) {
    QorDB::Sequence* result = nullptr;
    if (source->hasProperties(kStrokerCompoundBit, true)) {
      result = QorDB::objdupall(source)->asSequence();
    } else {
      result = QorDB::comnew();
      // Two coincident copies form a band of zero width. They are taken before Repaint, so they
      // keep the source's old paint.
      QorDB::objins(result, QorDB::objdupall(source));
      QorDB::objins(result, QorDB::objdupall(source));
    }
    if (paint != currentPaint) Repaint(object, paint);
    return result;
  }
  bool addSource = false;
  if (side == Offset::kBothSides && (distance == 0 || secondDistance == 0)) {
    // One side only: the grown or shrunk area, and the source added to the
    // result, so that the compound (filled even-odd) is the band.
    if (distance == 0) {
      // Distances 0 and 50 become an inside offset by 50; 50 and 0 become an outside offset by 50.
      side = Offset::kInside;
      distance = secondDistance;
    } else {
      side = Offset::kOutside;
    }
    addSource = true;
  }

  GeoMapper::TOpaqueElementAttribute attribute;
  GeoMapper::TNonEmptyFillSelector selector;
  GeoMapper::Input::TStack output;
  GeoMapper::Input::TPath* path = output.NewPath();
  output.GetRoot().CreateElement(path, &attribute, true);
  Offset::TEngine engine(*path, true);
  // The setters may throw, so they run before anything of the caller's has changed.
  try {
    engine.SetLoopRemovalMode(1);
    engine.SetCap(cap);
    engine.SetJoin(join, miterLimit);
    engine.SetDistance(static_cast<double>(distance));
    engine.SetSide(side);
  } catch (const std::invalid_argument&) {
    return nullptr;  // a side, join or cap outside the engine's numbering
  }

  QorDB::Sequence* result = nullptr;
  try {
    // The source's even-odd area is resolved first, so that the engine offsets its outer envelope
    // and not every overlapping piece.
    if (side == Offset::kInside || side == Offset::kOutside) {
      GeoMapper::Input::TStack input;
      GeoMapper::Input::TPath* in = input.NewPath();
      input.GetRoot().CreateElement(in, &attribute, true);
      TivaneObjectToGeomapperObject(source, *in, nullptr, kMapperEvenOdd);
      GeoMapper::TGraph graph(input);
      GeoMapper::TGraph::TEnvelope envelope(graph, selector);
      envelope.Output(engine, false);
      // The engine writes grown areas for the positive rule and shrunk ones
      // for the negative rule.
      const bool outside = side == Offset::kOutside;
      if (envelope.IsUniverse())
        path->SetWindingRule(outside ? GeoMapper::kWindingUniversePositive
                                     : GeoMapper::kWindingUniverseNegative);
      else
        path->SetWindingRule(outside ? GeoMapper::kWindingPositive : GeoMapper::kWindingNegative);
    } else {
      TivaneObjectToGeomapperObject(source, engine, true);
      // A stroke that crosses itself overlaps. Non-zero keeps such places filled, where even-odd
      // would punch holes.
      path->SetWindingRule(GeoMapper::kWindingNonZero);
    }
    path->End();

    std::unique_ptr<Progress> progress;
    GeoMapper::TOptions options;
    // The options hold a raw pointer, so the progress object is declared outside this block to
    // outlive the graph.
    if (withProgress) {
      progress = std::make_unique<Progress>(QorSys::Uni16String());
      options.SetProgress(progress.get());
    }
    GeoMapper::TGraph graph(output, options);
    ContourEngine contours;
    GeoMapper::TGraph::TEnvelope envelope(graph, selector);
    envelope.Output(contours, false);
    result = contours.GetResult();
  } catch (const Progress::Cancelled&) {
    // Returns before Repaint, so a cancel leaves *object untouched.
    return nullptr;
  }

  if (paint != currentPaint) Repaint(object, paint);
  // Uses *object because Repaint may have deleted what source points to. The added copies thus
  // carry the new paint.
  if (addSource) AddSource(result, *object);
  // Tested after the source was added, so a band whose offset part vanished still counts as
  // filled.
  if (removeEmpty && !result->getHeader()) {
    QorDB::objrem(result);
    return nullptr;
  }
  return result;
}

}  // namespace TivaneGeo
