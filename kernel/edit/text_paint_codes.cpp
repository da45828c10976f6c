#include <kernel/edit/text_paint_codes.h>

#include "kernel/edit/text_stream_p.h"

#include <objectdb/text.h>

#include <algorithm>

texsca::texsca(const QorDB::Text* text) {
  if (!text) return;
  const QorDB::textyp stream = text->getTextStream();
  TextStreamWalker walker(stream, nullptr);
  TextStreamItem item;
  bool painted = false;
  const auto add = [this](int code) {
    if (std::find(mCodes.begin(), mCodes.end(), code) == mCodes.end()) mCodes.push_back(code);
  };
  while (walker.Next(item)) {
    if (item.parameter && item.code == TivaneCore::kTextPaint) {
      painted = true;
      add(static_cast<uint16_t>(item.value));
    } else if (!item.parameter && !painted) {
      painted = true;
      add(text->getPaint());
    }
  }
  if (mCodes.empty()) add(text->getPaint());
}

int texsca::getNextPaintCode() { return mNext < mCodes.size() ? mCodes[mNext++] : -1; }
