#include "kernel/edit/text_records_p.h"

#include "kernel/paint/paint_records_p.h"

#include <objectdb/objectdb.h>
#include <sysio/fil.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Pending: the text record of the text subsystem (runs, fonts, paint codes,
// layout) comes with texts. Until then a text is stored as its paint, its
// box and its encoded stream: int32 stream length, the bytes, then top,
// left, bottom, right as int32. The hive list is not kept.

namespace {
// A text stream longer than this is damage, whatever the block holds.
constexpr int32_t kMaxTextStream = 1 << 26;
}  // namespace

void WriteText(const jobstr* job, QorSys::fil* file, const QorDB::Text* text, WriteFontInfoData&) {
  paintWrite(job, file, text->getPaint(), text);
  const std::vector<uint8_t>& stream = text->getStream();
  QorSys::FilWrite32(file, static_cast<int32_t>(stream.size()));
  if (!stream.empty()) QorSys::filwri(file, stream.data(), static_cast<long>(stream.size()));
  const bool hasBox = text->hasBoundingBox();
  const QorSys::tn_rectangle<int> box = text->getBoundingBox();
  QorSys::FilWrite8(file, hasBox ? 1 : 0);
  QorSys::FilWrite32(file, box.top);
  QorSys::FilWrite32(file, box.left);
  QorSys::FilWrite32(file, box.bottom);
  QorSys::FilWrite32(file, box.right);
}

QorDB::Object* texfilrea(jobstr* job, QorSys::fil* file, QorDB::Path*, QorDB::Object*,
                         std::shared_ptr<FontReplacementList>, const ReadOptions& options) {
  bool unmapped = false;
  const uint16_t paint = paintRead(job, nullptr, file, options, &unmapped);
  const int32_t length = QorSys::FilRead32(file);
  const long end = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  const long left = end - QorSys::filpos(file);
  if (length < 0 || length > kMaxTextStream || length > left) {
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return nullptr;
  }
  std::vector<uint8_t> stream(static_cast<size_t>(length));
  if (length > 0) QorSys::filrea(file, stream.data(), length);
  const bool hasBox = QorSys::FilRead8(file) != 0;
  QorSys::tn_rectangle<int> box{};
  box.top = QorSys::FilRead32(file);
  box.left = QorSys::FilRead32(file);
  box.bottom = QorSys::FilRead32(file);
  box.right = QorSys::FilRead32(file);
  QorDB::Text* text = QorDB::texnew();
  text->setStream(std::move(stream));
  if (hasBox) text->setBoundingBox(box);
  text->setPaint(paint);
  return text;
}

QorDB::Sequence* texhivecget(const jobstr*, QorDB::Object*, bool) { return nullptr; }
