/*
 * Produces the RGB preview one line at a time, four bytes per pixel. The factory makes either a
 * plain converter or, for anti-aliasing, one at doubled size behind a down sampler. For a line,
 * the scan fills the composer with runs and the backdrop with ink values; a run is then painted in
 * the highlight colour or has its inks mixed to RGB and, where fading applies, lightened. The
 * pixel tests read state that is set up once per run, so that setup has to come before the run's
 * first pixel.
 */
#include <kernel/render/rgb_converter.h>

#include <kernel/render/environment.h>
#include <kernel/screening/screens.h>

#include "kernel/render/cmyk_converter_p.h"
#include "kernel/render/rgb_converter_p.h"

#include <screeningdb/screen_dictionary_cache.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace SC {

// Each entry works on the result of the ones before it, so their order matters once an opaque ink
// is among them. Grey mode ignores the entries' colours and opacity: two inks at 128 take 255 to
// 127 and then to 63.
RgbBytes MixRgb(std::span<const SeparationTable::ColorNode> entries, const uint8_t* pixel,
                bool grey) {
  std::array<int, 3> x{255, 255, 255};
  for (const SeparationTable::ColorNode& entry : entries) {
    if (entry.index < 0) continue;
    const int v = pixel[entry.index];
    // A value of 0 would leave x unchanged in all three formulas, so skipping it alters no result.
    if (v == 0) continue;
    if (grey) {
      x[0] = ((255 - v) * x[0] + 127) / 255;
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      const int e = entry.rgb[c];
      // An opaque ink pulls the component toward entry.rgb and reaches it at v = 255. A
      // transparent ink removes the share e * v / 65025 instead, so a larger entry.rgb darkens
      // more: e = 255 with v = 128 turns 255 into 127, and e = 0 changes nothing.
      if (entry.opaque) {
        x[c] = (x[c] * 255 + v * (e - x[c]) + 127) / 255;
      } else {
        x[c] = ((65025 - e * v) * x[c] + 127) / 65025;
      }
    }
  }
  if (grey) x[1] = x[2] = x[0];
  return {static_cast<uint8_t>(x[0]), static_cast<uint8_t>(x[1]), static_cast<uint8_t>(x[2])};
}

std::array<uint8_t, 256> MakeFadeTable(int backgroundOpacity) {
  // Just the low eight bits count, so 256 acts like 0. White stays white at any opacity; with F =
  // 128, black becomes 255 - 32767 / 255 = 127.
  const int f = backgroundOpacity & 255;
  std::array<uint8_t, 256> fade{};
  for (int i = 0; i < 256; ++i)
    fade[static_cast<std::size_t>(i)] = static_cast<uint8_t>(255 - (f * (255 - i) + 127) / 255);
  return fade;
}

// ---- Screen tables ---------------------------------------------------------------

int AngleTable::Intern(double degrees) {
  // Rounding to hundredths gives angles that differ by float noise the same index: 45.001 and 45
  // are both 4500.
  const int r = QorSys::iround(degrees * 100);
  const auto found = mIndices.find(r);
  if (found != mIndices.end()) return found->second;
  const int n = Count();
  // Each older row gains one column and the new angle gains a row, which keeps the matrix square
  // and symmetric. The last element, the angle against itself, stays 1. Angles 1500 and 4500 get
  // 1, while 1500 and 2250 get 0.
  std::vector<uint8_t> row(static_cast<std::size_t>(n) + 1, 1);
  for (int j = 0; j < n; ++j) {
    // The remainder keeps the sign of the dividend: 0 either way.
    const uint8_t m = (mValues[static_cast<std::size_t>(j)] - int64_t{r}) % 3000 == 0 ? 1 : 0;
    mMatrix[static_cast<std::size_t>(j)].push_back(m);
    row[static_cast<std::size_t>(j)] = m;
  }
  mMatrix.push_back(std::move(row));
  mValues.push_back(r);
  mIndices.emplace(r, n);
  return n;
}

