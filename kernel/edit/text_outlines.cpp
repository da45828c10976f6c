#include <kernel/edit/text_outlines.h>

#include <kernel/edit/text_creator.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>

#include <appcore/bounding_box_list.h>
#include <appcore/edit_history.h>
#include <appcore/font_caching.h>
#include <appcore/text_layout.h>
#include <objectdb/objectdb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// A path, or a compound of paths (lists are walked first).
constexpr uint32_t kPathFlags = 0x80000008;
constexpr uint32_t kTextPathGroup = 0x4400000;
constexpr int kTextHistoryId = 28;
// The side of the workspace: a glyph curve longer than this is not artwork.
constexpr double kLargestCurve = 20000000.0;
// The lines such a curve becomes.
constexpr int kLargeCurveLines = 16;

// One glyph's compound while its contours arrive.
struct GlyphAccumulator {
  uint16_t paint = 0;
  QorDB::Sequence* compound = nullptr;
  QorDB::Path* path = nullptr;
};

// Receives glyph contours into the accumulator, at the letter position.
class FontVectorizer : public TivaneCore::FontOutlineInterface {
 public:
  FontVectorizer(GlyphAccumulator& accumulator, bool swap, int offsetV, int offsetH)
      : mAccumulator(accumulator), mSwap(swap), mOffsetV(offsetV), mOffsetH(offsetH) {}
  ~FontVectorizer() override { Abandon(); }

  void StartContour() override {
    Abandon();
    mHasLast = false;
    if (!mAccumulator.compound) {
      mAccumulator.compound = QorDB::comnew();
      mAccumulator.compound->setPaint(mAccumulator.paint);
    }
    mAccumulator.path = QorDB::patbeg();
  }
  void LineTo(int a, int b) override {
    if (!mAccumulator.path) StartContour();
    mLastV = V(a, b);
    mLastH = H(a, b);
    mHasLast = true;
    QorDB::patlin(mAccumulator.path, mLastV, mLastH);
  }
  void CurveTo(int a, int b, int c, int d, int e, int f) override {
    if (!mAccumulator.path) StartContour();
    const double v[4] = {static_cast<double>(mLastV), static_cast<double>(V(a, b)),
                         static_cast<double>(V(c, d)), static_cast<double>(V(e, f))};
    const double h[4] = {static_cast<double>(mLastH), static_cast<double>(H(a, b)),
                         static_cast<double>(H(c, d)), static_cast<double>(H(e, f))};
    mLastV = V(e, f);
    mLastH = H(e, f);
    const bool hadLast = std::exchange(mHasLast, true);
    if (!hadLast || Extent(v, h) <= kLargestCurve) {
      QorDB::patbez(mAccumulator.path, V(a, b), H(a, b), V(c, d), H(c, d), mLastV, mLastH);
      return;
    }
    // A curve larger than the workspace (a text size no artwork uses, as a
    // damaged file may name) would be cut into chords by its size, thousands
    // per curve, and every later step of the outline works on them all: it
    // becomes a fixed number of lines, so the work stays bounded by the
    // glyphs a record holds, not by the size it names.
    for (int i = 1; i <= kLargeCurveLines; ++i) {
      const double t = static_cast<double>(i) / kLargeCurveLines;
      const double u = 1.0 - t;
      const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
      const double pv = w[0] * v[0] + w[1] * v[1] + w[2] * v[2] + w[3] * v[3];
      const double ph = w[0] * h[0] + w[1] * h[1] + w[2] * h[2] + w[3] * h[3];
      QorDB::patlin(mAccumulator.path, Clamped(pv), Clamped(ph));
    }
  }
  void CloseContour() override {
    mHasLast = false;
    QorDB::Path* path = mAccumulator.path;
    if (!path) return;
    mAccumulator.path = nullptr;
    QorDB::patend(path);
    const QorSys::tn_rectangle<int> box = path->getControlBox();
    const double area = (static_cast<double>(box.bottom) - box.top) *
                        (static_cast<double>(box.right) - box.left);
    if (path->hasControlBox() && area != 0.0) {
      path->setPaint(mAccumulator.paint);
      QorDB::addontop(mAccumulator.compound, path);
    } else {
      QorDB::objrem(path);
    }
  }

