/*
 * Decides how a placed picture is painted and supplies its pixels row by row, from a composite RGB
 * preview, from one preview per separation, or from a ripped cache file. Each getter does its
 * costly set-up in the constructor. Render then fetches a row when it first meets it, keeps the
 * columns the picture covers and emits the parts of them that lie in the asked span. GetValues
 * copies channel bytes out of the row buffers Render filled, so Render must have seen the row
 * first. The bytes handed out are ink amounts, 255 being full ink, while the separated preview
 * lines hold the inverse. The separated and rip getters need rows in ascending order; the RGB
 * getter refetches on any change of row.
 */
#include "kernel/render/placed_paint_getters_p.h"

#include <kernel/contone/map_store.h>
#include <kernel/geometry/blend_bytes_services.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/placed_job_files.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>

#include "kernel/render/placed_job_ripper_p.h"
#include "kernel/render/scan_converter_impl_p.h"
#include "kernel/render/value_stepper_p.h"

#include <algorithm>
#include <cstring>

namespace SC {

namespace {

using QorBlender::mul255;
using QorBlender::union255;

// The drawing arguments of a placed paint: the picture's origin, its matrix
// (rows and columns of the picture per unit of the placement's axes), the
// job units of one device pixel and the job position of the device origin.
struct PlacementArguments {
  int v = 0, h = 0;
  double k1 = 0, k2 = 0, k3 = 0, k4 = 0;
  double unitsPerPixel = 1;
  int originV = 0, originH = 0;
};

PlacementArguments ArgumentsOf(const ScanConverterData& data, const paityp& paint) {
  const EnvironmentImpl& e = data.GetEnvironment();
  const int32_t* m = paint.mat;
  PlacementArguments a;
  a.v = m[0];
  a.h = m[1];
  // The first two matrix entries are the origin, and the others are axis end points, so
  // subtracting the origin leaves the axis vectors. An axis counts 10000 units: an end point 5000
  // beyond the origin gives a factor of 0.5. The cast to double comes before the subtraction, so
  // far apart coordinates cannot overflow an int.
  a.k1 = (double(m[2]) - m[0]) / 10000.0;
  a.k2 = (double(m[5]) - m[1]) / 10000.0;
  a.k3 = (double(m[4]) - m[0]) / 10000.0;
  a.k4 = (double(m[3]) - m[1]) / 10000.0;
  // The exact size of a device pixel: a truncated one would move and shrink
  // the picture by up to one unit per pixel.
  a.unitsPerPixel = e.HExtent() / e.Width();
  a.originV = e.GetRectangle().top;
  a.originH = e.GetRectangle().left;
  return a;
}

}  // namespace

// A paint's reg is a separation slot plus one, with 0 for no restriction: reg 3 finds the channel
// whose separation is 2. The result is the channel's index in a pixel's bytes, not the slot. It is
// -1 both for reg 0 and for a slot that no channel of the table carries.
int RegistrationChannel(const SeparationTable& table, const paityp& paint) {
  if (paint.reg == 0) return -1;
  for (const SeparationTable::ColorNode& node : table.Channels()) {
    if (node.separation >= 0 && node.separation + 1 == paint.reg) return node.index;
  }
  return -1;
}

// A picture with separated previews uses them unless the RGB option is on and the picture is a
// placed job file. In that case they are used if the job file has a preview for each process
// channel of the render; one missing process sends the picture to the composite preview. With no
// process channels the loop finds nothing missing and the answer is true.
bool UsesSeparatedPreview(const PaintDataRecord& record) {
  const ScanConverterImpl& data = *record.scanData;
  const jobstr* job = data.GetJob();
  const int picture = record.paint->ref;
  if (!picHasSeparatedPreview(job, picture)) return false;
  if (data.GetOptions().Get("UseTivaneRGBPreview") == 0 || !picisart(picture)) return true;
  const SeparationTable& table = data.GetSeparationTable();
  const auto channels = table.Channels();
  const std::size_t process = std::min(
      channels.size(), static_cast<std::size_t>(std::max(0, table.GetProcessChannelCount())));
  for (std::size_t i = 0; i < process; ++i) {
    const int slot = channels[i].separation;
    // The job file query takes the index of the file, not its picture number: picture 50003 is
    // asked for as 3.
    if (slot < 0 || artsepuse(job, picture - kPlacedJobBase, slot) == 0) return false;
  }
  return true;
}

// The option RipPlacedTivane switches off both kinds of rip. A placed paint then qualifies by its
// picture type alone, a mapped one by the stricter test below.
bool RipsPlacedPicture(const ScanConverterData& data, const paityp& paint) {
  const Options& options = data.GetOptions();
  if (options.Get("RipPlacedTivane") == 0) return false;
  if (paint.fla == kPaintPlaced) return picisart(paint.ref) || picispdf(paint.ref);
  if (paint.fla != kPaintMapped) return false;
  // The rip getter reports an opacity of 255 and no alpha-is-shape flag, so a mapped paint with
  // opacity, a soft mask, another blend mode or a map with its own opacity cannot go through it.
  // An oversampling factor of 1 leaves a mapped picture to the ordinary path.
  return options.Get("OversamplingForPlacedTivane") > 1 && paint.blendmode == Normal &&
         paint.opa == kOpaque && paint.maskref == kNoSoftMask &&
         !maphasopa(data.GetJob(), paint.ref);
}

// ---- Composite preview ------------------------------------------------------------

PlacedRGBPaintGetter::PlacedRGBPaintGetter(const PaintDataRecord& record)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)) {
  ScanConverterImpl& data = *record.scanData;
  const SeparationTable& table = data.GetSeparationTable();
  const EnvironmentImpl& e = data.GetEnvironment();
  mChannels = std::max(0, table.GetChannelCount());
  const QorSys::tn_rectangle<int>& rect = record.unionRectangle;
  // Turns job units into device pixels and keeps the fractions: an offset of 1000 units in an
  // extent of 2000 over 500 pixels lands at 250. Rounding waits until a whole row or column is
  // needed.
  mTop = (rect.top - e.Top()) * e.Height() / e.VExtent();
  mBottom = (rect.bottom - e.Top()) * e.Height() / e.VExtent();
  mLeft = (rect.left - e.Left()) * e.Width() / e.HExtent();
  mRight = (rect.right - e.Left()) * e.Width() / e.HExtent();
  // The object's rectangle is clipped to the render's window: its width is
  // that of the window at most.
  const int pixels = std::max(0, RoundHalfAway(mRight - mLeft)) + 1;
  // Four bytes a pixel plus 8 spare, so a width of 10.4 gives 11 pixels and 52 bytes. The value
  // buffer below starts at 0, and channels that are not targets keep that 0 because PrepareRow
  // does not write them.
  mPixels.assign(static_cast<std::size_t>(pixels) * 4 + 8, 255);
  mValues.assign(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(mChannels), 0);
  // The column, counted from the window's left edge, that the first pixel of both buffers stands
  // for. PrepareRow adds it to make span columns and GetValues subtracts it again.
  mValueColumn = RoundHalfAway(mLeft - data.WindowLeft());
  const PlacementArguments a = ArgumentsOf(data, *record.paint);
  picpixini(data.GetJob(), record.paint->ref, &mEnvironment, a.v, a.h, a.k1, a.k2, a.k3, a.k4,
            a.unitsPerPixel, a.originV, a.originH);
  mAllPass = table.AllPass();
  const bool convert = ConvertsToCmyk(data);
  // When the render converts to CMYK, the registration channel is ignored and the picture goes to
  // the process channels.
  mSingleChannel = convert ? -1 : RegistrationChannel(table, *record.paint);
  if (mSingleChannel >= 0) {
    // PrepareRow gives up on an empty target list, which would leave a registered picture
    // unpainted. The entry's numbers are not read, since the single-channel branch comes first
    // there.
    mTargets.push_back({0, 0});  // a placeholder: the list is not empty
    return;
  }
  const auto channels = table.Channels();
  const std::size_t process = std::min(
      channels.size(), static_cast<std::size_t>(std::max(0, table.GetProcessChannelCount())));
  for (std::size_t i = 0; i < process; ++i) {
    const SeparationTable::ColorNode& node = channels[i];
    // The process number indexes the four CMYK components and the node index a pixel's channel
    // bytes, so both ranges must hold before PrepareRow uses them unchecked.
    if (node.process >= 0 && node.process <= 3 && node.index >= 0 && node.index < mChannels) {
      mTargets.push_back({node.index, node.process});
    }
  }
}

