/*
 * Stores a stack of paints as a flat list of 16-bit entries, in which marker numbers open and
 * close blend groups and opacity masks, and answers questions about the list as a whole. Accept
 * walks the list and reports its structure to a visitor, which is how IsSolidPaint and
 * GetUsedSeparations work. Colour questions go through SetRegion, which has TNBlender combine the
 * entries into one paint, with QorPaintStackAnalyzer as its handler, and keeps that paint's number
 * in mAnalysed. In handlePaintStack the analyzer renders objects to pixels and measures them.
 */
#include <kernel/paint/paint_stack.h>

#include <kernel/geometry/paint_blender.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr float kStyleA = 0.85F;
constexpr float kStyleB = 0.2F;
constexpr double kAnalyzerRipResolution = 72.0;

// One range test is enough because the four markers are neighbouring numbers, from kStackMaskEnd
// up to kStackGroupBegin.
bool IsMarker(uint16_t entry) { return entry >= kStackMaskEnd && entry <= kStackGroupBegin; }
// The entry after such a marker is a paint number that belongs to the group or mask, so loops over
// the list must step over both or they would take it for a paint of the stack.
bool TakesValue(uint16_t entry) { return entry == kStackGroupBegin || entry == kStackMaskBegin; }

bool SameRect(const QorSys::tn_rectangle<int>& a, const QorSys::tn_rectangle<int>& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// The walk of `QorPaintStack::Accept`.
class StackWalk {
 public:
  enum Kind { kPlain, kContent, kMask };
  StackWalk(jobstr* job, const std::vector<uint16_t>& entries, QorPaintStackVisitor& visitor)
      : mJob(job), mEntries(entries), mVisitor(visitor) {}

  // A stray end marker at the top level ends the walk, as does a group or mask that is not closed.
  void Run() {
    while (mAt < mEntries.size()) {
      const uint16_t entry = mEntries[mAt];
      if (entry == kStackGroupBegin) {
        if (!Group(kPlain, true)) return;
      } else if (entry == kStackMaskBegin) {
        if (!Masked()) return;
      } else if (entry == kStackGroupEnd || entry == kStackMaskEnd) {
        return;
      } else {
        mVisitor.VisitPaint(QorPaint(mJob, entry));
        ++mAt;
      }
    }
  }

 private:
  QorPaint ValueAfterMarker() const {
    return QorPaint(mJob, mAt + 1 < mEntries.size() ? mEntries[mAt + 1] : 0);
  }

  bool Begin(Kind kind, const QorPaint& paint) {
    switch (kind) {
      case kContent:
        return mVisitor.BeginContentGroup(paint);
      case kMask:
        return mVisitor.BeginMaskGroup(paint);
      default:
        return mVisitor.BeginBlendGroup(paint);
    }
  }

  void End(Kind kind) {
    switch (kind) {
      case kContent:
        mVisitor.EndContentGroup();
        break;
      case kMask:
        mVisitor.EndMaskGroup();
        break;
      default:
        mVisitor.EndBlendGroup();
        break;
    }
  }

  // Steps over the group at mAt up to and past its matching end; false when
  // there is none.
  bool Skip() {
    // Counts the groups opened inside the skipped one. For begin, value, begin, value, end, end
    // the first end takes depth from 1 to 0, and the second finds 0 and stops behind it.
    int depth = 0;
    mAt += 2;
    while (mAt < mEntries.size()) {
      const uint16_t entry = mEntries[mAt];
      if (entry == kStackGroupBegin) {
        ++depth;
        mAt += 2;
        continue;
      }
      if (entry == kStackGroupEnd) {
        ++mAt;
        if (depth-- == 0) return true;
        continue;
      }
      mAt += TakesValue(entry) ? 2 : 1;
    }
    return false;
  }

  // The group at mAt (a 9999); false when the walk ends inside it.
  bool Group(Kind kind, bool enter) {
    // Skipping makes no visitor calls, so End is called only for a group whose Begin returned
    // true.
    if (!enter) return Skip();
    if (!Begin(kind, ValueAfterMarker())) return Skip();
    mAt += 2;
    while (mAt < mEntries.size()) {
      const uint16_t entry = mEntries[mAt];
      if (entry == kStackGroupEnd) {
        End(kind);
        ++mAt;
        return true;
      }
      // A mask end inside an open group means broken nesting. The walk stops without calling End,
      // so a visitor cannot count on balanced calls.
      if (entry == kStackMaskEnd) return false;
      if (entry == kStackGroupBegin) {
        if (!Group(kPlain, true)) return false;
      } else if (entry == kStackMaskBegin) {
        if (!Masked()) return false;
      } else {
        mVisitor.VisitPaint(QorPaint(mJob, entry));
        ++mAt;
      }
    }
    return false;
  }

  // The opacity-masked part at mAt (a 9997).
  bool Masked() {
    // Both flags start out false, so a visitor that leaves them alone gets neither part.
    bool content = false;
    bool mask = false;
    mVisitor.BeginOpacityMask(content, mask);
    mAt += 2;
    // The first group is the content and the second is the mask. Only groups are accepted here: a
    // bare paint in either place leaves the walk in front of something other than the mask end,
    // and it stops.
    if (mAt < mEntries.size() && mEntries[mAt] == kStackGroupBegin &&
        !Group(kContent, content)) {
      return false;
    }
    if (mAt < mEntries.size() && mEntries[mAt] == kStackGroupBegin && !Group(kMask, mask)) {
      return false;
    }
    mVisitor.EndOpacityMask();
    if (mAt < mEntries.size() && mEntries[mAt] == kStackMaskEnd) {
      ++mAt;
      return true;
    }
    return false;
  }

  jobstr* mJob;
  // This refers to the stack's own list, so the stack must not change while a visitor runs.
  const std::vector<uint16_t>& mEntries;
  QorPaintStackVisitor& mVisitor;
  std::size_t mAt = 0;
};

// Clears solid at the first paint, group paints included, that is neither flat nor empty. Check
// returns the running answer, so from then on groups and masks are skipped rather than entered.
class SolidVisitor : public QorPaintStackVisitor {
 public:
  bool solid = true;
  void VisitPaint(const QorPaint& paint) override { Check(paint); }
  bool BeginBlendGroup(const QorPaint& paint) override { return Check(paint); }
  void EndBlendGroup() override {}
  void BeginOpacityMask(bool& content, bool& mask) override { content = mask = solid; }
  void EndOpacityMask() override {}
  bool BeginContentGroup(const QorPaint& paint) override { return Check(paint); }
  void EndContentGroup() override {}
  bool BeginMaskGroup(const QorPaint& paint) override { return Check(paint); }
  void EndMaskGroup() override {}

 private:
  bool Check(const QorPaint& paint) {
    const paiflag kind = paint.GetType();
    if (kind != kPaintFlat && kind != kPaintEmpty) solid = false;
    return solid;
  }
};

// Collects the separations the stack uses, as 100 for used and 0 for not. The content of an
// opacity mask counts but the mask itself does not, so a separation used only there stays 0.
class UsedSeparationsVisitor : public QorPaintStackVisitor {
 public:
  explicit UsedSeparationsVisitor(jobstr* job) : mJob(job) { values.fill(0); }
  std::array<uint8_t, 64> values;
  void VisitPaint(const QorPaint& paint) override {
    const bool pattern = paint.GetType() == kPaintPattern;
    for (int s = 0; s < 64; ++s) {
      if (paintSeparationIsUsed(mJob, paint.GetPaintID(), s) ||
          (pattern && patternPaintSeparationIsUsed(mJob, paint.GetPaintID(), s))) {
        values[static_cast<size_t>(s)] = 100;
      }
    }
  }
  bool BeginBlendGroup(const QorPaint& paint) override {
    // A blend mode that does not preserve white can leave colour where white meets white, so the
    // process separations count as used whatever the group contains.
    if (paintHasNonWhitePreservingBlendmode(mJob, paint.GetPaintID())) {
      for (int process = 0; process < 4; ++process) {
        const int slot = sepgetcmyk(mJob, process);
        if (slot >= 0 && slot < 64) values[static_cast<size_t>(slot)] = 100;
      }
    }
    return true;
  }
  void EndBlendGroup() override {}
  void BeginOpacityMask(bool& content, bool& mask) override {
    content = true;
    mask = false;
  }
  void EndOpacityMask() override {}
  bool BeginContentGroup(const QorPaint& paint) override { return BeginBlendGroup(paint); }
  void EndContentGroup() override {}
  bool BeginMaskGroup(const QorPaint&) override { return false; }
  void EndMaskGroup() override {}

 private:
  jobstr* mJob;
};

}  // namespace