bool AngleTable::Compatible(int i, int j) const {
  // A channel without an interned angle carries -1; treating it as compatible keeps a missing
  // angle from failing the angle test.
  if (i < 0 || j < 0 || i >= Count() || j >= Count()) return true;
  return mMatrix[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] != 0;
}

// The table is kept by reference and read again by Info, so it must outlive this object.
ScreenTables::ScreenTables(jobstr* job, const SeparationTable& table,
                           const ScreenCheckParameters* parameters)
    : mJob(job), mTable(table), mDark(static_cast<std::size_t>(table.GetChannelCount()), 0) {
  const double threshold = parameters != nullptr ? parameters->darknessThreshold : 0.0;
  for (const SeparationTable::ColorNode& entry : table.OutputSeparations()) {
    if (entry.technical || !entry.passes) continue;
    if (entry.index < 0 || static_cast<std::size_t>(entry.index) >= mDark.size()) continue;
    const double c = entry.cmyk[0], m = entry.cmyk[1], y = entry.cmyk[2], k = entry.cmyk[3];
    // Darkness runs on a scale where full black alone gives about 100, magenta 59, cyan 30 and
    // yellow 11. With a threshold of 50, full magenta is dark (50 >= 41) and full yellow is not
    // (50 < 89).
    const double darkness = m * 59 / 255 + c * 30 / 255 + y * 11 / 255 + k / 2.55;
    mDark[static_cast<std::size_t>(entry.index)] =
        threshold >= 100 - std::min(darkness, 100.0) ? 1 : 0;
  }
}

int ScreenTables::InternDotShape(const std::string& name) {
  // The size is read before the insertion and emplace leaves a known name alone, so shapes are
  // numbered 0, 1, 2 in order of first sight and can be compared as integers.
  return mDotShapes.emplace(name, static_cast<int>(mDotShapes.size())).first->second;
}

const MoireInfo* ScreenTables::Info(uint16_t screen) {
  // The reference points into the map, so filling it below also stores the record. Records are not
  // removed, which keeps the returned pointer valid as long as these tables live.
  std::shared_ptr<MoireInfo>& info = mInfos[screen];
  if (info) return info.get();
  info = std::make_shared<MoireInfo>();
  info->ruling = TivaneLib::ScreenGetRuling(mJob, screen);
  info->dotShape = InternDotShape(TivaneLib::ScreenGetDotshape(mJob, screen));
  info->angles.assign(static_cast<std::size_t>(mTable.GetChannelCount()), -1);
  for (const SeparationTable::ColorNode& entry : mTable.OutputSeparations()) {
    // Entries without a job separation have no angle to ask for, and their channel keeps the -1
    // set above.
    if (entry.separation < 0 || entry.index < 0 ||
        static_cast<std::size_t>(entry.index) >= info->angles.size()) {
      continue;
    }
    info->angles[static_cast<std::size_t>(entry.index)] =
        mAngles.Intern(TivaneLib::ScreenGetAngle(mJob, screen, entry.separation));
  }
  return info.get();
}

