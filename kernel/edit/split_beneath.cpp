// Splitting an object by the objects beneath it: copies of the overlapping
// artwork below (and, for one separation, above) the target are collected
// and numbered; a copy of the target is then cut by them from the top down,
// in rounds of at most 50, so that memory stays bounded however much lies
// beneath.

#include <kernel/edit/split_beneath.h>

#include <kernel/edit/text_outlines.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <objectdb/spatial_query.h>

#include <setoplib/setop_model.h>
#include <syslib/debug.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kScanKinds = 0x80000028;  // compounds, texts, paths
constexpr uint32_t kScanLeftOut = 0x120000;  // deleted, open
constexpr uint32_t kScanListLeftOut = 0x60000;
constexpr uint32_t kTextPathParents = QorDB::kPropTip | QorDB::kPropTop;
// transseqcalc sets this mark on each object in `below`, and output filters its query by it, so an
// object added to `below` after the numbering would not be found.
constexpr uint32_t kBelowMark = QorDB::kPropTempMark;
// Runs of equal flat paints are united only when there are more of them.
constexpr int kFlatRunsFrom = 50;
// A run of 10 is left as it is; a run of 11 is united.
constexpr int kLongRun = 10;

// Deletes detached objects on every exit.
struct Detached {
  void operator()(QorDB::Object* object) const { QorDB::objrem(object); }
};
using Owned = std::unique_ptr<QorDB::Object, Detached>;

// Shared edges count as overlap: a bottom of 10 against a top of 10 passes. The scans use this
// wide test, so artwork that only touches the rectangle is still copied.
bool Overlaps(const QorSys::tn_rectangle<int>& a, const QorSys::tn_rectangle<int>& b) {
  return a.bottom >= b.top && a.top <= b.bottom && a.right >= b.left && a.left <= b.right;
}

// Shared edges do not count here: a bottom of 10 against a top of 10 fails. It drops expanded
// pattern pieces that merely touch the rectangle.
bool OverlapsStrictly(const QorSys::tn_rectangle<int>& a, const QorSys::tn_rectangle<int>& b) {
  return a.bottom > b.top && a.top < b.bottom && a.right > b.left && a.left < b.right;
}

bool InTextPath(const QorDB::Object* object) {
  const QorDB::List* parent = object->getParent();
  return parent && parent->hasProperties(kTextPathParents, true);
}

// The number a compound carries on its first member.
QorDB::Object* NumberCarrier(QorDB::Object* object) {
  // Numbers are written in transseqcalc and read in output through this same function, so both
  // must pick the same object. A compound with an empty list carries its number itself.
  if (object->hasProperties(QorDB::kPropCompound, true) && object->asList() &&
      object->asList()->getHeader()) {
    return object->asList()->getHeader();
  }
  return object;
}

// Moves the outline paths of a text into `into`: with `check`, paths that
// paint nothing visible, or nothing on `separation` (when not negative),
// are left out.
void CopyTextOutlines(const jobstr* job, QorDB::Object* text, QorDB::List* into, bool check,
                      int separation) {
  QorDB::Sequence* cached = texhivecget(job, text, true);
  if (!cached) return;
  // The loop below moves paths out of the list, so it works on a duplicate; otherwise it would
  // empty the sequence that texhivecget returned.
  Owned copy(QorDB::objdupall(cached));
  QorDB::List* outlines = copy ? copy->asList() : nullptr;
  if (!outlines) return;
  while (QorDB::Object* path = outlines->getHeader()) {
    QorDB::objext(path);
    const uint16_t paint = path->getPaint();
    if (check && (paiisalltra(job, paint, true) ||
                  (separation >= 0 && paisep(job, paint, separation) == 255))) {
      QorDB::objrem(path);
      continue;
    }
    QorDB::objins(into, path);
  }
}

