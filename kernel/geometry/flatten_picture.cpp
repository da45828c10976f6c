// Flattening objects into one picture: the older, raster road of flattening
// that the blend-flattening command and grid warp take.

#include <kernel/geometry/flatten_picture.h>

#include <kernel/contone/display_queue.h>
#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_rebuild.h>
#include <kernel/contone/map_store.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/geometry/flatten_setup.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/geometry/set_operations.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/digitrap.h>
#include <genlib/message.h>
#include <genlib/random.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <objectdb/visitor.h>
#include <setoplib/setop_model.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr uint32_t kPropTextContainer = QorDB::kPropTextSequence;
constexpr uint32_t kPropLayerOrGroup = 0x60000000;
// Bounds the walk through patterns whose objects are themselves painted with patterns.
constexpr int kMaximumPatternDepth = 16;
// What the picture's rectangle is measured over: paths, texts, compounds.
constexpr uint32_t kMeasuredKinds = 0x80000028;

using SeparationMarks = std::array<uint8_t, 64>;

// The used separations in display order.
std::vector<int> UsedSeparations(const jobstr* job) {
  std::vector<int> slots;
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot >= 0 && slot < 64) slots.push_back(slot);
  }
  return slots;
}

// Which separations the objects of a tree paint (1 to 100 in some colour)
// and which they leave unpainted (255).
class SeparationWalk {
 public:
  // The marks are only ever set to 1, not cleared, so the caller passes zeroed arrays, and both
  // must outlive the walk.
  SeparationWalk(jobstr* job, SeparationMarks& painted, SeparationMarks& unpainted)
      : mJob(job), mSlots(UsedSeparations(job)), mPainted(painted), mUnpainted(unpainted) {}

  // Depth grows only when a pattern is entered, not with nested lists, so deep grouping does not
  // use up the limit. A path or compound is judged by its own paint, and its members are not
  // visited.
  void Walk(QorDB::Object* object, int depth = 0) {
    if (!object || depth > kMaximumPatternDepth) return;
    const uint32_t p = object->getProperties();
    if ((p & (QorDB::kPropPath | QorDB::kPropCompound)) != 0) {
      Paint(object->getPaint(), depth);
      return;
    }
    if ((p & QorDB::kPropText) != 0) {
      // A text is walked through its outline, whose paths carry the paints.
      if (QorDB::Sequence* outline = texhivecget(mJob, object, true)) Walk(outline, depth);
      return;
    }
    if (!object->isList()) return;
    const QorDB::List* list = object->asList();
    // The first text found stands for the whole container, so the walk stops there and does not go
    // through the outline again for the members that follow.
    if ((p & kPropTextContainer) != 0) {
      for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
        if ((m->getProperties() & QorDB::kPropText) != 0) {
          Walk(m, depth);
          return;
        }
      }
      return;
    }
    for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) Walk(m, depth);
  }

 private:
  void Paint(uint16_t paint, int depth) {
    const paityp* r = paipoi(mJob, paint);
    if (!r) return;
    switch (r->fla) {
      case kPaintFlat:
        Colour(r->col, true);
        break;
      case kPaintLinear:
      case kPaintCircular:
        Colour(r->col, true);
        Colour(r->ref, true);
        break;
      case kPaintPattern:
        if (const pattyp* pattern = patpoi(mJob, r->ref)) {
          // Inserting into the set before walking means each pattern is walked once, and a pattern
          // that leads back to itself ends here.
          if (mPatterns.insert(r->ref).second) Walk(pattern->objs, depth + 1);
        }
        break;
      case kPaintGradation:
        if (const GradationList* list = GetGradationList(mJob)) {
          if (const degtyp* g = list->GetGradation(r->ref)) {
            for (int i = 0; i < std::clamp<int>(g->cnt, 0, kGradationMaxSteps); ++i) {
              Colour(g->col[i], true);
            }
          }
        }
        break;
      case kPaintMapped: {
        const int map = r->ref;
        // Only the channel colour can mark a separation as unpainted. The mix and opacity colours
        // add painted separations, but a 255 in them is ignored.
        Colour(static_cast<uint16_t>(mapcol(mJob, map)), true);
        Colour(static_cast<uint16_t>(mapmix(mJob, map)), false, true);
        Colour(static_cast<uint16_t>(mapalp(mJob, map)), false, true);
        break;
      }
      default:
        break;
    }
  }

  // A value of 40 marks the slot as painted and 255 marks it as unpainted if the caller lets that
  // count; 0 marks neither. One slot can get both marks from different objects, and Rasterise then
  // treats it as painted.
  void Colour(uint16_t colour, bool unpaintedCounts, bool paintedOnly = false) {
    const uint8_t* values = colsep(mJob, colour);
    if (!values) return;
    for (const int slot : mSlots) {
      const uint8_t v = values[slot];
      if (v >= 1 && v <= 100) mPainted[static_cast<size_t>(slot)] = 1;
      if (v == 255 && unpaintedCounts && !paintedOnly) mUnpainted[static_cast<size_t>(slot)] = 1;
    }
  }

  jobstr* mJob;
  std::vector<int> mSlots;
  SeparationMarks& mPainted;
  SeparationMarks& mUnpainted;
  std::set<uint16_t> mPatterns;
};

