// Artwork for the tests of edits and their undo: stroked compounds, a
// compound with a hole, the registration-marks group and a group holding a
// group and a text on a path, each made as the editor makes it; and a
// description of a job's live artwork, one line per object at every depth
// (the members of compounds and text sequences included), which an undo
// must give back and a redo must show again. Selection and the mark of one
// walk are left out; everything else an edit may lose is in the line.
#pragma once

#include <kernel/creator/strokes.h>
#include <kernel/edit/marks.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>

#include <objectdb/objectdb.h>
#include <objectdb/text.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace TestArtwork {

// The property bits of an object that are not its selection, the mark shown
// objects get, or the mark of one walk.
inline uint32_t KeptProperties(const QorDB::Object* object) {
  return object->getProperties() &
         ~(QorDB::kPropSelected | QorDB::kPropNewlyShown | QorDB::kPropTempMark);
}

inline bool Live(const QorDB::Object* object) {
  return !object->hasProperties(QorDB::kPropDeleted, true);
}

inline void Describe(const QorDB::Object* object, int depth, std::vector<std::string>& lines) {
  std::ostringstream line;
  line << std::string(2 * depth, ' ') << std::hex << "0x" << KeptProperties(object) << std::dec;
  if (object->isLayer()) {
    line << " layer \"" << static_cast<const QorDB::Layer*>(object)->getName() << "\"";
  } else {
    line << " paint " << object->getPaint();
  }
  if (const QorDB::ObjectCreator* creator = object->getObjectCreator()) {
    int v = 0, h = 0;
    double m[4] = {};
    object->getCreatorTransformation(v, h, m);
    line << " creator 0x" << std::hex << creator->getFullID() << std::dec << " at " << v << ',' << h
         << " [" << m[0] << ' ' << m[1] << ' ' << m[2] << ' ' << m[3] << ']';
    if (!QorDB::getValidObjectCreator(object)) line << " (not valid)";
  }
  if (const QorDB::Path* path = object->asPath()) {
    line << (path->isClosed() ? " closed" : " open");
    for (const QorDB::PathSegment& segment : path->getSegments()) {
      const int points = segment.kind == QorDB::SegmentKind::kCurve ? 3 : 1;
      line << (segment.kind == QorDB::SegmentKind::kMove   ? " M"
               : segment.kind == QorDB::SegmentKind::kLine ? " L"
                                                           : " C");
      for (int i = 0; i < points; ++i) {
        line << ' ' << segment.points[i].v << ',' << segment.points[i].h;
      }
    }
  }
  if (const QorDB::Text* text = object->asText()) {
    const QorDB::Text::Header& header = text->getStreamHeader();
    const auto box = text->getBoundingBox();
    line << " text at " << header.originV << ',' << header.originH << " box " << box.top << ','
         << box.left << ',' << box.bottom << ',' << box.right << " stream";
    for (uint8_t byte : text->getStream()) line << ' ' << int{byte};
  }
  if (const QorDB::List* list = object->asList()) {
    int live = 0;
    for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) live += Live(m);
    line << ", " << live << " members";
  }
  lines.push_back(line.str());
  if (const QorDB::List* list = object->asList()) {
    for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
      if (Live(m)) Describe(m, depth + 1, lines);
    }
  }
}

// Every live object of the job's spatial tree, depth first in list order.
inline std::vector<std::string> Snapshot(const jobstr* job) {
  std::vector<std::string> lines;
  const QorDB::SpatialTree* tree = jobGetSpahan(job);
  for (const QorDB::Object* m = tree ? tree->getHeader() : nullptr; m; m = m->getNext()) {
    if (Live(m)) Describe(m, 0, lines);
  }
  return lines;
}

