#include <kernel/creator/creator_services.h>
#include <kernel/creator/transform_hooks_services.h>
#include <kernel/edit/transform.h>

#include <kernel/creator/creator.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/parameters/parameter_updates.h>

#include <appcore/localization.h>
#include <appcore/transform_path.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr uint32_t kMark = QorDB::kPropTempMark;
constexpr uint32_t kContainerKinds = QorDB::kPropTip | QorDB::kPropTop;
constexpr uint32_t kSkipLayers = 0x8820000;
constexpr uint32_t kScaleParameterV = 0x1080100;
constexpr uint32_t kScaleParameterH = 0x1080200;

// Drops the fraction, kept inside the int range as iround keeps it.
int Trunc(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(std::trunc(value), double{std::numeric_limits<int>::min()},
                                     double{std::numeric_limits<int>::max()}));
}

int ClampInt(int64_t value) {
  return static_cast<int>(
      std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool UnitColumns(double a, double b, double c, double d) {
  return std::abs(b * b + d * d - 1) < 1e-5 && std::abs(a * a + c * c - 1) < 1e-5;
}

// One step of a stepped transformation: the matrix and the offset.
struct TransformStep {
  double a = 1, b = 0, c = 0, d = 1;
  double dv = 0, dh = 0;

  // This step applied once more: M' = M1 M, D' = M1 D + D1.
  TransformStep Then(const TransformStep& first) const {
    return {first.a * a + first.b * c,
            first.a * b + first.b * d,
            first.c * a + first.d * c,
            first.c * b + first.d * d,
            first.a * dv + first.b * dh + first.dv,
            first.c * dv + first.d * dh + first.dh};
  }
};

// What every level of one walk shares.
struct Walk {
  jobstr* job;
  int refV, refH;
  TransformStep single;  // the transformation of one step
  const TransformOptions& options;
};

Creator* OwnValidCreator(const QorDB::Object* object) {
  return dynamic_cast<Creator*>(QorDB::getValidObjectCreator(object));
}

bool IsStop(const QorDB::Object* object) {
  return object->isLayer() || object->hasProperties(QorDB::kPropRoot, true);
}

// Some parent up to the layer has a creator that protects its members. A
// parent this walk rebuilds whole (it carries the walk's mark while its
// members are walked into its copy) does not count: its members go with it,
// the undoable way, as it goes itself.
bool HasProtectedAncestor(const QorDB::Object* object) {
  for (const QorDB::Object* parent = object->getParent(); parent && !IsStop(parent);
       parent = parent->getParent()) {
    if (parent->hasProperties(kMark, true)) continue;
    if (const Creator* creator = OwnValidCreator(parent); creator && creator->IsProtectedObject()) {
      return true;
    }
  }
  return false;
}

// Warns for every mapped-picture group up from the object.
void WarnComplexPsdGroups(const QorDB::Object* object) {
  for (const QorDB::Object* parent = object->getParent(); parent && !IsStop(parent);
       parent = parent->getParent()) {
    const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(parent);
    if (creator && (creator->getID() & 0xFFFFFF00) == kCreatorPaimapGroup) {
      QorGen::ShowInfoMessage(
          TivaneCore::GetLocalizedUni16String("OPERATION WILL CREATE INVALID COMPLEX PSD GROUP"), 2,
          1);
    }
  }
}

// The paint with its opacity mask transformed, when it has one.
uint16_t TransformMaskOnly(jobstr* job, uint16_t paint, int refV, int refH, int dv, int dh,
                           const TransformStep& m) {
  const paityp* record = paipoi(job, paint);
  if (!record || record->maskref == kNoSoftMask) return paint;
  const uint16_t mask = maslintra(job, record->maskref, refV, refH, dv, dh, m.a, m.b, m.c, m.d);
  return paintAdjustSoftMask(job, paint, mask);
}

// A paint moved by a displacement.
uint16_t MovePaint(jobstr* job, uint16_t paint, int refV, int refH, int dv, int dh) {
  return pailintra(job, paint, refV, refH, dv, dh, 1.0, 0.0, 0.0, 1.0, TransformOptions());
}

// The displacement of the box centre from one object to another.
void CentreDisplacement(const QorDB::Object* from, const QorDB::Object* to, int& dv, int& dh) {
  const auto a = QorDB::objrec(from);
  const auto b = QorDB::objrec(to);
  dv = ClampInt((int64_t{b.top} + b.bottom) / 2 - (int64_t{a.top} + a.bottom) / 2);
  dh = ClampInt((int64_t{b.left} + b.right) / 2 - (int64_t{a.left} + a.right) / 2);
}

void CopyNamedProperties(QorDB::Object* to, const QorDB::Object* from) {
  if (from->hasNamedProperties()) to->namedProperties().merge(from->namedProperties());
}

// Gives the copy the object's creator transformation composed with the
// step (or unchanged when the geometry stays) and tells the creator.
void FollowCreator(const Walk& w, const QorDB::Object* object, QorDB::Object* copy,
                   const TransformStep& step) {
  if (!object->getObjectCreator()) return;
  int ov = 0, oh = 0;
  double cm[4] = {1, 0, 0, 1};
  object->getCreatorTransformation(ov, oh, cm);
  if (w.options.KeepGeometry()) {
    copy->setCreatorTransformation(ov, oh, cm[0], cm[1], cm[2], cm[3]);
  } else {
    const double rv = static_cast<double>(ov) - w.refV;
    const double rh = static_cast<double>(oh) - w.refH;
    const int v = Trunc(step.a * rv + QorSys::iround(step.dv) + w.refV + step.b * rh);
    const int h = Trunc(step.c * rv + QorSys::iround(step.dh) + w.refH + step.d * rh);
    copy->setCreatorTransformation(v, h, step.a * cm[0] + step.b * cm[2],
                                   step.a * cm[1] + step.b * cm[3], step.c * cm[0] + step.d * cm[2],
                                   step.c * cm[1] + step.d * cm[3]);
  }
  if (QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object)) {
    const TransformStep& s = w.single;
    creator->updateCreatorAfterTransformation(copy, w.refV, w.refH, Trunc(s.dv), Trunc(s.dh), s.a,
                                              s.b, s.c, s.d, w.options.CreatorFlag());
  }
}

void WalkList(const Walk& w, QorDB::List* list, QorDB::Sequence* target, bool finalOnly,
              bool deselect, bool makeCopies, int steps, const TransformStep& first, uint32_t layerMask,
              uint32_t layerTarget);

// A selected group or compound: a new sequence per step, filled by walking
// the members.
void TransformGroup(const Walk& w, QorDB::Object* object, QorDB::Sequence* target, bool finalOnly,
                    bool deselect, bool makeCopies, int steps, const TransformStep& first) {
  QorDB::flaset(object, kMark);
  const TransformOptions& o = w.options;
  const bool compound = object->hasProperties(QorDB::kPropCompound, true);
  QorDB::Object* previous = object;
  // The source goes the undoable way, as a leaf does, unless a protecting
  // creator above it owns its members: a group nested in a moved group is
  // hidden with it, so that undo shows the outer group whole again.
  const bool removeUndoable = !HasProtectedAncestor(object);
  TransformStep step = first;
  for (int i = 1; i <= steps; ++i, step = step.Then(first)) {
    if (finalOnly && i != steps) continue;
    // The copy is no part of the walk: it takes the properties without the mark.
    QorDB::Sequence* copy = QorDB::mulnew(object->getProperties() & ~kMark);
    if (!copy) break;
    if (o.GroupCreators()) {
      QorDB::copyObjectCreator(copy, object);
      FollowCreator(w, object, copy, step);
      CopyNamedProperties(copy, object);
    }
    if (target) {
      QorDB::addontop(target, copy);
    } else {
      QorDB::insert(previous, copy, removeUndoable);
      previous = copy;
    }
    const int dv = QorSys::iround(step.dv);
    const int dh = QorSys::iround(step.dh);
    uint16_t paint = object->getPaint();
    if (!compound) {
      paint = pailintra(w.job, paint, w.refV, w.refH, dv, dh, step.a, step.b, step.c, step.d,
                        TransformOptions(o.KeepSoftMasks()));
    } else if (!o.KeepPaint()) {
      paint = pailintra(w.job, paint, w.refV, w.refH, dv, dh, step.a, step.b, step.c, step.d, o);
    } else if (!o.KeepSoftMasks()) {
      paint = TransformMaskOnly(w.job, paint, w.refV, w.refH, dv, dh, step);
    }
    copy->setPaint(paint, false);
    WalkList(w, object->asList(), copy, false, false, i == steps ? makeCopies : true, 1, step, 0,
             0);
    if (o.MovePaints() && o.KeepPaint() && o.KeepSoftMasks()) {
      int mv = 0, mh = 0;
      CentreDisplacement(object, copy, mv, mh);
      // A compound's members share its paint; a group's members keep theirs.
      copy->setPaint(MovePaint(w.job, copy->getPaint(), w.refV, w.refH, mv, mh), compound);
    }
  }
  if (deselect) QorDB::deselect(object);
  // The walk of the group is over: the mark goes, so that a source left
  // with its copies, or shown again by undo, is as it was.
  QorDB::flacle(object, kMark);
  if (makeCopies) {
    DropClippingPathCreator(w.job, object);
  } else {
    QorDB::remove(object, removeUndoable);
  }
}

// A selected leaf: a transformed copy per step next to it (or on top of the
// target list).
void TransformLeaf(const Walk& w, QorDB::Object* object, QorDB::Sequence* target, bool finalOnly,
                   bool deselect, bool makeCopies, int steps, const TransformStep& first) {
  QorDB::flaset(object, kMark);
  const TransformOptions& o = w.options;
  const bool text = object->isText();
  const QorDB::List* parent = object->getParent();
  const bool inSelectedCompound =
      parent && parent->hasProperties(QorDB::kPropCompound | QorDB::kPropSelected, false);
  QorDB::Object* previous = object;
  TransformStep step = first;
  for (int i = 1; i <= steps; ++i, step = step.Then(first)) {
    if (finalOnly && i != steps) continue;
    const int toV = QorSys::iround(w.refV + step.dv);
    const int toH = QorSys::iround(w.refH + step.dh);
    QorDB::Object* copy = nullptr;
    if (text) {
      copy = texlintra(w.job, object, w.refV, w.refH, toV, toH, step.a, step.b, step.c, step.d, o);
    } else if (o.KeepGeometry()) {
      copy = QorDB::objdup(object);
    } else {
      copy = TivaneCore::TransformPath(object, w.refV, w.refH, toV, toH, step.a, step.b, step.c,
                                       step.d);
    }
    if (!copy) continue;
    // Made from the marked object, the copy (with what it holds) carries the
    // mark: it is no part of the walk, the mark goes.
    QorDB::SetFlag(copy, kMark, 0, false);
    int mv = 0, mh = 0;
    const bool movePaints = o.KeepPaint() && o.KeepSoftMasks() && o.MovePaints();
    if (movePaints) CentreDisplacement(object, copy, mv, mh);
    if (!text && !inSelectedCompound) {
      const int dv = QorSys::iround(step.dv);
      const int dh = QorSys::iround(step.dh);
      uint16_t paint = object->getPaint();
      if (!o.KeepPaint()) {
        paint = pailintra(w.job, paint, w.refV, w.refH, dv, dh, step.a, step.b, step.c, step.d, o);
      } else if (!o.KeepSoftMasks()) {
        paint = TransformMaskOnly(w.job, paint, w.refV, w.refH, dv, dh, step);
      } else if (o.MovePaints()) {
        paint = MovePaint(w.job, paint, w.refV, w.refH, mv, mh);
      }
      copy->setPaint(paint, false);
    }
    if (text && movePaints && (mv != 0 || mh != 0)) {
      // The paints of the text's runs and outlines move with its centre.
      texsetpai(copy->asText(), [&](int paint) {
        return static_cast<int>(
            MovePaint(w.job, static_cast<uint16_t>(paint), w.refV, w.refH, mv, mh));
      });
    }
    if (!target) WarnComplexPsdGroups(previous);
    FollowCreator(w, object, copy, step);
    CopyNamedProperties(copy, object);
    if (target) {
      QorDB::addontop(target, copy);
    } else {
      QorDB::insert(previous, copy, true);
      previous = copy;
    }
    replaceparent(w.job, object, copy, 0, 0);
    if (const QorDB::List* holder = copy->getParent();
        holder && holder->hasProperties(QorDB::kPropCompound, true)) {
      copy->setPaint(holder->getPaint(), false);
    }
  }
  if (deselect) QorDB::deselect(object);
  // The mark goes, so that a source left with its copies, or shown again by
  // undo, is as it was.
  QorDB::flacle(object, kMark);
  if (makeCopies) {
    DropClippingPathCreator(w.job, object);
  } else {
    // A text goes the undoable way too: removed for good, undo would have
    // nothing to show again once it hides the transformed copy.
    QorDB::remove(object, !HasProtectedAncestor(object));
  }
}

// An unselected sequence with a protected creator and a selected member:
// the creator is told it is modified; barcodes are replaced by a transformed
// duplicate carrying a modified clone of their creator.
bool TransformProtected(const Walk& w, QorDB::Object* object, QorDB::Sequence* target, int steps,
                        const TransformStep& first) {
  Creator* creator = OwnValidCreator(object);
  if (!creator || !creator->IsProtectedObject()) return false;
  QorDB::ListScan scan(object->asList(), 0x80000008, 0x830000, 0x10000, 0, 0);
  if (!scan.nexhig()) return false;
  const int module = creator->getModule();
  if (module != 3 && module != 14) {
    creator->SetModified();
    WalkList(w, object->asList(), target, false, true, false, steps, first, 0, 0);
    return true;
  }
  QorDB::Object* duplicate = QorDB::objdupCopySelectionState(object);
  if (!duplicate) return true;
  Creator* clone = creator->Clone();
  clone->SetModified();
  WalkList(w, duplicate->asList(), target, false, true, false, steps, first, 0, 0);
  QorDB::updateObjectCreator(duplicate, clone);
  QorDB::insertaftgro(object, duplicate, false);
  QorDB::remove(object, true);
  return true;
}

void WalkList(const Walk& w, QorDB::List* list, QorDB::Sequence* target, bool finalOnly,
              bool deselect, bool makeCopies, int steps, const TransformStep& first, uint32_t layerMask,
              uint32_t layerTarget) {
  if (!list) return;
  QorDB::queryseq members(list);
  while (QorDB::Object* object = members.quenex()) {
    QorDB::flacle(object, kMark);
    // Objects hidden by an undoable deletion are left alone.
    if (object->hasProperties(QorDB::kPropDeleted, true)) continue;
    const bool selected = object->hasProperties(QorDB::kPropSelected, true);
    if (object->isLayer()) {
      if ((object->getProperties() & layerMask) == layerTarget) {
        WalkList(w, object->asList(), nullptr, false, makeCopies, makeCopies, steps, first, 0, 0);
      }
    } else if (object->isList()) {
      if (selected) {
        TransformGroup(w, object, target, finalOnly, deselect, makeCopies, steps, first);
      } else if (object->hasProperties(kContainerKinds, true)) {
        WalkList(w, object->asList(), target, true, true, false, steps, first, 0, 0);
      } else if (makeCopies || !TransformProtected(w, object, target, steps, first)) {
        WalkList(w, object->asList(), target, false, true, makeCopies, steps, first, 0, 0);
      }
    } else if (selected) {
      TransformLeaf(w, object, target, finalOnly, deselect, makeCopies, steps, first);
    }
  }
  members.queend();
}

// grolintra's paint of a path or sequence result.
void GiveTransformedPaint(jobstr* job, const QorDB::Object* object, QorDB::Object* result, int refV,
                          int refH, int dv, int dh, const TransformStep& m, bool keepMasks, bool keepPaint) {
  uint16_t paint = object->getPaint();
  // A plain group's members keep their own paints.
  const bool propagate = !result->hasProperties(QorDB::kPropGroup, true);
  if (keepPaint) {
    if (!keepMasks) paint = TransformMaskOnly(job, paint, refV, refH, dv, dh, m);
    result->setPaint(paint, false);
  } else {
    paint =
        pailintra(job, paint, refV, refH, dv, dh, m.a, m.b, m.c, m.d, TransformOptions(keepMasks));
    result->setPaint(paint, propagate);
  }
}

QorDB::Object* MapLeaf(jobstr* job, QorDB::Object* member, int fromV, int fromH, int toV, int toH,
                       const TransformStep& m) {
  if (member->isText()) {
    return texlintra(job, member, fromV, fromH, toV, toH, m.a, m.b, m.c, m.d, TransformOptions());
  }
  return TivaneCore::TransformPath(member, fromV, fromH, toV, toH, m.a, m.b, m.c, m.d);
}

}  // namespace