// The closed path over the placed rectangle of a mapped paint's picture.
QorDB::Path* PlacedPictureRectangle(jobstr* job, const paityp& r) {
  // The matrix holds the origin and one point along each side, 10000 units away at natural size.
  // At 300 pixels per inch 600 rows are 2 inches, so the side is 2 * ppi units long, and dividing
  // by 10000 gives the factor for the vector from the origin to that point.
  int rows = 0;
  int columns = 0;
  mapsiz(job, r.ref, &rows, &columns);
  int numerator = 0;
  int denominator = 0;
  mapres(job, r.ref, &numerator, &denominator);
  // A picture without a size or resolution has no rectangle; CopyIntoLayer then keeps the
  // duplicate uncut.
  if (numerator <= 0 || denominator <= 0 || rows <= 0 || columns <= 0) return nullptr;
  const double ppi = QorDB::getppi();
  const double sA = ppi * denominator * rows / numerator / 10000.0;
  const double sB = ppi * denominator * columns / numerator / 10000.0;
  const int64_t p0v = r.mat[0];
  const int64_t p0h = r.mat[1];
  const int64_t av = p0v + QorSys::iround(static_cast<double>(r.mat[2] - p0v) * sA);
  const int64_t ah = p0h + QorSys::iround(static_cast<double>(r.mat[3] - p0h) * sA);
  const int64_t bv = p0v + QorSys::iround(static_cast<double>(r.mat[4] - p0v) * sB);
  const int64_t bh = p0h + QorSys::iround(static_cast<double>(r.mat[5] - p0h) * sB);
  // The fourth corner of the parallelogram is the sum of both sides from the origin, so rotated
  // and skewed pictures work too.
  const int64_t cv = bv + av - p0v;
  const int64_t ch = bh + ah - p0h;
  for (const int64_t c : {av, ah, bv, bh, cv, ch}) {
    // Keeps the casts to int below within range; the sums above are 64-bit for the same reason.
    if (c < -2000000000LL || c > 2000000000LL) return nullptr;
  }
  // Goes round by way of b, c and a, so that the sides do not cross.
  QorDB::Path* path = QorDB::patbeg(static_cast<int>(p0v), static_cast<int>(p0h));
  QorDB::patlin(path, static_cast<int>(bv), static_cast<int>(bh));
  QorDB::patlin(path, static_cast<int>(cv), static_cast<int>(ch));
  QorDB::patlin(path, static_cast<int>(av), static_cast<int>(ah));
  return QorDB::patendclo(path);
}