PlacedRGBPaintGetter::~PlacedRGBPaintGetter() { pixdraexi(&mEnvironment); }

// Fetches one row of the preview, converts its painted pixels to channel bytes and notes where
// they lie. The intervals are cleared first, so a row above or below the picture emits nothing.
// The value buffer is not cleared: bytes outside the intervals may be those of earlier rows.
void PlacedRGBPaintGetter::PrepareRow(const ScanConverterData& data) {
  mIntervals.clear();
  const double row = data.GetCurrentRow();
  if (row < mTop || row > mBottom || mTargets.empty()) return;
  const int pixels = std::max(0, RoundHalfAway(mRight - mLeft)) + 1;
  // Pixels that the fetch leaves untouched must read as unpainted, hence 255 and not 0.
  std::fill(mPixels.begin(), mPixels.end(), 255);
  PixSegment segment;
  pixdrarun(&mEnvironment, RoundHalfAway(row), RoundHalfAway(mLeft), pixels, mPixels.data(),
            &segment);
  const int first = std::max(segment.first, 0);
  const int last = std::min(segment.last, pixels - 1);
  const std::size_t n = static_cast<std::size_t>(mChannels);
  int open = -1;
  // The loop runs one step past the last pixel to close an interval that reaches the end; the test
  // of i keeps that step from reading a pixel. Intervals are half open: pixels 3 to 5 painted with
  // a value column of 100 give 103 to 106.
  for (int i = first; i <= last + 1; ++i) {
    // Pixels come as transparency, red, green, blue; 255 transparency is a
    // pixel the picture does not paint.
    const uint8_t* p = mPixels.data() + static_cast<std::size_t>(i) * 4;
    const bool painted = i <= last && p[0] != 255;
    if (!painted) {
      if (open >= 0) mIntervals.emplace_back(mValueColumn + open, mValueColumn + i);
      open = -1;
      continue;
    }
    if (open < 0) open = i;
    uint8_t* v = mValues.data() + static_cast<std::size_t>(i) * n;
    const int r = p[1], g = p[2], b = p[3];
    if (mSingleChannel >= 0) {
      // Weighs the colour to a grey and inverts it to ink. White gives 0; red 200, green 100, blue
      // 50 gives 12450 / 100 = 124, so 131.
      v[mSingleChannel] = static_cast<uint8_t>(255 - (g * 59 + r * 30 + b * 11) / 100);
    } else if (mAllPass) {
      const CmykBytes cmyk = RgbToCmykFull(r, g, b);
      const int components[4] = {cmyk.c, cmyk.m, cmyk.y, cmyk.k};
      for (const Target& t : mTargets) v[t.channel] = static_cast<uint8_t>(components[t.process]);
    } else {
      // Without all channels passing, the picture leaves no ink of its own in the targets, yet the
      // pixel stays in its interval and is still emitted, with 0.
      for (const Target& t : mTargets) v[t.channel] = 0;
    }
  }
}