bool MoireFires(const ScreenCheckParameters& parameters, const AngleTable& angles,
                std::span<const SeparationTable::ColorNode> entries, const uint8_t* pixel,
                const std::vector<int>& dark, const std::vector<const MoireInfo*>& infos,
                std::vector<int>& counters) {
  // Cleared for each pixel and sized anew, since Info may have interned more angles since the last
  // run.
  counters.assign(static_cast<std::size_t>(angles.Count()), 0);
  const MoireInfo* reference = nullptr;
  int referenceAngle = -1;
  for (const SeparationTable::ColorNode& entry : entries) {
    const auto channel = static_cast<std::size_t>(entry.index);
    if (entry.index < 0 || channel >= dark.size() || channel >= infos.size()) continue;
    const int v = pixel[channel];
    const MoireInfo* info = infos[channel];
    // Both tint bounds are exclusive: with bounds 10 and 200, the values 11 to 199 take part.
    if (dark[channel] == 0 || v <= parameters.lowestTint || v >= parameters.highestTint ||
        info == nullptr || channel >= info->angles.size()) {
      continue;
    }
    const int angle = info->angles[channel];
    int* counter = angle >= 0 && static_cast<std::size_t>(angle) < counters.size()
                       ? &counters[static_cast<std::size_t>(angle)]
                       : nullptr;
    // The first separation taking part has nothing to be compared with, but its angle is counted
    // so that a later one at the same angle is seen as a repeat.
    if (reference == nullptr) {
      reference = info;
      referenceAngle = angle;
      if (counter != nullptr) ++*counter;
      continue;
    }
    // Equal angles differ by 0, a multiple of 30 degrees, and so pass here; the repeated-angle
    // check is what catches them.
    if (parameters.checkAngles && !angles.Compatible(referenceAngle, angle)) return true;
    if (parameters.checkRepeatedAngles && counter != nullptr) {
      // The count covers all separations seen so far, not just the reference: with angles 15, 45
      // and 45 the third one fires.
      const bool repeated = *counter > 0;
      ++*counter;
      if (repeated) return true;
    }
    // An unordered comparison (a NaN ruling) counts as different.
    if (parameters.checkRulings && !(reference->ruling == info->ruling)) return true;
    if (parameters.checkDotShapes && reference->dotShape != info->dotShape) return true;
  }
  return false;
}

namespace {

class RgbConverterImpl final : public ScanConverterStream {
 public:
  RgbConverterImpl(SP<Environment> environment, SP<SeparationTable> table,
                   const QorSys::tn_rectangle<int>& window, QorDB::Object* root,
                   SP<Options> options, SP<CacheObject> cache)
      : ScanConverterStream(environment, table, options),
        mSettings(ReadHighlightSettings(*options)),
        mScreens(environment->GetJob(), *table, mSettings.screenCheck),
        mComposer(table->GetChannelCount(), mSettings, false) {
    const bool anyHighlight = mSettings.traps || mSettings.overprints ||
                              mSettings.nonCmykOverprints || mSettings.transparencies ||
                              mSettings.nonSeparable || mSettings.CollectScreens();
    // Fading sets highlighted areas off against a paler picture, so it comes on with any highlight
    // or when forced. It also gates the pixel tests in PixelBytes.
    mFading = anyHighlight || options->Get("ForceBackGroundOpacity") != 0;
    mGrey = options->Get("AllSeparationsInBlack") != 0 ||
            (options->Get("SingleSeparationInBlack") != 0 && table->GetChannelCount() == 1);
    mNegate = options->Get("NegateSeparations") != 0;
    mLittleEndian = options->Get("LittleEndian") != 0;
    if (mSettings.screenCheck != nullptr) {
      ExtendedVordoScreenDictonaryCache::Instance().InitializeCache();
    }
    mImpl = MakeConverterScan(environment, table, window, root, options, cache,
                              "SC::RgbConverterFactory");
    // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so
    // 0xFF8000 gives 255, 128, 0.
    const int selection = options->Get("SelectionColor");
    mHighlight = {static_cast<uint8_t>((selection >> 16) & 255),
                  static_cast<uint8_t>((selection >> 8) & 255),
                  static_cast<uint8_t>(selection & 255)};
    mFade = MakeFadeTable(options->Get("BackGroundOpacity"));
    const auto channels = static_cast<std::size_t>(table->GetChannelCount());
    mAmbiguous.assign(channels, 0);
    mInfos.assign(channels, nullptr);
  }

  int GetImageFormat() const override { return 2; }
  bool GetLineInto(uint8_t* destination) override;

 private:
  using Pixel = std::array<uint8_t, 4>;

  void PrepareRun();
  Pixel PixelBytes(const uint8_t* pixel);
  bool PixelTestsFire(const uint8_t* pixel);