// ---- The walk -------------------------------------------------------------------

void transformgro(jobstr* job, QorDB::List* list, QorDB::Sequence* target, bool finalOnly,
                  bool deselect, bool makeCopies, int steps, int refV, int refH, double dv,
                  double dh, double a, double b, double c, double d,
                  const TransformOptions& options, int layerMask, int layerTarget) {
  // Callers pass at least one step; fewer would only take the selection away.
  if (steps < 1 || !list) return;
  const double hOff = dh - c * refV + (1 - d) * refH;
  const double vOff = (1 - a) * refV + dv - b * refH;
  TivaneLib::CADTransformationHandler cad(job, a, b, c, d, Trunc(hOff), Trunc(vOff));
  const TransformStep first{a, b, c, d, dv, dh};
  const Walk w{job, refV, refH, first, options};
  WalkList(w, list, target, finalOnly, deselect, makeCopies, steps, first,
           static_cast<uint32_t>(layerMask), static_cast<uint32_t>(layerTarget));
}

void transform(jobstr* job, bool makeCopies, int steps, int refV, int refH, double dv, double dh,
               double a, double b, double c, double d, int layerMask, int layerTarget) {
  transformgro(job, jobGetSpahan(job), nullptr, false, true, makeCopies, steps, refV, refH, dv, dh,
               a, b, c, d, TransformOptions(), layerMask, layerTarget);
}

