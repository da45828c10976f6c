/*
 * Converts the colours of a job's paints and pictures through a colour link, subject to the keep
 * modes in the settings, and composites paints into separation rows. ConvertObjects scans the
 * object tree and picks a converter by paint kind; the converter returns the same paint number for
 * "unchanged" or the number of a new paint. Changed objects are duplicated with the new paint and
 * handed to the state's inserter, as are the kept ones. The in-place inserter touches the tree
 * only in Finish, which must follow the scan. The FillRow methods are a separate path that works
 * on a RowContext alone.
 */
#include <kernel/separation/cm_converter.h>

#include <kernel/contone/map_access.h>
#include <kernel/creator/strokes.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/file_selector.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/patterns.h>
#include <kernel/output/tiff_output.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/raster_rip.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/base_color_list.h>
#include <genlib/random.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace CM {

namespace {

// Lies above kFull, so range tests such as v <= kFull exclude it. It differs from 0: a value of 0
// is composited and removes what lies below, while a separation with this value is skipped.
constexpr uint16_t kCmNotPainted = 0xFF00;
// Full ink in the 16-bit separation values; To8 maps it to 255.
constexpr int kFull = 25600;
// Objects converted: compounds, texts and paths; hidden and deleted ones not.
constexpr uint32_t kConvertedKinds = 0x80000028;
constexpr uint32_t kPatternMemberKinds = 0x80000008;
constexpr uint32_t kSkippedProperties = 0x820000;
// Lists not entered by a run: a compound is converted as one object with its
// members (they take its paint), and the members of a deleted list are gone
// with it.
constexpr uint32_t kUnenteredLists = QorDB::kPropCompound | QorDB::kPropDeleted;
constexpr uint32_t kHiddenProperty = QorDB::kPropDeleted;
// The kind under which an object's converted copy is recorded as its
// replacement: not 0, the shape is the same.
constexpr int kSameShapeReplacement = 1;

// 16-bit separation value to 8 bits; not painted enters as 0.
// The part of a pixel a paint covers under coverage `a` (0..255) with the
// paint's opacity (0..255).
int UnderShare(int a, int opacity) { return opacity * (255 - a) / 255; }

// Composites a sampled paint under the rows: for each listed separation the
// paint paints and each pixel not fully covered, d = min((d·a + v·s) / 255,
// 255) with s the uncovered part weighted by the opacity; the coverage grows
// by s. `value` and `opacity` give a separation's value and the paint's
// opacity (0..255) at a grid point.
template <class Value, class Opacity>
void CompositeSampledRow(RowContext& context, Value value, Opacity opacity) {
  if (!context.values || !context.coverage) return;
  // Entry i of separations, rows and samplers belongs together, so the shortest of the three lists
  // sets the limit.
  const size_t count = std::min({context.separations.size(), context.rows.size(),
                                 context.samplers.size()});
  bool any = false;
  int lastListed = -1;
  for (size_t i = 0; i < count; ++i) {
    const int slot = context.separations[i];
    if (slot < 0 || slot >= 64 || context.values[slot] == kCmNotPainted) continue;
    any = true;
    lastListed = static_cast<int>(i);
  }
  // A paint that paints none of the listed separations must leave the coverage alone, or it would
  // hide the paints composited after it.
  if (!any) return;
  for (int x = 0; x < context.width; ++x) {
    // The coverage is read once per pixel and written back after the inner loop, because each
    // separation has to be weighted with the coverage from before this paint.
    const int a = context.coverage[x];
    if (a >= 255) continue;
    const int gridA = context.firstColumn + x;
    int share = 0;
    for (size_t i = 0; i <= static_cast<size_t>(lastListed); ++i) {
      const int slot = context.separations[i];
      if (slot < 0 || slot >= 64 || context.values[slot] == kCmNotPainted) continue;
      paisvhtyp* sampler = context.samplers[i];
      const int s = UnderShare(a, std::clamp(opacity(sampler, slot, gridA, context.row), 0, 255));
      const int v = std::clamp(value(sampler, slot, gridA, context.row), 0, 255);
      uint8_t& d = context.rows[i][x];
      // With coverage 100 and opacity 128, s is 128 * 155 / 255 = 77. An existing value of 200
      // under a sampled 255 then gives (200 * 100 + 255 * 77) / 255 = 155, and the coverage grows
      // to 177.
      d = static_cast<uint8_t>(std::min((d * a + v * s) / 255, 255));
      // There is one coverage value per pixel for all separations, so the share of the last
      // painted one is what it grows by.
      share = s;
    }
    context.coverage[x] = static_cast<uint8_t>(std::min(a + share, 255));
  }
}

template <class Value>
void CompositeSampledRow(RowContext& context, Value value) {
  // With opacity 255 the share is exactly the uncovered rest, 255 - a, so a pixel that receives
  // paint ends at coverage 255.
  CompositeSampledRow(context, value, [](paisvhtyp*, int, int, int) { return 255; });
}

// Values above kFull are capped and the division truncates: 12800 becomes 127.
uint8_t To8(uint16_t value) {
  if (value == kCmNotPainted) return 0;
  return static_cast<uint8_t>(std::min<int>(value, kFull) * 255 / kFull);
}
// Expects 0..255. The ends are exact (255 gives 25600), but values between them are truncated
// again, so 12800 taken through To8 and back comes out as 12749. That is why unchanged colours are
// kept by number and not sent through a round trip.
uint16_t To16(int value) { return static_cast<uint16_t>(value * kFull / 255); }

// The enabled separations in display order.
std::vector<int> EnabledSlots(const jobstr* job) {
  std::vector<int> slots;
  const int count = sepfrejob(job);
  for (int p = 0; p < count; ++p) {
    const int slot = sepsoruse(job, p, false);
    // Value arrays have 64 entries; the check here lets the loops over these slots index them
    // directly.
    if (slot >= 0 && slot < 64) slots.push_back(slot);
  }
  return slots;
}

// Takes a paint record by number; false when there is none.
bool RecordOf(const jobstr* job, uint16_t paint, paityp& out) {
  const paityp* record = paipoi(job, paint);
  if (!record) return false;
  // Callers get a copy, which stays as it was while converters add paints to the job.
  out = *record;
  return true;
}

// Whether a map's channels lie in the job's contone tile file.
bool CmMapIsInternal(const jobstr* job, int map) { return mapisint(job, map); }

// The scan over the objects a run converts (the same for converting and for
// hiding what was converted): paths, compounds and texts that are neither
// hidden nor deleted, in tree order; compounds as units.
QorDB::ListScan ConvertedObjects(QorDB::List* tree) {
  return QorDB::ListScan(tree, kConvertedKinds, kSkippedProperties, 0, kUnenteredLists, 0);
}

// Calls `pair` with each member of `list` (at every depth) that a duplicate
// of it holds and that member's copy in `copy`: the duplicate leaves out the
// deleted members and keeps the order of the others.
template <class Pair>
void PairMembers(const QorDB::List* list, QorDB::List* copy, Pair pair) {
  // An explicit stack replaces recursion, so deep nesting costs heap and not call stack. The order
  // in which lists are visited does not matter, as each entry carries its own pair.
  std::vector<std::pair<const QorDB::List*, QorDB::List*>> pending{{list, copy}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    QorDB::Object* made = to->getHeader();
    for (QorDB::Object* member = from->getHeader(); member && made; member = member->getNext()) {
      // Only the source side advances past a deleted member. With members A, B (deleted), C and
      // copies A', C', the pairs are A with A' and C with C'; advancing both sides would shift
      // every later pair.
      if (member->hasProperties(QorDB::kPropDeleted, true)) continue;
      pair(member, made);
      if (const QorDB::List* inner = member->asList()) {
        if (QorDB::List* innerCopy = made->asList()) pending.emplace_back(inner, innerCopy);
      }
      made = made->getNext();
    }
  }
}

}  // namespace

