/*
 * Grows the selected placed pictures outwards by a given distance into the area around them.
 * BleedSelection builds a temporary tree with a background rectangle below generated copies of the
 * pictures, sets the parameters and runs the mixer's passes over it. Each object in that tree is
 * painted with the id of a BleedPaintMixObject, which leads back to the real paint and the source
 * picture. DecideTrapsSelf directs the growth from picture into background, and OutputMixedObject
 * unites each resulting piece with its source and puts the result in the source's place.
 */
#include <steprepeat/bleed_selection.h>

#include "steprepeat/owned_object_p.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/creator/spread_choke.h>
#include <kernel/edit/boxes.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <syslib/status_reporting.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <vector>

namespace StepRepeat {

namespace {

using QorSys::FourCharCode;
using QorSys::GenParam;

// The gap the merge closes between a picture and its grown region.
constexpr int kMergeClosing = 3;
// Pointed corners (mitred to the limit) and square caps.
constexpr int kMergeCorner = 4;
constexpr int kMergeCap = 2;

struct TreeDeleter {
  void operator()(QorDB::SpatialTree* tree) const { QorDB::spadel(tree); }
};

// The mixer's parameter 'ndis' as the engine holds it.
double BleedDistance(const QorSys::GenericParams& p) {
  return static_cast<double>(p.Get<float>(FourCharCode("ndis"), 0.0f));
}

// Looks at the ancestors and not at the object itself. It relies on the scan giving a compound
// before its members; a member that came first would be collected as a picture of its own.
bool WithinKept(const QorDB::Object* object, const std::set<const QorDB::Object*>& kept) {
  for (const QorDB::Object* up = object->getParent(); up; up = up->getParent())
    if (kept.count(up)) return true;
  return false;
}

void Widen(QorSys::tn_rectangle<int>& box, const QorSys::tn_rectangle<int>& more) {
  box.top = std::min(box.top, more.top);
  box.left = std::min(box.left, more.left);
  box.bottom = std::max(box.bottom, more.bottom);
  box.right = std::max(box.right, more.right);
}

// The temporary tree of a bleed: the background rectangle (the visible
// selection grown by four distances) and a generated copy of every
// selected placed picture, each painted with its mix object's id. Null
// when no placed picture is selected.
std::unique_ptr<QorDB::SpatialTree, TreeDeleter> BuildBleedTree(jobstr& job, int distance,
                                                                BleedPaintMixer& mixer) {
  std::unique_ptr<QorDB::SpatialTree, TreeDeleter> tree;
  QorDB::SpatialTree* source = jobGetSpahan(&job);
  if (!source) return tree;
  std::vector<QorDB::Object*> pictures;
  std::set<const QorDB::Object*> kept;
  // Starts inside out, so the first Widen takes over the picture's box in full.
  QorSys::tn_rectangle<int> box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  QorDB::ListScan scan(source, 0x80000008u, 0x930000u, 0x10000u, 0, 0);
  while (QorDB::Object* object = scan.next()) {
    if (paifla(&job, object->getPaint()) != kPaintPlaced) continue;
    // The members of a kept compound go with it.
    if (WithinKept(object, kept)) continue;
    kept.insert(object);
    pictures.push_back(object);
    Widen(box, QorDB::objrec(object));
  }
  if (pictures.empty()) return tree;

  // The visible selection, which a compound picture (measured by its
  // members) may not be part of, and the pictures themselves.
  QorSys::tn_rectangle<int> visible;
  if (getBoxOfVisibleSelections(source, visible) != -1) Widen(box, visible);
  const int64_t grow = int64_t{4} * distance;
  // The sums are made in 64 bits and then held to half the int range: even the widest background,
  // from -1073741824 to 1073741823, has an extent of 2147483647, which still fits an int.
  auto clampGrow = [](int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
  };
  QorDB::Path* background = patbox(&job, clampGrow(box.top - grow), clampGrow(box.bottom + grow),
                                   clampGrow(box.left - grow), clampGrow(box.right + grow));
  if (!background) return tree;
  OwnedObject ownedBackground(background);
  tree.reset(QorDB::spanew());
  const int backgroundId =
      mixer.AddObject(new BleedPaintMixObject(&job, nullptr, kBleedBackgroundPaint));
  if (backgroundId < 0) {
    tree.reset();
    return tree;
  }
  background->setPaint(static_cast<uint16_t>(backgroundId), false);
  // The background goes in first and so lies below the pictures added on top of it.
  QorDB::addontop(tree.get(), ownedBackground.release());
  for (QorDB::Object* picture : pictures) {
    OwnedObject copy(QorDB::objdupgen(picture, 0x8920000u, 1));
    if (!copy) continue;
    const int id = mixer.AddObject(new BleedPaintMixObject(&job, picture, picture->getPaint()));
    if (id < 0) continue;
    copy->setPaint(static_cast<uint16_t>(id), true);
    QorDB::addontop(tree.get(), copy.release());
  }
  return tree;
}

}  // namespace

QorSys::GenericParams BleedParameters(int distance, const QorSys::tn_rectangle<int>& treeBox) {
  QorSys::GenericParams p;
  // Set as a float because BleedDistance asks for a float.
  p.Set(GenParam(FourCharCode("ndis"), static_cast<float>(distance)));
  p.Set(GenParam(FourCharCode("cent"), 6));
  // The integer division comes first: a distance of 20 gives 3.0, and one below 6 gives 0.0.
  p.Set(GenParam(FourCharCode("dest"), static_cast<double>(distance / 6)));
  p.Set(GenParam(FourCharCode("corn"), GenParam::Corner{0}));
  p.Set(GenParam(FourCharCode("mitr"), 4.0f));
  p.Set(GenParam(FourCharCode("rchk"), false));
  p.Set(GenParam(FourCharCode("keep"), false));
  p.Set(GenParam(FourCharCode("betw"), false));
  p.Set(GenParam(FourCharCode("blen"), 1));
  p.Set(GenParam(FourCharCode("gaps"), true));
  p.Set(GenParam(FourCharCode("wide"), 10.0));
  p.Set(GenParam(FourCharCode("span"), 30.0));
  p.Set(GenParam(FourCharCode("tile"), 1024u));
  p.Set(GenParam(FourCharCode("ctbx"), treeBox));
  p.Set(GenParam(FourCharCode("Dcon"), false));
  p.Set(GenParam(FourCharCode("Dext"), true));
  p.Set(GenParam(FourCharCode("Dcli"), true));
  p.Set(GenParam(FourCharCode("Db17"), true));
  p.Set(GenParam(FourCharCode("odis"), 2));
  p.Set(GenParam(FourCharCode("kemo"), 1));
  p.Set(GenParam(FourCharCode("ifil"), false));
  return p;
}

BleedPaintMixObject::BleedPaintMixObject(jobstr* job, QorDB::Object* source, int paint)
    : PaintMixObject(1, 1, 2, 0, 0, 0, 0), mJob(job), mSource(source) {
  // This is the real paint or the background marker that DecideTrapsSelf compares with; the
  // objects in the tree carry the mixer's id instead.
  SetPaintID(paint);
}

BleedPaintMixObject::~BleedPaintMixObject() = default;

// Two pictures may share a paint, but each has its own source to grow, so no mix object counts as
// the same as another.
bool BleedPaintMixObject::IsSamePaintSelf(const QorTrapper::PaintMixObject&) const { return false; }

BleedPaintMixer::BleedPaintMixer(QorTrapper::BlendGroup* group) : MixTrapper(group) {}
BleedPaintMixer::~BleedPaintMixer() = default;

// In the temporary tree an object's paint is its mix object's id, so the result can go straight to
// GetObjectByID.
int BleedPaintMixer::GetObjectPaintID(QorDB::Object* object) {
  return object ? object->getPaint() : 0;
}

// Compares the front paint on both sides of each segment. Where one side is the background, the
// other side is trapped into it by the full distance; between two pictures no direction or
// distance is set here. Segments count from 1.
bool BleedPaintMixer::DecideTrapsSelf() {
  const double distance = BleedDistance(GetParameters());
  for (auto pair = GetColorPairBegin(); pair != GetColorPairEnd(); ++pair) {
    for (int i = 1; i <= pair->GetSegmentCount(); ++i) {
      QorTrapper::TrapSegment* segment = pair->GetSegment(i);
      const QorTrapper::PaintStack& first = GetPaintStackItem(*segment, 0);
      const QorTrapper::PaintStack& second = GetPaintStackItem(*segment, 1);
      if (first.empty() || second.empty()) continue;
      if (first.paintIds.front() == kBleedBackgroundPaint) {
        pair->SetFirstSideFlag(true);
        segment->SetTrapDirection(QorTrapper::kTrapSecondIntoFirst);
        segment->SetTrapDistance(distance);
      } else if (second.paintIds.front() == kBleedBackgroundPaint) {
        pair->SetSecondSideFlag(true);
        segment->SetTrapDirection(QorTrapper::kTrapFirstIntoSecond);
        segment->SetTrapDistance(distance);
      }
      // Set crosswise, each side taking the paint of the other, so the background side gets the
      // picture's paint.
      pair->SetFirstMixedPaintID(second.paintIds.front());
      pair->SetSecondMixedPaintID(first.paintIds.front());
    }
  }
  return true;
}

void BleedPaintMixer::OutputMixedObject(QorDB::Object* piece, void*) {
  if (!piece) return;
  auto* mix = dynamic_cast<BleedPaintMixObject*>(GetObjectByID(GetObjectPaintID(piece)));
  // The background's mix object has a null source, so its pieces end here.
  if (!mix || !mix->GetSource()) return;
  QorDB::Object* source = mix->GetSource();
  OwnedObject united(TivaneGeo::Unite(source, piece, false));
  if (!united) return;
  // A spread and a choke by a few units close the hairline gaps that the
  // union may leave between the picture and its bleed.
  QorDB::Object* unitedPointer = united.get();
  OwnedObject spread(TivaneLib::SpreadChokeWrapper(&unitedPointer, TivaneLib::kSpread,
                                                   kMergeClosing, 0, kMergeCorner, kMergeCap, 4.0,
                                                   -1, false, false, 0, 0));
  united.reset();
  if (!spread) return;
  QorDB::Object* spreadPointer = spread.get();
  OwnedObject merged(TivaneLib::SpreadChokeWrapper(&spreadPointer, TivaneLib::kChoke, kMergeClosing,
                                                   0, kMergeCorner, kMergeCap, 4.0, -1, false,
                                                   false, 0, 0));
  spread.reset();
  if (!merged) return;
  merged->setPaint(source->getPaint(), true);
  // Inserted while the source is still there to mark the place. The result is released once it has
  // been inserted, and only then is the source removed.
  QorDB::insert(source, merged.get(), true);
  QorDB::Object* result = merged.release();
  QorDB::remove(source, true);
  // A later piece of the same picture must be united with the grown object, which already holds
  // the earlier pieces, and not with the removed source.
  mix->SetSource(result);
}

}  // namespace StepRepeat

void BleedSelection(jobstr& job, int distance) {
  using namespace StepRepeat;
  if (distance <= 0) return;
  QorSys::GenericParams parameters;
  // Declared before the mixer, which is given its address, so that it is destroyed after the
  // mixer.
  QorSys::StatusReporting reporter;
  BleedPaintMixer mixer(new QorTrapper::BlendGroup());
  auto tree = BuildBleedTree(job, distance, mixer);
  if (!tree) return;
  QorSys::tn_rectangle<int> box;
  measureall(tree.get(), box);
  box.top -= 5;
  box.left -= 5;
  box.bottom += 5;
  box.right += 5;
  parameters = BleedParameters(distance, box);
  mixer.AcceptParameters(parameters);
  mixer.SetStatusReporting(&reporter);
  // Each pass runs only if the one before it succeeded.
  if (mixer.ExecuteSee(tree.get(), 0x820000u, 0) && mixer.ExecuteThink() && mixer.ExecuteBuild())
    mixer.ExecutePaint();
}