// Unites runs of more than 10 objects with the same flat paint in `tree`.
void UniteFlatRuns(jobstr* job, QorDB::SpatialTree* tree) {
  QorDB::List* list = tree->asList();
  std::vector<QorDB::Object*> run;
  const auto unite = [&]() {
    if (static_cast<int>(run.size()) <= kLongRun) return;
    // The pieces go where the run stood: after the object below it.
    QorDB::Object* anchor = run.front()->getPrevious();
    const uint16_t paint = run.front()->getPaint();
    QorDB::SpatialTree* scratch = QorDB::spanew();
    QorDB::Sequence* united = QorDB::gronew();
    for (QorDB::Object* object : run) {
      QorDB::objext(object);
      object->setProperties(QorDB::kPropSelected, true);
      QorDB::objins(scratch->asList(), object);
    }
    QorSetop::CSetopModel::Instance().Join(scratch->asList(), united, false);
    // Every piece of the union keeps the run's paint: disjoint runs give
    // several pieces, none of which may be lost.
    while (QorDB::Object* piece = united->getHeader()) {
      QorDB::objext(piece);
      piece->setPaint(paint, true);
      QorDB::objins(list, anchor, piece);
      // Moving the anchor on puts each piece after the one before it, so the pieces keep the order
      // in which the union gave them.
      anchor = piece;
    }
    QorDB::objrem(united);
    QorDB::spadel(scratch);
  };
  // While `open` is true, `run` holds at least one object; the call of run.front() below relies on
  // that.
  bool open = false;
  for (QorDB::Object* object = list->getHeader(); object;) {
    QorDB::Object* next = object->getNext();
    const uint16_t paint = object->getPaint();
    const bool flat = paifla(job, paint) == kPaintFlat;
    if (open && paint == run.front()->getPaint()) {
      run.push_back(object);
    } else if (open) {
      unite();
      run.clear();
      open = false;
    } else if (flat) {
      run.assign(1, object);
      open = true;
    }
    object = next;
  }
  // A run that reaches the end of the list has no following object to close it, so it is closed
  // here.
  if (open) unite();
}

}  // namespace

// The order matters: transjobdup fills the trees that transseqcalc then numbers, and output needs
// both candidate arrays at their full size of kRound. Without `bounds`, the box of the target
// limits the search.
transiotyp::transiotyp(jobstr* job, QorDB::Object* bounds, QorDB::Object* target, int separation)
    : separation(separation) {
  try {
    const QorDB::Object* box = bounds ? bounds : target;
    transjobdup(job, target, box ? box->getBoundingBox() : QorSys::tn_rectangle<int>{});
    transseqcalc(job);
    candidates.assign(kRound, nullptr);
    candidateNumbers.assign(kRound, 0);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the trees have to be
    // released here.
    FreeAll();
    throw;
  }
}

transiotyp::~transiotyp() { FreeAll(); }

void transiotyp::FreeAll() {
  if (above) QorDB::spadel(above);
  if (below) QorDB::spadel(below);
  // Cleared pointers and an emptied vector make a second call harmless.
  above = below = nullptr;
  for (QorDB::Object* piece : pieces) QorDB::objrem(piece);
  pieces.clear();
}

