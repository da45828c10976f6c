#include <kernel/paint/paint_pictures_services.h>
#include <kernel/picture/picture_replace.h>

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/placed_picture_mapping.h>
#include <kernel/creator/repetition_creators.h>
#include <kernel/edit/transform.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/colors.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <objectdb/visitor.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <vector>

namespace {

// Objects with any of these flags are never changed; layers with any of
// these are not entered.
constexpr int kReplaceSkipObjects = 0x920000;
constexpr int kReplaceSkipLayers = 0x8820000;
// The fill creator whose file follows the replaced picture.
constexpr uint32_t kReplaceFillCreator = 0x1040100;
constexpr uint32_t kReplaceCreatorMask = 0xFFFFFF00;
// How painewpic fits the picture.
constexpr int kReplaceFit = 4;

bool ReplaceMarked(const QorDB::Object* object) {
  return object->hasProperties(kReplacePictureMark, true);
}

// Clears the replace mark of an object and of everything below it.
class ClearReplaceMarkVisitor : public QorDB::ObjectVisitor {
 public:
  ClearReplaceMarkVisitor() : QorDB::ObjectVisitor(0, 0, 0, 0) {}
  bool VisitObject(QorDB::Object* object) override {
    object->setProperties(kReplacePictureMark, false);
    return true;
  }
  bool VisitList(QorDB::List* list) override {
    list->setProperties(kReplacePictureMark, false);
    return true;
  }
};

void ClearReplaceMarks(QorDB::Object* object) {
  ClearReplaceMarkVisitor clear;
  QorDB::AcceptVisitor(clear, object);
}

// What the replacing walkers share: the new picture and how it is painted.
struct PictureReplacement {
  jobstr* job = nullptr;
  int picture = -1;
  int box = 0;
  bool keepMapping = false;
  bool bleedTest = false;
  QorSys::fil* file = nullptr;
};

// Maps the new raster picture of `object` into contone tiles, carrying an
// old mapped paint's colours over: the mapped paint (`object` then names the
// object that replaced it in the job), or `paint` unchanged.
int MapReplacedPicture(const PictureReplacement& r, QorDB::Object*& object, uint16_t oldPaint,
                       int paint) {
  if (paifla(r.job, static_cast<uint16_t>(paint)) != kPaintPlaced || !picistif(r.picture) ||
      !picfound(r.job, r.picture)) {
    return paint;
  }
  const paityp* old = paipoi(r.job, oldPaint);
  int mapped = -1;
  if (r.keepMapping && old && old->fla == kPaintMapped) {
    const uint8_t* mix = colsep(r.job, static_cast<uint16_t>(mapmix(r.job, old->ref)));
    const uint8_t* colour = colsep(r.job, static_cast<uint16_t>(mapcol(r.job, old->ref)));
    std::vector<int> mapping[kMapChannelMappingEntries];
    mapGetFileChannelMapping(r.job, old->ref, mapping, kMapChannelMappingEntries);
    mapped = mapPlacedTiffOrJpeg(r.job, r.picture, &object, mix, colour, mapping,
                                 mapGetChannelCount(r.job, old->ref), 64);
  } else {
    mapped = mapPlacedTiffOrJpeg(r.job, r.picture, &object, nullptr, nullptr, nullptr, -1, 64);
  }
  return mapped >= 0 ? mapped : paint;
}

// The tree walker that replaces marked objects in the artwork.
class SoftmaskVisitorReplacePictures : public SoftmaskVisitor {
 public:
  SoftmaskVisitorReplacePictures(const PictureReplacement& replacement, bool paintFlag,
                                 SoftmaskObjectsVisitor* child)
      : SoftmaskVisitor(replacement.job, kReplaceSkipObjects, 0, child, kReplaceSkipLayers, 0),
        mReplacement(replacement),
        mPaintFlag(paintFlag) {}
  ~SoftmaskVisitorReplacePictures() override {
    for (QorDB::Object* old : mReplaced) QorDB::objrem(old);
  }

  bool VisitGroup(QorDB::Sequence* group) override {
    if (mPass == 1) VisitObject(group);
    return true;
  }
  bool VisitLayer(QorDB::Layer*) override { return true; }
  bool VisitSpa(QorDB::SpatialTree*) override { return true; }