QorPaintStackVisitor::~QorPaintStackVisitor() = default;

QorPaintStack::QorPaintStack(jobstr* job, PaintStackCache cache)
    : mJob(job), mCache(std::move(cache)) {}

QorPaintStack::QorPaintStack(jobstr* job, PaintStackCache cache, uint16_t paint)
    : mJob(job), mCache(std::move(cache)), mEntries{paint} {}

QorPaintStack::QorPaintStack(PaintStackCache cache, const QorPaint& paint)
    : QorPaintStack(paint.GetJob(), std::move(cache), paint.GetPaintID()) {}

QorPaintStack::~QorPaintStack() = default;

void QorPaintStack::AddPaint(const QorPaint& paint) {
  mEntries.push_back(paint.GetPaintID());
  Invalidate();
}

void QorPaintStack::AddPaintStack(const QorPaintStack& stack) {
  mEntries.insert(mEntries.end(), stack.mEntries.begin(), stack.mEntries.end());
  Invalidate();
}

void QorPaintStack::BeginBlendGroup(const QorPaint& groupPaint) {
  mEntries.push_back(kStackGroupBegin);
  mEntries.push_back(groupPaint.GetPaintID());
  Invalidate();
}

void QorPaintStack::EndBlendGroup() {
  mEntries.push_back(kStackGroupEnd);
  Invalidate();
}