  // Members are initialised in the order declared here, and the screen tables and the composer
  // both read the settings, so the settings must stay first.
  HighlightSettings mSettings;
  ScreenTables mScreens;
  LineComposer mComposer;
  RgbBytes mHighlight{};
  std::array<uint8_t, 256> mFade{};
  bool mFading = true;
  bool mGrey = false;
  bool mNegate = false;
  bool mLittleEndian = false;
  // The state of the current run.
  bool mSpotOverprint = false;
  bool mAnyAmbiguous = false;
  std::vector<int> mAmbiguous;
  std::vector<const MoireInfo*> mInfos;
  std::vector<int> mCounters;
};

// Gathers what the pixel tests need from the composer's current run. It must run again for each
// run, because the screens and the overprint state belong to that run.
void RgbConverterImpl::PrepareRun() {
  mSpotOverprint = mSettings.nonCmykOverprints && mComposer.IsNonCmykOverprint();
  const std::vector<ScreenList>& screens = mComposer.GetScreens();
  if (mSettings.screenAmbiguity) {
    mAnyAmbiguous = false;
    for (std::size_t c = 0; c < mAmbiguous.size(); ++c) {
      // A channel is ambiguous when the run lists more than one screen for it.
      mAmbiguous[c] = c < screens.size() && screens[c].size() > 1 ? 1 : 0;
      mAnyAmbiguous = mAnyAmbiguous || mAmbiguous[c] != 0;
    }
  }
  if (mSettings.screenCheck != nullptr) {
    for (std::size_t c = 0; c < mInfos.size(); ++c) {
      // With several screens on a channel the last one listed is checked; null takes the channel
      // out of the moire test.
      mInfos[c] =
          c < screens.size() && !screens[c].empty() ? mScreens.Info(screens[c].back()) : nullptr;
    }
  }
}

bool RgbConverterImpl::PixelTestsFire(const uint8_t* pixel) {
  const auto entries = mTable->OutputSeparations();
  if (mSpotOverprint) {
    const int process = mTable->GetProcessChannelCount();
    for (const SeparationTable::ColorNode& entry : entries) {
      // Indices from the process count upward are the non-process channels; any ink in one marks
      // the pixel.
      if (entry.passes && entry.index >= process && pixel[entry.index] != 0) return true;
    }
  }
  if (mAnyAmbiguous) {
    for (const SeparationTable::ColorNode& entry : entries) {
      if (!entry.passes || entry.index < 0) continue;
      const int v = pixel[entry.index];
      // Empty and solid values are left out because no halftone dots show there, whichever screen
      // applies.
      if (mAmbiguous[static_cast<std::size_t>(entry.index)] != 0 && v != 0 && v != 255) return true;
    }
  }
  return mSettings.screenCheck != nullptr &&
         MoireFires(*mSettings.screenCheck, mScreens.Angles(), entries, pixel, mScreens.Dark(),
                    mInfos, mCounters);
}

RgbConverterImpl::Pixel RgbConverterImpl::PixelBytes(const uint8_t* pixel) {
  // Without fading, or in grey mode, the pixel tests are skipped and the mixed colour is used as
  // it is.
  if (!mFading || mGrey) {
    const RgbBytes rgb = MixRgb(mTable->OutputSeparations(), pixel, mGrey);
    return {0, rgb[0], rgb[1], rgb[2]};
  }
  if (PixelTestsFire(pixel)) return {0, mHighlight[0], mHighlight[1], mHighlight[2]};
  const RgbBytes rgb = MixRgb(mTable->OutputSeparations(), pixel, false);
  return {0, mFade[rgb[0]], mFade[rgb[1]], mFade[rgb[2]]};
}

bool RgbConverterImpl::GetLineInto(uint8_t* destination) {
  mComposer.Reset();
  // At the end of the window this returns false and the destination is left untouched.
  if (!mImpl->NextLine(mComposer)) return false;
  const auto channels = static_cast<std::size_t>(mImpl->GetChannelCount());
  const uint8_t* colours = mImpl->GetBackdropLine()->GetBuffers().C.data();
  const auto fill = [&](int from, int to, const Pixel& bytes) {
    for (int x = from; x < to; ++x) std::memcpy(destination + 4 * std::size_t(x), bytes.data(), 4);
  };
  const int width = GetWidth();
  WalkRuns(
      mComposer, *mImpl, width,
      [&](int from, int to) {
        // Pixels outside the runs become white, with the leading byte 255 as well, whereas painted
        // pixels carry 0 there.
        fill(from, to, {255, 255, 255, 255});
      },
      [&](int start, int end) {
        // A highlight on the whole run comes before any mixing and applies in grey mode too.
        if (mComposer.IsHighlighted()) {
          fill(start, end, {0, mHighlight[0], mHighlight[1], mHighlight[2]});
          return;
        }
        if (mFading && !mGrey) PrepareRun();
        // In a constant run the pixel at its start stands for all of it, so mixing and tests are
        // done once; otherwise each pixel is worked out alone.
        if (mComposer.IsConstantRun()) {
          fill(start, end,
               PixelBytes(colours + static_cast<std::size_t>(mComposer.RunStart()) * channels));
        } else {
          for (int x = start; x < end; ++x) {
            fill(x, x + 1, PixelBytes(colours + static_cast<std::size_t>(x) * channels));
          }
        }
      });
  // Done after the runs so that it reaches the white gaps too: negated, they turn black. The
  // leading byte is not negated.
  for (int x = 0; x < width; ++x) {
    uint8_t* pixel = destination + 4 * std::size_t(x);
    if (mNegate) {
      for (int c = 1; c < 4; ++c) pixel[c] = static_cast<uint8_t>(255 - pixel[c]);
    }
    // Reversal must follow negation, which relies on the colours being in bytes 1 to 3; the result
    // is blue, green, red and then the leading byte.
    if (mLittleEndian) std::reverse(pixel, pixel + 4);
  }
  return true;
}

}  // namespace