// ---- Converter and its implementation ----------------------------------------------

Converter::Converter(jobstr* /*job*/, const Settings& settings, int mode)
    : mImpl(std::make_unique<ConverterImpl>(settings, mode == 1)) {}

Converter::~Converter() = default;

PaintConverter::~PaintConverter() = default;

// The three modes share one scale: 0 converts a class of colours, 1 converts it except for solids,
// 2 keeps it. With all three at 2 no colour can change, and mColoursToConvert lets ChangesColour
// answer at once. The converters hold a pointer back to this object, so they must not outlive it.
ConverterImpl::ConverterImpl(const Converter::Settings& settings, bool newTree)
    : mSettings(settings),
      mNewTree(newTree),
      mColoursToConvert(settings.blackMode != 2 || settings.singleInkMode != 2 ||
                        settings.otherColourMode != 2),
      mDummy(std::make_unique<DummyConverter>(this)) {
  mConverters[kPaintFlat] = std::make_unique<FlatPaintConverter>(this);
  // Linear and circular paints share a converter class because both are defined by two end colours
  // and differ only in geometry, which is carried over from the record.
  mConverters[kPaintLinear] = std::make_unique<GradationConverter>(this);
  mConverters[kPaintCircular] = std::make_unique<GradationConverter>(this);
  mConverters[kPaintPlaced] = std::make_unique<PictureConverter>(this);
  mConverters[kPaintMapped] = std::make_unique<PictureConverter>(this);
  mConverters[kPaintPattern] = std::make_unique<PatternConverter>(this);
  mConverters[kPaintGradation] = std::make_unique<MultistepConverter>(this);
  mConverters[4] = std::make_unique<DummyConverter>(this);
  mConverters[8] = std::make_unique<DummyConverter>(this);
}

ConverterImpl::~ConverterImpl() {
  // The link is held by a shared pointer, and this acts on the link itself, not just on this
  // reference, so other holders see the effect too.
  if (mSettings.link) mSettings.link->clear();
}

// Does not return null: an out-of-range or unfilled kind gets the dummy converter, which lets
// callers chain straight into Convert.
PaintConverter* ConverterImpl::GetPaintConverter(int kind) const {
  if (kind < 0 || kind >= kPaintKinds || !mConverters[static_cast<size_t>(kind)]) {
    return mDummy.get();
  }
  return mConverters[static_cast<size_t>(kind)].get();
}

const ConverterImpl::Slots& ConverterImpl::SlotsOf(const jobstr* job) const {
  // The cache holds one job and is keyed by its pointer alone, so the job's separations must not
  // change while this converter works on it. Asking for another job overwrites the object that
  // earlier returned references point to. A null job is looked up anew each time.
  if (mSlots.job == job && job) return mSlots;
  mSlots = Slots();
  mSlots.job = job;
  mSlots.enabled = EnabledSlots(job);
  for (int slot : mSlots.enabled) {
    const int index = sepiscmyk(job, slot);
    if (index >= 0 && index < 4) {
      mSlots.process[static_cast<size_t>(index)] = slot;
    } else {
      mSlots.spots.push_back(slot);
    }
    // Spot inks take part in the colour tests only when they are folded. Without folding, a colour
    // of full black plus a spot tint still counts as pure black, because the spot is passed
    // through unchanged.
    if (index >= 0 || mSettings.foldSpotInks) mSlots.tested.push_back(slot);
  }
  mSlots.black = sepgetcmyk(job, 3);
  return mSlots;
}

// Returns 2 for solid black alone, 1 for a tint of black alone and 0 for anything else, including
// a colour without ink. The loop cannot stop at black, since a later separation may still hold ink
// and turn the answer into 0.
int ConverterImpl::IsBlack(const jobstr* job, const uint16_t values[64]) const {
  const Slots& slots = SlotsOf(job);
  int result = 0;
  for (int slot : slots.tested) {
    const uint16_t v = values[slot];
    if (slot == slots.black) {
      if (v == kFull) result = 2;
      if (v >= 1 && v < kFull) result = 1;
    } else if (v != 0 && v != kCmNotPainted) {
      return 0;
    }
  }
  return result;
}

int ConverterImpl::IsSingleInk(const jobstr* job, const uint16_t values[64]) const {
  int result = 0;
  for (int slot : SlotsOf(job).tested) {
    const uint16_t v = values[slot];
    // The upper bound also rules out the not-painted marker, which lies above kFull. A second
    // inked separation ends the search, as the colour is then a mix.
    if (v >= 1 && v <= kFull) {
      if (result != 0) return 0;
      result = v == kFull ? 2 : 1;
    }
  }
  return result;
}

bool ConverterImpl::IsAllSolid(const jobstr* job, const uint16_t values[64]) const {
  for (int slot : SlotsOf(job).tested) {
    const uint16_t v = values[slot];
    // Zero and not painted both count as solid here, so a colour of 25600, 0, 25600 passes while a
    // single value of 12800 fails. In mode 1 this keeps overprints of solids as they are.
    if (v != 0 && v != kFull && v != kCmNotPainted) return false;
  }
  return true;
}

