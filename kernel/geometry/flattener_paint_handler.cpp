// The paint handler of transparency flattening and the scan-line colour
// manager of its renders.

#include <kernel/geometry/flattener_paint_handler.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/geometry/color_engine.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/flow_folder.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_list.h>

#include <kernel/output/tiff_output.h>

#include <appcore/base_color_list.h>
#include <appcore/jpeg_handler.h>
#include <appcore/tiff_output_header.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Above this many bytes the lines of one region are not held: the region
// fails as out of memory instead of asking the allocator.
constexpr uint64_t kMaxHeldBytes = uint64_t{1} << 31;

// Pictures carry their resolution as round(ppi x 1000) / 1000.
constexpr int kResolutionDenominator = 1000;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The negated range test also
// catches NaN, and out-of-range values give 0, because casting such a double to int is undefined.
// handlePaintStack treats a width or height of 0 as nothing to render.
int RoundToInt(double v) {
  const double r = v < 0 ? v - 0.5 : v + 0.5;
  if (!(r > INT_MIN && r < INT_MAX)) return 0;
  return static_cast<int>(r);
}

// Warns the user and sets the cancel state: the flattening that asked for
// the region cannot complete it.
void FailRegion(const char* message) {
  // The cancel state is set before the message goes out. The text sits in the format position, so
  // pass plain literals without percent signs; handlePaintStack sends variable text through "%s"
  // instead.
  QorSys::cancelset(true);
  QorGen::message(4, 1, message);
}

}  // namespace

FlattenerPaintHandler::FlattenerPaintHandler(bool jpegPictures, double resolution,
                                             double maximumResolution,
                                             SC::SP<SC::Environment> environment,
                                             SC::SP<SC::CacheObject> cache, int noise,
                                             double noNoiseStart, double noNoiseEnd,
                                             bool flattenOpacityChannels, bool simulateKnockout,
                                             bool convertNewImageFormatsToTIFF)
    : mJpegPictures(jpegPictures),
      mResolution(resolution),
      mMaximumResolution(maximumResolution),
      mNoise(noise),
      mNoNoiseStart(noNoiseStart),
      mNoNoiseEnd(noNoiseEnd),
      mSimulateKnockout(simulateKnockout),
      mFlattenOpacityChannels(flattenOpacityChannels),
      mConvertNewImageFormatsToTIFF(convertNewImageFormatsToTIFF),
      mEnvironment(std::move(environment)),
      mCache(std::move(cache)) {}

// The cache is let go before the environment. Assigning empty pointers fixes that order here,
// independent of the order in which the members are declared.
FlattenerPaintHandler::~FlattenerPaintHandler() {
  mCache = SC::SP<SC::CacheObject>();
  mEnvironment = SC::SP<SC::Environment>();
}

int FlattenerPaintHandler::handlePaint(jobstr*, int paint) { return paint; }

int FlattenerPaintHandler::handlePicturePaint(jobstr*, int paint) { return paint; }

// The 64 values are indexed by separation. handlePaintStack passes them on a scale where 25600
// stands for a full byte of 255.
int FlattenerPaintHandler::handleFlatPaint(jobstr* job, const uint16_t values[64], uint16_t opacity,
                                           uint16_t screen) {
  return painewflat16(job, 0, values, opacity, Normal, kNoSoftMask, screen, false);
}

int FlattenerPaintHandler::handleLincirPaint(jobstr* job, const uint16_t first[64],
                                             const uint16_t second[64], uint16_t opacity,
                                             uint16_t gradationPaint, uint16_t screen) {
  // The record is copied out of the job, so the geometry passed on does not depend on the pointer
  // staying valid while a new paint is added. A gradation that is not circular is recreated as
  // linear.
  const paityp r = *paipoi(job, gradationPaint);
  const paiflag kind = r.fla == kPaintCircular ? kPaintCircular : kPaintLinear;
  return painewlincir16(job, kind, 0, first, second, r.mat[0], r.mat[1], r.mat[2], r.mat[3],
                        r.mat[4], r.mat[5], r.reg, opacity, Normal, kNoSoftMask, screen);
}