QorDB::Sequence* transformObject(jobstr* job, QorDB::Sequence* seq, int refV, int refH, double dv,
                                 double dh, double a, double b, double c, double d) {
  QorDB::Sequence* group = QorDB::gronew();
  transformgro(job, seq, group, false, true, true, 1, refV, refH, dv, dh, a, b, c, d,
               TransformOptions(), static_cast<int>(kSkipLayers), 0);
  replaceall(job);
  return group;
}

// ---- Copies -------------------------------------------------------------------

QorDB::Object* grolintra(jobstr* job, QorDB::Object* object, int refV, int refH, int dv, int dh,
                         double a, double b, double c, double d, bool keepMasks, bool keepPaint) {
  if (!object) return nullptr;
  const TransformStep m{a, b, c, d, static_cast<double>(dv), static_cast<double>(dh)};
  const int toV = ClampInt(int64_t{refV} + dv);
  const int toH = ClampInt(int64_t{refH} + dh);
  QorDB::Object* result = nullptr;
  if (object->isPath()) {
    result = TivaneCore::TransformPath(object, refV, refH, toV, toH, a, b, c, d);
  } else if (object->isText()) {
    result = texlintra(job, object, refV, refH, toV, toH, a, b, c, d,
                       TransformOptions(false, keepPaint, keepMasks, true, false, true, false));
  } else if (object->isList()) {
    QorDB::Sequence* sequence =
        object->hasProperties(QorDB::kPropCompound, true) ? QorDB::comnew() : QorDB::gronew();
    for (QorDB::Object* member = object->asList()->getHeader(); member;
         member = member->getNext()) {
      if (member->hasProperties(QorDB::kPropDeleted, true)) continue;
      if (QorDB::Object* copy =
              grolintra(job, member, refV, refH, dv, dh, a, b, c, d, keepMasks, keepPaint)) {
        QorDB::objins(sequence, copy);
      }
    }
    result = sequence;
  }
  if (!result) return nullptr;
  if (!result->isText()) {
    GiveTransformedPaint(job, object, result, refV, refH, dv, dh, m, keepMasks, keepPaint);
  }
  QorDB::copyObjectCreator(result, object);
  if (object->getObjectCreator()) {
    int ov = 0, oh = 0;
    double cm[4] = {1, 0, 0, 1};
    object->getCreatorTransformation(ov, oh, cm);
    const double rv = static_cast<double>(ov) - refV;
    const double rh = static_cast<double>(oh) - refH;
    result->setCreatorTransformation(ClampInt(int64_t{toV} + QorSys::iround(a * rv + b * rh)),
                                     ClampInt(int64_t{toH} + QorSys::iround(c * rv + d * rh)),
                                     a * cm[0] + b * cm[2], a * cm[1] + b * cm[3],
                                     c * cm[0] + d * cm[2], c * cm[1] + d * cm[3]);
  }
  return result;
}