int PlacedRGBPaintGetter::Render(const LineContext& context, int start, int end, PaintData& engine,
                                 int flags, bool uniform) {
  const double row = context.scanData.GetCurrentRow();
  // Render can be called for several spans of one row, so the fetch is repeated only when the row
  // changes.
  if (row != mLastRow) {
    mLastRow = row;
    PrepareRow(context.scanData);
  }
  for (const auto& [first, last] : mIntervals) {
    const int s = std::max(first, start);
    const int e = std::min(last, end);
    if (s < e) {
      context.composer.Emit(s, e, context.z, context.trap, &engine, flags | OpacityFlags(), false,
                            uniform, engine.GetScreen());
    }
  }
  return 0;
}

uint8_t* PlacedRGBPaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                         uint8_t* alpha, uint8_t* shape, const uint8_t*,
                                         const uint8_t*, const uint8_t*, bool constantSpan) {
  // The shape repeats the opacity when the paint's alpha counts as shape; otherwise the shape is
  // full and the opacity shows in the alpha alone.
  FillAlphaShape(alpha, shape, OpacityByte(), AlphaIsShape() ? OpacityByte() : 255, x0, x1,
                 constantSpan);
  const std::size_t n = static_cast<std::size_t>(mChannels);
  const int count = std::max(0, x1 - x0);
  // The number of pixels held; the test keeps a render without channels from dividing by zero.
  // Columns outside the buffer get 0 in each channel.
  const int pixels = static_cast<int>(n == 0 ? 0 : mValues.size() / n);
  for (int i = 0; i < count; ++i) {
    const int k = x0 - mValueColumn + i;
    uint8_t* out = values + static_cast<std::size_t>(i) * n;
    if (k < 0 || k >= pixels) {
      std::memset(out, 0, n);
    } else {
      std::memcpy(out, mValues.data() + static_cast<std::size_t>(k) * n, n);
    }
  }
  return values + static_cast<std::size_t>(count) * n;
}

