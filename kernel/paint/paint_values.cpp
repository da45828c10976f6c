/*
 * Answers questions about the colours, paints and mapped images of a job through small value
 * objects that hold a job pointer and a number. A paint leads to its colours and image through the
 * numbers in its record, and colour styles and luminance come from separation values and their
 * CMYK mix. Operations that seem to change a colour or paint return another object, whose number
 * may be newly registered in the job. Display positions are turned into separation slots before
 * values are read, so comparisons and styles ignore separations that are not displayed. Channel
 * pixels are handed out in buffers that the caller must free.
 */
#include <kernel/paint/paint_values.h>

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/pixel_readers.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Tints are stored as percent times 256, so 100 percent is 25600 and this marker is larger than
// any tint. Comparisons with a threshold must therefore exclude it first.
constexpr uint16_t kValuesNotPainted16 = 0xFF00;
// Bounds both the display positions and the slots.
constexpr int kValueSlotCount = 64;
// Carries nothing but transparency in GetTransparency.
constexpr uint16_t kFixedEmptyPaint = 3;

// Calls `f` with every displayed separation slot until it answers true.
template <class F>
bool AnyDisplayed(const jobstr* job, F f) {
  // Goes by display position, so the order is that of the display and not of the slot numbers. A
  // callback that returns false throughout makes this a plain loop over the displayed slots.
  for (int position = 0; position < kValueSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot >= 0 && slot < kValueSlotCount && f(slot)) return true;
  }
  return false;
}

// The colour's values mixed to CMYK percent.
std::array<int, 4> MixedCmyk(const jobstr* job, uint16_t color) {
  // Starts at zero and is filled from the colour's 8-bit values; the results are percentages,
  // unlike the 16-bit values in mValues.
  std::array<int, 4> cmyk{};
  sepcmyk(job, colsep(job, color), false, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
  return cmyk;
}

// Whether the colour paints some displayed separation of the kind and none
// of another kind before it.
template <class IsKind>
bool PaintsOnlyKind(const QorColor& color, IsKind isKind) {
  const uint16_t* v = color.GetValues();
  bool result = false;
  // Slots at 0 or not painted do not count, so a colour that paints nothing gives false. With
  // varnish first and an ordinary ink second, result becomes true, then false, and the walk stops
  // there.
  AnyDisplayed(color.GetJob(), [&](int slot) {
    if (v[slot] == 0 || v[slot] == kValuesNotPainted16) return false;
    result = isKind(color.GetJob(), slot);
    return !result;  // another kind decides at once
  });
  return result;
}

QorColor Register(jobstr* job, const std::array<uint16_t, 64>& values) {
  return QorColor(job, values.data());
}

}  // namespace

// The typed zero selects the constructor that takes a number; a plain 0 would also convert to the
// pointers of the other constructors and be ambiguous.
QorColor::QorColor(jobstr* job) : QorColor(job, uint16_t{0}) {}

// The pointer from colsep16 is kept and the 64 values are not copied, so the object relies on the
// job keeping them in place.
QorColor::QorColor(jobstr* job, uint16_t color)
    : mJob(job), mColor(color), mValues(colsep16(job, color)) {}

// Constructing from values registers the colour in the job, so this is more than a local
// operation; the 16-bit constructor below does the same.
QorColor::QorColor(jobstr* job, const uint8_t values[64]) : QorColor(job, colnew(job, values, true)) {}

QorColor::QorColor(jobstr* job, const uint16_t values[64])
    : QorColor(job, colnew(job, values, true)) {}

float QorColor::GetLuminance() const {
  const std::array<int, 4> cmyk = MixedCmyk(mJob, GetColorID());
  const float c = static_cast<float>(cmyk[0]) / 100.0F;
  const float m = static_cast<float>(cmyk[1]) / 100.0F;
  const float y = static_cast<float>(cmyk[2]) / 100.0F;
  const float k = static_cast<float>(cmyk[3]) / 100.0F;
  // The chromatic inks are weighted 0.30, 0.59 and 0.11, and black then scales what is left. Full
  // cyan with 50 percent black gives (1 - 0.3) * (1 - 0.5) = 0.35.
  return (1.0F - (c * 0.3F + m * 0.59F + y * 0.11F)) * (1.0F - k);
}