QorDB::Sequence* seqlintra(QorDB::Sequence* seq, int fromV, int fromH, int toV, int toH, double a,
                           double b, double c, double d) {
  if (!seq) return nullptr;
  QorDB::Sequence* result = QorDB::comnew();
  for (QorDB::Object* member = seq->getHeader(); member; member = member->getNext()) {
    QorDB::Object* copy = nullptr;
    if (member->isList()) {
      copy = seqlintra(member->asSequence(), fromV, fromH, toV, toH, a, b, c, d);
    } else {
      copy = TivaneCore::TransformPath(member, fromV, fromH, toV, toH, a, b, c, d);
    }
    if (copy) QorDB::objins(result, copy);
  }
  return result;
}

void grotrf(jobstr* job, QorDB::Sequence* list, QorDB::Sequence* source, int fromV, int fromH,
            int toV, int toH, double a, double b, double c, double d) {
  if (!list || !source) return;
  const TransformStep m{a, b, c, d, 0, 0};
  for (QorDB::Object* member = source->getHeader(); member; member = member->getNext()) {
    QorDB::Object* result = nullptr;
    if (member->hasProperties(QorDB::kPropCompound | QorDB::kPropGroup, true) && member->isList()) {
      QorDB::Sequence* sequence =
          member->hasProperties(QorDB::kPropCompound, true) ? QorDB::comnew() : QorDB::gronew();
      grotrf(job, sequence, member->asSequence(), fromV, fromH, toV, toH, a, b, c, d);
      sequence->setPaint(member->getPaint(), false);
      result = sequence;
    } else if (member->isPath()) {
      result = MapLeaf(job, member, fromV, fromH, toV, toH, m);
      if (result) result->setPaint(member->getPaint(), false);
    } else if (member->isText()) {
      result = MapLeaf(job, member, fromV, fromH, toV, toH, m);
    }
    if (!result) continue;
    if (QorDB::ObjectCreator* creator = member->getObjectCreator()) {
      creator->updateCreatorAfterTransformation(result, fromV, fromH, toV, toH, a, b, c, d, false);
    }
    CopyNamedProperties(result, member);
    QorDB::addontop(list, result);
  }
}