// Builds a new gradation with the shape, count, positions and midpoints of the given record and
// the colours from steps, then a paint that keeps the extension flags and geometry of
// gradationPaint. The rows of steps must therefore follow the order of the record's own steps.
int FlattenerPaintHandler::handleMultistepPaint(jobstr* job, const uint8_t (*steps)[64],
                                                uint16_t opacity, uint16_t gradationPaint,
                                                const degtyp* record, uint16_t screen) {
  if (!record) return kHandlerFailed;
  const paityp r = *paipoi(job, gradationPaint);
  const int gradation = degnew(job, record->shape, record->cnt, record->pos, record->mid, steps, 1,
                               &record->hil, record->interp);
  // A negative result has to be caught before the cast below, where -1 would turn into the
  // valid-looking index 65535.
  if (gradation < 0) return kHandlerFailed;
  return painewdeg(job, r.extfla, static_cast<uint16_t>(gradation), r.mat, opacity, Normal,
                   kNoSoftMask, screen);
}

// Two flat paints can be combined by calculation whatever their values, so no flat pair is sent to
// rendering from here.
PaintPair FlattenerPaintHandler::analyzeFlatPaints(jobstr*, const TNBlenderPaint&,
                                                   const TNBlenderPaint&, bool) {
  return cCombine;
}

// Decides whether a pair is settled by keeping one paint, by calculating a combined paint, or by
// rendering the region (cRip). The tests run from the strongest condition down, and a case that no
// test accepts ends in cRip, so a new blend mode is rendered until a branch is added for it.
PaintPair FlattenerPaintHandler::analyzeComplexPaintCombinations(jobstr* job,
                                                                 const TNBlenderPaint& s,
                                                                 const TNBlenderPaint& b,
                                                                 bool knockout) {
  // The soft mask test comes first: a masked source is rendered even where the backdrop test below
  // would have kept the source alone.
  if (s.getSoftMaskRef() < kNoSoftMask) return cRip;
  if (b.hasRecord() && b.getPaintRef() == 4) return cSourceOnly;
  const int mode = s.getBlendMode();
  if (mode > kBlendSoftMaskInverse) return cRip;
  // Shape matters just for knockout. Outside a knockout group this is true, and the shape places
  // no further condition on the results below.
  const bool fullShape = !knockout || s.shapeIsFullOpaque();
  if (mode == Normal || mode == kBlendRemoveBackdrop) {
    const bool overprints = s.hasRecord() && paiistra(job, static_cast<uint16_t>(s.getPaintRef()));
    // The source replaces the backdrop when nothing can show through: full alpha, no overprint
    // and, in a knockout, full shape. An opaque source that overprints still gives cCombine.
    return s.alphaIsFullOpaque() && !overprints && fullShape ? cSourceOnly : cCombine;
  }
  if (mode == Darken) {
    // With Darken, an opaque paint that is darker than the other one wins outright. In a knockout
    // with partial shape the backdrop would still count at the edges, so the pair is rendered
    // instead.
    if (s.alphaIsFullOpaque() && s.isDarkerThan(b)) return fullShape ? cSourceOnly : cRip;
    if (b.alphaIsFullOpaque() && b.isDarkerThan(s)) {
      // Keeping the backdrop drops the source entirely. In a knockout that is accepted just for a
      // source with full shape and full alpha.
      return !knockout || (s.shapeIsFullOpaque() && s.alphaIsFullOpaque()) ? cBackdropOnly : cRip;
    }
    return s.isDarkenMixable(b) ? cCombine : cRip;
  }
  if (mode == kBlendSoftMask || mode == kBlendSoftMaskInverse) {
    // hasRecord is tested first, so paifla is not asked about a paint reference that has no record
    // behind it.
    const bool flat =
        s.hasRecord() && paifla(job, static_cast<uint16_t>(s.getPaintRef())) == kPaintFlat;
    return flat ? cCombine : cRip;
  }
  return cRip;
}