void QorPaintStack::BeginOpacityMask() {
  mEntries.push_back(kStackMaskBegin);
  // Paint 3 is the fixed empty paint. It only fills the place of the value that TakesValue expects
  // after the marker.
  mEntries.push_back(3);
  Invalidate();
}

// Appends the mask directly behind the content. Accept gets past the result only when the content
// is one blend group and the mask stack is another.
void QorPaintStack::EndOpacityMask(const QorPaintStack& mask) {
  mEntries.insert(mEntries.end(), mask.mEntries.begin(), mask.mEntries.end());
  mEntries.push_back(kStackMaskEnd);
  Invalidate();
}

// Keeps the result of an earlier analysis where it can: a flat result stands for any rectangle,
// another kind only for the rectangle it was made for.
void QorPaintStack::SetRegion(const QorSys::tn_rectangle<int>& rect) {
  if (mAnalysed >= 0) {
    if (paifla(mJob, static_cast<uint16_t>(mAnalysed)) == kPaintFlat) return;
    if (SameRect(rect, mRect)) return;
  }
  mRect = rect;
  if (mEntries.empty()) {
    mAnalysed = 0;
    return;
  }
  // A single flat paint is its own result, so neither the blender nor a render is needed.
  if (mEntries.size() == 1 && !IsMarker(mEntries[0]) && paifla(mJob, mEntries[0]) == kPaintFlat) {
    mAnalysed = mEntries[0];
    return;
  }
  QorPaintStackAnalyzer analyzer(mCache);
  mAnalysed = TNBlender::Instance().CombinePaintTree(mJob, mEntries, rect, &analyzer, {});
}

// A negative mAnalysed means there is no result yet, so one is made for the last rectangle stored.
uint16_t QorPaintStack::Analysed() {
  if (mAnalysed < 0) SetRegion(mRect);
  return static_cast<uint16_t>(mAnalysed);
}