bool ConverterImpl::HasUnpainted(const jobstr* job, const uint16_t values[64]) const {
  if (!values) return false;
  for (int slot : SlotsOf(job).tested) {
    if (values[slot] == kCmNotPainted) return true;
  }
  return false;
}

bool ConverterImpl::ChangesColour(const jobstr* job, const uint16_t values[64]) const {
  if (!values || !mColoursToConvert) return false;
  // With neither a link nor folding, a conversion would send the values through unchanged apart
  // from rounding.
  if (!mSettings.link && !mSettings.foldSpotInks) return false;
  if (!mSettings.foldSpotInks) {
    // A colour that paints no process ink (a spot ink alone, overprinting
    // the process inks) has no process colour to convert: converting its
    // unpainted values would paint 0 and knock the process inks out.
    const std::array<int, 4>& process = SlotsOf(job).process;
    if (std::none_of(process.begin(), process.end(),
                     [&](int slot) { return slot >= 0 && values[slot] != kCmNotPainted; })) {
      return false;
    }
  }
  // Every colour converts when no mode keeps anything: the tests below
  // cannot change the answer.
  if (mSettings.blackMode == 0 && mSettings.singleInkMode == 0 && mSettings.otherColourMode == 0) {
    return true;
  }
  // A solid has result 2, so mode 1 converts tints and leaves solids alone.
  auto byMode = [](int mode, int result) { return mode == 0 || (mode == 1 && result != 2); };
  // Black is tested before single inks because pure black is also a single ink. With blackMode 2
  // and singleInkMode 0, a black of 12800 is kept here; in the other order it would be converted.
  if (const int black = IsBlack(job, values)) return byMode(mSettings.blackMode, black);
  if (const int single = IsSingleInk(job, values)) return byMode(mSettings.singleInkMode, single);
  return mSettings.otherColourMode == 0 ||
         (mSettings.otherColourMode == 1 && !IsAllSolid(job, values));
}

void ConverterImpl::Process(uint8_t pixel[4]) const {
  if (mSettings.link) mSettings.link->process(pixel, pixel, 1);
}

// On false, out is left unset and must not be read. On true, all 64 entries are defined, and slots
// that are not enabled hold 0.
bool ConverterImpl::ConvertValues(jobstr* job, const uint16_t in[64], uint16_t out[64]) const {
  if (!ChangesColour(job, in)) return false;
  const Slots& slots = SlotsOf(job);
  std::fill(out, out + 64, uint16_t{0});
  uint8_t process[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const int slot = slots.process[static_cast<size_t>(i)];
    if (slot >= 0) process[i] = To8(in[slot]);
  }
  // A folded spot ink is set to 0 because its colour moves into the process inks below. Without
  // folding its value is copied, the not-painted marker included, so it overprints as before.
  for (int slot : slots.spots) out[slot] = mSettings.foldSpotInks ? 0 : in[slot];
  Process(process);
  for (int i = 0; i < 4; ++i) {
    const int slot = slots.process[static_cast<size_t>(i)];
    // An unpainted process ink entered as 0 and comes out as a painted value, so the result paints
    // each process ink the job has.
    if (slot >= 0) out[slot] = To16(process[i]);
  }
  if (!mSettings.foldSpotInks) return true;
  // The spots are in display order. The order matters, since an opaque ink covers part of what the
  // earlier ones have added.
  for (int slot : slots.spots) {
    const uint16_t v = in[slot];
    if (v == kCmNotPainted) continue;
    const int tint = std::min<int>(v, kFull) * 255 / kFull;
    // Small values truncate to nothing: 100 * 255 / 25600 is 0, and such a spot adds no ink.
    if (tint == 0) continue;
    int ink[4];
    sepcmyk16(job, slot, ink[0], ink[1], ink[2], ink[3]);
    uint8_t c[4];
    const bool opaque = separationIsOpaque(job, slot);
    for (int i = 0; i < 4; ++i) {
      const int value = std::clamp(ink[i], 0, kFull);
      // A transparent ink has its tint worked in before the link, so the link sees the tinted
      // colour. An opaque ink goes through the link at full strength, and its tint serves as the
      // blend weight afterwards.
      c[i] = static_cast<uint8_t>(opaque ? value * 255 / kFull : tint * value / kFull);
    }
    Process(c);
    for (int i = 0; i < 4; ++i) {
      const int processSlot = slots.process[static_cast<size_t>(i)];
      if (processSlot < 0) continue;
      const int p = out[processSlot];
      // The opaque case moves p towards the ink by tint / 255: p 25600, c 0 and tint 127 give
      // 25600 - 12749 = 12851. The transparent case multiplies what each ink leaves blank: p 12800
      // and c 127 give 25600 - 128 * 12800 / 255 = 19175. The largest product, 25600 * 255 * 255,
      // still fits a 32-bit int.
      const int folded = opaque ? p - (p * 255 - c[i] * kFull) * tint / 65025
                                : kFull - (255 - c[i]) * (kFull - p) / 255;
      out[processSlot] = static_cast<uint16_t>(std::clamp(folded, 0, kFull));
    }
  }
  return true;
}

// Getting the same number back means "unchanged", also when the colour has no values. The paint
// converters rely on this and compare numbers, not inks.
uint16_t ConverterImpl::ConvertColour(jobstr* job, uint16_t colour) const {
  const uint16_t* values = colsep16(job, colour);
  uint16_t out[64];
  if (!values || !ConvertValues(job, values, out)) return colour;
  return colnew(job, out, true);
}

// Only the colours are replaced; placement, opacity, blend mode, mask and screen come from the
// parent. Flat paints read just first, linear and circular ones both value arrays, and multistep
// gradations only the gradation index, so the unused arguments may be null.
uint16_t ConverterImpl::createPaintFromParent(jobstr* job, const paityp& parent,
                                             const uint16_t* first, const uint16_t* second,
                                             int gradation) const {
  switch (parent.fla) {
    case kPaintFlat:
      // The parent's reg is not passed on: the flat converter returns registration paints before
      // it gets here, so it is 0.
      return painewflat16(job, parent.extfla, first, parent.opa, parent.blendmode, parent.maskref,
                          parent.scr, false);
    case kPaintLinear:
    case kPaintCircular:
      return painewlincir16(job, parent.fla, parent.extfla, first, second, parent.mat[0],
                            parent.mat[1], parent.mat[2], parent.mat[3], parent.mat[4],
                            parent.mat[5], parent.reg, parent.opa, parent.blendmode,
                            parent.maskref, parent.scr);
    case kPaintGradation:
      return painewdeg(job, parent.extfla, static_cast<uint16_t>(gradation), parent.mat, parent.opa,
                       parent.blendmode, parent.maskref, parent.scr);
    default:
      QorSys::debug("<createPaintFromParent> panic! Not implemented for %d",
                    static_cast<int>(parent.fla));
      return 0;
  }
}