// Copies `object` into `layer`: a path or compound as a duplicate (a mapped
// picture cut to its placed rectangle), a text by its outline paths. False
// when nothing of it could be copied; placed-file paints are not copied
// (and answer false).
bool CopyIntoLayer(jobstr* job, QorDB::Object* object, QorDB::Layer* layer) {
  // The original is only read; all that goes into the layer is new. The layer's order follows the
  // order of calls, as each copy goes on top of the earlier ones.
  const uint32_t p = object->getProperties();
  if ((p & (QorDB::kPropPath | QorDB::kPropCompound)) != 0 && (p & QorDB::kPropText) == 0) {
    const paityp* r = paipoi(job, object->getPaint());
    if (r && r->fla == kPaintPlaced) return false;
    QorDB::Object* copy = QorDB::objdup(object);
    if (!copy) return false;
    if (r && r->fla == kPaintMapped) {
      if (QorDB::Path* rect = PlacedPictureRectangle(job, *r)) {
        // A mapped paint covers no more than its placed picture, so without the cut the union
        // would include parts of the path where nothing is painted. An empty intersection means
        // that nothing of the object shows, and the answer is false.
        QorDB::Object* cut = TivaneGeo::Intersect(copy, rect, true, false);
        QorDB::objrem(rect);
        QorDB::objrem(copy);
        if (!cut) return false;
        // The intersection is a new object, so it is given the original's paint before it takes
        // the copy's place.
        cut->setPaint(object->getPaint(), true);
        copy = cut;
      }
    }
    QorDB::addontop(layer, copy);
    return true;
  }
  if ((p & QorDB::kPropText) != 0) {
    QorDB::Sequence* outline = texhivecget(job, object, true);
    if (!outline) return false;
    bool any = false;
    QorDB::ListScan scan(outline, QorDB::kPropPath | QorDB::kPropCompound);
    // The outline belongs to the text, so its paths are duplicated, not moved. One copied path is
    // enough for a true answer.
    while (QorDB::Object* path = scan.nexgro()) {
      if (QorDB::Object* copy = QorDB::objdup(path)) {
        QorDB::addontop(layer, copy);
        any = true;
      }
    }
    return any;
  }
  return false;
}

// The object after which the flattened object goes: `object`'s ancestor
// directly in a layer (or, with `stopAtGroups`, in a layer or group).
QorDB::Object* InsertionObject(QorDB::Object* object, bool stopAtGroups) {
  // The climb stops below the first ancestor of a stopping kind, or at an object that has no
  // parent. The result is therefore a direct member of that layer or group, and an insertion next
  // to it does not land inside a nested object.
  const uint32_t stop = stopAtGroups ? kPropLayerOrGroup : QorDB::kPropLayer;
  while (object && object->getRoot() && (object->getRoot()->getProperties() & stop) == 0) {
    object = object->getRoot();
  }
  return object;
}

// Deletes the tree on every way out of the function that holds it, early returns included.
struct TreeOwner {
  QorDB::SpatialTree* tree;
  ~TreeOwner() {
    if (tree) QorDB::spadel(tree);
  }
};