float QorPaintStack::GetLuminance(const QorSys::tn_rectangle<int>& rect) {
  return GetAverageColor(rect).GetLuminance();
}

QorColor QorPaintStack::GetMinimumColor(const QorSys::tn_rectangle<int>& rect) {
  SetRegion(rect);
  const paityp* r = paipoi(mJob, Analysed());
  return QorColor(mJob, r ? r->col : uint16_t{0});
}

// For a paint that is not flat, the analysed record is read as holding its lowest values in col
// and its highest in ref. A flat one has a single colour, so minimum and maximum are both col.
QorColor QorPaintStack::GetMaximumColor(const QorSys::tn_rectangle<int>& rect) {
  SetRegion(rect);
  const paityp* r = paipoi(mJob, Analysed());
  if (!r) return QorColor(mJob);
  return QorColor(mJob, r->fla == kPaintFlat ? r->col : r->ref);
}

QorColor QorPaintStack::GetAverageColor(const QorSys::tn_rectangle<int>& rect) {
  SetRegion(rect);
  return QorPaint(mJob, Analysed()).GetAverageColor();
}

// Pictures win over gradients and patterns wherever they stand in the list: a gradation followed
// by a placed picture is still an image. The analysed paint decides only when neither was found.
// The paints that belong to the group and mask markers are not looked at.
QorPaintStyle QorPaintStack::GetPaintStyle(float a, float b) {
  if (mEntries.empty()) return kPaintStyleFlat | 1;
  if (mEntries.size() == 1 && mEntries[0] != kStackGroupEnd) {
    return QorPaint(mJob, mEntries[0]).GetPaintStyle(a, b);
  }
  bool complex = false;
  for (std::size_t i = 0; i < mEntries.size(); ++i) {
    const uint16_t entry = mEntries[i];
    if (TakesValue(entry)) {
      ++i;
      continue;
    }
    if (IsMarker(entry)) continue;
    switch (paifla(mJob, entry)) {
      case kPaintPlaced:
      case kPaintMapped:
        return kPaintStyleImage;
      case kPaintLinear:
      case kPaintCircular:
      case kPaintGradation:
      case kPaintPattern:
        complex = true;
        break;
      default:
        break;
    }
  }
  if (complex) return kPaintStylePattern;
  return QorPaint(mJob, Analysed()).GetPaintStyle(a, b);
}

// Looks for one paint at full opacity outside every group and mask. Paints inside do not count,
// since the group can still make them transparent, so a stack that is only a group answers false
// even if its paints are opaque.
bool QorPaintStack::IsOpaque() const {
  int depth = 0;
  for (std::size_t i = 0; i < mEntries.size(); ++i) {
    const uint16_t entry = mEntries[i];
    if (TakesValue(entry)) {
      ++depth;
      ++i;
      continue;
    }
    if (entry == kStackGroupEnd || entry == kStackMaskEnd) {
      --depth;
      continue;
    }
    if (depth <= 0 && paiopaget(mJob, entry) == kOpaque) return true;
  }
  return false;
}

// For begin, value, paint, end, paint the positions are 2 and 4. Paints inside groups and masks
// are included, and the index taken by GetPaint counts along this list.
std::vector<std::size_t> QorPaintStack::PaintIndices() const {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < mEntries.size(); ++i) {
    if (TakesValue(mEntries[i])) {
      ++i;
      continue;
    }
    if (!IsMarker(mEntries[i])) indices.push_back(i);
  }
  return indices;
}

int QorPaintStack::GetPaintCount() const { return static_cast<int>(PaintIndices().size()); }

QorPaint QorPaintStack::GetPaint(int index) const {
  const std::vector<std::size_t> indices = PaintIndices();
  if (index < 0 || static_cast<std::size_t>(index) >= indices.size()) return QorPaint(mJob);
  return QorPaint(mJob, mEntries[indices[static_cast<std::size_t>(index)]]);
}

QorPaint QorPaintStack::GetTopPaint() const {
  const std::vector<std::size_t> indices = PaintIndices();
  return indices.empty() ? QorPaint(mJob) : QorPaint(mJob, mEntries[indices.back()]);
}

