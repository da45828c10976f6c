#include <kernel/paint/paint_pictures_services.h>
#include <kernel/picture/picture_replace.h>

#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/placed_picture_mapping.h>
#include <kernel/creator/creator.h>
#include <kernel/creator/creator_services.h>
#include <kernel/creator/repetition_creators.h>
#include <kernel/creator/strokes.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/job/undo.h>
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
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>
#include <objectdb/visitor.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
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
// The kind under which a copy is recorded as the replacement of the object
// it stands for: not 0, the shape is the same.
constexpr int kSameShapeReplacement = 1;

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

using CopiedPairs = std::vector<std::pair<QorDB::Object*, QorDB::Object*>>;

// Pairs the members of `original` with those of `copy`, at every depth:
// `withHidden` for a copy that holds the members hidden by an undoable
// deletion too (objdupall, objdupEverything), else only the others (objdup).
void PairMembers(QorDB::Object* original, QorDB::Object* copy, bool withHidden,
                 CopiedPairs& pairs) {
  const QorDB::List* from = original->asList();
  const QorDB::List* to = copy->asList();
  if (!from || !to) return;
  QorDB::Object* member = to->getHeader();
  for (QorDB::Object* o = from->getHeader(); o && member; o = o->getNext()) {
    if (!withHidden && o->hasProperties(QorDB::kPropDeleted, true)) continue;
    pairs.emplace_back(o, member);
    PairMembers(o, member, withHidden, pairs);
    member = member->getNext();
  }
}

// A copy that took the place of `original` in the step under way: each
// stroke in the copy gets a creator of its own (the copy shares the
// original's, which an undo must find as it was), and the members of the
// copy join `members`, paired with the members they copy, for the strokes
// made from those to follow them. The caller records the copy itself.
void KeepStrokesWithCopy(QorDB::Object* original, QorDB::Object* copy, bool withHidden,
                         CopiedPairs& members) {
  SeparateStrokeCreator(copy);
  const size_t first = members.size();
  PairMembers(original, copy, withHidden, members);
  for (size_t i = first; i < members.size(); ++i) SeparateStrokeCreator(members[i].second);
}

// The live strokes whose generator is a member of a replaced list take the
// member's copy. The member stays in the job, unmarked inside its hidden
// list, so carrying out a replacement would keep the stroke on it; this
// relinking is carried out for the top step instead, and goes back with it.
void RelinkStrokesToCopies(jobstr* job, CopiedPairs& members) {
  if (members.empty()) return;
  std::unordered_map<const QorDB::Object*, QorDB::Object*> copies(members.begin(),
                                                                  members.end());
  members.clear();
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree || QorDB::countObjectsWithCreator() == 0) return;
  std::vector<std::pair<crestroke*, QorDB::Object*>> relinks;
  QorDB::ListScan scan(tree, 0x80000008, QorDB::kPropDeleted, 0, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    crestroke* creator = GetStrokeCreator(object);
    const auto found = creator ? copies.find(creator->GetGenerator()) : copies.end();
    if (found != copies.end()) relinks.emplace_back(creator, found->second);
  }
  const CarryingOutReplacements recording(job);
  for (const auto& [creator, copy] : relinks) creator->SetGenerator(copy);
}

// Puts `copy` in the place of `object` in the job's tree, as the step under
// way: the object stays right below its copy, hidden at the step's level, so
// that the undo shows it again and a redo hides it again. False, and nothing
// changed, when the copy cannot take its place.
bool ReplaceKeepingOriginal(jobstr* job, QorDB::Object* object, QorDB::Object* copy) {
  if (!ReplaceObject(job, object, copy, 1, true)) return false;
  QorDB::insertbefore(copy, object);
  QorDB::remove(object, true);
  return true;
}

// A change made in place goes with the objects the replacement hides: inside
// a step with that step; outside any step with the latest step, whose level
// the hidden objects take when the levels are settled.
void RecordWithReplacement(jobstr* job, const std::function<void()>& undo,
                           const std::function<void()>& redo) {
  if (!RecordInPlaceChange(job, undo, redo)) RecordWithTopStep(job, undo, redo);
}