// ---- Separated previews -----------------------------------------------------------

PlacedSeparatedPaintGetter::PlacedSeparatedPaintGetter(const PaintDataRecord& record)
    : PaintGetter(ToOpacityByte(record.paint->opa),
                  static_cast<uint8_t>(record.paint->extfla & kPaintAlphaIsShape)) {
  ScanConverterImpl& data = *record.scanData;
  jobstr* job = data.GetJob();
  mConvert = ConvertsToCmyk(data);
  // Conversion to CMYK needs the job's separations and not just the channels being rendered, so it
  // works on a table of its own with an all-pass filter. Without conversion the render's table is
  // used, and line numbers equal channel numbers.
  mTable = mConvert ? SeparationTableJobFactory(job, AllPassSeparationFilter(), false, false,
                                                record.cmykMixing)
                    : data.GetData().separationTable;
  mChannels = std::max(0, data.GetChannelCount());
  mRect = data.ToDeviceRect(record.unionRectangle);
  const int own = std::max(0, mTable->GetChannelCount());
  // One byte a pixel, two more than the width: a width of 100 gives 102 bytes, of which PrepareRow
  // fetches 101.
  const std::size_t length = static_cast<std::size_t>(std::max(0, mRect.right - mRect.left) + 2);
  mEnvironments.assign(static_cast<std::size_t>(own), pixenv{});
  mDrawn.assign(static_cast<std::size_t>(own), false);
  // One line per separation, then, when converting, four for cyan, magenta, yellow and black at
  // own + 0 to own + 3. One coverage line at index own serves all four.
  mLines.assign(static_cast<std::size_t>(own + (mConvert ? 4 : 0)),
                std::vector<uint8_t>(length, 0));
  mCoverageEnvironments.assign(static_cast<std::size_t>(own), pixenv{});
  mCovered.assign(static_cast<std::size_t>(own), false);
  mCoverageLines.assign(static_cast<std::size_t>(own + (mConvert ? 1 : 0)), {});
  // The converted lines always say where they cover: a converted byte of 0
  // is full ink of that process.
  if (mConvert) mCoverageLines[static_cast<std::size_t>(own)].assign(length, 0);
  const PlacementArguments a = ArgumentsOf(data, *record.paint);
  const int picture = record.paint->ref;
  for (const SeparationTable::ColorNode& node : mTable->PresentSeparations()) {
    if (node.index < 0 || node.index >= own) continue;
    pixenv* environment = &mEnvironments[static_cast<std::size_t>(node.index)];
    const int t = node.separation;
    // Skips a separation that has no slot, that the picture does not use, or that a registered
    // paint does not name; reg 2 lets only slot 1 through. Its line stays 0 with no coverage line,
    // which GetValues reads as not covered, so the backdrop shows in that channel.
    if (t < 0 || picsepuse(job, picture, t) == 0 ||
        (record.paint->reg != 0 && record.paint->reg != t + 1)) {
      pixdraini(environment, job, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      continue;
    }
    picpixsep(job, picture, environment, t, a.v, a.h, a.k1, a.k2, a.k3, a.k4, a.unitsPerPixel,
              a.originV, a.originH);
    mDrawn[static_cast<std::size_t>(node.index)] = true;
    // Takes the environment that picpixsep has just set up, so it has to follow that call. A false
    // result means the separation has no coverage of its own, and its line bytes then tell where
    // it paints.
    if (picpixsepcoverage(job, picture, t, environment,
                          &mCoverageEnvironments[static_cast<std::size_t>(node.index)])) {
      mCovered[static_cast<std::size_t>(node.index)] = true;
      mCoverageLines[static_cast<std::size_t>(node.index)].assign(length, 0);
    }
  }
  // The lines GetValues reads, per channel of the render.
  mRead.assign(static_cast<std::size_t>(mChannels), nullptr);
  // The read lists point into the line buffers, so those may not be resized from here on. That is
  // why PrepareRow refills lines in place.
  mReadCoverage.assign(static_cast<std::size_t>(mChannels), nullptr);
  if (mConvert) {
    for (const SeparationTable::ColorNode& node : data.GetSeparationTable().Channels()) {
      // Channels that are not one of the four processes keep null pointers, and GetValues passes
      // their backdrop through.
      if (node.process >= 0 && node.process <= 3 && node.index >= 0 && node.index < mChannels) {
        mRead[static_cast<std::size_t>(node.index)] =
            mLines[static_cast<std::size_t>(own + node.process)].data();
        mReadCoverage[static_cast<std::size_t>(node.index)] =
            mCoverageLines[static_cast<std::size_t>(own)].data();
      }
    }
  } else {
    for (int i = 0; i < mChannels && i < own; ++i) {
      const std::size_t c = static_cast<std::size_t>(i);
      mRead[c] = mLines[c].data();
      if (mCovered[c]) mReadCoverage[c] = mCoverageLines[c].data();
    }
  }
}

// Closes the environments of skipped separations and of those without coverage too, so the entries
// must start out value-initialised as the constructor leaves them.
PlacedSeparatedPaintGetter::~PlacedSeparatedPaintGetter() {
  for (pixenv& environment : mEnvironments) pixdraexi(&environment);
  for (pixenv& environment : mCoverageEnvironments) pixdraexi(&environment);
}

// Fetches the row for each drawn separation and sets one column range, mFirst up to but not
// including mEnd, that encloses what they cover together. Holes inside the range are left to
// GetValues. The range is emptied first, so a row outside the picture or without coverage emits
// nothing.
void PlacedSeparatedPaintGetter::PrepareRow(const ScanConverterData& data) {
  mFirst = mEnd = 0;
  const double row = data.GetCurrentRow();
  const int r = RoundHalfAway(row - data.WindowTop());
  if (r < mRect.top || r > mRect.bottom) return;
  const int pixels = std::max(0, mRect.right - mRect.left) + 1;
  int first = INT_MAX;
  int end = INT_MIN;
  for (std::size_t c = 0; c < mDrawn.size(); ++c) {
    if (!mDrawn[c]) continue;
    std::vector<uint8_t>& line = mLines[c];
    std::fill(line.begin(), line.end(), 0);
    PixSegment segment;
    // The rectangle counts from the window's edge while the fetch wants device columns, so the
    // window's left is added back.
    const int column = RoundHalfAway(data.WindowLeft()) + mRect.left;
    pixdrarun(&mEnvironments[c], RoundHalfAway(row), column, pixels, line.data(), &segment);
    // Where the picture covers: the coverage line, else the bytes above 0.
    const std::vector<uint8_t>* covered = &line;
    if (mCovered[c]) {
      std::vector<uint8_t>& coverage = mCoverageLines[c];
      std::fill(coverage.begin(), coverage.end(), 0);
      pixdrarun(&mCoverageEnvironments[c], RoundHalfAway(row), column, pixels, coverage.data(),
                &segment);
      covered = &coverage;
    }
    // The segment is that of the coverage fetch if there was one, as it overwrites the first. The
    // ends are then trimmed of uncovered bytes: line positions 4 to 9 with the rectangle's left at
    // 20 widen the range to take in 24 up to 30.
    int s = std::max(segment.first, 0);
    int e = std::min(segment.last, pixels - 1);
    while (s <= e && (*covered)[static_cast<std::size_t>(s)] == 0) ++s;
    while (e >= s && (*covered)[static_cast<std::size_t>(e)] == 0) --e;
    if (s > e) continue;
    first = std::min(first, s + mRect.left);
    end = std::max(end, e + mRect.left + 1);
  }
  if (first >= end) return;
  mFirst = first;
  mEnd = end;
  if (!mConvert) return;
  const std::size_t own = mDrawn.size();
  const auto present = mTable->PresentSeparations();
  // Folds the separations of each pixel into four process bytes in the same inverse sense as the
  // lines, so 255 at the start is no ink. A pixel that gets no ink from any separation ends up
  // uncovered and keeps its backdrop.
  for (int x = mFirst; x < mEnd; ++x) {
    const std::size_t k = static_cast<std::size_t>(x - mRect.left);
    int cmyk[4] = {255, 255, 255, 255};
    bool covered = false;
    for (const SeparationTable::ColorNode& node : present) {
      if (node.index < 0 || static_cast<std::size_t>(node.index) >= own) continue;
      const std::size_t c = static_cast<std::size_t>(node.index);
      const int s = mLines[c][k];
      // Not covered for this separation (its coverage byte, else its line
      // byte is 0), or no ink.
      if ((mCovered[c] ? mCoverageLines[c][k] : s) == 0 || s == 255) continue;
      covered = true;
      const int g = 255 - s;
      for (int i = 0; i < 4; ++i) {
        const int ink = node.cmyk[i];
        // An opaque ink pulls the byte towards its own colour, a transparent one multiplies into
        // what is there. From 255, an ink of 200 at full strength gives 55 either way. The same
        // ink again stays at 55 when opaque but gives 55 * 14025 / 65025 = 11 when transparent.
        // The opaque case makes the order of the separations matter.
        if (node.opaque) {
          cmyk[i] += (255 - ink - cmyk[i]) * g / 255;
        } else {
          cmyk[i] = cmyk[i] * (65025 - ink * g) / 65025;
        }
      }
    }
    for (int i = 0; i < 4; ++i) {
      mLines[own + static_cast<std::size_t>(i)][k] = static_cast<uint8_t>(covered ? cmyk[i] : 0);
    }
    mCoverageLines[own][k] = covered ? uint8_t{255} : uint8_t{0};
  }
}

int PlacedSeparatedPaintGetter::Render(const LineContext& context, int start, int end,
                                       PaintData& engine, int flags, bool uniform) {
  const double row = context.scanData.GetCurrentRow();
  // A row at or before the last one reuses the buffers as they are, so rows must arrive in
  // ascending order.
  if (row > mLastRow) {
    mLastRow = row;
    PrepareRow(context.scanData);
  }
  const int s = std::max(start, mFirst);
  const int e = std::min(end, mEnd);
  if (s < e) {
    // The extra flag goes with GetValues, which mixes backdrop bytes into this span for the
    // channels the picture does not cover.
    context.composer.Emit(s, e, context.z, context.trap, &engine,
                          flags | OpacityFlags() | kSpanKeepsBackdrop, false, uniform,
                          engine.GetScreen());
  }
  return 0;
}

uint8_t* PlacedSeparatedPaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                               uint8_t* alpha, uint8_t* shape,
                                               const uint8_t* target, const uint8_t* backdropAlpha,
                                               const uint8_t* groupAlpha, bool constantSpan) {
  FillAlphaShape(alpha, shape, OpacityByte(), AlphaIsShape() ? OpacityByte() : 255, x0, x1,
                 constantSpan);
  const std::size_t n = static_cast<std::size_t>(mChannels);
  const int count = std::max(0, x1 - x0);
  const int length = mLines.empty() ? 0 : static_cast<int>(mLines[0].size());
  for (int i = 0; i < count; ++i) {
    const int k = x0 + i - mRect.left;
    const int ab = union255(backdropAlpha[i], groupAlpha[i]);
    uint8_t* out = values + static_cast<std::size_t>(i) * n;
    const uint8_t* line = target + static_cast<std::size_t>(i) * n;
    const bool inside = k >= 0 && k < length;
    // Coverage is judged per channel, by the coverage line if there is one and otherwise by a byte
    // above 0. A covered byte is inverted to ink, so 55 becomes 200. With a coverage line, a byte
    // of 0 can stand for full ink and 255 for a covered place without ink. An uncovered channel
    // takes the target's byte scaled by the combined alpha.
    for (std::size_t j = 0; j < n; ++j) {
      const uint8_t* read = mRead[j];
      const uint8_t* coverage = mReadCoverage[j];
      const int s = read != nullptr && inside ? read[k] : 0;
      const bool covered = coverage != nullptr ? inside && coverage[k] != 0 : s != 0;
      out[j] = static_cast<uint8_t>(covered ? 255 - s : mul255(line[j], ab));
    }
  }
  return values + static_cast<std::size_t>(count) * n;
}