// A flat stack is reduced to its analysed paint; for others the last paint in the list stands in
// for the whole stack.
QorPaint QorPaintStack::GetSimplifiedPaint() {
  if (GetPaintStyle(kStyleA, kStyleB) & kPaintStyleFlat) return QorPaint(mJob, Analysed());
  return GetTopPaint();
}

QorPaint QorPaintStack::CreateKeepAwayPaint(QorPaintStack& stack) {
  return QorPaint::CreateKeepAwayPaint(QorPaint(stack.mJob, stack.Analysed()));
}

// Flat stacks are compared by analysed colour, so stacks with different entries can be equal, and
// opacity plays no part there. Otherwise the entries must match one by one. Neither operand is
// const, because asking for the style can start an analysis.
bool QorPaintStack::operator==(QorPaintStack& other) {
  const bool flat = GetPaintStyle(kStyleA, kStyleB) & kPaintStyleFlat;
  const bool otherFlat = other.GetPaintStyle(kStyleA, kStyleB) & kPaintStyleFlat;
  if (flat && otherFlat) {
    const paityp* a = paipoi(mJob, Analysed());
    const paityp* b = paipoi(other.mJob, other.Analysed());
    if (!a || !b) return false;
    return QorColor(mJob, a->col) == QorColor(other.mJob, b->col);
  }
  return mEntries == other.mEntries;
}

// Orders by luminance. Values closer than 0.001 count as equal: with 0.5000 and 0.5004 neither
// stack is less than the other.
bool QorPaintStack::operator<(QorPaintStack& other) {
  const float mine = QorPaint(mJob, Analysed()).GetLuminance();
  const float theirs = QorPaint(other.mJob, other.Analysed()).GetLuminance();
  if (std::fabs(mine - theirs) < 0.001F) return false;
  return mine < theirs;
}

void QorPaintStack::Accept(QorPaintStackVisitor& visitor) const {
  StackWalk(mJob, mEntries, visitor).Run();
}

// Only a flat paint represents itself here. Everything else is refused with
// kHandlerNotRepresented, as in the handlers for ramps, gradations and pictures below.
int QorPaintStackAnalyzer::handlePaint(jobstr* job, int paint) {
  if (paint < 0) return kHandlerNotRepresented;
  return paifla(job, static_cast<uint16_t>(paint)) == kPaintFlat ? paint : kHandlerNotRepresented;
}

int QorPaintStackAnalyzer::handleFlatPaint(jobstr* job, const uint16_t values[64],
                                           uint16_t opacity, uint16_t screen) {
  return painewflat16(job, 0, values, opacity, Normal, kNoSoftMask, screen, false);
}

int QorPaintStackAnalyzer::handleLincirPaint(jobstr*, const uint16_t*, const uint16_t*, uint16_t,
                                             uint16_t, uint16_t) {
  return kHandlerNotRepresented;
}

int QorPaintStackAnalyzer::handleMultistepPaint(jobstr*, const uint8_t (*)[64], uint16_t, uint16_t,
                                                const degtyp*, uint16_t) {
  return kHandlerNotRepresented;
}

int QorPaintStackAnalyzer::handlePicturePaint(jobstr*, int) { return kHandlerNotRepresented; }

