// The text part of object records in the job file.
#pragma once

#include <memory>

class jobstr;
struct ReadOptions;

namespace QorDB {
class Object;
class Path;
class Sequence;
class Text;
}  // namespace QorDB
namespace QorSys {
class fil;
}

// The writer's table of font numbers.
struct WriteFontInfoData {
  void Reset() {}
};
// Fonts missing while reading, with their replacements.
struct FontReplacementList {};

void WriteText(const jobstr* job, QorSys::fil* file, const QorDB::Text* text,
               WriteFontInfoData& fonts);
// Reads the text part of an object record; a new detached text, or null when
// the text is dropped.
QorDB::Object* texfilrea(jobstr* job, QorSys::fil* file, QorDB::Path* path, QorDB::Object* hive,
                         std::shared_ptr<FontReplacementList> fonts, const ReadOptions& options);
// The text's hive list; null while texts keep none.
QorDB::Sequence* texhivecget(const jobstr* job, QorDB::Object* text, bool add);