// Sorts a colour into a style number. The order of the tests matters, as the first one that holds
// decides; a and b are fractions from 0 to 1.
QorColorStyle QorColor::GetColorStyle(float a, float b) const {
  // The fixed colours are answered by their number alone, before any values are looked at.
  if (mColor == 0) return 1;
  if (mColor == 1) return 8;
  if (mColor == 2) return 80;
  // Fractions are brought to the 16-bit tint scale: a = 0.5 gives 12800, and b = 0.25 gives 6400
  // for low and 19200 for lowest.
  const int high = static_cast<int>(a * 100.0F * 256.0F);
  const int low = static_cast<int>(b * 100.0F * 256.0F);
  const int lowest = static_cast<int>((1.0F - b) * 100.0F * 256.0F);
  const uint16_t* v = mValues;
  const int black = sepgetcmyk(mJob, 3);
  const bool blackDisplayed =
      black >= 0 && AnyDisplayed(mJob, [&](int slot) { return slot == black; });
  // Needs strong black, at least one other displayed ink above low, and no displayed separation
  // left unpainted: one overprinting ink is enough to rule this style out.
  if (blackDisplayed && v[black] != kValuesNotPainted16 && v[black] > high &&
      AnyDisplayed(mJob, [&](int s) { return s != black && v[s] != kValuesNotPainted16 && v[s] > low; }) &&
      !AnyDisplayed(mJob, [&](int s) { return v[s] == kValuesNotPainted16; })) {
    return 6;
  }
  // Holds when each displayed separation is either not painted or at least at 1 - b, so with b =
  // 0.25 at 75 percent or more. It also holds when none of them is painted.
  if (!AnyDisplayed(mJob, [&](int s) { return v[s] != kValuesNotPainted16 && v[s] < lowest; })) return 48;
  const std::array<int, 4> cmyk = MixedCmyk(mJob, GetColorID());
  // Judged on the mix, so black that comes from other separations counts as well as the black
  // separation itself.
  if (cmyk[3] >= static_cast<int>(a * 100.0F)) return 2;
  if (cmyk[0] == 0 && cmyk[1] == 0 && cmyk[2] == 0 && cmyk[3] == 0) return 1;
  return 0;
}

// Colours that differ just in separations not displayed compare equal. The slots come from this
// colour's job, so both colours should use the same slots.
bool QorColor::operator==(const QorColor& other) const {
  return !AnyDisplayed(mJob, [&](int s) { return mValues[s] != other.mValues[s]; });
}

QorColor QorColor::CreateAverageColor(const QorColor& first, const QorColor& second) {
  std::array<uint16_t, 64> values;
  for (int s = 0; s < kValueSlotCount; ++s) {
    const uint16_t x = first.mValues[s];
    const uint16_t y = second.mValues[s];
    // A separation that either colour leaves unpainted stays unpainted in the average, since the
    // marker must not be averaged as if it were a tint. Otherwise 25600 and 0 give 12800, odd sums
    // are rounded down, and the sum is formed in int, so it cannot overflow.
    values[static_cast<size_t>(s)] = x == kValuesNotPainted16 || y == kValuesNotPainted16
                                         ? kValuesNotPainted16
                                         : static_cast<uint16_t>((x + y) >> 1);
  }
  // The result belongs to the first colour's job, whatever job the second one has.
  return Register(first.mJob, values);
}

QorColor QorColor::CreateKeepAwayColor(const QorColor& color) {
  // Separations other than process index 3, the one GetColorStyle takes as black, are left at 0
  // and not marked as unpainted.
  std::array<uint16_t, 64> values{};
  AnyDisplayed(color.mJob, [&](int s) {
    if (sepiscmyk(color.mJob, s) == 3) values[static_cast<size_t>(s)] = color.mValues[s];
    // Returning false keeps the walk going over all the displayed slots.
    return false;
  });
  return Register(color.mJob, values);
}

