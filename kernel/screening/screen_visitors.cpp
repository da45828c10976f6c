/*
 * Finds, removes, renumbers and flags the halftone screens that the objects of a job paint with.
 * The visitors walk object trees and work through paint numbers, since the screen belongs to the
 * paint. The used-screen visitor gathers, per screen, flags for the separation slots that are
 * painted, and its lists are made from those flags, so the walk has to come first. Its two flag
 * tables share one change counter, which lets repeated paints be skipped. The removing and
 * renumbering visitors write paint numbers back, the marking one sets flags on objects, and the
 * searching one only records what it met.
 */
#include <kernel/screening/screen_visitors.h>

#include <kernel/edit/text_paint_codes.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/pdf_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/screen_dictionary.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/text.h>

#include <iterator>
#include <memory>

namespace TivaneLib {

namespace {

constexpr uint32_t kScreenWalkHidden = QorDB::kPropDeleted;  // 0x20000
constexpr int kScreenSlotCount = 64;
// Paints 2 and 6 of the fixed paints keep their screen whatever happens.
constexpr uint16_t kScreenFixedPaintA = 2;
constexpr uint16_t kScreenFixedPaintB = 6;
// Paints up to this number are passed over when a screen is searched, a wider range than the two
// paints that ScreenFixedPaint protects.
constexpr uint16_t kScreenLastFixedPaint = 6;
constexpr uint32_t kScreenMarkSkip = 0x8800000;


bool ScreenFixedPaint(int paint) { return paint == kScreenFixedPaintA || paint == kScreenFixedPaintB; }

}  // namespace

// Names the dot shape of a screen, from a source that depends on the screen's kind. No screen, an
// unknown number, a kind without a case and a shape without a name all give an empty string, so
// such screens have equal names; RemoveDuplicates compares rulings and angles as well.
std::string ScreenDotShapeMnemonic(const jobstr* job, uint16_t screen) {
  if (screen == kNoScreen) return {};
  const scrtyp* s = scrpoi(job, screen);
  if (!s) return {};
  switch (s->kind) {
    case kScreenPostScript: {
      // With code 99 the spot function's own text gives the name. Leading blanks and tabs are cut,
      // so "  Round" gives "Round", while a text of blanks only, or one that starts with a brace
      // and so is a PostScript procedure, gives nothing.
      if (s->ps.dotCode == 99 && !s->ps.spotFunction.empty()) {
        const size_t first = s->ps.spotFunction.find_first_not_of(" \t");
        if (first == std::string::npos || s->ps.spotFunction[first] == '{') return {};
        return s->ps.spotFunction.substr(first);
      }
      std::string key;
      return getYelkDotShapeKey(s->ps.dotCode, &key) ? key : std::string();
    }
    case kScreenExtendedVordo: {
      // The screen as a whole: the dictionary of its first slot.
      UIScreensDB database;
      ScreeningDictionary dictionary;
      if (!GetScreenDictionaryValues(database, job, -2, s->extended, dictionary)) return {};
      return TivaneLib::MapDotShapeToRaveloMnemonic(dictionary.family, dictionary.dotShape);
    }
    case kScreenQX:
      return s->qx.dotShapeName;
    default:
      return {};
  }
}

// ---- Used screens ------------------------------------------------------------------

GetUsedScreeningsVisitor::GetUsedScreeningsVisitor(jobstr* job)
    : SoftmaskVisitor(job, kScreenWalkHidden, 0, nullptr, kScreenWalkHidden, 0) {}

GetUsedScreeningsVisitor::~GetUsedScreeningsVisitor() = default;

void GetUsedScreeningsVisitor::ObjectOperations(QorDB::Object* /*object*/) {}

bool GetUsedScreeningsVisitor::VisitCompound(QorDB::Sequence* compound) {
  CheckPaint(compound);
  return mVisitSoftmasks ? SoftmaskVisitor::VisitObject(compound) : false;
}

bool GetUsedScreeningsVisitor::VisitPath(QorDB::Path* path) {
  CheckPaint(path);
  return mVisitSoftmasks ? SoftmaskVisitor::VisitObject(path) : false;
}

bool GetUsedScreeningsVisitor::VisitGroup(QorDB::Sequence* group) {
  return mVisitSoftmasks ? SoftmaskVisitor::VisitObject(group) : true;
}

bool GetUsedScreeningsVisitor::VisitText(QorDB::Text* text) {
  // Each paint of the text's runs is checked as a path painted with it.
  texsca codes(text);
  for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
    // A small rectangle carries the paint through CheckPaint, so runs can share the remembered
    // paints with ordinary paths. It is freed at the end of each turn, so nothing may keep a
    // pointer to it.
    std::unique_ptr<QorDB::Path> run(QorDB::rec2pat(0, 0, 1, 1));
    run->setPaint(static_cast<uint16_t>(code));
    CheckPaint(run.get());
  }
  if (mVisitSoftmasks) SoftmaskVisitor::VisitText(text);
  return false;
}