void makeVerso(jobstr* job) {
  if (!job) return;
  const int cv = ClampInt((int64_t{bortop(job)} + borbot(job)) / 2);
  const int ch = ClampInt((int64_t{borlef(job)} + borrit(job)) / 2);
  TransformOptions options(false, false, true, true, false, true, false);
  options.flags[7] = 1;
  transformgro(job, jobGetSpahan(job), nullptr, false, true, false, 1, cv, ch, 0, 0, 1, 0, 0, -1,
               options, static_cast<int>(kSkipLayers), 0);
  rulset(job, rulv(job), ClampInt(2 * int64_t{ch} - rulh(job)));
}

void updateScalingParameters(jobstr& job, double verticalScale, double horizontalScale) {
  SetParameterDoubleValue(&job, static_cast<int>(kScaleParameterV), verticalScale * 100, false);
  SetParameterDoubleValue(&job, static_cast<int>(kScaleParameterH), horizontalScale * 100, false);
}

// ---- Matrices -------------------------------------------------------------------

int GetTransformOperation(double a, double b, double c, double d) {
  if (a == 1 && b == 0 && c == 0 && d == 1) return 2;
  if (a != 0 && d != 0 && b == 0 && c == 0) return 3;
  if (UnitColumns(a, b, c, d)) return 4;
  return 5;
}