// ---- Rips ---------------------------------------------------------------------------

PlacedRipPaintGetter::PlacedRipPaintGetter(const PaintDataRecord& record) : PaintGetter(255, 0) {
  ScanConverterImpl& data = *record.scanData;
  mChannels = std::max(0, data.GetChannelCount());
  // A picture not yet in the buffer is ripped here, so building the getter can take as long as a
  // whole render, and a refusal or file error is thrown from here and not from Render.
  mFile = data.GetData().fileBuffer.GetFile(*record.paint, data);
  if (!mFile) return;  // a placed job that cannot be opened paints nothing
  const QorSys::tn_rectangle<double> rect = mFile->GetRectangle();
  mFirstRow = RoundHalfAway(rect.top);
  mFirstColumn = RoundHalfAway(rect.left - data.WindowLeft());
  mSingleChannel = RegistrationChannel(data.GetSeparationTable(), *record.paint);
  // ReadRow writes width times the file's depth into each buffer, so this size relies on the file
  // having as many channels as the render.
  const std::size_t bytes =
      static_cast<std::size_t>(mFile->GetWidth()) * static_cast<std::size_t>(mChannels);
  mValues.assign(bytes, 0);
  mCoverage.assign(bytes, 0);
}

PlacedRipPaintGetter::~PlacedRipPaintGetter() = default;