QorColor QorColor::CreatePlainColor(const QorColor& color) {
  std::array<uint16_t, 64> values;
  std::copy(color.mValues, color.mValues + kValueSlotCount, values.begin());
  bool changed = false;
  AnyDisplayed(color.mJob, [&](int s) {
    // Just technical and varnish separations are taken out; the others keep their values.
    if (!separationIsTechnical(color.mJob, s) && !separationIsVarnish(color.mJob, s)) return false;
    if (values[static_cast<size_t>(s)] != kValuesNotPainted16) changed = true;
    values[static_cast<size_t>(s)] = kValuesNotPainted16;
    return false;
  });
  // If nothing had to be taken out, the same colour is returned and none is registered.
  return changed ? Register(color.mJob, values) : color;
}

bool QorColor::IsVarnishColor(const QorColor& color) {
  return PaintsOnlyKind(color, separationIsVarnish);
}

bool QorColor::IsTechnicalColor(const QorColor& color) {
  return PaintsOnlyKind(color, separationIsTechnical);
}

QorPaint::QorPaint(jobstr* job) : QorPaint(job, uint16_t{0}) {}

QorPaint::QorPaint(jobstr* job, uint16_t paint) : mJob(job), mPaint(paint) {}

// Creates a flat paint in the colour's job: opaque, with normal blending and without mask or
// screen.
QorPaint::QorPaint(const QorColor& color)
    : QorPaint(color.GetJob(), painewflat16(color.GetJob(), 0, color.GetValues(), kOpaque, Normal,
                                            kNoSoftMask, kPaintNoScreen, false)) {}

QorPaint::~QorPaint() = default;

paiflag QorPaint::GetType() const { return paifla(mJob, mPaint); }

paiextraflag QorPaint::GetFlags() const { return paiextfla(mJob, mPaint); }

// The leading :: is needed, because inside the class the bare name finds this member, which takes
// no arguments.
BlendMode QorPaint::GetBlendMode() const { return ::GetBlendMode(mJob, mPaint); }

// Looks at the opacity value alone; a soft mask or a blend mode can still make the paint
// transparent.
bool QorPaint::IsOpaque() const { return paiopaget(mJob, mPaint) == kOpaque; }

QorColor QorPaint::GetAverageColor() const {
  const paityp* r = paipoi(mJob, mPaint);
  // A paint without a record falls back to colour 0.
  if (!r) return QorColor(mJob);
  switch (r->fla) {
    case kPaintLinear:
    case kPaintCircular:
      // The mean of the two end colours, without regard to the length or direction of the
      // vignette.
      return QorColor::CreateAverageColor(QorColor(mJob, r->col), QorColor(mJob, r->ref));
    case kPaintVirtual:
      // In a virtual paint the opa field holds a colour number, not an opacity.
      return QorColor(mJob, r->opa);
    default:
      return QorColor(mJob, r->col);
  }
}

float QorPaint::GetLuminance() const { return GetAverageColor().GetLuminance(); }

QorPaintStyle QorPaint::GetPaintStyle(float a, float b) const {
  // Flag numbers are sorted out before the record lookup, as they do not stand for ordinary
  // paints.
  if (PaintIsFlag(mPaint)) return 0;
  const paityp* r = paipoi(mJob, mPaint);
  if (!r) return 0;
  switch (r->fla) {
    case kPaintFlat:
      // Just flat paints use a and b; the colour's style is merged into the same value as the
      // paint's own style.
      return kPaintStyleFlat | QorColor(mJob, r->col).GetColorStyle(a, b);
    case kPaintLinear:
    case kPaintCircular:
    case kPaintGradation:
      return kPaintStyleGradient;
    case kPaintPlaced:
    case kPaintMapped:
      return kPaintStyleImage;
    case kPaintPattern:
      return kPaintStylePattern;
    case kPaintVirtual:
      return kPaintStyleVirtual;
    default:
      return 0;
  }
}