void GetUsedScreeningsVisitor::VisitSoftMask(QorDB::Object* owner, const pattyp& mask) {
  // Disabled separations count inside opacity masks; the table is as it was
  // afterwards.
  SeparationResetter resetter(mJob);
  SoftmaskVisitor::VisitSoftMask(owner, mask);
}

void GetUsedScreeningsVisitor::CheckPaint(QorDB::Object* object) {
  if (object) CheckPaintOf(object, object->getPaint());
}

// A closed, shown path outside opacity masks, not under a blend that changes
// the process inks: what its search marks follows from its paint alone.
bool GetUsedScreeningsVisitor::PaintedByItsPaintAlone(QorDB::Object* object) const {
  // Inside an opacity mask disabled separations count too, so the same paint can mark other slots
  // there, and a result found outside must not be reused inside.
  return mMaskDepth == 0 && object->isPath() &&
         !object->hasProperties(QorDB::kPropOpenPath | kScreenWalkHidden, true) &&
         !ObjectIsNonWhitePreservingBlended(mJob, object);
}

void GetUsedScreeningsVisitor::CheckPaintOf(QorDB::Object* object, uint16_t paint) {
  // A paint entered before for such a path marks nothing new while the
  // tables are as it left them: entering the same separations again changes
  // no entry. This spares a search per path of a job of few paints.
  const bool alone = PaintedByItsPaintAlone(object);
  if (alone) {
    // Take two new paints, A and B. A marks inks and is noted at count 1, B marks more and is
    // noted at 2. The next A is searched again, changes nothing and is noted at 2; from then on
    // both are skipped until the count moves.
    const auto entered = mPaintEnteredAt.find(paint);
    if (entered != mPaintEnteredAt.end() && entered->second == mTableChanges) return;
  }
  const uint16_t screen = paintGetScreen(mJob, paint);
  const int kind = paifla(mJob, paint);
  if (kind == kPaintPlaced) {
    const paityp* record = paipoi(mJob, paint);
    const int picture = record ? record->ref : -1;
    // A placed file with its own job ticket, or a normalised PDF, brings
    // inks the job does not list.
    if (screen == kNoScreen && picGetJobTicket(mJob, picture) != nullptr) {
      // The early return leaves the tables without marks from this object and the paint
      // unremembered, so only mNoInks tells that its inks could not be listed.
      mNoInks = true;
      return;
    }
    if (picispdf(picture) && QorPDF::pdfIsNormalized(mJob, picture)) {
      mNoInks = true;
      return;
    }
  }
  const int hidden = static_cast<int>(kScreenWalkHidden);
  // The entry is created before the search, so a screen is known as soon as one object with it
  // gets here, even if no slot is marked. GetSimpleListOfUsedScreens relies on the keys alone.
  std::vector<int>& used = mUsedSeparations[screen];
  used.resize(kScreenSlotCount, 0);
  const std::vector<int> usedBefore = used;
  VisitorSearchUsedSeparations search(mJob, used, false, false, hidden, 0, false);
  QorDB::AcceptVisitor(search, object);
  bool changed = used != usedBefore;
  // Masking paints, or all paints when mMarkZeroAsUsed is set, are searched a second time into a
  // table of their own, with the search's third argument turned on.
  if (mMarkZeroAsUsed || paintIsMasking(mJob, paint)) {
    std::vector<int>& masking = mMaskingSeparations[screen];
    masking.resize(kScreenSlotCount, 0);
    const std::vector<int> maskingBefore = masking;
    VisitorSearchUsedSeparations zeros(mJob, masking, true, false, hidden, 0, false);
    QorDB::AcceptVisitor(zeros, object);
    changed = changed || masking != maskingBefore;
  }
  // The count moves before the paint is noted below, so a paint's own new marks do not make its
  // note stale.
  if (changed) ++mTableChanges;
  // A pattern's objects are walked with the nesting the search counts:
  // its paint is searched every time.
  if (alone && kind != kPaintPattern) mPaintEnteredAt[paint] = mTableChanges;
}