// The file of a fill creator, set in place: the undo gives the fill its file
// back and a redo sets it again.
class FillFileChange {
 public:
  FillFileChange(crefil& fill, QorSys::filref before, QorSys::filref after)
      : mFill(fill), mBefore(std::move(before)), mAfter(std::move(after)) {
    mFill.addReference();
  }
  ~FillFileChange() { mFill.deleteReference(); }
  FillFileChange(const FillFileChange&) = delete;
  FillFileChange& operator=(const FillFileChange&) = delete;

  void Undo() const { mFill.SetFile(mBefore); }
  void Redo() const { mFill.SetFile(mAfter); }

 private:
  crefil& mFill;
  QorSys::filref mBefore;
  QorSys::filref mAfter;
};

void SetFillFile(jobstr* job, crefil& fill, QorSys::fil* file) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  auto change = std::make_shared<const FillFileChange>(fill, fill.GetFile(), ref);
  fill.SetFile(ref);
  RecordWithReplacement(
      job, [change] { change->Undo(); }, [change] { change->Redo(); });
}

// The mask records of the job that hold `content`: one, or several that
// share it (a record made from another with other flags shares its group).
std::vector<uint16_t> MasksHolding(const jobstr* job, const QorDB::Object* content) {
  std::vector<uint16_t> masks;
  if (!job || !job->patterns || !content) return masks;
  const auto& entries = job->patterns->entries;
  for (size_t i = 0; i < entries.size() && i <= 0xFFFF; ++i) {
    if (entries[i] && entries[i]->objs == content) masks.push_back(static_cast<uint16_t>(i));
  }
  return masks;
}

// The content of mask records exchanged in place: the records hold one
// group together, this the other, and each undo or redo of the step under
// way exchanges them again. The group held here is this one's.
class MaskContentChange {
 public:
  MaskContentChange(jobstr* job, std::vector<uint16_t> masks, QorDB::Object* other)
      : mJob(job), mMasks(std::move(masks)), mOther(other) {}
  ~MaskContentChange() { QorDB::objrem(mOther); }
  MaskContentChange(const MaskContentChange&) = delete;
  MaskContentChange& operator=(const MaskContentChange&) = delete;

  void Exchange() {
    QorDB::Object* held = nullptr;
    for (const uint16_t mask : mMasks) {
      if (pattyp* record = patpoi(mJob, mask)) {
        held = record->objs;
        record->objs = mOther;
      }
    }
    if (held) mOther = held;
  }

 private:
  jobstr* mJob;
  std::vector<uint16_t> mMasks;
  QorDB::Object* mOther;
};

// Gives the mask records `masks`, which hold one group together, the group
// `content` (which may be the one they hold, changed in place); the undo
// gives them `before`, the content as it was, and a redo `content` again.
// Without any step `before` goes at once.
void ExchangeMaskContent(jobstr* job, std::vector<uint16_t> masks, QorDB::Object* content,
                         QorDB::Object* before) {
  for (const uint16_t mask : masks) {
    if (pattyp* record = patpoi(job, mask)) record->objs = content;
  }
  auto change = std::make_shared<MaskContentChange>(job, std::move(masks), before);
  RecordWithReplacement(
      job, [change] { change->Exchange(); }, [change] { change->Exchange(); });
}

// Gives `object` the paint `to` in place of `from`: every paint code of a
// text that is `from` (its outlines following), else the object's paint.
void Repaint(QorDB::Object* object, uint16_t from, uint16_t to) {
  if (QorDB::Text* text = object->asText()) {
    texsetpai(text, [from, to](int paint) { return paint == from ? to : paint; });
  } else {
    object->setPaint(to);
  }
}

// What the replacing walkers share: the new picture and how it is painted,
// and the members of the lists replaced so far with their copies.
struct PictureReplacement {
  jobstr* job = nullptr;
  int picture = -1;
  int box = 0;
  bool keepMapping = false;
  bool bleedTest = false;
  QorSys::fil* file = nullptr;
  CopiedPairs* copiedMembers = nullptr;
  // The new raster pictures that could not be mapped and stay placed.
  int unmapped = 0;
};