// The ref field is taken as a map number without looking at the kind, so the caller should first
// make sure that the paint is a mapped image.
QorMappedImage QorPaint::GetImage() const {
  const paityp* r = paipoi(mJob, mPaint);
  return QorMappedImage(mJob, r ? r->ref : 0);
}

PaintTransformation QorPaint::GetTransformation() const {
  PaintTransformation t;
  const paityp* r = paipoi(mJob, mPaint);
  if (!r) return t;
  // The record holds an origin and the two points that the axes reach at 10000 units. The points
  // (100, 200), (10100, 200) and (100, 20200) give a = 1, b = 0, c = 0, d = 2 and the offset (100,
  // 200). Converting to double before subtracting keeps far-apart coordinates from overflowing.
  t.a = (static_cast<double>(r->mat[2]) - r->mat[0]) / 10000.0;
  t.b = (static_cast<double>(r->mat[3]) - r->mat[1]) / 10000.0;
  t.c = (static_cast<double>(r->mat[4]) - r->mat[0]) / 10000.0;
  t.d = (static_cast<double>(r->mat[5]) - r->mat[1]) / 10000.0;
  t.offsetV = r->mat[0];
  t.offsetH = r->mat[1];
  return t;
}

bool QorPaint::HasOpacityMask() const { return paintGetMaskref(mJob, mPaint) != kNoSoftMask; }

QorDB::Object* QorPaint::GetOpacityMask() const {
  if (!HasOpacityMask()) return nullptr;
  // A soft mask is stored as a pattern, so its reference is looked up among the patterns. The
  // returned objects are the pattern's own, not a copy.
  const pattyp* mask = patpoi(mJob, paintGetMaskref(mJob, mPaint));
  return mask ? mask->objs : nullptr;
}

paimaskflag QorPaint::GetOpacityMaskFlags() const {
  // 1 is the answer both without a mask and when its record cannot be found.
  if (!HasOpacityMask()) return 1;
  const pattyp* mask = patpoi(mJob, paintGetMaskref(mJob, mPaint));
  return mask ? mask->flags : 1;
}

QorPaint QorPaint::ClearOpacityMask() const {
  return QorPaint(mJob, paintAdjustSoftMask(mJob, mPaint, kNoSoftMask));
}

bool QorPaint::HasTransparency() const { return paintHasTransparency(mJob, mPaint); }

QorPaint QorPaint::GetTransparency() const {
  // The second paint supplies the transparency and the first receives it: here the fixed empty
  // paint takes on this paint's transparency, and ClearTransparency gives this paint that of paint
  // 0.
  return QorPaint(mJob, paintAdjustTransparency(mJob, kFixedEmptyPaint, mPaint));
}

QorPaint QorPaint::ClearTransparency() const {
  return QorPaint(mJob, paintAdjustTransparency(mJob, mPaint, 0));
}

QorPaint QorPaint::CreateKeepAwayPaint(const QorPaint& paint) {
  // Works from the average colour, so a vignette also ends up as a flat paint.
  return QorPaint(QorColor::CreateKeepAwayColor(paint.GetAverageColor()));
}

namespace {

// The colour of a flat paint; null for other kinds.
const paityp* FlatRecord(const QorPaint& paint) {
  const paityp* r = paipoi(paint.GetJob(), paint.GetPaintID());
  return r && r->fla == kPaintFlat ? r : nullptr;
}

}  // namespace

// Just flat paints can qualify; a vignette between two varnish colours does not.
bool IsVarnishPaint(const QorPaint& paint) {
  const paityp* r = FlatRecord(paint);
  return r && QorColor::IsVarnishColor(QorColor(paint.GetJob(), r->col));
}

bool IsTechnicalPaint(const QorPaint& paint) {
  const paityp* r = FlatRecord(paint);
  return r && QorColor::IsTechnicalColor(QorColor(paint.GetJob(), r->col));
}

bool IsTransparentPaint(const QorPaint& paint) {
  // Two fixed paints count by number; otherwise a flat paint counts when its colour is the fixed
  // colour 2.
  if (paint.GetPaintID() == 2 || paint.GetPaintID() == 5) return true;
  const paityp* r = FlatRecord(paint);
  return r && r->col == 2;
}