// Compares each pair of screens once and clears a slot in the later one when ruling, dot shape and
// that slot's angle all agree. If two screens with equal ruling and shape both use slot 3 at 45
// degrees, only the earlier keeps slot 3; slots whose angles differ stay in both. A screen can
// lose all its slots but keeps its entry.
void GetUsedScreeningsVisitor::RemoveDuplicates(SeparationFlags& flags) const {
  for (auto a = flags.begin(); a != flags.end(); ++a) {
    const float rulingA = screenGetRulingForNormalized(mJob, a->first);
    const std::string mnemonicA = ScreenDotShapeMnemonic(mJob, a->first);
    for (auto b = std::next(a); b != flags.end(); ++b) {
      if (screenGetRulingForNormalized(mJob, b->first) != rulingA ||
          ScreenDotShapeMnemonic(mJob, b->first) != mnemonicA) {
        continue;
      }
      for (int position = 0; position < kScreenSlotCount; ++position) {
        const int slot = sepsoruse(mJob, position, true);
        if (slot < 0 || slot >= kScreenSlotCount) continue;
        const size_t s = static_cast<size_t>(slot);
        if (a->second[s] == 0 || b->second[s] == 0) continue;
        if (screenGetAngleForNormalized(mJob, a->first, slot) ==
            screenGetAngleForNormalized(mJob, b->first, slot)) {
          b->second[s] = 0;
        }
      }
    }
  }
}

UsedScreeningList GetUsedScreeningsVisitor::ListOf(SeparationFlags& flags, bool includeDisabled,
                                                   bool masking) {
  RemoveDuplicates(flags);
  // RemoveDuplicates may have cleared flags, so the count moves and no remembered paint is skipped
  // in a later walk.
  ++mTableChanges;
  UsedScreeningList list;
  for (const auto& [screen, used] : flags) {
    const double ruling = screenGetRulingForNormalized(mJob, screen);
    const std::string mnemonic = ScreenDotShapeMnemonic(mJob, screen);
    const auto direct = mUsedSeparations.find(screen);
    for (int position = 0; position < kScreenSlotCount; ++position) {
      const int slot = sepsoruse(mJob, position, includeDisabled);
      if (slot < 0 || slot >= kScreenSlotCount) continue;
      const size_t s = static_cast<size_t>(slot);
      if (used[s] == 0) continue;
      // A slot that the same screen also paints directly is left out of the masking list.
      if (masking && direct != mUsedSeparations.end() && direct->second[s] != 0) continue;
      list.emplace(slot, UsedScreening{screenGetAngleForNormalized(mJob, screen, slot), ruling,
                                       mnemonic, screen});
    }
  }
  return list;
}

UsedScreeningList GetUsedScreeningsVisitor::GetUsedScreenings() {
  return ListOf(mUsedSeparations, true, false);
}

UsedScreeningList GetUsedScreeningsVisitor::GetUsedScreeningsOfMaskingObjects() {
  return ListOf(mMaskingSeparations, false, true);
}

void GetUsedScreeningsVisitor::GetSimpleListOfUsedScreens(std::vector<uint16_t>& screens) const {
  screens.clear();
  for (const auto& [screen, used] : mUsedSeparations) screens.push_back(screen);
}

// ---- Removing a screen ---------------------------------------------------------------

VisitorRemoveScreening::VisitorRemoveScreening(jobstr* job)
    : QorDB::ObjectVisitor(kScreenWalkHidden, 0, kScreenWalkHidden, 0), mJob(job) {}

VisitorRemoveScreening::~VisitorRemoveScreening() = default;

bool VisitorRemoveScreening::VisitCompound(QorDB::Sequence* compound) {
  compound->setPaint(paintAdjustScreen(mJob, compound->getPaint(), kNoScreen), true);
  return false;
}

bool VisitorRemoveScreening::VisitPath(QorDB::Path* path) {
  QorDB::Object* object = path;
  object->setPaint(paintAdjustScreen(mJob, object->getPaint(), kNoScreen), false);
  return false;
}

// ---- Searching a screen --------------------------------------------------------------

VisitorSearchScreen::VisitorSearchScreen(jobstr* job, int screen, int objMask, int objWanted,
                                         int groupMask, int groupWanted)
    : QorDB::ObjectVisitor(static_cast<uint32_t>(objMask), static_cast<uint32_t>(objWanted),
                           static_cast<uint32_t>(groupMask), static_cast<uint32_t>(groupWanted)),
      mJob(job),
      mScreen(screen) {}

VisitorSearchScreen::~VisitorSearchScreen() = default;

bool VisitorSearchScreen::VisitCompound(QorDB::Sequence* compound) {
  ProcessObject(compound);
  return false;
}

bool VisitorSearchScreen::VisitPath(QorDB::Path* path) {
  ProcessObject(path);
  return false;
}

bool VisitorSearchScreen::VisitText(QorDB::Text* text) {
  ProcessObject(text);
  return false;
}

void VisitorSearchScreen::ProcessObject(QorDB::Object* object) {
  if (!object) return;
  if (const QorDB::Text* text = object->asText()) {
    // Every run of a text paints with its own screen.
    texsca codes(text);
    for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
      TestPaint(code);
    }
    return;
  }
  TestPaint(object->getPaint());
}