// Renders the tree into a new map, one channel per painted separation and
// the opacity; the paint, negative on failure.
int Rasterise(jobstr* job, QorDB::SpatialTree* tree, const QorSys::tn_rectangle<int>& rect,
              SeparationMarks& painted, const SeparationMarks& unpainted, int lines, int lineLength,
              double r, int noise, ApplyNoiseToType noiseType, int rippingValue) {
  QorSys::Progress progress;
  if (!filmodct(job)) return -1;
  // Elements made from here on are gathered until mapdatend turns them into one map, so the order
  // of creating, filling and assigning them matters.
  mapdatbeg(job);
  const int resolution = static_cast<int>(r);
  // The opacity element is made first because the channel writers all write to it along with their
  // own element.
  const int opacity = mapcreele(job, lines, lineLength, resolution, 1, "flattened opacity", true);
  if (opacity < 0) return -1;
  const std::vector<int> slots = UsedSeparations(job);
  int count = 0;
  for (const int slot : slots) {
    if (painted[static_cast<size_t>(slot)]) ++count;
  }
  // The colour the map will paint with: 100 for a separation that has a channel, 255 for one left
  // unpainted, 0 for the rest.
  SeparationMarks colours{};
  int position = 0;
  int channel = 0;
  int made = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const int slot = slots[i];
    progress.set(count > 0 ? static_cast<double>(made) * 100.0 / count : 100.0);
    if (QorSys::Progress::isCanceled()) break;
    // Counts the unpainted separations as well, so the names follow the display position: if the
    // second of three has no channel, the names are #1 and #3.
    ++channel;
    if (painted[static_cast<size_t>(slot)]) {
      colours[static_cast<size_t>(slot)] = 100;
      char name[64];
      std::snprintf(name, sizeof name, "flattened channel #%d", channel);
      const int element = mapcreele(job, lines, lineLength, resolution, 1, name, false);
      if (element < 0) return -1;
      int ripped = 0;
      {
        // The inner block ends rip's life before the element is completed, because its destructor
        // writes the line still held back and pads the missing ones. Noise is applied in one place
        // only, either by this writer or by the ripper.
        channelrip rip(job, slot, lines, lineLength, element, opacity, position, position + 100000,
                       count * 100000, noiseType == cApplyNoiseToPicture ? noise : 0, rippingValue);
        ripped = rip.riplist(tree, &rect, slot, 0, lines, r,
                             noiseType == cApplyNoiseInRipper ? noise : 0, false, -rippingValue,
                             nullptr, 0, false);
      }
      if (ripped != 0 && ripped != -2) return -1;
      mapelefilexi(job, element, opacity, lines, lineLength);
      mapdatdo(job, element, slot, 0);
      // Each channel takes 100000 progress units, matching the count * 100000 passed as the total;
      // skipped separations take none.
      position += 100000;
      ++made;
    } else if (unpainted[static_cast<size_t>(slot)]) {
      colours[static_cast<size_t>(slot)] = 255;
    }
  }
  // Repeats the marking for separations the loop above did not reach after a cancel. The map is
  // still completed then, with the channels made so far.
  for (const int slot : slots) {
    if (!painted[static_cast<size_t>(slot)] && unpainted[static_cast<size_t>(slot)]) {
      colours[static_cast<size_t>(slot)] = 255;
    }
  }
  // The caller's marks are overwritten with the colour values, so painted is no longer a set of 0
  // and 1 after this call.
  painted = colours;
  mapalpdo(job, opacity, 1);
  const std::array<int, 64> noParameters{};
  const int* parameters = mapparsep(job, 0);
  const int map = mapdatend(job, colours.data(), colsep(job, 1), colsep(job, 0),
                            parameters ? parameters : noParameters.data());
  ctqsync(true);
  if (map < 0) return -1;
  // Three points, vertical first: origin, 10000 down, 10000 to the right, which is natural size
  // without rotation. A rectangle at top 500 and left 200 gives (500, 200), (10500, 200) and (500,
  // 10200).
  const int geometry[6] = {rect.top,  rect.left, rect.top + 10000,
                           rect.left, rect.top,  rect.left + 10000};
  return painewmap(job, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal, kNoSoftMask,
                   0xFFFE);
}

}  // namespace

// ---- The united outline ---------------------------------------------------------------

// The union comes as one object per separate piece; more than one piece are
// gathered into one compound of all their contours (the pieces do not
// overlap, so every fill rule keeps them).
QorDB::Object* UnitedOutline(QorDB::Layer* copies) {
  // The copies stay in their layer, since they are rendered later; only the union goes into the
  // temporary layer. The result belongs to the caller, who inserts or removes it, and is null when
  // the union is empty.
  QorDB::Layer* united = QorDB::laynew();
  QorSetop::CSetopModel::Instance().Join(copies, united);
  QorDB::Object* outline = united->getHeader();
  if (outline && outline->getNext()) {
    QorDB::Sequence* compound = QorDB::comnew();
    while (QorDB::Object* piece = united->getHeader()) {
      // Taking the piece out of the layer moves the header on to the next piece, which is what
      // ends the loop.
      QorDB::objext(piece);
      if (piece->isList()) {
        // Contours are moved one by one, so the emptied piece can be removed without taking them
        // along.
        while (QorDB::Object* contour = piece->asList()->getHeader()) {
          QorDB::objins(compound, QorDB::objext(contour));
        }
        QorDB::objrem(piece);
      } else {
        QorDB::objins(compound, piece);
      }
    }
    outline = compound;
  } else if (outline) {
    // A single piece has to be detached before the temporary layer is removed, or it would go with
    // it.
    QorDB::objext(outline);
  }
  QorDB::objrem(united);
  return outline;
}

// ---- The resolution -------------------------------------------------------------------