  void ObjectOperations(QorDB::Object* object) override {
    if (!ReplaceMarked(object)) return;
    const PictureReplacement& r = mReplacement;
    const int paint = painewpic(r.job, object, r.picture, r.box, kReplaceFit, 0, mPaintFlag);
    if (paint == 0) return;
    QorDB::ObjectCreator* fill = nullptr;
    if (QorDB::List* root = object->getRoot()) {
      fill = QorDB::getMatchingObjectCreator(root, kReplaceFillCreator, kReplaceCreatorMask);
      if (auto* pictures = dynamic_cast<crefil*>(fill)) {
        QorSys::filref ref;
        QorSys::filrefnew(&ref, r.file);
        pictures->SetFile(ref);
      }
    }
    if (mFirst && r.bleedTest) testbleed(r.job, object, paint);
    mFirst = false;
    const uint16_t oldPaint = object->getPaint();
    QorDB::Object* copy = QorDB::objdup(object);
    copy->setPaint(static_cast<uint16_t>(paint));
    // The copy is done: a later pass leaves it and what it holds alone.
    ClearReplaceMarks(copy);
    if (!ReplaceObject(r.job, object, copy, 1, true)) {
      QorDB::objrem(copy);
      return;
    }
    // The walk may still look at the old object's paint: it goes at the end.
    mReplaced.push_back(object);
    mResult = MapReplacedPicture(r, copy, oldPaint, paint);
    if (fill && copy->getRoot()) fill->revalidate(copy->getRoot());
  }

  void SetPass(int pass) { mPass = pass; }
  bool First() const { return mFirst; }
  int Result() const { return mResult; }

 private:
  const PictureReplacement& mReplacement;
  bool mPaintFlag;
  bool mFirst = true;
  int mResult = 0;
  int mPass = 0;
  std::vector<QorDB::Object*> mReplaced;
};

// The mask walker of the tree walker above: it changes nothing.
class DefaultChildSoftmaskVisitorReplacePictures : public SoftmaskObjectsVisitor {
 public:
  explicit DefaultChildSoftmaskVisitorReplacePictures(jobstr* job)
      : SoftmaskObjectsVisitor(job, kReplaceSkipObjects, 0, kReplaceSkipLayers, 0) {}
  void ObjectOperations(QorDB::Object*) override {}
};

// The mask walker that replaces marked objects inside soft masks; a mask
// that changed becomes a new mask of its owner, and every other user keeps
// the old one.
class ChildSoftmaskVisitorReplacePictures : public SoftmaskObjectsVisitor {
 public:
  explicit ChildSoftmaskVisitorReplacePictures(const PictureReplacement& replacement)
      : SoftmaskObjectsVisitor(replacement.job, kReplaceSkipObjects, 0, kReplaceSkipLayers, 0),
        mReplacement(replacement) {}
  ~ChildSoftmaskVisitorReplacePictures() override {
    for (QorDB::Object* old : mRemoved) QorDB::objrem(old);
  }

  bool VisitGroup(QorDB::Sequence* group) override {
    if (group->getRoot()) return VisitObject(group);
    // The content of a mask: kept as it is until we know whether it changes.
    // The kept content stays with the mask's other users, so its marks go:
    // they keep their pictures.
    QorDB::Object* kept = QorDB::objdup(group);
    ClearReplaceMarks(kept);
    mKept.push_back(kept);
    mChanged.push_back(false);
    return true;
  }

  void EndVisitGroup(QorDB::Sequence* group) override {
    if (group->getRoot() || mKept.empty()) return;
    QorDB::Object* kept = mKept.back();
    const bool changed = mChanged.back();
    mKept.pop_back();
    mChanged.pop_back();
    QorDB::Object* owner = GetOwnerObject();
    if (!changed || !owner) {
      QorDB::objrem(kept);
      return;
    }
    jobstr* job = mReplacement.job;
    const paityp* ownerPaint = paipoi(job, owner->getPaint());
    pattyp* pattern = ownerPaint ? patpoi(job, ownerPaint->maskref) : nullptr;
    if (!pattern || pattern->objs != group) {
      QorDB::objrem(kept);
      return;
    }
    // The mask record keeps the old content for its other users; the
    // changed content becomes a mask of its own for this owner.
    pattern->objs = kept;
    const uint16_t mask = masknew(job, group, static_cast<int>(pattern->flags));
    const uint16_t adjusted = paintAdjustSoftMask(job, owner->getPaint(), mask);
    QorDB::Object* copy = QorDB::objdupEverything(owner);
    copy->setPaint(adjusted);
    if (ReplaceObject(job, owner, copy, 1, true)) {
      mRemoved.push_back(owner);
    } else {
      QorDB::objrem(copy);
    }
  }