// Starts from the base resolution and raises it to the finest effective resolution among the
// mapped pictures in paints, so their detail survives rendering. Flag paints, other paint kinds
// and pictures without a usable resolution or size are skipped. A null paints array leaves the
// base value.
double FlattenerPaintHandler::GetRipResolution(jobstr* job, const uint16_t* paints, int count) {
  double r = mResolution;
  for (int i = 0; i < count && paints; ++i) {
    const uint16_t paint = paints[i];
    if (PaintIsFlag(paint) || paifla(job, paint) != kPaintMapped) continue;
    const paityp& record = *paipoi(job, paint);
    int numerator = 0;
    int denominator = 0;
    mapppi(job, record.ref, &numerator, &denominator);
    if (denominator == 0) continue;
    // The matrix holds three corner points, and an edge of 10000 means scale 1. Both edges are
    // taken relative to the first point, so the position on the page drops out.
    const double v0 = record.mat[0];
    const double h0 = record.mat[1];
    const double a1 = record.mat[2] - v0;
    const double b1 = record.mat[3] - h0;
    const double a2 = record.mat[4] - v0;
    const double b2 = record.mat[5] - h0;
    const double s1 = std::hypot(a2, b2) / 10000.0;
    if (!(s1 > 0.0)) continue;
    // The parallelogram's area divided by one edge gives the height across that edge, which stays
    // right for rotated and skewed pictures. With edges of 5000 and 5000 at a right angle, s1 is
    // 0.5 and s2 is 0.25 / 0.5 = 0.5, so a 300 ppi picture asks for 600. The check on s1 above
    // prevents a division by zero.
    const double s2 = std::fabs(a1 * b2 - b1 * a2) / 1e8 / s1;
    const double scale = std::max(s1, s2);
    if (!(scale > 0.0)) continue;
    r = std::max(r, (numerator / denominator) / scale);
  }
  // The cap is applied last, so it also holds back a base resolution above the maximum.
  return std::min(r, mMaximumResolution);
}

