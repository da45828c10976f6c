// The copies of a job's objects that a rip scan-converts: the objects in a
// band, with patterns expanded, texts outlined and (for rips along the
// horizontal axis) the coordinates exchanged, numbered in stacking order.

#include <kernel/picture/art_rip.h>

#include <kernel/edit/text_outlines.h>
#include <kernel/edit/transform_options.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>

#include <memory>

namespace {

// An object outside a layer is copied only if it carries at least one of these flags. Both bits of
// kTextPath are among them.
constexpr uint32_t kCopiedKinds = 0xa4400028;
constexpr uint32_t kLeftOut = 0x120000;  // deleted, open
// Tested on layers only, where one of the two bits is enough to drop the layer with all it holds.
// It shares the bit 0x20000 with kLeftOut.
constexpr uint32_t kLayerLeftOut = 0x60000;
constexpr uint32_t kTextPath = 0x4400000;

// The settings of one copying run, with its running number. It is passed by reference through the
// recursion, so that counter keeps rising across groups, texts and patterns.
struct RipCopy {
  jobstr* job;
  int mode;
  int lo, hi;
  int separation;
  int counter = 0;

  // The band lies across the vertical axis except in mode 0, where left and right are tested. Both
  // ends count as inside: with lo 100, a box whose bottom is 100 is kept and one whose bottom is
  // 99 is not. An object without a box is never in the band.
  bool InBand(const QorDB::Object* object) const {
    if (!object->hasBoundingBox()) return false;
    const QorSys::tn_rectangle<int> b = object->getBoundingBox();
    return mode != 0 ? b.bottom >= lo && b.top <= hi : b.right >= lo && b.left <= hi;
  }

  // A negative separation lets all paints through. Otherwise one of three reasons is enough, and a
  // blend mode other than Normal keeps an object even when both lookups give -1. The narrowing
  // cast makes a returned 255 compare equal to -1.
  bool PaintsOn(uint16_t paint) const {
    return separation < 0 || static_cast<int8_t>(paisep(job, paint, separation)) != -1 ||
           paieps(job, paint, separation) != -1 || GetBlendMode(job, paint) != Normal;
  }

  // The paint of a copy: the ripping paint in mode 2, the exchanged one in
  // mode 0.
  uint16_t CopyPaint(uint16_t paint) const {
    if (mode == 2) return pairipink(job, paint);
    if (mode == 0) return Exchanged(paint);
    return paint;
  }
  uint16_t Exchanged(uint16_t paint) const {
    const TransformOptions options;
    // The four reals form the matrix 0 1 1 0, which swaps the axes, so that the paint turns along
    // with the transposed outline.
    return pailintra(job, paint, 0, 0, 0, 0, 0.0, 1.0, 1.0, 0.0, options);
  }
};

// A path through the flattened points of `path`, vertical and horizontal
// exchanged.
QorDB::Path* Transposed(const QorDB::Object* path) {
  QorDB::scan walk;
  if (walk.scabeg(path) < 0) return nullptr;
  QorDB::Path* copy = nullptr;
  int v = 0;
  int h = 0;
  while (walk.scanex(v, h) >= 0) {
    // The first point begins the path and later ones extend it. A point read as v 10, h 40 is
    // passed on as 40, 10.
    copy = copy ? QorDB::patlin(copy, h, v) : QorDB::patbeg(h, v);
  }
  walk.scaend();
  // A walk that gave no point yields null, which the callers of CopyPath take as nothing to
  // insert.
  return copy ? QorDB::patendclo(copy) : nullptr;
}

// The result is a new object that the caller must hand on. Only mode 0 flattens it; the other
// modes duplicate the path.
QorDB::Object* CopyPath(const RipCopy& c, const QorDB::Object* path) {
  return c.mode == 0 ? Transposed(path) : QorDB::objdupall(path);
}

void Insert(QorDB::List* into, QorDB::Object* object) { QorDB::objins(into, object); }

// Declared ahead because CopyObject and CopyPattern call each other.
void CopyObject(RipCopy& c, QorDB::List* into, QorDB::Object* object);

void CopyText(RipCopy& c, QorDB::List* into, QorDB::Object* object) {
  QorDB::Text* text = object->asText();
  if (!text) return;
  QorDB::Object* outline = texvecvhswa(text, c.mode == 0);
  if (!outline) return;
  // The cached outline stays with the text: work on a copy of it.
  std::unique_ptr<QorDB::Object> owned(c.mode == 0 ? outline : QorDB::objdupall(outline));
  QorDB::List* parts = owned->asList();
  if (!parts) return;
  while (QorDB::Object* part = parts->getHeader()) {
    // Taken out of the list before piece owns it, since otherwise both would delete it. It also
    // lets getHeader reach the next part.
    part->extract();
    std::unique_ptr<QorDB::Object> piece(part);
    // Counted before the separation test below, so a part left out for one separation still uses
    // up its number and the later parts keep theirs.
    ++c.counter;
    if (piece->isPath()) {
      piece->setSequenceNumber(c.counter);
    } else if (QorDB::List* list = piece->asList()) {
      for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
        m->setSequenceNumber(c.counter);
      }
    }
    if (!c.PaintsOn(piece->getPaint())) continue;
    paiuseset(c.job, piece->getPaint(), piece->getBoundingBox());
    Insert(into, piece.release());
  }
}