// Whether two snapshots are equal; otherwise the first line that differs.
inline ::testing::AssertionResult SameArtwork(const std::vector<std::string>& actual,
                                              const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < actual.size() || i < expected.size(); ++i) {
    const std::string a = i < actual.size() ? actual[i] : "(nothing)";
    const std::string e = i < expected.size() ? expected[i] : "(nothing)";
    if (a != e) {
      return ::testing::AssertionFailure()
             << "object " << i << " of " << actual.size() << " (expected " << expected.size()
             << ")\n  is:       " << a.substr(0, 300) << "\n  expected: " << e.substr(0, 300);
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- Artwork -------------------------------------------------------------------

// Three squares 1000 units wide, 3000 apart from (v, h), stroked 200 units on
// both sides as one step: three stroke compounds (outline and hole) carrying
// the stroke creator, overprinting, above their squares.
inline void AddStrokedCompounds(jobstr* job, QorDB::List* layer, int v, int h, uint16_t paint) {
  TivaneLib::ProcessingMode scope(job, QorSys::UTF8ToUni16String("STROKE"), 57, true);
  QorDB::deselectAll(jobGetSpahan(job));
  for (int i = 0; i < 3; ++i) {
    QorDB::Path* square = QorDB::rec2pat(v + 3000 * i, h, v + 3000 * i + 1000, h + 1000);
    square->setPaint(paint);
    QorDB::objins(layer, square);
    QorDB::select(square, true);
  }
  Stroker(200, 200, 4, 1, 0).StrokeObjects(job);
  QorDB::deselectAll(jobGetSpahan(job));
}

// A square ring: a compound of an outer square and a hole.
inline QorDB::Sequence* AddCompoundWithHole(QorDB::List* layer, int v, int h, uint16_t paint) {
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(compound, QorDB::rec2pat(v, h, v + 4000, h + 4000));
  QorDB::objins(compound, QorDB::rec2pat(v + 1000, h + 1000, v + 3000, h + 3000));
  compound->setPaint(paint, true);
  QorDB::objins(layer, compound);
  return compound;
}

// The registration marks round a 100 mm square: a group of four target
// groups (each of paths and a compound) and the text line.
inline QorDB::Object* AddMarksGroup(jobstr* job, QorDB::List* layer, int v, int h) {
  // Without the time of day on the text line: a save brings it up to date,
  // so two saves a second apart would differ.
  MarksSettings settings;
  settings.showDateTime = 0;
  const ExtraMarksSettings extra;
  QorDB::Object* marks = regmarksobj(job, settings, extra, nullptr,
                                     QorSys::tn_rectangle<int>{v, h, v + 100000, h + 100000}, 1, 0,
                                     0, 1, 0, 0, false, false);
  if (marks) QorDB::objins(layer, marks);
  return marks;
}

// A group holding a group with a curve and a text on a path (a top sequence
// of the path and the text).
inline QorDB::Sequence* AddNestedGroup(QorDB::List* layer, int v, int h, uint16_t groupPaint,
                                       uint16_t pathPaint) {
  auto curve = [](int cv, int ch, uint16_t paint) {
    QorDB::Path* path = QorDB::patbeg(cv, ch);
    QorDB::patbez(path, cv + 1000, ch, cv + 2000, ch + 1000, cv + 2000, ch + 3000);
    QorDB::patlin(path, cv, ch + 3000);
    path->setPaint(paint);
    return QorDB::patendclo(path);
  };
  QorDB::Sequence* outer = QorDB::gronew();
  outer->setPaint(groupPaint);
  QorDB::Sequence* inner = QorDB::gronew();
  inner->setPaint(groupPaint);
  QorDB::objins(inner, curve(v, h, pathPaint));
  QorDB::objins(outer, inner);
  QorDB::Sequence* sequence = QorDB::topnew();
  sequence->setPaint(pathPaint);
  QorDB::objins(sequence, curve(v + 10000, h, pathPaint));
  QorDB::Text* text = QorDB::texnew();
  const std::string words = "on a path";
  text->setStream(std::vector<uint8_t>(words.begin(), words.end()));
  QorDB::Text::Header header;
  header.originV = v + 10000;
  header.originH = h;
  header.boxHeight = 1000;
  header.boxWidth = 4000;
  text->setStreamHeader(header);
  text->setBoundingBox({v + 10000, h, v + 11000, h + 4000});
  text->setPaint(pathPaint);
  QorDB::objins(sequence, text);
  QorDB::objins(outer, sequence);
  QorDB::objins(layer, outer);
  return outer;
}

}  // namespace TestArtwork