// Everything the scan delivers before `target` goes to `below`, everything after it to `above`. If
// the scan never meets the target, or it is null, all candidates end up in `below` and the second
// loop has nothing to do.
void transiotyp::transjobdup(jobstr* job, QorDB::Object* target,
                             const QorSys::tn_rectangle<int>& rect) {
  if (above) QorDB::spadel(above);
  if (below) QorDB::spadel(below);
  above = QorDB::spanew();
  below = QorDB::spanew();
  // Without a job both trees stay empty, and output then passes the whole target on uncut.
  if (!job || !above || !below) return;
  QorDB::ListScan scan(jobGetSpahan(job), kScanKinds, kScanLeftOut, 0, kScanListLeftOut, 0);
  int flats = 0;
  bool outOfMemory = false;
  QorDB::Object* object = scan.nexgro();
  // Below the target.
  for (; object && object != target; object = scan.nexgro()) {
    const QorSys::tn_rectangle<int> box = object->getBoundingBox();
    if (!object->hasBoundingBox() || !Overlaps(box, rect)) continue;
    if (object->isText()) {
      CopyTextOutlines(job, object, below->asList(), true, separation);
      continue;
    }
    if (InTextPath(object)) continue;
    const uint16_t paint = object->getPaint();
    if (paifla(job, paint) == kPaintPattern) {
      // A pattern is replaced by its expanded pieces, so the target is later cut by the single
      // pieces and their own paints. Each piece leaves `expanded` on either branch, which ends the
      // loop.
      std::unique_ptr<QorDB::Sequence, Detached> expanded(patexpand(job, object, rect));
      if (!expanded) continue;
      while (QorDB::Object* piece = expanded->getHeader()) {
        QorDB::objext(piece);
        if (piece->hasBoundingBox() && OverlapsStrictly(piece->getBoundingBox(), rect)) {
          QorDB::objins(below->asList(), piece);
        } else {
          QorDB::objrem(piece);
        }
      }
      continue;
    }
    // An object that paints nothing visible must not cut the target, since output_part would then
    // receive its paint as the one beneath.
    if (paiisalltra(job, paint, true)) continue;
    if (separation >= 0 && paigetsvhtrans(job, paint, separation)) continue;
    QorDB::Object* copy = nullptr;
    try {
      copy = QorDB::objdupall(object);
    } catch (const std::bad_alloc&) {
      // A thrown bad_alloc and a null result take the same path from here on.
      copy = nullptr;
    }
    if (!copy) {
      outOfMemory = true;
      break;
    }
    QorDB::objins(below->asList(), copy);
    // Text outlines and pattern pieces went through `continue` above and are not counted, so the
    // threshold looks at directly copied objects only.
    if (paifla(job, paint) == kPaintFlat) ++flats;
  }
  // Above it.
  if (object) object = scan.nexgro();
  for (; object; object = scan.nexgro()) {
    if (!object->hasBoundingBox() || !Overlaps(object->getBoundingBox(), rect)) continue;
    if (object->isText()) {
      // Without a separation, texts are the only objects copied from above the target, and their
      // outlines are taken unchecked; the line below skips everything else.
      CopyTextOutlines(job, object, above->asList(), separation >= 0, separation);
      continue;
    }
    if (InTextPath(object) || separation < 0) continue;
    if (paigetsvhtrans(job, object->getPaint(), separation)) continue;
    if (QorDB::Object* copy = QorDB::objdupall(object)) QorDB::objins(above->asList(), copy);
  }
  // Uniting is tried only for more than 50 flat objects and a rectangle larger than getppi() units
  // both ways. The sides are computed in 64 bits because the difference of two int coordinates can
  // overflow.
  const int64_t inch = QorDB::getppi();
  if (!outOfMemory && flats > kFlatRunsFrom && int64_t{rect.bottom} - rect.top > inch &&
      int64_t{rect.right} - rect.left > inch) {
    UniteFlatRuns(job, below);
  }
  // An incomplete set would give a wrong split, so both trees are dropped. transseqcalc, output
  // and FreeAll all accept the null pointers.
  if (outOfMemory) {
    QorSys::debug("Out of memory");
    QorDB::spadel(above);
    QorDB::spadel(below);
    above = below = nullptr;
  }
}

void transiotyp::transseqcalc(jobstr* job) {
  // With a separation the flag starts at 1, and the first object whose paint fails paisepwhi
  // clears it for good. With nothing beneath it stays 1.
  allWhite = separation >= 0 ? 1 : 0;
  int n = 1;
  if (below) {
    for (QorDB::Object* object = below->asList()->getHeader(); object;
         object = object->getNext(), ++n) {
      object->setProperties(kBelowMark, true);
      if (allWhite && !paisepwhi(job, object->getPaint(), separation)) allWhite = 0;
      QorDB::patseqset(NumberCarrier(object), n);
    }
  }
  // One past the last number: three objects get 1, 2 and 3, and endNumber is 4. output uses it as
  // an exclusive upper limit.
  endNumber = n;
}

// The piece belongs to `pieces` from here on and is deleted by delete_transobj or FreeAll.
void transiotyp::add_transobj(QorDB::Object* piece) {
  if (piece) pieces.push_back(piece);
}