int PlacedRipPaintGetter::Render(const LineContext& context, int start, int end, PaintData& engine,
                                 int flags, bool uniform) {
  const double position = context.scanData.GetCurrentRow();
  if (!mFile) return 0;
  if (position > mLastRow) {
    mLastRow = position;
    // Dropped before the row is tested, so a row above or below the rip does not repeat the runs
    // of the previous one.
    mRuns.clear();
    const QorSys::tn_rectangle<double> rect = mFile->GetRectangle();
    const int e = RoundHalfAway(position - mFirstRow);
    const int height = RoundHalfAway(rect.bottom - rect.top);
    const int width = mFile->GetWidth();
    // ReadRow throws for a row outside the file, so the row is checked first. With the rip
    // starting at row 120, position 125 reads record 5.
    if (e >= 0 && e < height && width > 0 && mChannels > 0) {
      mFile->ReadRow(mValues.data(), mCoverage.data(), e);
      // A registered paint may touch one channel only. The others lose their coverage as well as
      // their values, so GetValues passes their backdrop through. This has to come before the runs
      // are cut from the coverage.
      if (mSingleChannel >= 0) {
        const std::size_t n = static_cast<std::size_t>(mChannels);
        for (std::size_t p = 0; p < static_cast<std::size_t>(width); ++p) {
          for (std::size_t j = 0; j < n; ++j) {
            if (static_cast<int>(j) == mSingleChannel) continue;
            mValues[p * n + j] = 0;
            mCoverage[p * n + j] = 0;
          }
        }
      }
      CutCoverageRuns(mCoverage.data(), width, mChannels, mFirstColumn, mRuns);
    }
  }
  EmitCoverageRuns(mRuns, context, start, end, engine, flags, uniform);
  return 0;
}