void CopyPattern(RipCopy& c, QorDB::List* into, QorDB::Object* object) {
  const QorSys::tn_rectangle<int> box = object->getBoundingBox();
  std::unique_ptr<QorDB::Sequence> pieces(patexpand(c.job, object, box));
  auto* group = new QorDB::Sequence(QorDB::kPropGroup);
  std::unique_ptr<QorDB::Sequence> owner(group);
  group->setPaint(paintAdjustTransparency(c.job, 3, object->getPaint()), false);
  if (pieces) {
    for (QorDB::Object* piece = pieces->getHeader(); piece; piece = piece->getNext()) {
      const QorSys::tn_rectangle<int> b = piece->getBoundingBox();
      // A quick test by boxes before the costly intersection. The comparisons are strict: with
      // box.bottom at 100, a piece whose top is 100 only touches the box and is dropped.
      if (!(b.bottom > box.top && b.top < box.bottom && b.right > box.left && b.left < box.right)) {
        continue;
      }
      QorDB::Object* cut = TivaneGeo::Intersect(piece, object, true, true);
      if (!cut) continue;
      // The cut is temporary. CopyObject puts its own copies into the group, and the cut is freed
      // at the end of the turn.
      std::unique_ptr<QorDB::Object> cutOwner(cut);
      if (!cut->hasBoundingBox()) continue;
      cut->setPaint(piece->getPaint(), true);
      ++c.counter;
      // Clipping comes first because piece and object still share the job's coordinates; the
      // exchange for mode 0 happens in here.
      CopyObject(c, group, cut);
    }
  }
  Insert(into, owner.release());
}