// Erasing moves later pieces down by one index, which is why the loops in output run from the last
// piece to the first.
void transiotyp::delete_transobj(int index) {
  if (index < 0 || index >= static_cast<int>(pieces.size())) return;
  QorDB::objrem(pieces[static_cast<std::size_t>(index)]);
  pieces.erase(pieces.begin() + index);
}

// `pieces` holds what is still uncovered of the target, at first a full copy. Each object beneath
// takes its overlap out of every piece, and whatever no object covers is handed on at the end with
// paint 0.
void transiotyp::output(jobstr* job, QorDB::Object* target) {
  if (!target) return;
  add_transobj(QorDB::objdupall(target));
  const QorSys::tn_rectangle<int> box = target->getBoundingBox();
  int limit = endNumber;
  while (below && !pieces.empty()) {
    // The (at most) 50 highest-numbered objects beneath below `limit`.
    int held = 0;
    QorDB::queryspa query(below, kBelowMark, 0, 0, &box);
    while (QorDB::Object* object = query.quenex()) {
      const int number = NumberCarrier(object)->getSequenceNumber();
      // These objects were already used for cutting in an earlier round.
      if (number >= limit) continue;
      const auto n = [this](int i) -> int& {
        return candidateNumbers[static_cast<std::size_t>(i)];
      };
      const auto o = [this](int i) -> QorDB::Object*& {
        return candidates[static_cast<std::size_t>(i)];
      };
      int at = 0;
      if (held < kRound) {
        // Inserted in order.
        at = held++;
        for (; at > 0 && n(at - 1) > number; --at) {
          n(at) = n(at - 1);
          o(at) = o(at - 1);
        }
      } else {
        // Full: the lowest makes way when this one is not below it.
        if (number < n(0)) continue;
        // Smaller entries slide down over the lowest. If the full array were 4, 6, 9 and 7
        // arrived, 6 would move to index 0 and 7 to index 1, leaving 6, 7, 9.
        for (; at + 1 < kRound && n(at + 1) < number; ++at) {
          n(at) = n(at + 1);
          o(at) = o(at + 1);
        }
      }
      n(at) = number;
      o(at) = object;
    }
    query.queend();
    // The highest number comes first, so the topmost object claims its area and lower ones get
    // only what it leaves.
    for (int k = held - 1; k >= 0 && !pieces.empty(); --k) {
      QorDB::Object* object = candidates[static_cast<std::size_t>(k)];
      for (int p = static_cast<int>(pieces.size()) - 1; p >= 0; --p) {
        QorDB::Object* piece = pieces[static_cast<std::size_t>(p)];
        Owned region(TivaneGeo::Intersect(piece, object, true, false));
        if (!region) continue;
        const uint16_t paint = piece->getPaint();
        region->setPaint(paint, true);
        // The region is deleted right after this call, so output_part must copy whatever it wants
        // to keep.
        output_part(job, region.get(), object->getPaint(), p);
        region.reset();
        QorDB::Object* rest = TivaneGeo::Subtract(piece, object, true, false);
        // A null result or an empty list means the object covers the piece completely, so the
        // piece goes away.
        if (!rest || (rest->isList() && !rest->asList()->getHeader())) {
          if (rest) QorDB::objrem(rest);
          delete_transobj(p);
          continue;
        }
        rest->setPaint(paint, true);
        QorDB::objrem(piece);
        pieces[static_cast<std::size_t>(p)] = rest;
      }
    }
    if (held < kRound || pieces.empty()) break;
    // With 120 overlapping objects the limit starts at 121 and the first round takes 71 to 120.
    // The limit then becomes 71 for 21 to 70, then 21 for the last 20; fewer than 50 held ends the
    // loop.
    limit = candidateNumbers[0];
  }
  for (int p = static_cast<int>(pieces.size()) - 1; p >= 0; --p) {
    output_part(job, pieces[static_cast<std::size_t>(p)], 0, p);
    delete_transobj(p);
  }
}

// Does nothing with a part; output still cuts the copy and frees all its pieces.
void transiotyp::output_part(jobstr*, QorDB::Object*, int, int) {}