// ---- Paint converters ----------------------------------------------------------------

// The registration colour prints in full on every plate so that the plates
// can be registered against each other: it is no colour to convert, whatever
// the modes.
bool FlatPaintConverter::IsRegistration(const paityp& record) {
  return record.fla == kPaintFlat && record.reg != 0;
}

uint16_t FlatPaintConverter::Convert(jobstr* job, ConverterState&, uint16_t paint,
                                     const paityp& record) {
  if (IsRegistration(record)) return paint;
  const uint16_t colour = mImpl->ConvertColour(job, record.col);
  if (colour == record.col) return paint;
  return mImpl->createPaintFromParent(job, record, colsep16(job, colour));
}

bool FlatPaintConverter::HasUnpaintedInks(jobstr* job, const paityp& record) {
  return mImpl->HasUnpainted(job, colsep16(job, record.col));
}

// Applies the same tests as Convert but adds neither colours nor paints to the job, so it can be
// asked ahead of a conversion. The registration test has to match the one in Convert.
bool FlatPaintConverter::ChangesPaint(jobstr* job, const paityp& record) {
  if (IsRegistration(record)) return false;
  return mImpl->ChangesColour(job, colsep16(job, record.col));
}

void FlatPaintConverter::FillRow(RowContext& context) {
  if (!context.values || !context.coverage) return;
  bool filled = false;
  for (size_t i = 0; i < context.separations.size() && i < context.rows.size(); ++i) {
    const int slot = context.separations[i];
    if (slot < 0 || slot >= 64) continue;
    const uint16_t value = context.values[slot];
    if (value == kCmNotPainted) continue;
    filled = true;
    const int v = To8(value);
    uint8_t* row = context.rows[i];
    for (int x = 0; x < context.width; ++x) {
      const int a = context.coverage[x];
      if (a >= 255) continue;
      const int s = 255 - a;
      // Flat paint counts as fully opaque, so it fills the whole uncovered part: coverage 51, an
      // existing 100 and a paint value of 255 give (100 * 51 + 255 * 204) / 255 = 224.
      row[x] = static_cast<uint8_t>(std::min((row[x] * a + v * s) / 255, 255));
    }
  }
  if (!filled) return;
  // Done after the loop over the separations, because each of them needs the old coverage; setting
  // it earlier would make the later separations skip their pixels.
  for (int x = 0; x < context.width; ++x) context.coverage[x] = 255;
}

uint16_t GradationConverter::Convert(jobstr* job, ConverterState&, uint16_t paint,
                                     const paityp& record) {
  const uint16_t start = mImpl->ConvertColour(job, record.col);
  const uint16_t end = mImpl->ConvertColour(job, record.ref);
  if (start == record.col && end == record.ref) return paint;
  // Both value pointers are fetched after both conversions, since ConvertColour can add colours to
  // the job. If only one end changed, the other is passed with its old values.
  return mImpl->createPaintFromParent(job, record, colsep16(job, start), colsep16(job, end));
}

bool GradationConverter::HasUnpaintedInks(jobstr* job, const paityp& record) {
  return mImpl->HasUnpainted(job, colsep16(job, record.col)) ||
         mImpl->HasUnpainted(job, colsep16(job, record.ref));
}

bool GradationConverter::ChangesPaint(jobstr* job, const paityp& record) {
  return mImpl->ChangesColour(job, colsep16(job, record.col)) ||
         mImpl->ChangesColour(job, colsep16(job, record.ref));
}

void GradationConverter::FillRow(RowContext& context) {
  const int noise = context.noise;
  CompositeSampledRow(context, [&](paisvhtyp* sampler, int slot, int a, int b) {
    const int h = paigetsvhint(context.job, sampler, context.paint, slot, a, b);
    // The noise is limited by the distance to either end of the range, so the result stays within
    // 0..255 and blank areas and solids get none. With noise 20 and h 4 the spread is min(10, 4,
    // 251) = 4, and r from 0 to 2000 yields 0 to 8.
    const int spread = std::min({static_cast<int>(noise * 0.5), h, 255 - h});
    const int r = QorGen::ranint(2001);
    return static_cast<int>(std::lround((r - 1000) * spread * 0.001 + h));
  });
}

uint16_t MultistepConverter::Convert(jobstr* job, ConverterState&, uint16_t paint,
                                     const paityp& record) {
  const degtyp* gradation = paidegpoi(job, &record);
  if (!gradation || gradation->cnt <= 0) return paint;
  // Capped to the size of the colour array below; steps beyond kGradationMaxSteps are not carried
  // into a new gradation.
  const int count = std::min<int>(gradation->cnt, kGradationMaxSteps);
  uint16_t colours[kGradationMaxSteps];
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    colours[i] = mImpl->ConvertColour(job, gradation->col[i]);
    changed = changed || colours[i] != gradation->col[i];
  }
  // Stops before the insert, so that an unchanged paint does not add a gradation to the job's
  // list.
  if (!changed) return paint;
  GradationList* list = GetGradationList(job);
  if (!list) return paint;
  // Shape, positions and midpoints are taken over, so only the step colours differ from the source
  // gradation.
  const int index = list->insert(gradation->shape, count, gradation->pos, gradation->mid, colours,
                                 0, &gradation->hil, gradation->interp);
  if (index < 0) return paint;
  return mImpl->createPaintFromParent(job, record, nullptr, nullptr, index);
}

bool MultistepConverter::HasUnpaintedInks(jobstr* job, const paityp& record) {
  const degtyp* gradation = paidegpoi(job, &record);
  if (!gradation) return false;
  for (int i = 0; i < std::min<int>(gradation->cnt, kGradationMaxSteps); ++i) {
    if (mImpl->HasUnpainted(job, colsep16(job, gradation->col[i]))) return true;
  }
  return false;
}