// The first matching kind wins, so the order counts: a pattern paint is looked at before the
// structure, and a list that is neither a group nor a text on a path is taken as a compound. Paths
// and compounds take the number the caller has already set.
void CopyObject(RipCopy& c, QorDB::List* into, QorDB::Object* object) {
  const uint32_t flags = object->getProperties();
  const uint16_t paint = object->getPaint();
  if (!object->isLayer() && paifla(c.job, paint) == kPaintPattern) {
    CopyPattern(c, into, object);
    return;
  }
  if ((flags & QorDB::kPropGroup) && object->isList()) {
    if (!c.InBand(object)) return;
    auto* group = new QorDB::Sequence(QorDB::kPropGroup);
    std::unique_ptr<QorDB::Sequence> owner(group);
    group->setPaint(c.mode == 0 ? c.Exchanged(paint) : paint, false);
    paiuseset(c.job, paint, object->getBoundingBox());
    for (QorDB::Object* child = object->asList()->getHeader(); child; child = child->getNext()) {
      // Counted for skipped children too, so the numbers follow the stacking order and may have
      // gaps.
      ++c.counter;
      if (c.InBand(child) && !(child->getProperties() & kLeftOut)) CopyObject(c, group, child);
    }
    Insert(into, owner.release());
    return;
  }
  if ((flags & kTextPath) && object->isList()) {
    // Only the first text that is not deleted is drawn; the other children, such as the path it
    // follows, leave no copy.
    for (QorDB::Object* child = object->asList()->getHeader(); child; child = child->getNext()) {
      if (child->hasProperties(QorDB::kPropText, true) &&
          !child->hasProperties(QorDB::kPropDeleted, true)) {
        CopyText(c, into, child);
        return;
      }
    }
    return;
  }
  if (object->isList()) {
    if (!c.PaintsOn(paint)) return;
    const uint16_t copyPaint = c.CopyPaint(paint);
    paiuseset(c.job, copyPaint, object->getBoundingBox());
    auto* compound = new QorDB::Sequence(QorDB::kPropCompound);
    std::unique_ptr<QorDB::Sequence> owner(compound);
    for (QorDB::Object* member = object->asList()->getHeader(); member;
         member = member->getNext()) {
      // The mask joins the two kLeftOut bits with 0x8, so one comparison asks for a path that is
      // neither deleted nor open.
      if (!c.InBand(member) || (member->getProperties() & 0x120008) != QorDB::kPropPath) continue;
      QorDB::Object* copy = CopyPath(c, member);
      if (!copy) continue;
      copy->setSequenceNumber(c.counter);
      copy->setPaint(copyPaint, false);
      Insert(compound, copy);
    }
    // With no member left, owner frees the compound. A group, by contrast, is inserted even when
    // empty.
    if (compound->getCount() == 0) return;
    compound->setPaint(copyPaint, false);
    compound->setSequenceNumber(c.counter);
    Insert(into, owner.release());
    return;
  }
  if (object->isPath()) {
    if (!c.PaintsOn(paint)) return;
    const uint16_t copyPaint = c.CopyPaint(paint);
    paiuseset(c.job, copyPaint, object->getBoundingBox());
    QorDB::Object* copy = CopyPath(c, object);
    if (!copy) return;
    copy->setSequenceNumber(c.counter);
    copy->setPaint(copyPaint, false);
    Insert(into, copy);
    return;
  }
  if (object->isText()) CopyText(c, into, object);
}

// Layers are dissolved: their objects go straight into the same list, and the layer itself takes
// no number.
void CopyList(RipCopy& c, QorDB::List* into, const QorDB::List* list) {
  for (QorDB::Object* object = list->getHeader(); object; object = object->getNext()) {
    const uint32_t flags = object->getProperties();
    if (object->isLayer()) {
      if (!(flags & kLayerLeftOut)) CopyList(c, into, object->asList());
      continue;
    }
    // Of three objects with the second outside the band, the copies are numbered 1 and 3.
    ++c.counter;
    if (!(flags & kCopiedKinds) || (flags & kLeftOut) || !c.InBand(object)) continue;
    CopyObject(c, into, object);
  }
}

}  // namespace

// The caller owns the returned tree. It is null without a job or when no tree could be made, and
// empty when there is no list to copy from. A null tree argument means the job's own objects.
QorDB::SpatialTree* ripdupjob(jobstr* job, QorDB::List* tree, int mode, int, int, int lo, int hi,
                              int separation) {
  if (!job) return nullptr;
  paiusecle(job);
  QorDB::SpatialTree* copy = QorDB::spanew();
  if (!copy) return nullptr;
  const QorDB::List* from = tree ? tree : jobGetSpahan(job)->asList();
  if (!from) return copy;
  RipCopy c{job, mode, lo, hi, separation};
  // The new tree is a plain pointer, so it has to be deleted here before an exception travels on.
  try {
    CopyList(c, copy->asList(), from);
  } catch (...) {
    QorDB::spadel(copy);
    throw;
  }
  return copy;
}
