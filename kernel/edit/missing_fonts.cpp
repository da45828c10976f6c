// Replacing the fonts that were missing when a job file was read.

#include <kernel/edit/texts.h>

#include "kernel/edit/text_stream_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/output/station_numbers.h>

#include <appcore/object_controller.h>

#include <appcore/font_caching.h>
#include <appcore/font_replacement.h>
#include <objectdb/objectdb.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The static is built on the first call, so a callback can be installed whatever the order in
// which other globals start up. The reference returned is both what SetFontReplacementCallBack
// swaps and what ReplaceMissingFonts reads.
FontReplacementCallBack& ReplacementCallBack() {
  static FontReplacementCallBack callback;
  return callback;
}

// Decides two things in ReplaceMissingFonts: a station number is not turned into contours, and it
// falls back to Helvetica when the list has no replacement.
bool MissingFontsIsStationNumber(const QorDB::Object* object) {
  return isStationNumberObject(nullptr, object);
}

bool HasMissingFontMark(const QorDB::Text& text) {
  const QorDB::textyp stream = text.getTextStream();
  TextStreamWalker walker(stream, nullptr);
  TextStreamItem item;
  while (walker.Next(item)) {
    // One mark is enough; a text with several missing fonts is still collected once, and
    // ReplacedStream deals with all its marks in one pass.
    if (item.parameter && item.code == TivaneCore::kTextMissingFont) return true;
  }
  return false;
}

// Gathers the texts carrying a missing-font mark, in the artwork and in the
// soft masks of its paints; they are replaced after the walk.
class MissingFontMaskTexts : public SoftmaskObjectsVisitor {
 public:
  // The vector is held by reference and shared with MissingFontTexts, so it must outlive both
  // visitors and ends up holding the texts of artwork and masks together.
  MissingFontMaskTexts(jobstr* job, std::vector<QorDB::Text*>& texts)
      : SoftmaskObjectsVisitor(job, QorDB::kPropDeleted, 0, QorDB::kPropDeleted, 0),
        mTexts(texts) {}
  void ObjectOperations(QorDB::Object* object) override {
    QorDB::Text* text = object->asText();
    if (text && HasMissingFontMark(*text)) mTexts.push_back(text);
  }

 private:
  std::vector<QorDB::Text*>& mTexts;
};

class MissingFontTexts : public SoftmaskVisitor {
 public:
  MissingFontTexts(jobstr* job, MissingFontMaskTexts* child, std::vector<QorDB::Text*>& texts)
      : SoftmaskVisitor(job, QorDB::kPropDeleted, 0, child, QorDB::kPropDeleted, 0),
        mTexts(texts) {}
  void ObjectOperations(QorDB::Object* object) override {
    QorDB::Text* text = object->asText();
    if (text && HasMissingFontMark(*text)) mTexts.push_back(text);
  }

 private:
  std::vector<QorDB::Text*>& mTexts;
};

// Puts `fresh` just above `old` (in the artwork or in a soft mask), which
// the caller then removes; with `keepName` it takes the old one's name.
void PutInPlace(QorDB::Object* old, QorDB::Object* fresh, bool keepName) {
  // The name has to be read while `old` still exists. An unnamed object leaves the name of `fresh`
  // as it is.
  if (keepName) {
    TivaneCore::ObjectController& controller = TivaneCore::ObjectController::Instance();
    const std::string name = controller.GetObjectName(old);
    if (!name.empty()) controller.SetObjectName(fresh, name);
  }
  QorDB::insert(old, fresh);
}

// The stream of `text` with every marked font change set to its
// replacement and the marks dropped.
std::unique_ptr<QorDB::textyp> ReplacedStream(jobstr* job, const QorDB::Text& text,
                                              const FontReplacementList& list, bool station) {
  const QorDB::textyp source = text.getTextStream();
  auto stream = std::make_unique<QorDB::textyp>();
  stream->header = source.header;
  TextStreamWalker walker(source, job ? job->fontCache : nullptr);
  TextStreamItem item;
  int missing = -1;
  bool marked = false;
  while (walker.Next(item)) {
    // A mark counts for the directly following item only. For example, mark 3, font 12, "abc"
    // becomes font 40, "abc" when the list gives 40 for 3; with another item between mark and
    // font, the font change is copied unchanged.
    const bool follows = std::exchange(marked, false);
    if (item.parameter && item.code == TivaneCore::kTextMissingFont) {
      missing = item.value;
      marked = true;
      continue;
    }
    if (follows && item.parameter && item.code == TivaneCore::kTextFont) {
      int font = list.GetReplacementFontNumber(missing);
      if (font < 0 && station) font = texfon(job, "Helvetica");
      // With no replacement number the font change is left out along with its mark, so the
      // characters after it carry on in the font set before.
      if (font >= 0) stream->AddParameterValue(TivaneCore::kTextFont, font);
      continue;
    }
    stream->buffer.insert(stream->buffer.end(), item.begin, item.end);
  }
  stream->AddEndMarker();
  return stream;
}

}  // namespace

FontReplacementCallBack SetFontReplacementCallBack(FontReplacementCallBack callback) {
  // Hands back the previous callback, so a caller can put it back later.
  return std::exchange(ReplacementCallBack(), std::move(callback));
}

bool ReplaceMissingFonts(jobstr* job, std::shared_ptr<FontReplacementList> list, bool, bool) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree || !list || list->empty()) return true;
  // The callback runs before a text is touched because it may still change the list and the
  // contours choice, and both steer the loop below.
  if (const FontReplacementCallBack& callback = ReplacementCallBack()) {
    bool useContours = list->GetUseContoursWhenAvailable();
    callback(list, &useContours);
    list->SetUseContoursWhenAvailable(useContours);
  }
  std::vector<QorDB::Text*> texts;
  MissingFontMaskTexts inMasks(job, texts);
  MissingFontTexts walker(job, &inMasks, texts);
  QorDB::AcceptVisitor(walker, tree);

  for (QorDB::Text* text : texts) {
    const bool station = MissingFontsIsStationNumber(text);
    QorDB::Object* contours = nullptr;
    if (list->GetUseContoursWhenAvailable() && !station) {
      // A null answer is no failure: the text then goes on to the font replacement below.
      contours = list->ReleaseContoursObject(text);
    }
    if (contours) {
      // The parent must be fetched before the text is removed, since it is still needed
      // afterwards.
      QorDB::List* parent = text->getParent();
      PutInPlace(text, contours, true);
      QorDB::remove(text, true);
      // A text-on-path group whose text gave way to contours is a plain
      // group now; its path goes when it only carried the text.
      if (parent && parent->hasProperties(QorDB::kPropTextSequence, true)) {
        QorDB::flaset(parent, QorDB::kPropGroup, QorDB::kPropTextSequence);
        QorDB::Object* first = parent->getHeader();
        QorDB::Object* second = first ? first->getNext() : nullptr;
        if (second && second->hasProperties(QorDB::kPropDeleted | QorDB::kPropText, false)) {
          QorDB::remove(first, true);
        }
      }
      continue;
    }
    std::unique_ptr<QorDB::textyp> stream = ReplacedStream(job, *text, *list, station);
    // The new text takes over the stream only when texcre succeeds, hence the release after the
    // check. On failure the unique_ptr frees the stream and the old text stays in place.
    QorDB::Text* fresh = texcre(job, stream.get(), TextBasePath(text));
    if (!fresh) continue;
    static_cast<void>(stream.release());
    fresh->setPaint(text->getPaint());
    QorDB::copyObjectCreator(fresh, text);
    PutInPlace(text, fresh, false);
    QorDB::remove(text, false);
  }
  return true;
}