// Renders the objects over the region and returns the index of a paint that stands for the result:
// a flat paint if the render is practically one colour, otherwise a mapped picture. A return of 0
// means no paint. For the failures makePicture reports, the reason is kept by NoteRegionFailure.
int FlattenerPaintHandler::handlePaintStack(jobstr* job, QorDB::List* objects,
                                            const QorSys::tn_rectangle<int>& region,
                                            double resolution) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(resolution > 0.0)) {
    FailRegion("A transparent region could not be rasterised: no resolution.");
    return 0;
  }
  SC::AllPassSeparationFilter all;
  // JPEG pictures are rendered into the CMYK table; TIFF pictures can carry the job's own
  // separations, spot colours included.
  SC::SP<SC::SeparationTable> table =
      mJpegPictures ? SC::SeparationTableCmykFactory(job, false)
                    : SC::SeparationTableJobFactory(job, all, false, false, false);
  if (!mEnvironment) {
    FailRegion("A transparent region could not be rasterised: no render environment.");
    return 0;
  }
  SC::SP<SC::Environment> environment = mEnvironment;
  // The stored environment is reused when the resolution matches. Otherwise a new one covers the
  // same job rectangle with a pixel size scaled to the request: a side as long as getppi() units
  // becomes 300 pixels at 300 ppi. It takes over the scan-line transformer so that lines go
  // through the same colour conversion.
  if (resolution != mResolution) {
    const QorSys::tn_rectangle<int> r = mEnvironment->GetRectangle();
    const double ppi = QorDB::getppi();
    const int width = RoundToInt((static_cast<double>(r.right) - r.left) * resolution / ppi);
    const int height = RoundToInt((static_cast<double>(r.bottom) - r.top) * resolution / ppi);
    if (width <= 0 || height <= 0) return 0;
    environment = SC::EnvironmentFactory(mEnvironment->GetJob(), r, width, height);
    environment->SetScanLineTransformer(mEnvironment->GetScanLineTransformer());
  }
  SC::SP<SC::Options> options = SC::OptionsRipFactory();
  options->Set("BandsForMultiSteps", 400);
  // Percentages are scaled to 0 through 4095. Adding 50 before the integer division rounds: 50
  // percent gives 204800 / 100 = 2048.
  options->Set("GradationNoise", (mNoise * 4095 + 50) / 100);
  options->Set("GradationNoNoiseStart", RoundToInt(mNoNoiseStart * 4095 / 100));
  options->Set("GradationNoNoiseEnd", RoundToInt(mNoNoiseEnd * 4095 / 100));
  options->Set("ExpandImages", 1);

  // The region grows by one pixel on each side. The same grown rectangle is used for placing the
  // picture later, so the margin does not shift it. An empty span such as 5 to 5 becomes 4 to 6
  // and is still rendered; just a span reversed by two or more pixels is turned away.
  QorSys::tn_rectangle<int> pixels = environment->ToDevice(region);
  pixels.top -= 1;
  pixels.left -= 1;
  pixels.bottom += 1;
  pixels.right += 1;
  if (pixels.right <= pixels.left || pixels.bottom <= pixels.top) return 0;

  SC::SP<SC::ScanConverter> converter;
  try {
    converter =
        SC::ScanConverterFactory(environment, table, pixels, objects, options, mCache, {}, 1.0);
  } catch (const std::exception&) {
    return 0;
  }
  QorSys::filref file;
  uint8_t color[64] = {};
  // Unused slots stay -1. makePicture fills entries from the front, one for each channel that
  // carries colour.
  std::vector<int> slots(64, -1);
  std::vector<std::string> names(64);
  const int code = makePicture(converter, resolution, file, color, slots, names);

  uint16_t screen = kPaintNoScreen;
  {
    // Each object overwrites the screen, so the last one scanned decides it; with no objects it
    // stays kPaintNoScreen.
    QorDB::ListScan scan(objects, 8, 0, 0, 0, 0);
    while (QorDB::Object* object = scan.next()) screen = paintGetScreen(job, object->getPaint());
  }
  switch (code) {
    case cFileError:
      QorSys::cancelset(true);
      QorGen::message(4, 1, "file error");
      if (!mFileFailure.empty()) QorGen::message(4, 1, "%s", mFileFailure.c_str());
      NoteRegionFailure(mFileFailure.empty() ? "file error" : mFileFailure);
      return 0;
    case cOutOfMemory:
      QorSys::cancelset(true);
      QorGen::message(4, 1, "out of memory");
      NoteRegionFailure("out of memory");
      return 0;
    // The user made this choice, so no message is shown, but the run is still cancelled.
    case cFileChoiceCancelled:
      QorSys::cancelset(true);
      NoteRegionFailure("the choice of a picture file was cancelled");
      return 0;
    // makePicture has already set the cancel state for this code.
    case cRenderFailed:
      NoteRegionFailure("a region could not be rendered");
      return 0;
    case cUniformColor: {
      uint16_t values[64];
      // Bytes become 16-bit paint values with 25600 as full: 255 gives 25600 and 128 gives 12850,
      // the fraction being cut off.
      for (int s = 0; s < 64; ++s) values[s] = static_cast<uint16_t>(color[s] / 255.0 * 25600);
      return handleFlatPaint(job, values, kOpaque, screen);
    }
    case cPictureWritten:
      break;
    default:
      return 0;
  }
  // The picture file is kept by now. If it cannot be mapped, no paint will refer to it, so it is
  // deleted here.
  const int map = mapdevicen(job, file, color, slots, names, nullptr, nullptr);
  if (map < 0) {
    NoteRegionFailure("Cannot read " + file.getFullPathAsUtf8() + " back as a picture");
    QorSys::fildel(file);
    FailRegion("file error");
    return 0;
  }
  mapMarkAsTemp(job, map);
  const QorSys::tn_rectangle<int> placed = environment->ToJob(pixels);
  const int t = placed.top;
  const int l = placed.left;
  // Edges of exactly 10000 place the picture at scale 1, so its size on the page follows from the
  // resolution written into the file. This is the same convention GetRipResolution reads.
  const int geometry[6] = {t, l, t + 10000, l, t, l + 10000};
  return painewmap(job, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal, kNoSoftMask,
                   screen);
}

// The first failure is kept and later ones are dropped, so the cause is reported and not its
// consequences.
void FlattenerPaintHandler::NoteRegionFailure(const std::string& failure) {
  if (mRegionFailure.empty()) mRegionFailure = failure;
}

// In each pixel, the last knockout channel with colour weakens the channels before it; channels
// after it are left alone. With 51 in that channel, an earlier value of 200 becomes 200 * 204 /
// 255 = 160, and with 255 it becomes 0. The knockout list must be in ascending order, as
// makePicture builds it.
void FlattenerPaintHandler::simulateKnockoutEffect(int channels, int width, uint8_t* line,
                                                   const std::vector<int>& knockout) {
  if (knockout.empty()) return;
  for (int x = 0; x < width; ++x) {
    uint8_t* pixel = line + static_cast<size_t>(x) * static_cast<size_t>(channels);
    int entry = knockout.front();
    for (int j : knockout) {
      if (pixel[j] != 0) entry = j;
    }
    const int k = pixel[entry];
    if (k == 0) continue;
    for (int j = 0; j < entry; ++j) pixel[j] = static_cast<uint8_t>(pixel[j] * (255 - k) / 255);
  }
}

