#include <appcore/text_font_visitor.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <objectdb/text.h>

namespace TivaneCore {

TextFontVisitor::TextFontVisitor(uint32_t objMask, uint32_t objWanted, uint32_t groupMask,
                                 uint32_t groupWanted, bool distinct, bool drawnOnly)
    : QorDB::ObjectVisitor(objMask, objWanted, groupMask, groupWanted),
      mDistinct(distinct),
      mDrawnOnly(drawnOnly) {}

void TextFontVisitor::ProcessUsedFonts(QorDB::Object* tree, FontCaching* cache,
                                       const Callback& callback) {
  if (!tree || !cache) return;
  mCache = cache;
  mCallback = &callback;
  mReported.clear();
  QorDB::AcceptVisitor(*this, tree);
  mCallback = nullptr;
}

void TextFontVisitor::Report(int number) {
  if (!mCache || !mCallback || !mCache->HasFont(number)) return;
  if (mDistinct && !mReported.insert(number).second) return;
  (*mCallback)(mCache->GetFontName(number), number);
}

bool TextFontVisitor::VisitText(QorDB::Text* text) {
  if (!text || !mCache) return true;
  const std::vector<uint8_t>& stream = text->getStream();
  const uint8_t* position = stream.data();
  const uint8_t* end = position + stream.size();
  int font = -1;  // none named yet: the default font draws
  bool pending = mDrawnOnly;
  int script = 0;
  while (position < end && *position != QorDB::textyp::kEndMarker) {
    if (*position == QorDB::textyp::kParameterMarker) {
      if (end - position < static_cast<std::ptrdiff_t>(QorDB::textyp::kParameterItemSize)) break;
      if (position[1] == kTextFont) {
        font = QorDB::texparvalue(position, end);
        script = mCache->GetFontScript(font);
        if (mDrawnOnly) {
          pending = true;
        } else {
          Report(font);
        }
      }
      position += QorDB::textyp::kParameterItemSize;
      continue;
    }
    const bool lead = QorDB::scriptTable(script)[*position];
    position += lead && end - position > 1 ? 2 : 1;
    if (pending) {
      pending = false;
      Report(font >= 0 ? font : fondef(mCache));
    }
  }
  return true;
}

}  // namespace TivaneCore
