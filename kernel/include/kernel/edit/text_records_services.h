// The text part of object records in the job file.
#pragma once

#include <kernel/edit/text_outlines.h>

#include <appcore/font_replacement.h>

#include <memory>
#include <set>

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

// The fonts whose names one job file holds already: a font's name is
// written at its first occurrence in the file only.
struct WriteFontInfoData {
  std::set<int> marks;
  void Reset() { marks.clear(); }
};

void WriteText(const jobstr* job, QorSys::fil* file, const QorDB::Text* text,
               WriteFontInfoData& fonts);
// File units and job-file version for the text records that follow.
void texfilreaini(QorSys::fil* file, int units, int version);
// Reads the text part of an object record; a new detached text, or null when
// the text is dropped. A text takes `hive` (the contour group stored with it,
// or null) as its cached outlines when `fonts` holds no missing font, else
// `fonts` keeps the group for ReplaceMissingFonts. When the text's font is
// missing and the job is read without a user, the result is `hive` itself.
QorDB::Object* texfilrea(jobstr* job, QorSys::fil* file, QorDB::Path* path, QorDB::Object* hive,
                         std::shared_ptr<FontReplacementList> fonts, const ReadOptions& options);