 private:
  // A contour left open (a glyph stopped midway) is dropped.
  void Abandon() {
    if (mAccumulator.path) QorDB::objrem(mAccumulator.path);
    mAccumulator.path = nullptr;
  }
  // Glyph points about the text origin, in 64 bits and kept in range: a
  // damaged origin or size never overflows.
  static int Offset(int value, int offset) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{value} + offset, INT32_MIN, INT32_MAX));
  }
  int V(int a, int b) const { return mSwap ? Offset(b, mOffsetH) : Offset(a, mOffsetV); }
  int H(int a, int b) const { return mSwap ? Offset(a, mOffsetV) : Offset(b, mOffsetH); }

  static double Extent(const double v[4], const double h[4]) {
    const auto [vMin, vMax] = std::minmax({v[0], v[1], v[2], v[3]});
    const auto [hMin, hMax] = std::minmax({h[0], h[1], h[2], h[3]});
    return std::max(vMax - vMin, hMax - hMin);
  }
  static int Clamped(double value) {
    return static_cast<int>(std::clamp(std::lround(value), long{INT32_MIN}, long{INT32_MAX}));
  }

  GlyphAccumulator& mAccumulator;
  bool mSwap;
  int mOffsetV;
  int mOffsetH;
  // The contour's current point, once a line or curve set it.
  int mLastV = 0;
  int mLastH = 0;
  bool mHasLast = false;
};

jobstr* JobOfText(const QorDB::Text* text) {
  jobstr* job = GetTextJob(text);
  return job ? job : curjob;
}

// Builds the outline group of a text.
QorDB::Sequence* BuildOutlines(QorDB::Text* text, bool swap) {
  jobstr* job = JobOfText(text);
  TivaneCore::FontCaching* cache = job ? job->fontCache : nullptr;
  const QorDB::textyp stream = text->getTextStream();
  QorDB::Sequence* group = QorDB::gronew();
  group->setPaint(text->getPaint());
  TivaneCore::TextLayoutCursor cursor(cache, stream);
  for (int code = cursor.Next(); code != TivaneCore::TextLayoutCursor::kEnd; code = cursor.Next()) {
    if (code <= 32 || !cache) continue;
    int v = 0;
    int h = 0;
    cursor.LetterPosition(v, h);
    double matrix[4];
    cursor.GlyphMatrix(matrix);
    GlyphAccumulator accumulator;
    accumulator.paint = static_cast<uint16_t>(cursor.Parameters()[TivaneCore::kTextPaint]);
    {
      FontVectorizer vectorizer(accumulator, swap, v, h);
      cache->GenerateOutlinesForCharacter(cursor.CurrentFont(), code, matrix, vectorizer);
    }
    if (!accumulator.compound) continue;
    QorDB::Sequence* area =
        TivaneGeo::EvaluateWinding(accumulator.compound, TivaneGeo::kWindingNonZero);
    QorDB::objrem(accumulator.compound);
    if (area) {
      area->setPaint(accumulator.paint, true);
      QorDB::addontop(group, area);
    }
  }
  return group;
}

QorDB::Sequence* CachedOutlines(QorDB::Text* text) {
  if (QorDB::Object* paths = text->getPaths()) {
    if (QorDB::List* list = paths->asList()) return static_cast<QorDB::Sequence*>(list);
  }
  QorDB::Sequence* group = BuildOutlines(text, false);
  QorDB::texvecset(text, group);
  return group;
}

template <class Visit>
void ForEachPath(QorDB::Object* object, const Visit& visit) {
  if (!object) return;
  if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
      ForEachPath(member, visit);
    }
  } else if (object->hasProperties(kPathFlags, true)) {
    visit(object);
  }
}

}  // namespace

// ---- TextOutlineCreator ---------------------------------------------------------------------

TextOutlineCreator::TextOutlineCreator(const jobstr* job)
    : Creator(const_cast<jobstr*>(job), kCreatorTextOutline) {}

TextOutlineCreator::TextOutlineCreator(const TextOutlineCreator& other) : Creator(other) {}

TextOutlineCreator& TextOutlineCreator::operator=(const TextOutlineCreator& other) {
  Creator::operator=(other);
  return *this;
}

TextOutlineCreator::~TextOutlineCreator() { SetJob(nullptr); }

Creator* TextOutlineCreator::Clone() const {
  auto* clone = new TextOutlineCreator(GetJob());
  clone->copyAllParameters(*this);
  return clone;
}

Creator* TextOutlineCreator::Copy(cliboatyp* context) {
  // The copy belongs to the job the objects are copied into.
  Creator* copy = Clone();
  if (copy && context) copy->SetJob(context->destination);
  return copy;
}