bool MultistepConverter::ChangesPaint(jobstr* job, const paityp& record) {
  const degtyp* gradation = paidegpoi(job, &record);
  if (!gradation) return false;
  for (int i = 0; i < std::min<int>(gradation->cnt, kGradationMaxSteps); ++i) {
    if (mImpl->ChangesColour(job, colsep16(job, gradation->col[i]))) return true;
  }
  return false;
}

void MultistepConverter::FillRow(RowContext& context) {
  CompositeSampledRow(context, [&](paisvhtyp* sampler, int slot, int a, int b) {
    return paigetsvhint(context.job, sampler, context.paint, slot, a, b);
  });
}

uint16_t PatternConverter::Convert(jobstr* job, ConverterState& state, uint16_t paint,
                                   const paityp& record) {
  const pattyp* pattern = patpoi(job, record.ref);
  if (!pattern || !pattern->objs) return paint;
  // The pattern's numbers are copied out first, and nothing is read through the pointer once
  // members are being converted, because a member may itself have a pattern paint and add to the
  // job's patterns.
  const int rep1v = pattern->rep1v, rep1h = pattern->rep1h;
  const int rep2v = pattern->rep2v, rep2h = pattern->rep2h;
  const int flags = static_cast<int>(pattern->flags);
  // Works on a duplicate, as other paints may go on using the pattern with its old colours.
  std::unique_ptr<QorDB::Object> copy(QorDB::objdupall(pattern->objs));
  if (!copy) return paint;
  // Each object of the copy takes the paint its own kind's converter gives.
  const auto convert = [&](QorDB::Object* object) {
    const uint16_t own = object->getPaint();
    paityp ownRecord;
    if (!RecordOf(job, own, ownRecord)) return;
    // The converter is chosen by the member's own paint, so a pattern inside a pattern comes back
    // into this method. The shared state lets pictures inside patterns reuse maps already
    // converted.
    object->setPaint(mImpl->GetPaintConverter(ownRecord.fla)->Convert(job, state, own, ownRecord));
  };
  if (QorDB::List* list = copy->asList()) {
    QorDB::ListScan scan(list, kPatternMemberKinds, kHiddenProperty, 0);
    while (QorDB::Object* object = scan.next()) convert(object);
  } else {
    convert(copy.get());
  }
  // The pattern is made anew whether or not anything changed.
  const uint16_t made = patnew(job, copy.get(), rep1v, rep1h, rep2v, rep2h, flags);
  // On failure the copy is still owned here and is freed on return.
  if (made == kNoPattern) return paint;
  copy.release();  // the pattern table owns it now
  return painewpat(job, record.extfla, made, record.mat, record.reg, record.opa, record.blendmode,
                   record.maskref, record.scr);
}

uint16_t PictureConverter::Convert(jobstr* job, ConverterState& state, uint16_t paint,
                                   const paityp& record) {
  const int mode = mImpl->GetSettings().pictureMode;
  if (mode == 0) return paint;
  const bool placed = record.fla == kPaintPlaced;
  const int source = record.ref;
  // Only raster pictures have pixels to convert.
  if (placed && !picistif(source)) return paint;
  // Pictures and maps are numbered separately, so the same number can stand for one of each; a
  // single table would mix them up. Each source is converted once and its map reused by later
  // paints.
  std::map<int, int>& converted = placed ? state.ConvertedPictures() : state.ConvertedMaps();
  int map = -1;
  if (const auto found = converted.find(source); found != converted.end()) {
    map = found->second;
  } else {
    std::unique_ptr<TnScanLineInStream> stream;
    if (placed) {
      stream = std::make_unique<InterleavedTiffStream>(job, source - PictureBaseOf(PictureKind::kRaster));
    } else if (CmMapIsInternal(job, source)) {
      stream = std::make_unique<InterleavedCTStream>(job, source);
    } else {
      stream = std::make_unique<InterleavedMapStream>(job, source);
    }
    // Only mode 2 applies the link. In the other modes that get this far the pixels are still
    // rewritten, and spot inks folded if so set, but process values are not run through the link.
    map = mImpl->ConvertPicture(job, *stream, mode == 2 ? mImpl->GetSettings().link : nullptr);
    stream.reset();
    // A failure is not recorded, so the next paint with the same source tries again.
    if (map < 0) return paint;
    converted[source] = map;
  }
  // The result is a map paint even when the source was a placed picture; it keeps the record's
  // matrix, so the placement stays the same.
  return painewmap(job, record.extfla, static_cast<uint16_t>(map), record.mat, record.opa,
                   record.blendmode, record.maskref, record.scr);
}

bool PictureConverter::ChangesPaint(jobstr*, const paityp&) {
  return mImpl->GetSettings().pictureMode != 0;
}

void PictureConverter::FillRow(RowContext& context) {
  // A picture has its own opacity at each grid point, so a pixel can end partly covered and leave
  // room for paints composited later.
  CompositeSampledRow(
      context,
      [&](paisvhtyp* sampler, int slot, int a, int b) {
        return paigetsvh(context.job, sampler, context.paint, slot, a, b);
      },
      [&](paisvhtyp* sampler, int slot, int a, int b) {
        return paigetsvhopa(context.job, sampler, context.paint, slot, a, b);
      });
}

