// A walker that reports the fonts the texts of an object tree use.
#pragma once

#include <appcore/appcore_export.h>
#include <objectdb/visitor.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TivaneCore {

class FontCaching;

// Visits the texts the masks accept and reports, for every font change of
// their streams, the font's name in `cache` and its number. With `distinct`
// each font is reported once (at its first use, in visiting order); with
// `drawnOnly` a font counts only when a character follows it before the next
// font change, and characters ahead of any font change count for the default
// font. Numbers the cache does not hold are not reported. Streams are walked
// up to their end marker or the end of their buffer, whichever comes first.
class TIVANECORE_API TextFontVisitor : public QorDB::ObjectVisitor {
 public:
  using Callback = std::function<void(const std::string& name, int number)>;

  TextFontVisitor(uint32_t objMask, uint32_t objWanted, uint32_t groupMask, uint32_t groupWanted,
                  bool distinct, bool drawnOnly = false);

  // Walks `tree` (null: nothing) with the fonts of `cache`.
  void ProcessUsedFonts(QorDB::Object* tree, FontCaching* cache, const Callback& callback);

  // While a memo is open for a tree, a walk of the tree by a visitor of the
  // same masks, `distinct` and `drawnOnly`, with the same font cache,
  // reports what the first such walk reported, without walking again. The
  // opener sees to it that neither the tree nor the properties of its
  // objects nor their texts change until it closes the memo (the blocks of
  // one save that each list the fonts). Opening a memo forgets what one
  // open for the tree held; closing one that is not open does nothing.
  static void OpenMemo(const QorDB::Object* tree);
  static void CloseMemo(const QorDB::Object* tree);

  bool VisitText(QorDB::Text* text) override;

 private:
  using Reports = std::vector<std::pair<std::string, int>>;

  void Report(int number);

  uint32_t mMasks[4];
  bool mDistinct;
  bool mDrawnOnly;
  FontCaching* mCache = nullptr;
  const Callback* mCallback = nullptr;
  Reports* mRecording = nullptr;
  std::set<int> mReported;
};

}  // namespace TivaneCore