void TextOutlineCreator::Add(const jobstr* job, QorDB::Object* object) {
  ForEachPath(object, [job](QorDB::Object* path) {
    if (!QorDB::getValidObjectCreator(path)) {
      QorDB::setObjectCreator(path, new TextOutlineCreator(job));
    }
  });
}

void TextOutlineCreator::Remove(QorDB::Object* object) {
  ForEachPath(object, [](QorDB::Object* path) {
    if (Has(path)) QorDB::setObjectCreator(path, nullptr);
  });
}

bool TextOutlineCreator::Has(const QorDB::Object* object) {
  const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object);
  return creator && creator->getID() == kCreatorTextOutline;
}

void TextOutlineCreator::Register(const jobstr* job) {
  QorDB::registerCreator(kCreatorTextOutline, new TextOutlineCreator(job));
}

// ---- Outlines ---------------------------------------------------------------------------------

QorDB::Object* texvecvhswa(QorDB::Text* text, bool swap) {
  if (!text) return nullptr;
  return swap ? BuildOutlines(text, true) : CachedOutlines(text);
}

QorDB::Object* texvectorize(QorDB::Text* text) {
  return text ? BuildOutlines(text, false) : nullptr;
}

QorDB::Sequence* texhivecget(const jobstr* job, QorDB::Object* object, bool add) {
  QorDB::Text* text = object ? object->asText() : nullptr;
  if (!text) return nullptr;
  QorDB::Sequence* group = CachedOutlines(text);
  if (add) {
    TextOutlineCreator::Add(job, group);
  } else {
    TextOutlineCreator::Remove(group);
  }
  return group;
}

QorDB::Sequence* gettexvec(const jobstr* job, QorDB::Object* object) {
  if (!object) return nullptr;
  if (object->isText()) return texhivecget(job, object, true);
  if (!object->hasProperties(kTextPathGroup, true)) return nullptr;
  const QorDB::List* list = object->asList();
  for (QorDB::Object* member = list ? list->getHeader() : nullptr; member;
       member = member->getNext()) {
    if (member->isText()) return texhivecget(job, member, true);
  }
  return nullptr;
}

void texvec(jobstr* job, QorDB::List* list, bool undoable) {
  if (!list) return;
  TivaneLib::ProcessingMode scope(true);
  if (undoable) scope.SetUndo(job, GetActionString("TEXT"), kTextHistoryId);
  TivaneCore::BoundingBoxList boxes;
  const auto outlinesOf = [job](QorDB::Object* text) -> QorDB::Object* {
    QorDB::Sequence* group = texhivecget(job, text, true);
    return group ? QorDB::objdup(group) : nullptr;
  };
  // The matches first: replacing objects while scanning would let the scan
  // meet the texts of groups already replaced.
  std::vector<QorDB::Object*> found;
  QorDB::ListScan scan(list, 0x4400020, 0x8830000, 0x10000, 0x8820000, 0);
  while (QorDB::Object* object = scan.next()) {
    const QorDB::List* parent = object->getParent();
    if (object->isText() && parent && parent->hasProperties(kTextPathGroup, true)) {
      // A text along a path goes with its group when the group is handled.
      if (std::find(found.begin(), found.end(), parent) != found.end()) continue;
    }
    found.push_back(object);
  }
  for (QorDB::Object* object : found) {
    if (object->hasProperties(kTextPathGroup, true)) {
      QorDB::List* group = object->asList();
      QorDB::Object* previous = object;
      for (QorDB::Object* member = group ? group->getHeader() : nullptr; member;
           member = member->getNext()) {
        if (member->hasProperties(QorDB::kPropDeleted, true)) continue;
        QorDB::Object* replacement = nullptr;
        if (member->isText()) {
          replacement = outlinesOf(member);
        } else if ((replacement = QorDB::objdupall(member))) {
          replacement->setPaint(object->getPaint(), true);
        }
        if (!replacement) continue;
        QorDB::insert(previous, replacement, true);
        boxes.AddObject(replacement);
        previous = replacement;
      }
      QorDB::remove(object, true);
    } else if (object->isText()) {
      QorDB::Object* copy = outlinesOf(object);
      if (copy) {
        QorDB::insertaftgro(object, copy, true);
        boxes.AddObject(copy);
      }
      QorDB::remove(object, true);
    }
  }
  if (job && job->editHistory) job->editHistory->AddEntry(kTextHistoryId, boxes);
}