int QorPaintStackAnalyzer::handlePaintStack(jobstr* job, QorDB::List* objects,
                                            const QorSys::tn_rectangle<int>& region,
                                            double resolution) {
  // The negated comparison refuses a NaN resolution too.
  if (!job || !objects || !(resolution > 0.0)) return kHandlerFailed;
  const double ppi = QorDB::getppi();
  // Turns a length in database units into pixels, cut to a whole number and held between 1 and
  // 100000. At resolution 72 a length of 2.5 times ppi gives 180, and an empty or inverted one
  // gives 1.
  const auto extent = [&](int from, int to) {
    const double n = resolution * (static_cast<double>(to) - from) / ppi;
    return n >= 1.0 && n < 1e5 ? static_cast<int>(n) : (n >= 1e5 ? 100000 : 1);
  };
  const int rows = extent(region.top, region.bottom);
  const int columns = extent(region.left, region.right);
  // The preview options are the same for every analysis.
  static const SC::SP<SC::Options> options = SC::OptionsPreviewFactory();
  try {
    SC::AllPassSeparationFilter all;
    SC::SP<SC::Environment> environment = SC::EnvironmentFactory(job, region, columns, rows);
    SC::SP<SC::SeparationTable> table = SC::SeparationTableJobFactory(job, all, false, false, true);
    SC::SP<SC::CacheObject> cache =
        mCache ? SC::AddRefHandle(mCache.get()) : SC::CacheObjectFactory(*job);
    SC::SP<SC::ScanConverter> converter =
        SC::ScanConverterFactory(environment, table, QorSys::tn_rectangle<int>{0, 0, rows, columns},
                                 objects, options, cache, {}, 1.0);
    const auto channels = table->Channels();
    const std::size_t count = channels.size();
    const int width = converter->GetWidth();
    // Holds one row of pixels with the channels interleaved: with 4 channels, channel 1 of pixel 2
    // is at 2 * 4 + 1 = 9.
    std::vector<uint8_t> line(count * static_cast<std::size_t>(std::max(width, 0)));
    std::vector<int> lowest(count, 255);
    std::vector<int> highest(count, 0);
    std::vector<double> sum(count, 0.0);
    const int lines = converter->GetHeight();
    // An empty line buffer (no channels or no width) skips the loop, and a failed row ends it with
    // what was measured so far.
    for (int y = 0; y < lines && !line.empty(); ++y) {
      if (!converter->GetLineInto(line.data())) break;
      for (int x = 0; x < width; ++x) {
        for (std::size_t c = 0; c < count; ++c) {
          const int v = line[static_cast<std::size_t>(x) * count + c];
          lowest[c] = std::min(lowest[c], v);
          highest[c] = std::max(highest[c], v);
          sum[c] += v;
        }
      }
    }
    uint8_t minimum[64] = {};
    uint8_t maximum[64] = {};
    uint8_t average[64] = {};
    for (std::size_t c = 0; c < count; ++c) {
      const int slot = channels[c].separation;
      if (slot < 0 || slot >= 64) continue;
      // Converts 0 to 255 into percent: 255 becomes 100 and 128 becomes 50. The average divides by
      // rows * columns, so it counts on the converter delivering the size asked for.
      minimum[slot] = static_cast<uint8_t>(QorSys::iround(lowest[c] / 2.55));
      maximum[slot] = static_cast<uint8_t>(QorSys::iround(highest[c] / 2.55));
      average[slot] = static_cast<uint8_t>(QorSys::iround(sum[c] / (rows * 2.55 * columns)));
    }
    return paiNewVirtual(job, minimum, maximum, average);
  } catch (const std::exception&) {
    return kHandlerFailed;
  }
}

PaintPair QorPaintStackAnalyzer::analyzeFlatPaints(jobstr*, const TNBlenderPaint&,
                                                   const TNBlenderPaint&, bool) {
  return cCombine;
}

PaintPair QorPaintStackAnalyzer::analyzeComplexPaintCombinations(jobstr*, const TNBlenderPaint&,
                                                                 const TNBlenderPaint&, bool) {
  return cRip;
}

double QorPaintStackAnalyzer::GetRipResolution(jobstr*, const uint16_t*, int) {
  return kAnalyzerRipResolution;
}

bool QorPaintStackAnalyzer::FlattenOpacityChannels() { return true; }

// An empty stack counts as solid, because the visitor starts with true and nothing clears it.
bool IsSolidPaint(const QorPaintStack& stack) {
  SolidVisitor visitor;
  stack.Accept(visitor);
  return visitor.solid;
}

QorColor GetUsedSeparations(const QorPaintStack& stack) {
  UsedSeparationsVisitor visitor(stack.GetJob());
  stack.Accept(visitor);
  return QorColor(stack.GetJob(), visitor.values.data());
}