SP<ConverterStream> RgbConverterFactory(SP<Environment> environment, SP<SeparationTable> table,
                                        const QorSys::tn_rectangle<int>& window,
                                        QorDB::Object* root, SP<Options> options,
                                        SP<CacheObject> cache) {
  if (Raw(environment) == nullptr || Raw(table) == nullptr || Raw(options) == nullptr) {
    throw std::invalid_argument("SC::RgbConverterFactory: missing render objects");
  }
  if (options->Get("UseAntiAliasing") == 0) {
    return SP<ConverterStream>(
        new RgbConverterImpl(environment, table, window, root, options, cache));
  }
  // The flag is cleared in a copy, so the inner converter works without it while the caller's
  // options stay unchanged for the down sampler.
  SP<Options> copy = OptionsCopyFactory(*options);
  copy->Set("UseAntiAliasing", 0);
  // Computed in 64 bits so that a size too large for int is caught rather than wrapped. A device
  // width of 100 becomes 201.
  const int64_t width = 2 * int64_t{environment->GetDeviceWidth()} + 1;
  const int64_t height = 2 * int64_t{environment->GetDeviceHeight()} + 1;
  if (width > INT_MAX || height > INT_MAX) {
    throw std::invalid_argument("SC::RgbConverterFactory: anti-aliased size too large");
  }
  SP<Environment> doubled = EnvironmentFactory(environment->GetJob(), environment->GetRectangle(),
                                               static_cast<int>(width), static_cast<int>(height));
  const auto twice = [](int64_t value, int extra) {
    return static_cast<int>(std::clamp<int64_t>(2 * value + extra, INT_MIN, INT_MAX));
  };
  // Each window pixel becomes two by two: columns 10 to 19 turn into 20 to 39, the added 1 taking
  // in the second half of the last pixel. Results beyond the int range are clamped.
  const QorSys::tn_rectangle<int> window2{twice(window.top, 0), twice(window.left, 0),
                                          twice(window.bottom, 1), twice(window.right, 1)};
  SP<ConverterStream> inner(new RgbConverterImpl(doubled, table, window2, root, copy, cache));
  return SP<ConverterStream>(new DownSamplerRgbConverter(inner, environment, options));
}

}  // namespace SC

SC::RgbConverterFactoryFunction GetRgbConverterFactory() { return &SC::RgbConverterFactory; }