TivaneLib::RotationType getRotationType(double a, double b, double c, double d) {
  // A half turn classifies as a scale (operation 3); every turn has columns
  // of unit length, which is what is asked of the matrix here.
  if (GetTransformOperation(a, b, c, d) == 2 || !UnitColumns(a, b, c, d)) {
    return TivaneLib::kNoQuarterTurn;
  }
  constexpr double kNear = 1e-5;
  if (std::abs(a) < kNear && b == 1 && c == -1 && std::abs(d) < kNear) {
    return TivaneLib::kQuarterTurnClockwise;
  }
  if (a == -1 && std::abs(b) < kNear && std::abs(c) < kNear && d == -1) return TivaneLib::kHalfTurn;
  if (std::abs(a) < kNear && b == -1 && c == 1 && std::abs(d) < kNear) {
    return TivaneLib::kQuarterTurnCounterClockwise;
  }
  return TivaneLib::kNoQuarterTurn;
}

void GetRotationMatrix(int degrees, double& a, double& b, double& c, double& d) {
  switch (degrees) {
    case 0:
      a = 1, b = 0, c = 0, d = 1;
      break;
    case 90:
      a = 0, b = -1, c = 1, d = 0;
      break;
    case 180:
      a = -1, b = 0, c = 0, d = -1;
      break;
    case 270:
      a = 0, b = 1, c = -1, d = 0;
      break;
    default:
      break;
  }
}

LayoutMatrix getLayoutMatrix(int type, int mirror, double vPercent, double hPercent, double tv,
                             double th) {
  const double e = vPercent == 0 ? 1.0 : (vPercent + 100) / 100;
  const double f = hPercent == 0 ? 1.0 : (hPercent + 100) / 100;
  const bool m = mirror != 0;
  switch (type) {
    case 0:
      return m ? LayoutMatrix{0, -f, -e, 0, 0, 0} : LayoutMatrix{0, f, -e, 0, -tv, 0};
    case 2:
      return m ? LayoutMatrix{0, f, e, 0, -tv, th} : LayoutMatrix{0, -f, e, 0, 0, th};
    case 3:
      return m ? LayoutMatrix{-e, 0, 0, f, -tv, 0} : LayoutMatrix{-e, 0, 0, -f, -tv, th};
    default:
      return m ? LayoutMatrix{e, 0, 0, -f, 0, th} : LayoutMatrix{e, 0, 0, f, 0, 0};
  }
}