QorMappedImage::QorMappedImage(jobstr* job, uint16_t map) : mJob(job), mMap(map) {}

namespace {

// Tiles are square and stored with this full width, also at the right and bottom edges of the
// image.
constexpr int kMappedImageTileSide = 256;

// A new buffer of width x height bytes (all 0), null when the size is empty
// or cannot be held.
uint8_t* NewMappedImageBuffer(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Dividing back reveals a product that wrapped around. The memory comes from calloc, so the
  // final owner must release it with free.
  if (bytes / static_cast<size_t>(width) != static_cast<size_t>(height)) return nullptr;
  return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

// The full-resolution pixels of an internal channel, gathered tile by tile
// into a buffer of width x height; a tile that cannot be read stays 0.
uint8_t* GatherInternalChannel(jobstr* job, int element, int width, int height) {
  const mapstr* store = mapGetStore(job);
  // The element number indexes a vector below, so it is checked against the size first.
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) {
    return nullptr;
  }
  uint8_t* buffer = NewMappedImageBuffer(width, height);
  if (!buffer) return nullptr;
  const chatilarrtyp& table = store->elements[static_cast<size_t>(element)].current[0];
  const int tileRows = table.gettilrows();
  const int tileColumns = table.gettilcols();
  for (int tileRow = 0; tileRow < tileRows; ++tileRow) {
    // Tiles that start beyond the requested size are skipped, so writes stay within the buffer.
    const int top = tileRow * kMappedImageTileSide;
    if (top >= height) break;
    for (int tileColumn = 0; tileColumn < tileColumns; ++tileColumn) {
      const int left = tileColumn * kMappedImageTileSide;
      if (left >= width) break;
      // Tiles are numbered row by row: with 4 tile columns, row 1 and column 2 give position 6,
      // whose pixels start at row 256 and column 512.
      const int position = tileRow * tileColumns + tileColumn;
      unsigned char* tile = nullptr;
      mapelerealin(job, &tile, position, element);
      if (!tile) continue;
      // Edge tiles are cut to the image: at a width of 600 the third column starts at 512 and
      // supplies 88 pixels.
      const int rows = std::min(kMappedImageTileSide, height - top);
      const int columns = std::min(kMappedImageTileSide, width - left);
      for (int y = 0; y < rows; ++y) {
        // The source advances by the full tile side and the target by the image width, even where
        // fewer pixels are copied.
        std::memcpy(buffer + static_cast<size_t>(top + y) * static_cast<size_t>(width) + left,
                    tile + static_cast<size_t>(y) * kMappedImageTileSide,
                    static_cast<size_t>(columns));
      }
      // Pairs with the successful mapelerealin above, and comes after the last read from the tile.
      mapeleunllin(job, position, element);
    }
  }
  return buffer;
}

// The rows of an external channel read from its picture file with the
// pixel reader (one byte per pixel, 255 where the channel has no ink),
// complemented as the copy into contone tiles stores them, so that a
// channel reads the same whether it is external or internal; null when the
// file cannot be opened or read.
uint8_t* ReadExternalChannel(jobstr* job, int element, int width, int height) {
  const QorSys::filref* ref = mapfilref(job, element);
  const mapstr* store = mapGetStore(job);
  if (!ref || !store) return nullptr;
  QorSys::fil file;
  // Once the file is open there is no early return, so the reader and the file are both ended at
  // the bottom.
  if (QorSys::filope(&file, nullptr, *ref) != 0) return nullptr;
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  const int channel = store->elements[static_cast<size_t>(element)].channel;
  TivaneCore::pixreatyp* reader =
      pixreabeg(job, &file, &numerator, &denominator, &rows, &columns, channel, 0);
  uint8_t* buffer = reader && columns > 0 ? NewMappedImageBuffer(width, height) : nullptr;
  if (buffer) {
    // Sized by the reader's columns, because each read fills a whole row; just the part that fits
    // the map's width is then copied.
    std::vector<unsigned char> row(static_cast<size_t>(columns));
    const int copied = std::min(width, columns);
    for (int y = 0; y < std::min(height, rows); ++y) {
      // A failed row ends the reading. The rows read so far are kept and the remaining ones stay
      // 0.
      if (pixrea(row.data(), columns, reader) != 1) break;
      uint8_t* to = buffer + static_cast<size_t>(y) * static_cast<size_t>(width);
      // The complement turns 255, no ink, into 0, which matches the 0 that an unread pixel has.
      for (int x = 0; x < copied; ++x) to[x] = static_cast<uint8_t>(255 - row[static_cast<size_t>(x)]);
    }
  }
  pixreaend(reader);
  QorSys::filclo(&file);
  return buffer;
}

}  // namespace