// Maps the new raster picture of `object` into contone tiles, carrying an
// old mapped paint's colours over: the mapped paint (`object` then names the
// object that stands for the picture now), or `paint` unchanged. An object
// in the job's tree is replaced there; a detached one (`detached`, a stand-in
// for an object in a mask's content) is deleted, the caller placing what
// stands for it.
int MapReplacedPicture(PictureReplacement& r, QorDB::Object*& object, uint16_t oldPaint,
                       int paint, bool detached = false) {
  if (paifla(r.job, static_cast<uint16_t>(paint)) != kPaintPlaced || !picistif(r.picture) ||
      !picfound(r.job, r.picture)) {
    return paint;
  }
  // The mapping replaces the object again and carries out what is recorded
  // then: the replacements recorded so far are carried out first, so that
  // the strokes that follow `object` follow the mapped copy in turn.
  if (!detached) replaceall(r.job);
  const paityp* old = paipoi(r.job, oldPaint);
  const uint8_t* mix = nullptr;
  const uint8_t* colour = nullptr;
  std::vector<int> mapping[kMapChannelMappingEntries];
  int channels = -1;
  const bool keep = r.keepMapping && old && old->fla == kPaintMapped;
  if (keep) {
    mix = colsep(r.job, static_cast<uint16_t>(mapmix(r.job, old->ref)));
    colour = colsep(r.job, static_cast<uint16_t>(mapcol(r.job, old->ref)));
    mapGetFileChannelMapping(r.job, old->ref, mapping, kMapChannelMappingEntries);
    channels = mapGetChannelCount(r.job, old->ref);
  }
  MapImages images(r.job, &object, mix, colour, keep ? mapping : nullptr, channels, 64);
  if (detached) images.SetForPSImport(true, {});
  const int mapped = images.MapPlacedImage(r.picture);
  if (mapped < 0) ++r.unmapped;
  return mapped >= 0 ? mapped : paint;
}

// The tree walker that replaces marked objects in the artwork.
class SoftmaskVisitorReplacePictures : public SoftmaskVisitor {
 public:
  SoftmaskVisitorReplacePictures(PictureReplacement& replacement, bool paintFlag,
                                 SoftmaskObjectsVisitor* child)
      : SoftmaskVisitor(replacement.job, kReplaceSkipObjects, 0, child, kReplaceSkipLayers, 0),
        mReplacement(replacement),
        mPaintFlag(paintFlag) {}

  bool VisitGroup(QorDB::Sequence* group) override {
    if (mPass == 1) VisitObject(group);
    return true;
  }
  bool VisitLayer(QorDB::Layer*) override { return true; }
  bool VisitSpa(QorDB::SpatialTree*) override { return true; }

  void ObjectOperations(QorDB::Object* object) override {
    if (!ReplaceMarked(object)) return;
    PictureReplacement& r = mReplacement;
    const int paint = painewpic(r.job, object, r.picture, r.box, kReplaceFit, 0, mPaintFlag);
    if (paint == 0) return;
    QorDB::ObjectCreator* fill = nullptr;
    if (QorDB::List* root = object->getRoot()) {
      fill = QorDB::getMatchingObjectCreator(root, kReplaceFillCreator, kReplaceCreatorMask);
      if (auto* pictures = dynamic_cast<crefil*>(fill)) SetFillFile(r.job, *pictures, r.file);
    }
    if (mFirst && r.bleedTest) testbleed(r.job, object, paint);
    mFirst = false;
    const uint16_t oldPaint = object->getPaint();
    QorDB::Object* copy = QorDB::objdup(object);
    copy->setPaint(static_cast<uint16_t>(paint));
    // The copy is done: a later pass leaves it and what it holds alone.
    ClearReplaceMarks(copy);
    if (!ReplaceKeepingOriginal(r.job, object, copy)) {
      QorDB::objrem(copy);
      return;
    }
    KeepStrokesWithCopy(object, copy, false, *r.copiedMembers);
    // Same shape: the strokes made from the object follow the copy, and
    // whatever stands for it once mapped.
    replaceparent(r.job, object, copy, kSameShapeReplacement, 0);
    mResult = MapReplacedPicture(r, copy, oldPaint, paint);
    if (fill && copy->getRoot()) fill->revalidate(copy->getRoot());
  }