// Holds the whole render in memory, because which channels are used and whether the region is one
// colour are known only after the last line. Nothing is written to disk before that. Exceptions
// end here and come back as result codes with the cancel state set. The old failure text is
// cleared first so it cannot be reported for this region.
int FlattenerPaintHandler::makePicture(SC::SP<SC::ScanConverter> converter, double resolution,
                                       QorSys::filref& file, uint8_t color[64],
                                       std::vector<int>& slots, std::vector<std::string>& names) {
  mFileFailure.clear();
  try {
    const int lines = converter->GetHeight();
    const int width = converter->GetWidth();
    SC::SP<SC::SeparationTable> table = converter->GetSeparationTable();
    const auto channels = table->Channels();
    const int count = static_cast<int>(channels.size());
    // Negative sizes are clamped to zero before the conversion to unsigned, where they would
    // become huge. The 64-bit product lets the limit below be checked before allocating: 20000 by
    // 20000 pixels with 4 channels is 1.6 billion bytes and fits, with 8 channels it does not.
    const uint64_t pitch = uint64_t(std::max(width, 0)) * uint64_t(std::max(count, 0));
    if (lines <= 0 || pitch == 0) return cNothingToWrite;
    if (pitch * uint64_t(lines) > kMaxHeldBytes) {
      QorSys::cancelset(true);
      return cOutOfMemory;
    }
    std::vector<uint8_t> held(static_cast<size_t>(pitch) * static_cast<size_t>(lines));
    std::memset(color, 0, 64);
    std::vector<int> knockout;
    std::vector<bool> used(static_cast<size_t>(count), false);
    std::vector<uint64_t> sum(static_cast<size_t>(count), 0);
    std::vector<int> lowest(static_cast<size_t>(count), 255);
    std::vector<int> highest(static_cast<size_t>(count), 0);
    for (int j = 0; j < count; ++j) {
      const int slot = channels[static_cast<size_t>(j)].separation;
      // Provisional entry for each channel with a slot. It is cleared again further down for
      // channels that turn out to be empty.
      if (slot >= 0 && slot < 64) color[slot] = 100;
      if (mSimulateKnockout && channels[static_cast<size_t>(j)].opaque) knockout.push_back(j);
    }
    bool uniform = true;
    int usedCount = 0;
    for (int y = 0; y < lines; ++y) {
      uint8_t* line = held.data() + static_cast<size_t>(pitch) * static_cast<size_t>(y);
      if (!converter->GetLineInto(line)) throw std::runtime_error("render ended early");
      // Knockout runs before the statistics, so a channel emptied by it is not counted as used.
      if (!knockout.empty()) simulateKnockoutEffect(count, width, line, knockout);
      for (int x = 0; x < width; ++x) {
        // Once every channel is known to be used and the region is known to vary, a line has
        // nothing more to tell. Just the pixel scan stops; the remaining lines must still be
        // rendered into the buffer.
        if (usedCount == count && !uniform) break;
        const uint8_t* pixel = line + static_cast<size_t>(x) * static_cast<size_t>(count);
        for (int j = 0; j < count; ++j) {
          const int slot = channels[static_cast<size_t>(j)].separation;
          if (slot < 0 || slot >= 64) continue;
          const uint8_t v = pixel[j];
          if (v != 0 && !used[static_cast<size_t>(j)]) {
            used[static_cast<size_t>(j)] = true;
            ++usedCount;
          }
          if (!uniform) continue;
          sum[static_cast<size_t>(j)] += v;
          lowest[static_cast<size_t>(j)] = std::min<int>(lowest[static_cast<size_t>(j)], v);
          highest[static_cast<size_t>(j)] = std::max<int>(highest[static_cast<size_t>(j)], v);
          // A spread of up to 5 in each channel still counts as one colour: 100 to 105 passes, 100
          // to 106 does not. Sums are abandoned after that, since they serve the uniform case
          // alone.
          if (highest[static_cast<size_t>(j)] - lowest[static_cast<size_t>(j)] > 5) uniform = false;
        }
      }
    }
    // Channels without a slot never count as used.
    std::vector<int> written;
    for (int j = 0; j < count; ++j) {
      const int slot = channels[static_cast<size_t>(j)].separation;
      if (slot < 0 || slot >= 64) continue;
      if (used[static_cast<size_t>(j)]) {
        written.push_back(j);
      } else {
        color[slot] = 0;
      }
    }
    for (size_t i = 0; i < written.size() && i < slots.size(); ++i) {
      slots[i] = channels[static_cast<size_t>(written[i])].separation;
    }
    // An entirely blank region also lands here, with written empty and all colour values zero, so
    // it yields a flat paint and no file. Otherwise each value is the channel's mean, rounded
    // down.
    if (uniform) {
      std::memset(color, 0, 64);
      const uint64_t pixels = uint64_t(lines) * uint64_t(width);
      for (int j : written) {
        color[channels[static_cast<size_t>(j)].separation] =
            static_cast<uint8_t>(sum[static_cast<size_t>(j)] / pixels);
      }
      return cUniformColor;
    }
    if (written.empty()) return cNothingToWrite;

    SelectorOutputFile picture;
    switch (picture.Create(psflowref)) {
      case FileSelector::cNoError:
        break;
      case FileSelector::cCancelled:
        return cFileChoiceCancelled;
      default:
        if (const std::string& why = FileSelector::Instance().GetCreateFailure(); !why.empty()) {
          mFileFailure = "Cannot write " + why;
        }
        return cFileError;
    }
    // A picture file that cannot be written is named with the system's
    // reason.
    const std::string path = picture.File() != nullptr ? picture.File()->GetPathAsUtf8() : "";
    // Builds the failure text for every write step below. A code of 0 means the caller has none,
    // so the file's own error code is used, and if that is 0 too, a general I/O error.
    const auto fileError = [this, &picture, &path](int code) {
      if (code == 0 && picture.File() != nullptr) code = picture.File()->GetErrorCode();
      mFileFailure = "Cannot write " + path + ": " +
                     QorSys::GetFileErrorReason(code != 0 ? code : QorSys::kFilErrIO);
      return cFileError;
    };
    // The picture's resolution in pixels per inch, as both writers and the
    // map reader take it: a fraction over 2540 would be pixels per
    // centimetre, and the mapped picture would come out 2.54 times too large.
    const int numerator = RoundToInt(resolution * kResolutionDenominator);
    if (mJpegPictures) {
      TivaneCore::jpeghandler writer(picture.File(), 5, static_cast<int>(pitch), lines, numerator,
                                     kResolutionDenominator, 100, true);
      if (!writer.StartCompress()) return fileError(0);
      for (int y = 0; y < lines; ++y) {
        if (!writer.WriteLine(held.data() + static_cast<size_t>(pitch) * static_cast<size_t>(y))) {
          return fileError(0);
        }
      }
      if (!writer.EndCompress()) return fileError(0);
    } else {
      TivaneCore::ColorspaceInfo space(1);
      // Separations are added in the order of written. The slots and the samples in each row use
      // that same order, and the three must stay in step or colours would change places.
      for (int j : written) {
        TivaneCore::SeparationInfo info;
        getSeparationInfo(converter->GetEnvironment()->GetJob(),
                          channels[static_cast<size_t>(j)].separation, info);
        space.addSeparation(info);
      }
      for (int i = 0; i < space.getSeparationCount() && i < static_cast<int>(names.size()); ++i) {
        names[static_cast<size_t>(i)] = space.getSeparation(i)->getName();
      }
      if (!TivaneLib::tifouthea(picture.File(), 0, width, lines, 8,
                                static_cast<int>(written.size()), space, numerator,
                                kResolutionDenominator, 1, 1, TivaneCore::kTiffCompressionNone,
                                nullptr, nullptr, nullptr)) {
        return fileError(0);
      }
      // Rows are packed down to the used channels. With 4 rendered channels, of which 0 and 3 are
      // used, a pixel takes 2 bytes instead of 4.
      std::vector<uint8_t> row(static_cast<size_t>(width) * written.size());
      for (int y = 0; y < lines; ++y) {
        const uint8_t* line = held.data() + static_cast<size_t>(pitch) * static_cast<size_t>(y);
        uint8_t* out = row.data();
        for (int x = 0; x < width; ++x) {
          const uint8_t* pixel = line + static_cast<size_t>(x) * static_cast<size_t>(count);
          // Samples are stored complemented: no colour, 0, is written as 255.
          for (int j : written) *out++ = static_cast<uint8_t>(255 - pixel[j]);
        }
        if (!TivaneLib::tifoutrow(picture.File(), row)) return fileError(0);
      }
      if (!TivaneLib::tifoutend(picture.File())) return fileError(0);
    }
    // The JPEG writer closes the file with its last line.
    if (!mJpegPictures) {
      // Closing can still report a failed write, so its result counts as a file error like the
      // others.
      if (const int closed = picture.File()->Close(); closed != 0) return fileError(closed);
    }
    // The file is kept and handed to the caller only after all writing has succeeded; each error
    // return above leaves before this step.
    picture.Keep();
    file = picture.Ref();
    return cPictureWritten;
  } catch (const std::bad_alloc&) {
    QorSys::cancelset(true);
    return cOutOfMemory;
  } catch (...) {
    QorSys::cancelset(true);
    return cRenderFailed;
  }
}