// mapsiz supplies both dimensions at once, and this keeps the columns; GetHeight keeps the rows.
int QorMappedImage::GetWidth() const {
  int rows = 0;
  int columns = 0;
  mapsiz(mJob, mMap, &rows, &columns);
  return columns;
}

int QorMappedImage::GetHeight() const {
  int rows = 0;
  int columns = 0;
  mapsiz(mJob, mMap, &rows, &columns);
  return rows;
}

// Slot -1 addresses the opacity channel, and a negative element number means that the channel is
// absent.
bool QorMappedImage::HasOpacityChannel() const { return mapelenum(mJob, mMap, -1) >= 0; }
bool QorMappedImage::IsOpacityChannelInverted() const { return mapinv(mJob, mMap, -1) != 0; }

uint8_t* QorMappedImage::GetOpacityChannel() const {
  const int element = mapelenum(mJob, mMap, -1);
  // Opacity is delivered just for internal maps; an external one gives null even if it has the
  // channel.
  if (element < 0 || !mapisint(mJob, mMap)) return nullptr;
  return GatherInternalChannel(mJob, element, GetWidth(), GetHeight());
}

bool QorMappedImage::HasChannel(int position) const {
  const int slot = sepsoruse(mJob, position, false);
  // The range check comes before the lookup, since a position without a separation may give -1,
  // which would ask for the opacity channel instead.
  return slot >= 0 && slot < kValueSlotCount && mapelenum(mJob, mMap, slot) >= 0;
}

bool QorMappedImage::IsChannelInverted(int position) const {
  const int slot = sepsoruse(mJob, position, false);
  return slot >= 0 && slot < kValueSlotCount && mapinv(mJob, mMap, slot) != 0;
}

uint8_t* QorMappedImage::GetChannel(int position) const {
  const int slot = sepsoruse(mJob, position, false);
  if (slot < 0 || slot >= kValueSlotCount) return nullptr;
  const int element = mapelenum(mJob, mMap, slot);
  if (element < 0) return nullptr;
  // Both sources deliver the same size and the same sense of ink, so the caller need not know
  // where the pixels are kept; it frees the buffer in either case.
  if (mapisint(mJob, mMap)) return GatherInternalChannel(mJob, element, GetWidth(), GetHeight());
  return ReadExternalChannel(mJob, element, GetWidth(), GetHeight());
}

// The map refers to a colour whose values serve as one number per separation. GetMinimum and
// GetOpacity read two further colours of the map in the same way, and a position without a
// displayed separation gives 0.
int QorMappedImage::GetIntensity(int position) const {
  const int slot = sepsoruse(mJob, position, false);
  return slot >= 0 && slot < kValueSlotCount ? colsep(mJob, static_cast<uint16_t>(mapcol(mJob, mMap)))[slot]
                                        : 0;
}

int QorMappedImage::GetMinimum(int position) const {
  const int slot = sepsoruse(mJob, position, false);
  return slot >= 0 && slot < kValueSlotCount ? colsep(mJob, static_cast<uint16_t>(mapmix(mJob, mMap)))[slot]
                                        : 0;
}

int QorMappedImage::GetOpacity(int position) const {
  const int slot = sepsoruse(mJob, position, false);
  return slot >= 0 && slot < kValueSlotCount ? colsep(mJob, static_cast<uint16_t>(mapalp(mJob, mMap)))[slot]
                                        : 0;
}