  void ObjectOperations(QorDB::Object* object) override {
    if (!ReplaceMarked(object)) return;
    const PictureReplacement& r = mReplacement;
    const int paint = painewpic(r.job, object, r.picture, r.box, kReplaceFit, 0, false);
    if (paint == 0) return;
    if (mFirst && r.bleedTest) testbleed(r.job, object, paint);
    mFirst = false;
    const uint16_t oldPaint = object->getPaint();
    object->setPaint(static_cast<uint16_t>(paint));
    if (!mChanged.empty()) mChanged.back() = true;
    object->setProperties(kReplacePictureMark, false);
    mResult = MapReplacedPicture(r, object, oldPaint, paint);
  }

  void SetFirst(bool first) { mFirst = first; }
  int Result() const { return mResult; }

 private:
  const PictureReplacement& mReplacement;
  bool mFirst = true;
  int mResult = 0;
  std::vector<QorDB::Object*> mKept;
  std::vector<bool> mChanged;
  std::vector<QorDB::Object*> mRemoved;
};

// The tree walker that only reaches soft masks, for its mask walker.
class DefaultSoftmaskVisitorReplacePictures : public SoftmaskVisitor {
 public:
  DefaultSoftmaskVisitorReplacePictures(jobstr* job, SoftmaskObjectsVisitor* child)
      : SoftmaskVisitor(job, kReplaceSkipObjects, 0, child, kReplaceSkipLayers, 0) {}
  bool VisitGroup(QorDB::Sequence* group) override {
    if (mPass == 1) VisitObject(group);
    return true;
  }
  bool VisitSpa(QorDB::SpatialTree*) override { return true; }
  void ObjectOperations(QorDB::Object*) override {}
  void SetPass(int pass) { mPass = pass; }

 private:
  int mPass = 0;
};

}  // namespace

int replaceallpic(jobstr* job, QorSys::fil* file, bool placingFlag, int placingValue, int box,
                  bool paintFlag, bool keepMapping, bool bleedTest) {
  if (!job || !file) return 0;
  const int picture = picget(job, file, placingFlag, 0, placingValue, true);
  if (picture < 0) return 0;
  PictureReplacement replacement{job, picture, box, keepMapping, bleedTest, file};

  int result = 0;
  int maskResult = 0;
  {
    DefaultChildSoftmaskVisitorReplacePictures quiet(job);
    SoftmaskVisitorReplacePictures main(replacement, paintFlag, &quiet);
    ChildSoftmaskVisitorReplacePictures masks(replacement);
    DefaultSoftmaskVisitorReplacePictures reach(job, &masks);
    QorDB::SpatialTree* tree = jobGetSpahan(job);
    for (const int pass : {2, 1}) {
      main.SetPass(pass);
      if (tree) QorDB::AcceptVisitor(main, tree);
      jobUpdateDatabase(job);
    }
    masks.SetFirst(main.First());
    for (const int pass : {2, 1}) {
      reach.SetPass(pass);
      if (tree) QorDB::AcceptVisitor(reach, tree);
    }
    result = main.Result();
    maskResult = masks.Result();
  }
  // The objects replaced are gone now.
  jobUpdateDatabase(job);
  return maskResult != 0 ? maskResult : result;
}

void testbleed(const jobstr* job, QorDB::Object* object, int paint) {
  const paityp* record = paipoi(job, static_cast<uint16_t>(paint));
  if (!job || !object || !record || record->fla != kPaintPlaced) return;
  const int v = record->mat[0];
  const int h = record->mat[1];
  QorSys::tn_rectangle<int> extent = object->getBoundingBox();
  if (paieps(job, object->getPaint(), -1) >= 0) {
    double a = 1.0;
    double b = 0.0;
    int first = 0;
    int second = 0;
    paigetangcen(job, object, a, b, first, second);
    QorDB::Object* turned =
        grolintra(const_cast<jobstr*>(job), object, v, h, 0, 0, b, -a, a, b, false, false);
    if (turned) {
      extent = turned->getBoundingBox();
      QorDB::objrem(turned);
    }
  }
  int ov = 0;
  int oh = 0;
  picorigin(job, record->ref, &ov, &oh);
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  picboxdefault(job, record->ref, 2, 1.0, &top, &bottom, &left, &right);
  const int dv = v - ov;
  const int dh = h - oh;
  const bool fits = extent.top >= dv + top && dv + bottom >= extent.bottom &&
                    extent.left >= dh + left && dh + right >= extent.right;
  if (fits) return;
  QorGen::ShowInfoMessage(
      TivaneCore::GetLocalizedUni16String("REQUESTED BLEED EXCEEDS THE AVAILABLE BLEED"), 2, 1);
}