  void SetPass(int pass) { mPass = pass; }
  bool First() const { return mFirst; }
  int Result() const { return mResult; }

 private:
  PictureReplacement& mReplacement;
  bool mPaintFlag;
  bool mFirst = true;
  int mResult = 0;
  int mPass = 0;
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
// the old one (also through another record sharing the old content). A mask
// met inside another mask's content is walked with this walker too: when it
// changes, its owner in the enclosing content takes the new mask, which
// changes that content in turn, up to the owner in the artwork, which is
// replaced by a copy. A content that cannot become a mask of its own owner
// (a text's paint change names it, or the owner was replaced through another
// mask of its text) changes in place. Either way the undo gives the records
// that held the content the content as it was, marks included, and a redo
// sets the change again.
class ChildSoftmaskVisitorReplacePictures : public SoftmaskObjectsVisitor {
 public:
  explicit ChildSoftmaskVisitorReplacePictures(PictureReplacement& replacement)
      : SoftmaskObjectsVisitor(replacement.job, kReplaceSkipObjects, 0, kReplaceSkipLayers, 0),
        mReplacement(replacement) {}

  bool VisitObject(QorDB::Object* object) override {
    mWalking.push_back(object);
    const bool goOn = SoftmaskObjectsVisitor::VisitObject(object);
    mWalking.pop_back();
    return goOn;
  }
  bool VisitText(QorDB::Text* text) override {
    mWalking.push_back(text);
    const bool goOn = SoftmaskObjectsVisitor::VisitText(text);
    mWalking.pop_back();
    return goOn;
  }

  bool VisitGroup(QorDB::Sequence* group) override {
    if (group->getRoot()) return VisitObject(group);
    // The content of a mask: kept as it is until we know whether it changes.
    // Its owner is the object whose masks are walked: in the artwork for the
    // outermost mask, else in the content of the enclosing mask.
    QorDB::Object* owner = mWalking.empty() ? GetOwnerObject() : mWalking.back();
    mContents.push_back({QorDB::objdup(group), owner, false, {}});
    return true;
  }

  void EndVisitGroup(QorDB::Sequence* group) override {
    if (group->getRoot() || mContents.empty()) return;
    MaskContent content = std::move(mContents.back());
    mContents.pop_back();
    // The walk of the content is over: its new pictures can be mapped.
    for (const NewPicture& picture : content.pictures) MapInContent(picture);
    QorDB::Object* kept = content.kept;
    jobstr* job = mReplacement.job;
    const std::vector<uint16_t> holders =
        content.changed ? MasksHolding(job, group) : std::vector<uint16_t>{};
    if (holders.empty()) {
      QorDB::objrem(kept);
      return;
    }
    QorDB::Object* owner = content.owner;
    const paityp* ownerPaint = owner ? paipoi(job, owner->getPaint()) : nullptr;
    const uint16_t oldMask = ownerPaint ? ownerPaint->maskref : kNoSoftMask;
    const bool ownMask = owner && !owner->hasProperties(QorDB::kPropDeleted, true) &&
                         std::find(holders.begin(), holders.end(), oldMask) != holders.end();
    if (!ownMask) {
      ExchangeMaskContent(job, holders, group, kept);
      return;
    }
    // The mask records keep the old content for their other users, without
    // the marks: they keep their pictures. The changed content becomes a
    // mask of its own for this owner.
    const int flags = static_cast<int>(patpoi(job, oldMask)->flags);
    QorDB::Object* unmarked = QorDB::objdup(kept);
    ClearReplaceMarks(unmarked);
    ExchangeMaskContent(job, holders, unmarked, kept);
    const uint16_t mask = masknew(job, group, flags);
    const uint16_t adjusted = paintAdjustSoftMask(job, owner->getPaint(), mask);
    if (!mContents.empty()) {
      // The owner lies in the content of the enclosing mask, which is
      // walked still: it takes the new mask there, and that content has
      // changed, for the owner of that content to take a mask of its own in
      // turn; the undo gives the records of that content the content as it
      // was, with the owner's old paint.
      Repaint(owner, owner->getPaint(), adjusted);
      mContents.back().changed = true;
      return;
    }
    QorDB::Object* copy = QorDB::objdupEverything(owner);
    // The copy is new to the undo history; what it holds keeps its levels.
    QorDB::setObjectCreationLevel(copy, 0);
    QorDB::setObjectDeletionLevel(copy, 0);
    Repaint(copy, owner->getPaint(), adjusted);
    if (ReplaceKeepingOriginal(job, owner, copy)) {
      KeepStrokesWithCopy(owner, copy, true, *mReplacement.copiedMembers);
      replaceparent(job, owner, copy, kSameShapeReplacement, 0);
    } else {
      QorDB::objrem(copy);
    }
  }