double MappedPaintResolution(jobstr* job, uint16_t paint) {
  // The picture's resolution as placed; 0 means that the paint has none to offer. A 300 ppi
  // picture at half size has points 5000 from its origin, so m is 0.5, e is 0.25 / 0.5 = 0.5, and
  // the result is 300 / 0.5 = 600.
  const paityp* r = paipoi(job, paint);
  if (!r || r->fla != kPaintMapped) return 0.0;
  int numerator = 0;
  int denominator = 0;
  mapppi(job, r->ref, &numerator, &denominator);
  const double ppi = denominator == 0 ? 0.0 : static_cast<double>(numerator / denominator);
  const double p1v = static_cast<double>(r->mat[2]) - r->mat[0];
  const double p1h = static_cast<double>(r->mat[3]) - r->mat[1];
  const double p2v = static_cast<double>(r->mat[4]) - r->mat[0];
  const double p2h = static_cast<double>(r->mat[5]) - r->mat[1];
  const double m = std::hypot(p2v, p2h) / 10000.0;
  if (!(m > 0.0)) return 0.0;
  // The area of the parallelogram divided by its base gives the height at right angles, so skewing
  // does not count as enlargement. The larger of the two scales is used, which yields the lower
  // resolution.
  const double e = std::fabs(p1v * p2h - p1h * p2v) / 100000000.0 / m;
  const double scale = std::max(m, e);
  if (!(scale > 0.0) || !std::isfinite(scale)) return 0.0;
  return ppi / scale;
}

// Only ever raises mResolution, so the finest mapped picture decides and objects with other
// paints, which give 0, change nothing.
void CalculateOutputResolutionVisitor::Update(const QorDB::Object* object) {
  const double resolution = MappedPaintResolution(mJob, object->getPaint());
  if (std::isfinite(resolution)) mResolution = std::max(mResolution, resolution);
}

bool CalculateOutputResolutionVisitor::VisitCompound(QorDB::Sequence* compound) {
  Update(compound);
  return false;
}

bool CalculateOutputResolutionVisitor::VisitPath(QorDB::Path* path) {
  Update(path);
  return false;
}

// ---- The line writer ------------------------------------------------------------------

void AddPictureNoise(uint8_t* line, int length, int percent) {
  // Converts percent to a swing in pixel values: 20 percent gives n = 51, and the random factor
  // between -1 and 1 makes d run from -25.5 to 25.5.
  if (percent <= 0) return;
  const int n = QorSys::muldiv(std::min(percent, 100), 255, 100);
  for (int x = 0; x < length; ++x) {
    const int c = line[x];
    // Pixels of 0 and 255 stay as they are, and the limits below keep changed pixels within 1 to
    // 254. So noise can neither turn a painted pixel into an unpainted 255 nor make a 0.
    if (c == 0 || c == 255) continue;
    double d = n * 0.5 * (QorGen::ranint(2001) - 1000) * 0.001;
    if (c + d > 254) d = 254 - c;
    line[x] = static_cast<uint8_t>(std::max(QorSys::iround(c + d), 1));
  }
}

// Negative sizes become 0, and the progress object exists only for a positive total, which keeps
// the divisions by mProgressTotal away from zero. The line buffer starts unpainted.
channelrip::channelrip(jobstr* job, int separation, int lines, int lineLength, int element,
                       int opacityElement, int progressStart, int progressEnd, int progressTotal,
                       int noise, int rippingValue)
    : chripclass(job, rippingValue, 255, false, false),
      mSeparation(separation),
      mLines(std::max(lines, 0)),
      mLineLength(std::max(lineLength, 0)),
      mElement(element),
      mOpacityElement(opacityElement),
      mProgressStart(progressStart),
      mProgressEnd(progressEnd),
      mProgressTotal(progressTotal),
      mNoise(noise),
      mProgressStep(mLines > 0 ? static_cast<double>(progressEnd - progressStart) / mLines : 0.0),
      mProgressPosition(progressStart),
      mLine(static_cast<std::size_t>(mLineLength), 255),
      mProgress(progressTotal > 0 ? std::make_unique<QorSys::Progress>() : nullptr) {
  // Restarts the random sequence for each channel, so the noise does not depend on how many
  // numbers earlier channels used.
  QorGen::ranini(QorGen::noiseed);
}

channelrip::~channelrip() {
  // The filler runs one line behind, so an unpainted line is fed to push the last real one out
  // before the padding starts. Together with the limit in Write, this gives the element exactly
  // mLines lines.
  if (mFiller) {
    // The last line, held back by the filler.
    std::fill(mLine.begin(), mLine.end(), 255);
    mFiller->Feed(mLine.data());
    Write(mLine.data());
    mFiller.reset();
  }
  // Lines the ripper did not deliver stay unpainted.
  std::fill(mLine.begin(), mLine.end(), 255);
  while (mCounter < mLines) Write(mLine.data());
  if (mProgress) mProgress->set(static_cast<double>(mProgressEnd) * 100.0 / mProgressTotal);
}