// ---- Scan-line colour manager ------------------------------------------------------------

ScanLineColorManager::~ScanLineColorManager() = default;

// Converts one rendered line in place. Without an engine, or with no pixels or channels, the line
// stays as it is.
void ScanLineColorManager::Transform(jobstr* job, uint8_t* line, int pixels,
                                     const SC::SeparationTable& table) {
  if (!mEngine || !line || pixels <= 0) return;
  const auto channels = table.Channels();
  const int count = static_cast<int>(channels.size());
  if (count == 0) return;
  const bool cmykOnly = mEngine->IsCmykOnly();
  // The planes of the line by separation, and the converter's outputs: the
  // present process colours, then the spot colours unless the engine folds
  // them into the process colours.
  std::vector<int> inputs;
  // outputOf maps a channel of the line to its position in the converter's output, with -1 for
  // none. Inputs list every channel, even those without a slot, so that their positions match the
  // bytes in the line.
  std::vector<int> outputs;
  std::vector<int> outputOf(static_cast<size_t>(count), -1);
  for (int j = 0; j < count; ++j) inputs.push_back(channels[static_cast<size_t>(j)].separation);
  // Two passes put process channels ahead of spot channels whatever their order in the table. For
  // a line of spot, C, M, Y, K the outputs are C, M, Y, K, spot and outputOf is 4, 0, 1, 2, 3.
  for (int pass = 0; pass < 2; ++pass) {
    for (int j = 0; j < count; ++j) {
      const auto& c = channels[static_cast<size_t>(j)];
      const bool process = c.process >= 0 && c.process < 4;
      if (c.separation < 0 || c.separation >= 64 || process != (pass == 0)) continue;
      if (!process && cmykOnly) continue;
      outputOf[static_cast<size_t>(j)] = static_cast<int>(outputs.size());
      outputs.push_back(c.separation);
    }
  }
  if (outputs.empty()) return;
  CM::CmykRowConverter converter(job, mEngine->GetColorLink(), pixels, inputs, outputs, cmykOnly);
  // The result needs a buffer of its own, since its pixels can have a different stride and order
  // from those of the line being read.
  std::vector<uint8_t> out(static_cast<size_t>(pixels) * outputs.size());
  converter.ConvertRows(job, line, out.data());
  const size_t stride = outputs.size();
  for (int x = 0; x < pixels; ++x) {
    uint8_t* pixel = line + static_cast<size_t>(x) * static_cast<size_t>(count);
    const uint8_t* converted = out.data() + static_cast<size_t>(x) * stride;
    for (int j = 0; j < count; ++j) {
      const int o = outputOf[static_cast<size_t>(j)];
      if (o < 0) continue;  // folded spot channels keep their bytes
      const auto& c = channels[static_cast<size_t>(j)];
      const bool process = c.process >= 0 && c.process < 4;
      // The converter writes spot channels complemented, as files hold them.
      pixel[j] = process ? converted[o] : static_cast<uint8_t>(255 - converted[o]);
    }
  }
}