void VisitorSearchScreen::TestPaint(int paint) {
  if (paint <= kScreenLastFixedPaint || paint == mLastPaint) return;
  mLastPaint = paint;
  const uint16_t screen = paintGetScreen(mJob, static_cast<uint16_t>(paint));
  // mFound stays set once a match is met, while mOtherScreen holds the latest different screen, so
  // a caller can tell whether the objects also use another one.
  if (screen == mScreen) {
    mFound = true;
  } else if (screen != kNoScreen) {
    mOtherScreen = screen;
  }
}

// ---- Renumbering after a deletion ----------------------------------------------------

ResetScreenVisitor::ResetScreenVisitor(jobstr* job, int deletedScreen)
    : SoftmaskVisitor(job, 0, 0, nullptr, 0, 0), mDeletedScreen(deletedScreen) {
  const ScreensController& screens = ScreensController::Instance();
  // A number that names no screen of the job changes nothing inside masks.
  mVisitMasks = deletedScreen >= 0 && deletedScreen != kNoScreen &&
                deletedScreen < screens.GetScreenCount(job);
}

ResetScreenVisitor::~ResetScreenVisitor() = default;

bool ResetScreenVisitor::VisitList(QorDB::List* /*list*/) { return true; }

void ResetScreenVisitor::VisitSoftMask(QorDB::Object* owner, const pattyp& mask) {
  if (mVisitMasks) SoftmaskVisitor::VisitSoftMask(owner, mask);
}

// Maps a paint to the numbering after the deletion. With screen 3 deleted, a paint on 3 loses its
// screen, one on 5 goes to 4 and one on 2 stays. It must be applied once per object: a second pass
// would take the 4 on to 3.
uint16_t ResetScreenVisitor::Adjusted(uint16_t paint) const {
  if (ScreenFixedPaint(paint)) return paint;
  const uint16_t screen = paintGetScreen(mJob, paint);
  // Tested before the comparisons, so that the value for no screen is never lowered as if it were
  // a number.
  if (screen == kNoScreen) return paint;
  if (screen == mDeletedScreen) return paintAdjustScreen(mJob, paint, kNoScreen);
  if (screen > mDeletedScreen) return paintAdjustScreen(mJob, paint, static_cast<uint16_t>(screen - 1));
  return paint;
}

void ResetScreenVisitor::ObjectOperations(QorDB::Object* object) {
  // Texts are left to VisitText, which changes the paint of each run.
  if (!object || object->asText()) return;
  object->setPaint(Adjusted(object->getPaint()), true);
}

bool ResetScreenVisitor::VisitText(QorDB::Text* text) {
  TextMapPaintCodes(text, [this](int paint) {
    return paint < 0 ? paint : static_cast<int>(Adjusted(static_cast<uint16_t>(paint)));
  });
  // The outlines kept with a text carry paints of their own, so a separate visitor renumbers them
  // for the same deletion.
  if (QorDB::Object* outlines = text->getPaths()) {
    ResetScreenVisitor paths(mJob, mDeletedScreen);
    QorDB::AcceptVisitor(paths, outlines);
  }
  return SoftmaskVisitor::VisitText(text);
}

// ---- Flagging the objects of a screen ------------------------------------------------

MarkObjectsWithScreenVisitor::MarkObjectsWithScreenVisitor(jobstr* job, int screen, int flag,
                                                           int objMask, int objWanted,
                                                           int groupMask, int groupWanted)
    : SoftmaskVisitor(job, objMask, objWanted, nullptr, groupMask, groupWanted),
      mScreen(screen),
      mFlag(flag) {}

MarkObjectsWithScreenVisitor::~MarkObjectsWithScreenVisitor() = default;

bool MarkObjectsWithScreenVisitor::VisitList(QorDB::List* /*list*/) { return true; }

void MarkObjectsWithScreenVisitor::Mark(QorDB::Object* object) {
  QorDB::SetFlag(object, static_cast<uint32_t>(mFlag), kScreenMarkSkip, true);
  mMarked = true;
}

void MarkObjectsWithScreenVisitor::ObjectOperations(QorDB::Object* object) {
  if (!object || object->asText()) return;
  const uint16_t paint = object->getPaint();
  if (ScreenFixedPaint(paint) || paintGetScreen(mJob, paint) != mScreen) return;
  Mark(object);
}

// A text is flagged as a whole, so all its runs must paint with the screen: one run with another
// screen or a fixed paint ends the loop with no mark, and a text without runs stays unmarked.
bool MarkObjectsWithScreenVisitor::VisitText(QorDB::Text* text) {
  texsca codes(text);
  bool all = false;
  for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
    if (ScreenFixedPaint(code) || paintGetScreen(mJob, static_cast<uint16_t>(code)) != mScreen) {
      all = false;
      break;
    }
    all = true;
  }
  if (all) Mark(text);
  return false;
}

}  // namespace TivaneLib