// Writes the converted picture to a new file and returns the number of the map made from it, or -1
// on failure. Callers then keep the old paint.
int ConverterImpl::ConvertPicture(jobstr* job, TnScanLineInStream& stream,
                                  const std::shared_ptr<QorGen::colsynlnk>& link) {
  if (stream.GetColorKind() == kScanLineKindRgb) return -1;
  const std::vector<int> inputs = stream.GetSeparations();
  const int width = stream.GetWidth();
  const int height = stream.GetHeight();
  // Each separation must correspond to one plane, because the row converter uses the position in
  // this list as the offset within a pixel.
  if (inputs.empty() || static_cast<int>(inputs.size()) != stream.GetPlanes() || width <= 0 ||
      height <= 0) {
    return -1;
  }
  bool hasProcess = false;
  std::vector<int> spots;
  for (int slot : inputs) {
    // Skipped only for choosing the outputs. The plane stays in inputs, so the offsets of the
    // planes after it remain right.
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const int index = sepiscmyk(job, slot);
    if (index >= 0 && index < 4) {
      hasProcess = true;
    } else {
      spots.push_back(slot);
    }
  }
  const bool fold = mSettings.foldSpotInks;
  // Process channels first in cyan to black order, then without folding the
  // picture's spot separations in display order.
  std::vector<int> outputs;
  // Folding needs the process channels even for a picture of spot inks alone, since that is where
  // their colour goes.
  if (hasProcess || fold) {
    for (int i = 0; i < 4; ++i) {
      const int slot = sepgetcmyk(job, i);
      if (slot >= 0 && slot < kMapSlotCount) outputs.push_back(slot);
    }
  }
  if (!fold) {
    for (int slot : SlotsOf(job).enabled) {
      if (sepiscmyk(job, slot) < 0 && std::find(spots.begin(), spots.end(), slot) != spots.end()) {
        outputs.push_back(slot);
      }
    }
  }
  // Computed in 64 bits, because width times planes can exceed an int before the check below sees
  // it.
  const int64_t inPitch = int64_t{width} * static_cast<int64_t>(inputs.size());
  const int64_t outPitch = int64_t{width} * static_cast<int64_t>(outputs.size());
  if (outputs.empty() || inPitch > INT_MAX || outPitch > INT_MAX) return -1;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  try {
    in.resize(static_cast<size_t>(inPitch));
    out.resize(static_cast<size_t>(outPitch));
  } catch (const std::bad_alloc&) {
    return -1;
  }

  SelectorOutputFile file;
  QorSys::filref requested;
  if (file.Create(requested) != FileSelector::cNoError) return -1;
  const int channels = static_cast<int>(outputs.size());
  // The four process channels and the spot channels after them make a CMYK
  // file with extra samples; spot channels alone make a file of several
  // inks, so that they read back as the complemented inks they are.
  TivaneCore::ColorspaceInfo space(hasProcess || fold ? 5 : 1);
  for (int slot : outputs) {
    TivaneCore::SeparationInfo separation;
    getSeparationInfo(job, slot, separation);
    space.addSeparation(separation);
  }
  if (!TivaneLib::tifouthea(file.File(), 0, width, height, 8, channels, space,
                            stream.GetXResolution(), 1, 0, 1, TivaneCore::kTiffCompressionNone,
                            nullptr, nullptr, nullptr)) {
    return -1;
  }
  CmykRowConverter rows(job, link, width, inputs, outputs, fold);
  int y = 0;
  for (; y < height; ++y) {
    if (QorSys::Progress::isCanceled()) break;
    if (!stream.GetLineInto(in.data())) {
      // A picture that cannot be read to its end is not converted.
      if (QorSys::Progress::isCanceled()) break;
      return -1;
    }
    rows.ConvertRows(job, in.data(), out.data());
    if (!TivaneLib::tifoutrow(file.File(), out)) return -1;
  }
  // Here y is the first row not yet written. A cancelled picture runs on to the end of the method
  // and still yields a map.
  if (y < height) {
    // Cancelled: the rows not converted are written without ink so that the
    // partial file is still a whole picture.
    for (int c = 0; c < channels; ++c) {
      const int index = sepiscmyk(job, outputs[static_cast<size_t>(c)]);
      // Spot channels are stored complemented, as ConvertRows writes them, so 255 means no ink
      // there while a process channel uses 0.
      const uint8_t blank = index >= 0 && index < 4 ? 0 : 255;
      for (int x = 0; x < width; ++x) {
        out[static_cast<size_t>(x) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = blank;
      }
    }
    for (; y < height; ++y) {
      if (!TivaneLib::tifoutrow(file.File(), out)) return -1;
    }
  }
  // The file is finished and closed before mapdevicen gets its reference, so buffered rows are on
  // disk by then.
  if (!TivaneLib::tifoutend(file.File()) || file.File()->Close() != 0) return -1;

  uint8_t inks[kMapSlotCount] = {};
  int slots[kMapSlotCount];
  // The two arrays are indexed differently: slots by channel, inks by separation. Channel 0
  // holding separation 5 gives slots[0] = 5 and inks[5] = 100; channels not in use stay at -1.
  std::fill(std::begin(slots), std::end(slots), -1);
  for (int c = 0; c < channels; ++c) {
    const int slot = outputs[static_cast<size_t>(c)];
    slots[c] = slot;
    inks[slot] = 100;
  }
  if (fold) {
    for (int slot : SlotsOf(job).enabled) {
      if (sepiscmyk(job, slot) < 0) inks[slot] = 0;
    }
  }
  const int map = mapdevicen(job, file.Ref(), inks, std::vector<int>(std::begin(slots), std::end(slots)), {}, nullptr, nullptr);
  if (map < 0) return -1;
  // Reached only when the map exists; each earlier return leaves the file without this call.
  file.Keep();
  return map;
}

// ---- State and inserters -------------------------------------------------------------

ConverterState::Inserter::~Inserter() = default;

namespace {

// New-tree mode: converted objects and duplicates of kept ones go into one
// layer of a new tree.
class NewSpaAdder : public ConverterState::Inserter {
 public:
  NewSpaAdder() : mTree(QorDB::spanew()), mLayer(QorDB::laynew()) {
    QorDB::objins(mTree, mLayer);
  }
  // The tree is not freed here, so it outlives the inserter and stays with whoever fetched it
  // through GetTree.
  ~NewSpaAdder() override = default;
  void Finish() override {}
  void Replace(QorDB::Object*, QorDB::Object* replacement) override {
    // Calls arrive in scan order, and the new layer stacks its objects in that order.
    QorDB::addontop(mLayer, replacement);
  }
  // Nothing to insert: the members are already inside the compound's copy passed to Replace.
  void ReplaceMember(QorDB::Object*, QorDB::Object*) override {}
  void Keep(QorDB::Object* object) override {
    // A kept object still belongs to the old tree, so the new one gets a duplicate.
    if (QorDB::Object* copy = QorDB::objdup(object)) QorDB::addontop(mLayer, copy);
  }
  QorDB::SpatialTree* GetTree() override { return mTree; }

 private:
  QorDB::SpatialTree* mTree;
  QorDB::Layer* mLayer;
};

// In-place mode: every scanned object not kept is hidden and its converted
// copy inserted beside it.
class OldObjectReplacer : public ConverterState::Inserter {
 public:
  explicit OldObjectReplacer(QorDB::SpatialTree* tree) : mTree(tree) { mPairs.reserve(1024); }
  // Hides each scanned object that was not reported as kept, so every object of the scan must have
  // gone to Keep or Replace; one reported to neither would vanish from view.
  void Finish() override {
    QorDB::ListScan scan = ConvertedObjects(mTree);
    // Collected first and hidden after the scan, because hiding sets a property the scan filters
    // on. The copies are inserted later still, or the scan would find them and hide them as well.
    std::vector<QorDB::Object*> toHide;
    while (QorDB::Object* object = scan.next()) {
      const auto found = std::find(mKept.begin(), mKept.end(), object);
      if (found != mKept.end()) {
        // The kept objects were recorded by the same kind of scan, so the match is normally the
        // first entry left, and erasing it keeps the next search short.
        mKept.erase(found);
      } else {
        toHide.push_back(object);
      }
    }
    for (QorDB::Object* object : toHide) object->setProperties(kHiddenProperty, true);
    mKept.clear();
    for (auto it = mPairs.rbegin(); it != mPairs.rend(); ++it) {
      QorDB::objins(it->first->getRoot(), it->first, it->second);
    }
    // The members of a replaced compound go with it: hidden like it, each
    // replaced by its copy in the compound's copy.
    for (const auto& [old, replacement] : mMembers) old->setProperties(kHiddenProperty, true);
    // A conversion keeps every shape: strokes made from a converted path or
    // from a member of a converted compound, and converted strokes, follow
    // the converted copies as they are.
    for (const auto* pairs : {&mPairs, &mMembers}) {
      for (const auto& [old, replacement] : *pairs) {
        mTree->addReplacement(old, replacement, kSameShapeReplacement, 0);
      }
    }
    mPairs.clear();
    mMembers.clear();
  }
  void Replace(QorDB::Object* old, QorDB::Object* replacement) override {
    mPairs.emplace_back(old, replacement);
  }
  void ReplaceMember(QorDB::Object* old, QorDB::Object* replacement) override {
    mMembers.emplace_back(old, replacement);
  }
  void Keep(QorDB::Object* object) override { mKept.push_back(object); }
  QorDB::SpatialTree* GetTree() override { return mTree; }

 private:
  QorDB::SpatialTree* mTree;
  std::vector<QorDB::Object*> mKept;
  std::vector<std::pair<QorDB::Object*, QorDB::Object*>> mPairs;
  std::vector<std::pair<QorDB::Object*, QorDB::Object*>> mMembers;
};

}  // namespace

ConverterState::ConverterState(jobstr* job, bool newTree) {
  if (newTree) {
    mInserter = std::make_unique<NewSpaAdder>();
  } else {
    mInserter = std::make_unique<OldObjectReplacer>(jobGetSpahan(job));
  }
}

ConverterState::~ConverterState() = default;

void ConverterImpl::ConvertText(jobstr* job, ConverterState& state, QorDB::Text* text) {
  ConverterState::Inserter& inserter = state.GetInserter();
  // Each paint code once, old -> new.
  std::map<int, int> converted;
  bool changed = false;
  // A text can carry several paints, so it is walked by paint code; a negative code ends the walk.
  // A code without a paint record maps to itself.
  texsca scan(text);
  for (int code = scan.getNextPaintCode(); code >= 0; code = scan.getNextPaintCode()) {
    const auto paint = static_cast<uint16_t>(code);
    paityp record;
    int made = code;
    if (RecordOf(job, paint, record)) {
      made = GetPaintConverter(record.fla)->Convert(job, state, paint, record);
    }
    converted[code] = made;
    changed = changed || made != code;
  }
  if (!changed) {
    inserter.Keep(text);
    return;
  }
  // One changed code is enough to replace the whole text. With 3 mapped to 9 and 7 to itself, the
  // copy has 9 where the text had 3 and keeps its 7s.
  QorDB::Text* copy = texmappai(text, [&](int code) {
    const auto found = converted.find(code);
    return found == converted.end() ? code : found->second;
  });
  // Without a copy the text is reported as kept; otherwise Finish would hide it with nothing in
  // its place.
  if (!copy) {
    inserter.Keep(text);
    return;
  }
  inserter.Replace(text, copy);
}

void ConverterImpl::ConvertObjects(jobstr* job, ConverterState& state) {
  // Each pass through the loop ends in exactly one Keep or Replace, whether here or in
  // ConvertText, as the in-place inserter requires.
  ConverterState::Inserter& inserter = state.GetInserter();
  QorDB::ListScan scan = ConvertedObjects(jobGetSpahan(job));
  while (QorDB::Object* object = scan.next()) {
    if (object->hasProperties(QorDB::kPropText, true)) {
      ConvertText(job, state, static_cast<QorDB::Text*>(object));
      continue;
    }
    const uint16_t paint = object->getPaint();
    paityp record;
    if (!RecordOf(job, paint, record)) {
      inserter.Keep(object);
      continue;
    }
    const uint16_t converted = GetPaintConverter(record.fla)->Convert(job, state, paint, record);
    // An equal paint number is the converters' sign for "nothing to do", so the object is not
    // duplicated.
    if (converted == paint) {
      inserter.Keep(object);
      continue;
    }
    QorDB::Object* copy = QorDB::objdup(object);
    if (!copy) {
      inserter.Keep(object);
      continue;
    }
    // The copy (a duplicate: every property of the object, its creator
    // among them) differs only in its paint, which a compound gives its
    // members.
    copy->setPaint(converted);
    SeparateStrokeCreator(copy);
    inserter.Replace(object, copy);
    // Replace covers just the compound itself. Its members are reported one by one with their
    // counterparts in the copy, so that the inserter can hide them and record what replaces them.
    if (const QorDB::List* list = object->asList()) {
      PairMembers(list, copy->asList(), [&](QorDB::Object* member, QorDB::Object* made) {
        SeparateStrokeCreator(made);
        inserter.ReplaceMember(member, made);
      });
    }
  }
}

// ---- Rows --------------------------------------------------------------------------------

CmykRowConverter::CmykRowConverter(const jobstr* job, std::shared_ptr<QorGen::colsynlnk> link,
                                   int width, std::vector<int> inputs, std::vector<int> outputs,
                                   bool foldSpotInks)
    : mLink(std::move(link)),
      mWidth(std::max(width, 0)),
      mInputs(std::move(inputs)),
      mOutputs(std::move(outputs)),
      mFoldSpotInks(foldSpotInks),
      mWork(static_cast<size_t>(mWidth) * 4),
      mConverted(static_cast<size_t>(mWidth) * 4) {
  for (size_t o = 0; o < mOutputs.size(); ++o) {
    const int index = sepiscmyk(job, mOutputs[o]);
    // The first output that carries a process ink is taken; an index that stays negative marks an
    // ink the output does not have.
    if (index >= 0 && index < 4 && mProcessOutput[static_cast<size_t>(index)] < 0) {
      mProcessOutput[static_cast<size_t>(index)] = static_cast<int>(o);
    }
  }
  for (size_t plane = 0; plane < mInputs.size(); ++plane) {
    const int slot = mInputs[plane];
    if (slot < 0 || slot >= 64) continue;  // a plane the job has no separation for
    const int index = sepiscmyk(job, slot);
    if (index >= 0 && index < 4) {
      mProcessPlane[static_cast<size_t>(index)] = static_cast<int>(plane);
      mHasProcessPlanes = true;
      continue;
    }
    mHasSpotPlanes = true;
    // The output index starts at -1, which makes ConvertRows drop the spot unless the search below
    // finds it among the outputs.
    SpotPlane spot{static_cast<int>(plane), -1, separationIsOpaque(job, slot), {0, 0, 0, 0},
                   {0, 0, 0, 0}};
    if (!mFoldSpotInks) {
      const auto found = std::find(mOutputs.begin(), mOutputs.end(), slot);
      if (found != mOutputs.end()) spot.output = static_cast<int>(found - mOutputs.begin());
    } else {
      sepcmyk16(job, slot, spot.ink[0], spot.ink[1], spot.ink[2], spot.ink[3]);
      for (int i = 0; i < 4; ++i) {
        spot.ink[i] = std::clamp(spot.ink[i], 0, kFull);
        spot.cmyk[i] = static_cast<uint8_t>(spot.ink[i] * 255 / kFull);
      }
      // An opaque ink has one fixed colour, so the link is applied once here. A transparent ink
      // needs it per pixel, because its tint goes in before the link.
      if (spot.opaque && mLink) mLink->process(spot.cmyk, spot.cmyk, 1);
    }
    mSpots.push_back(spot);
  }
  // True only if input and output are both exactly four planes in cyan to black order. Rows can
  // then go through the link in one call, without the work buffer.
  mDirect = mInputs.size() == 4 && mOutputs.size() == 4 && !mHasSpotPlanes &&
            mProcessPlane == std::array<int, 4>{0, 1, 2, 3} &&
            mProcessOutput == std::array<int, 4>{0, 1, 2, 3};
}

// Both rows are interleaved: input must hold width * planes bytes and output width * channels.
// Process inks are gathered into a four-byte work row, converted, joined by folded spots and then
// spread to their channels.
void CmykRowConverter::ConvertRows(const jobstr* /*job*/, const uint8_t* input, uint8_t* output) {
  const size_t planes = mInputs.size();
  const size_t channels = mOutputs.size();
  if (mDirect) {
    // When there is no link, or it reports failure, the row is passed on as it was read.
    if (!mLink || !mLink->process(input, output, mWidth)) {
      std::copy(input, input + static_cast<size_t>(mWidth) * 4, output);
    }
    return;
  }
  // Channels that no plane feeds must read as 0 and not keep bytes of the previous row.
  std::fill(output, output + static_cast<size_t>(mWidth) * channels, uint8_t{0});
  if (mHasProcessPlanes || (mFoldSpotInks && mHasSpotPlanes)) {
    for (int x = 0; x < mWidth; ++x) {
      const uint8_t* in = input + static_cast<size_t>(x) * planes;
      uint8_t* work = &mWork[static_cast<size_t>(x) * 4];
      // The work row is reused between calls, so it is filled even if only folded spots will add
      // to it; a process ink without a plane starts at 0.
      for (size_t i = 0; i < 4; ++i) work[i] = mProcessPlane[i] >= 0 ? in[mProcessPlane[i]] : 0;
    }
    // A row without process planes is blank at this point and skips the link; its spot colours
    // pass through it on their own.
    if (mHasProcessPlanes && mLink) {
      mLink->process(mWork.data(), mWork.data(), mWidth);
    }
  }
  if (mHasSpotPlanes && mFoldSpotInks) {
    for (const SpotPlane& spot : mSpots) {
      for (int x = 0; x < mWidth; ++x) {
        const int m = input[static_cast<size_t>(x) * planes + static_cast<size_t>(spot.plane)];
        if (m == 0) continue;
        uint8_t* work = &mWork[static_cast<size_t>(x) * 4];
        if (spot.opaque) {
          // Moves the pixel towards the spot's colour by m / 255: from 200 towards 40 with m 51 it
          // drops by 51 * 160 / 255 = 32 to 168.
          for (int i = 0; i < 4; ++i) work[i] = static_cast<uint8_t>(work[i] - m * (work[i] - spot.cmyk[i]) / 255);
        } else {
          uint8_t c[4];
          // The 16-bit ink is scaled by the tint straight to 8 bits: 12800 * 102 / 25600 = 51.
          for (int i = 0; i < 4; ++i) c[i] = static_cast<uint8_t>(std::min(spot.ink[i] * m / kFull, 255));
          if (mLink) mLink->process(c, c, 1);
          for (int i = 0; i < 4; ++i) {
            // Multiplies the blank parts, so inks add up without passing 255: c 51 over 100 gives
            // 255 - 204 * 155 / 255 = 131.
            work[i] = static_cast<uint8_t>(255 - (255 - c[i]) * (255 - work[i]) / 255);
          }
        }
      }
    }
  }
  for (size_t i = 0; i < 4; ++i) {
    const int channel = mProcessOutput[i];
    if (channel < 0) continue;
    for (int x = 0; x < mWidth; ++x) {
      output[static_cast<size_t>(x) * channels + static_cast<size_t>(channel)] =
          mWork[static_cast<size_t>(x) * 4 + i];
    }
  }
  if (!mFoldSpotInks) {
    for (const SpotPlane& spot : mSpots) {
      if (spot.output < 0) continue;
      for (int x = 0; x < mWidth; ++x) {
        // Spot channels are written complemented, so a plane value of 0, no ink, becomes 255. The
        // blank rows of a cancelled picture follow the same convention.
        output[static_cast<size_t>(x) * channels + static_cast<size_t>(spot.output)] =
            static_cast<uint8_t>(255 -
                                 input[static_cast<size_t>(x) * planes + static_cast<size_t>(spot.plane)]);
      }
    }
  }
}

}  // namespace CM
