/*
 * Visits a tree of objects and reports through a callback the fonts its texts use, read from each
 * text's byte stream. While a memo is open for a tree, the reports of a completed walk are kept,
 * and a later walk with the same cache and settings replays them without visiting the tree. The
 * memos are shared by the process and guarded by one lock. Nothing here notices a changed tree or
 * font cache, so after a change the memo must be opened again or closed.
 */
#include <appcore/text_font_visitor.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <objectdb/text.h>

#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace TivaneCore {

namespace {

// What a walk reported, by the walk's settings.
using MemoKey = std::tuple<const FontCaching*, uint32_t, uint32_t, uint32_t, uint32_t, bool, bool>;
using MemoReports = std::vector<std::pair<std::string, int>>;

struct Memo {
  uint64_t opening = 0;  // which opening of the memo the reports belong to
  std::map<MemoKey, MemoReports> reports;
};

struct Memos {
  std::mutex lock;
  // Counts openings over all trees. The first gets 1, which leaves 0 free to mean that no memo is
  // open.
  uint64_t openings = 0;
  std::map<const QorDB::Object*, Memo> byTree;
};

Memos& AllMemos() {
  static Memos memos;
  return memos;
}

}  // namespace

// Opening a tree's memo again discards its reports and gives it a new number, so a walk already
// under way no longer stores its result.
void TextFontVisitor::OpenMemo(const QorDB::Object* tree) {
  if (!tree) return;
  Memos& memos = AllMemos();
  const std::lock_guard<std::mutex> guard(memos.lock);
  Memo& memo = memos.byTree[tree];
  memo.opening = ++memos.openings;
  memo.reports.clear();
}

void TextFontVisitor::CloseMemo(const QorDB::Object* tree) {
  Memos& memos = AllMemos();
  const std::lock_guard<std::mutex> guard(memos.lock);
  memos.byTree.erase(tree);
}

TextFontVisitor::TextFontVisitor(uint32_t objMask, uint32_t objWanted, uint32_t groupMask,
                                 uint32_t groupWanted, bool distinct, bool drawnOnly)
    : QorDB::ObjectVisitor(objMask, objWanted, groupMask, groupWanted),
      mMasks{objMask, objWanted, groupMask, groupWanted},
      mDistinct(distinct),
      mDrawnOnly(drawnOnly) {}

void TextFontVisitor::ProcessUsedFonts(QorDB::Object* tree, FontCaching* cache,
                                       const Callback& callback) {
  if (!tree || !cache) return;
  // Holds the cache and every setting that can change what is reported, so walks that differ in
  // one of them never share reports.
  const MemoKey key{cache, mMasks[0], mMasks[1], mMasks[2], mMasks[3], mDistinct, mDrawnOnly};
  std::optional<MemoReports> known;
  uint64_t opening = 0;  // none: the walk is not remembered
  {
    Memos& memos = AllMemos();
    const std::lock_guard<std::mutex> guard(memos.lock);
    const auto open = memos.byTree.find(tree);
    if (open != memos.byTree.end()) {
      const auto found = open->second.reports.find(key);
      if (found != open->second.reports.end()) {
        // A copy, because the replay runs after the lock is released and the memo may be gone by
        // then.
        known = found->second;
      } else {
        opening = open->second.opening;
      }
    }
  }
  // The callback runs without the lock: it may open or close memos.
  if (known) {
    for (const auto& [name, number] : *known) callback(name, number);
    return;
  }
  Reports recorded;
  mCache = cache;
  mCallback = &callback;
  mRecording = opening != 0 ? &recorded : nullptr;
  mReported.clear();
  QorDB::AcceptVisitor(*this, tree);
  mCallback = nullptr;
  mRecording = nullptr;
  if (opening == 0) return;
  Memos& memos = AllMemos();
  const std::lock_guard<std::mutex> guard(memos.lock);
  // Kept only while the same opening of the memo lasts.
  const auto open = memos.byTree.find(tree);
  // If a walk starts under opening 3 and its callback opens the memo again as 4, the reports of 3
  // are dropped here.
  if (open != memos.byTree.end() && open->second.opening == opening) {
    open->second.reports.emplace(key, std::move(recorded));
  }
}

void TextFontVisitor::Report(int number) {
  if (!mCache || !mCallback || !mCache->HasFont(number)) return;
  // The insert fails for a number already reported in this walk; the set is emptied before each
  // walk.
  if (mDistinct && !mReported.insert(number).second) return;
  const std::string name = mCache->GetFontName(number);
  if (mRecording) mRecording->emplace_back(name, number);
  (*mCallback)(name, number);
}

bool TextFontVisitor::VisitText(QorDB::Text* text) {
  if (!text || !mCache) return true;
  const std::vector<uint8_t>& stream = text->getStream();
  const uint8_t* position = stream.data();
  const uint8_t* end = position + stream.size();
  int font = -1;  // none named yet: the default font draws
  // In drawn-only mode a font is reported at the first character that uses it, so a text naming no
  // font reports the default one. Otherwise only the fonts named in the stream are reported.
  bool pending = mDrawnOnly;
  int script = 0;
  while (position < end && *position != QorDB::textyp::kEndMarker) {
    if (*position == QorDB::textyp::kParameterMarker) {
      if (end - position < static_cast<std::ptrdiff_t>(QorDB::textyp::kParameterItemSize)) break;
      if (position[1] == kTextFont) {
        font = QorDB::texparvalue(position, end);
        script = mCache->GetFontScript(font);
        if (mDrawnOnly) {
          // Of two font changes with no character between them, only the second gets reported.
          pending = true;
        } else {
          Report(font);
        }
      }
      position += QorDB::textyp::kParameterItemSize;
      continue;
    }
    const bool lead = QorDB::scriptTable(script)[*position];
    // A lead byte takes its second byte along, so that byte is not mistaken for a marker. As the
    // last byte of the stream it counts alone.
    position += lead && end - position > 1 ? 2 : 1;
    if (pending) {
      pending = false;
      Report(font >= 0 ? font : fondef(mCache));
    }
  }
  return true;
}

}  // namespace TivaneCore