// Adds the backdrop to a rip's byte by the share the rip leaves open. The value is a mean over the
// sub-pixels and already holds its share, so it is not scaled again: value 128, coverage 128, full
// alpha and a backdrop of 100 give 128 + 49.8, rounded to 178. The 32512 is the rounding half of
// 65025. With coverage 0 both inks add up, so 200 over 100 would reach 300 and is capped at 255.
uint8_t PlacedRipValue(int value, int coverage, int backdropAlpha, int line) {
  if (coverage == 255) return static_cast<uint8_t>(value);
  const int64_t mixed =
      (int64_t{value} * 65025 + int64_t{backdropAlpha} * (255 - coverage) * line + 32512) / 65025;
  return static_cast<uint8_t>(std::min<int64_t>(255, mixed));
}

uint8_t* PlacedRipPaintGetter::GetValues(ScanConverterData&, int x0, int x1, uint8_t* values,
                                         uint8_t* alpha, uint8_t* shape, const uint8_t* target,
                                         const uint8_t* backdropAlpha, const uint8_t* groupAlpha,
                                         bool constantSpan) {
  // Alpha and shape are full even at the rip's soft edges, because the partial coverage is already
  // worked into the values below.
  FillAlphaShape(alpha, shape, 255, 255, x0, x1, constantSpan);
  const std::size_t n = static_cast<std::size_t>(mChannels);
  const int count = std::max(0, x1 - x0);
  // Without a file the width is 0, so each column counts as outside and gets 0.
  const int width = mFile ? mFile->GetWidth() : 0;
  for (int i = 0; i < count; ++i) {
    const int k = x0 + i - mFirstColumn;
    uint8_t* out = values + static_cast<std::size_t>(i) * n;
    if (k < 0 || k >= width) {
      std::memset(out, 0, n);
      continue;
    }
    const int ab = union255(backdropAlpha[i], groupAlpha[i]);
    const uint8_t* line = target + static_cast<std::size_t>(i) * n;
    const std::size_t at = static_cast<std::size_t>(k) * n;
    for (std::size_t j = 0; j < n; ++j) {
      out[j] = PlacedRipValue(mValues[at + j], mCoverage[at + j], ab, line[j]);
    }
  }
  return values + static_cast<std::size_t>(count) * n;
}

}  // namespace SC