// Of three rows, the first only starts the filler, the second writes the first, and the third
// writes the second; the destructor writes the third. The filler works in mLine itself, so after
// Feed the buffer holds the line to write, not the row just copied in.
void channelrip::DeliverRow(const uint8_t* row, const uint8_t*, int width) {
  mProgressPosition += mProgressStep;
  if (mProgress) mProgress->set(mProgressPosition * 100.0 / mProgressTotal);
  if (mLineLength == 0) return;
  // The ripper's line, cut or padded (unpainted) to the element's width.
  const int taken = std::clamp(width, 0, mLineLength);
  std::memcpy(mLine.data(), row, static_cast<std::size_t>(taken));
  std::fill(mLine.begin() + taken, mLine.end(), 255);
  if (!mFiller) {
    mFiller = std::make_unique<QorGen::digitrap<unsigned char>>(mLines, mLineLength, mLine.data());
    return;
  }
  mFiller->Feed(mLine.data());
  Write(mLine.data());
}

void channelrip::Write(uint8_t* line) {
  // Rows beyond the element's height are dropped.
  if (mCounter >= mLines) return;
  // Noise comes after the filler, so the filler works on pixel values without noise.
  AddPictureNoise(line, mLineLength, mNoise);
  mapelefilexe(mJob, mElement, mCounter, mLineLength, line, 0, mOpacityElement);
  ++mCounter;
}

// ---- The rasteriser -------------------------------------------------------------------

int flajobpai(jobstr* job, QorDB::SpatialTree* tree, double resolution, int noise,
              ApplyNoiseToType noiseType, int rippingValue, bool warn) {
  // Takes over the tree, also when the arguments are refused, so callers must neither use nor
  // delete it after this call.
  TreeOwner owner{tree};
  if (!job || !tree) return -1;
  CalculateOutputResolutionVisitor visitor(job, resolution);
  QorDB::AcceptVisitor(visitor, tree);
  // Mapped pictures in the tree can raise the requested resolution, and the maximum from the
  // settings caps the result.
  const double r =
      std::min(visitor.GetResolution(), FlattenerSettings::Instance().GetMaximumResolution());
  if (!(r > 0.0) || !std::isfinite(r)) return -1;
  const double ppi = QorDB::getppi();
  QorSys::tn_rectangle<int> rect{};
  // Compounds are measured as units too (paths, texts and compounds that
  // are neither hidden nor deleted).
  measureallgen(tree, rect, kMeasuredKinds, 0x820000, 0, 0x20000, 0);
  if (rect.bottom <= rect.top || rect.right <= rect.left) return -1;
  // One more pixel at the bottom and right makes room for the edge. Were ppi 7200 and r 300, that
  // would be 24 units.
  const int pixel = static_cast<int>(ppi / r);
  rect.bottom += pixel;
  rect.right += pixel;
  SeparationMarks painted{};
  SeparationMarks unpainted{};
  SeparationWalk walk(job, painted, unpainted);
  walk.Walk(tree);
  // The extra 0.5 and the rounding in the call below together round up, so a partly covered last
  // line gets a line of its own: 600.2 becomes 600.7 and then 601.
  const double lines = r / ppi * (static_cast<double>(rect.bottom) - rect.top) + 0.5;
  const double length = r / ppi * (static_cast<double>(rect.right) - rect.left) + 0.5;
  // A picture beyond what a map element holds is refused, not attempted.
  if (!(lines >= 1.0) || !(length >= 1.0) || lines > 1e6 || length > 1e6 || lines * length > 4e9) {
    return -1;
  }
  if (warn) {
    // The handler examines the job's own tree, so the tree to be flattened takes its place for the
    // test. The inner block destroys the handler before the job's tree is put back, and the result
    // only decides the message; rendering goes on either way.
    QorDB::SpatialTree* own = jobGetSpahan(job);
    jobSetSpahan(job, tree);
    bool needs = false;
    {
      TivaneGeo::FlattenHandler handler(job);
      handler.SetSettings(BlendFlattenerSettings{});
      needs = handler.JobNeedsFlattening();
    }
    jobSetSpahan(job, own);
    if (needs) {
      QorGen::ShowInfoMessage(
          TivaneCore::GetLocalizedUni16String("SELECTED OBJECTS TRANSPARENCIES WILL BE LOST"), 2,
          1);
    }
  }
  return Rasterise(job, tree, rect, painted, unpainted, QorSys::iround(lines),
                   QorSys::iround(length), r, noise, noiseType, rippingValue);
}