  void ObjectOperations(QorDB::Object* object) override {
    if (!ReplaceMarked(object)) return;
    PictureReplacement& r = mReplacement;
    const int paint = painewpic(r.job, object, r.picture, r.box, kReplaceFit, 0, false);
    if (paint == 0) return;
    if (mFirst && r.bleedTest) testbleed(r.job, object, paint);
    mFirst = false;
    const uint16_t oldPaint = object->getPaint();
    object->setPaint(static_cast<uint16_t>(paint));
    object->setProperties(kReplacePictureMark, false);
    mResult = paint;
    if (mContents.empty()) return;
    mContents.back().changed = true;
    // Mapped once the walk of the content is over: the mapping puts a new
    // object in the place of this one.
    mContents.back().pictures.push_back({object, oldPaint, paint});
  }

  void SetFirst(bool first) { mFirst = first; }
  int Result() const { return mResult; }

 private:
  // A picture replaced in a mask's content, to be mapped: the object, its
  // paint before and its new paint.
  struct NewPicture {
    QorDB::Object* object = nullptr;
    uint16_t oldPaint = 0;
    int paint = 0;
  };
  // The content of a mask being walked: a copy of it as it was, the object
  // whose paint names the mask, whether a picture in it changed, and the
  // pictures replaced in it.
  struct MaskContent {
    QorDB::Object* kept = nullptr;
    QorDB::Object* owner = nullptr;
    bool changed = false;
    std::vector<NewPicture> pictures;
  };

  // Maps the new picture of an object in a mask's content: the mapping works
  // on a detached copy, and what stands for the picture then takes the
  // object's place in the content (the records' content as it was, kept
  // apart, goes back with the undo).
  void MapInContent(const NewPicture& picture) {
    QorDB::Object* standIn = QorDB::objdup(picture.object);
    QorDB::Object* mapped = standIn;
    mResult = MapReplacedPicture(mReplacement, mapped, picture.oldPaint, picture.paint, true);
    if (mapped == standIn) {
      QorDB::objrem(standIn);
      return;
    }
    if (!mapped) return;
    QorDB::insert(picture.object, mapped);
    QorDB::objrem(picture.object);
  }

  PictureReplacement& mReplacement;
  bool mFirst = true;
  int mResult = 0;
  std::vector<MaskContent> mContents;
  // The objects whose masks may be walked now, the innermost last.
  std::vector<QorDB::Object*> mWalking;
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
  CopiedPairs copiedMembers;
  PictureReplacement replacement{job, picture, box, keepMapping, bleedTest, file, &copiedMembers};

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
      RelinkStrokesToCopies(job, copiedMembers);
      jobUpdateDatabase(job);
    }
    masks.SetFirst(main.First());
    for (const int pass : {2, 1}) {
      reach.SetPass(pass);
      if (tree) QorDB::AcceptVisitor(reach, tree);
    }
    RelinkStrokesToCopies(job, copiedMembers);
    result = main.Result();
    maskResult = masks.Result();
  }
  // The strokes follow the objects that replaced their paths.
  jobUpdateDatabase(job);
  if (replacement.unmapped > 0) {
    // Said as when mapping the pictures of the job: they stay placed.
    std::string text = TivaneCore::GetLocalizedUTF8String(
        "FOUND %D PICTURES IN COLORSPACE UNSUITABLE FOR MAPPING");
    const size_t at = text.find("%D");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(replacement.unmapped));
    QorGen::message(2, 1, text.c_str());
  }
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