// ---- Flattening objects ---------------------------------------------------------------

int flatten(jobstr* job, int /*unused*/, double resolution, int keep, int rippingValue, int noise,
            int noiseToPicture, bool warn, int transparencyPaint, bool stopAtGroups) {
  // Answers 0 when a picture was placed, 1 when there was nothing with an area, and -1 on failure,
  // in which case the originals are kept.
  if (!job || !filmodct(job)) return -1;
  QorDB::SpatialTree* tree = QorDB::spanew();
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(tree, layer);
  std::vector<QorDB::Object*> originals;
  QorDB::Object* last = nullptr;
  {
    QorDB::ListScan scan(jobGetSpahan(job), 0x80000028, 0x930000, QorDB::kPropSelected, 0x8820000,
                         0);
    while (QorDB::Object* object = scan.nexgro()) {
      // An object that gives no copy is not entered in originals, so it survives the removal
      // below.
      if (!CopyIntoLayer(job, object, layer)) continue;
      originals.push_back(object);
      last = object;
    }
  }
  QorDB::flaset(layer, QorDB::kPropSelected);
  // The outline has to be made before flajobpai, which deletes the tree with the copies.
  QorDB::Object* outline = last ? UnitedOutline(layer) : nullptr;
  if (!outline) {
    // Nothing with an area: no picture, and the objects taken go all the
    // same unless they are kept.
    QorDB::spadel(tree);
    if (keep == 0) {
      for (QorDB::Object* object : originals) QorDB::remove(object, true);
    }
    return 1;
  }
  const int paint = flajobpai(job, tree, resolution, noise,
                              noiseToPicture != 0 ? cApplyNoiseToPicture : cApplyNoiseInRipper,
                              rippingValue, warn);
  if (paint < 0) {
    // The selection stays as it was.
    QorDB::objrem(outline);
    return -1;
  }
  uint16_t p = static_cast<uint16_t>(paint);
  if (transparencyPaint != 0) {
    p = paintAdjustTransparency(job, p, static_cast<uint16_t>(transparencyPaint));
  }
  outline->setPaint(p, true);
  // The insertion comes before the originals are removed, because the anchor is the last of them
  // or an object that holds it.
  QorDB::insert(InsertionObject(last, stopAtGroups), outline, true);
  if (keep == 0) {
    for (QorDB::Object* object : originals) QorDB::remove(object, true);
  }
  return 0;
}

// Flattens one object into a picture placed next to it and returns the new object. The original is
// left in place for the caller to deal with, and null means that nothing was inserted.
QorDB::Object* flattenpaint(jobstr* job, QorDB::Object* object, int resolution, int noise,
                            bool dropMapChannels) {
  if (!job || !object || !filmodct(job)) return nullptr;
  QorDB::SpatialTree* tree = QorDB::spanew();
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(tree, layer);
  if (!CopyIntoLayer(job, object, layer)) {
    QorDB::spadel(tree);
    return nullptr;
  }
  QorDB::flaset(layer, QorDB::kPropSelected);
  QorDB::Object* anchor = InsertionObject(object, false);
  QorDB::Object* outline = UnitedOutline(layer);
  if (!outline) {
    QorDB::spadel(tree);
    return nullptr;
  }
  const int paint = flajobpai(job, tree, resolution, noise, cApplyNoiseInRipper, 1, false);
  if (paint < 0) {
    QorDB::objrem(outline);
    return nullptr;
  }
  uint16_t p = static_cast<uint16_t>(paint);
  if (dropMapChannels) {
    // If the map cannot be reduced, the paint keeps its full map and the flattening still
    // succeeds.
    const int map = paimapget(job, p);
    const int reduced = map >= 0 ? mapzap(job, map, -1, -1, -1) : -1;
    if (reduced >= 0) p = paintAdjustRef(job, p, static_cast<uint16_t>(reduced));
  }
  outline->setPaint(p, true);
  QorDB::insert(anchor, outline, true);
  return outline;
}
