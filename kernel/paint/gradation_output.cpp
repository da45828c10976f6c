/*
 * Renders a paint as 8-bit samples and passes them to a sink. MakeOutput stores the geometry and
 * starts the band fill, which calls back into ScanLineOutput for each line; the mode decides there
 * between one separation and several channels. Band values are cached in the runs of the line,
 * stretched to the output width with optional noise, and collected in a buffer that is flushed
 * when full and at the end of a line. The line counter ends the fill once the requested number of
 * lines is out.
 */
#include <kernel/paint/gradation_output.h>

#include "kernel/paint/gradation_fill_p.h"

#include <kernel/edit/fill_segments.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/filler.h>

#include <genlib/random.h>

#include <syslib/numbers.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kOutputBandLimit = 400;
constexpr double kFullBand = 12800.0;

// Maps 0 to 12800 onto 0 to 255 without rounding: 6400 gives 127.5.
double PixelOf(uint16_t value) { return value * 255.0 / kFullBand; }

}  // namespace

GradationOutput::GradationOutput(jobstr* job, int separationMode, BandColorGetter getter,
                                 int getterSeparation)
    : mJob(job), mMode(separationMode), mTable(std::make_unique<BandTable>()) {
  mTable->getter = getter;
  mTable->separation = getterSeparation;
  const int percent = FlattenerSettings::Instance().GetNoise();
  if (percent > 0) {
    QorGen::ranini(QorGen::noiseed);
    // The percentage becomes a total swing in pixel levels: 20 percent gives 51, of which
    // OutputRun applies half to either side.
    mNoise = QorSys::muldiv(percent, 255, 100);
  }
}

// The band table is cloned, so the copy can refill its own without touching the other; the job and
// colour space pointers are shared. Counter and buffered bytes are taken over too.
GradationOutput::GradationOutput(const GradationOutput& other)
    : mJob(other.mJob),
      mMode(other.mMode),
      mTable(std::make_unique<BandTable>(*other.mTable)),
      mMapping(other.mMapping),
      mHasMapping(other.mHasMapping),
      mColorSpace(other.mColorSpace),
      mOutputSpace(other.mOutputSpace),
      mChannels(other.mChannels),
      mLines(other.mLines),
      mWidth(other.mWidth),
      mTop(other.mTop),
      mBottom(other.mBottom),
      mCounter(other.mCounter),
      mNoise(other.mNoise),
      mNoNoiseLow(other.mNoNoiseLow),
      mNoNoiseHigh(other.mNoNoiseHigh),
      mWrite(other.mWrite),
      mBuffer(other.mBuffer),
      mSink(other.mSink),
      mPeakBands(other.mPeakBands) {}

GradationOutput::~GradationOutput() = default;

void GradationOutput::SetSeparationMapping(const int* mapping, int length) {
  mHasMapping = mapping != nullptr && length > 0;
  mMapping.assign(mapping, mapping + (mHasMapping ? length : 0));
  // Without a mapping the length still counts, because ChannelCount reads the vector's size. A
  // null mapping of length 6 gives six channels, and BandValues then uses the channel number
  // itself as the slot.
  if (!mHasMapping) mMapping.assign(static_cast<size_t>(std::max(length, 0)), 0);
}

void GradationOutput::SetPSSettings(CsMasked* outputSpace, int channels) {
  mOutputSpace = outputSpace;
  // The upper bound matches the 64 values that a run's line-start array in MultiSeparationOutput
  // can hold.
  mChannels = std::clamp(channels, 1, 64);
}

void GradationOutput::SetNoNoise(double low, double high) {
  // Both limits are in pixel levels, 0 to 255, and are exclusive: a value equal to either one
  // still gets noise.
  mNoNoiseLow = low;
  mNoNoiseHigh = high;
}

void GradationOutput::MakeOutput(uint16_t paint, int top, int bottom, int left, int right,
                                 int lines, int width) {
  const paityp* record = paipoi(mJob, paint);
  if (!record || lines <= 0 || width <= 0) return;
  // The callback reads these members while FillPaintBands is running, so they are set before the
  // call.
  mLines = lines;
  mWidth = width;
  mTop = top;
  mBottom = bottom;
  const std::size_t bands =
      FillPaintBands(*mTable, mJob, paint, mMode, kOutputBandLimit, top, left, bottom, right,
                     [this](envstr& env, int changed) { return ScanLineOutput(env, changed); });
  mPeakBands = std::max(mPeakBands, bands);
}

int GradationOutput::ScanLineOutput(envstr& environment, int changed) {
  // No run has cached values on the first line, so they are computed whatever the filler reports.
  if (mCounter == 0) changed = 1;
  if (mMode >= 0 || mMode == -4) {
    SingleSeparationOutput(environment, changed);
  } else {
    MultiSeparationOutput(environment, changed);
  }
  // Flushing here keeps the samples of two lines from sharing one sink call.
  if (mWrite > 0) FlushOutputBuffer();
  ++mCounter;
  if (mCounter >= mLines) return kFillerNoMoreLines;
  // Answers the position of the next line, spreading the lines evenly over the height: from 0 to
  // 1000 in 4 lines, the first call answers 250.
  return mTop + QorSys::muldiv(mCounter, mBottom - mTop, mLines);
}

uint16_t GradationOutput::SingleValue(int band) const {
  // Mode -4 takes the separation given to the constructor; otherwise the mode is itself the
  // separation number.
  const int separation = mMode == -4 ? mTable->separation : mMode;
  return GradationBandValue(*mTable, mJob, separation, band, true);
}

int GradationOutput::ChannelCount() const {
  if (mMode < -9) return static_cast<int>(std::min<std::size_t>(mMapping.size(), 64));
  if (mColorSpace) return std::clamp(mColorSpace->GetSepCount(), 0, 64);
  return mChannels;
}

const CsMasked* GradationOutput::ChannelSpace() const {
  if (mColorSpace) return mColorSpace;
  if (mMode == -5 && mOutputSpace && mOutputSpace->IsDeviceN()) return mOutputSpace;
  return nullptr;
}

void GradationOutput::BandValues(int band, uint16_t* out) const {
  const int count = ChannelCount();
  // The index is clamped because the run walk can step below the first band: a run with band 0
  // while band 0 is current gives -1.
  const int segment =
      mTable->bands[static_cast<size_t>(std::clamp(band, 0, kBandNumberCount - 1))].segment;
  if (mMode < -9) {
    for (int i = 0; i < count; ++i) {
      const int slot = mHasMapping ? mMapping[static_cast<size_t>(i)] : i;
      // A step value above 100 marks a separation the band does not paint; it is written as 0,
      // like a slot outside 0 to 63.
      if (slot < 0 || slot >= 64 || mTable->StepValue(mJob, segment, slot) > 100) {
        out[i] = 0;
      } else {
        out[i] = GradationBandValue(*mTable, mJob, slot, band, false);
      }
    }
    return;
  }
  if (const CsMasked* space = ChannelSpace()) {
    // The values of the separations the space holds, in its own order (as
    // its SepsToBuffer writes them); a separation the band does not paint
    // gets no ink.
    int written = 0;
    const int total = std::min(sepfrejob(mJob), 64);
    for (int n = 0; n < total && written < 64; ++n) {
      const int slot = space->GetSepSorted(n);
      if (slot < 0 || slot >= 64 || !space->InColorSpace(slot)) continue;
      out[written++] = mTable->StepValue(mJob, segment, slot) > 100
                           ? uint16_t{0}
                           : GradationBandValue(*mTable, mJob, slot, band, false);
    }
    // Channels left over are zeroed. The larger of the two counts keeps the end of the range from
    // falling before its start when more values were written than the channel count.
    std::fill(out + written, out + std::max(written, count), uint16_t{0});
    return;
  }
  // The band colour is mixed to CMYK.
  uint8_t percents[64];
  for (int s = 0; s < 64; ++s) {
    // Dividing by 128 brings 0 to 12800 down to 0 to 100 percent, so 6400 becomes 50; 255 stands
    // for a separation that is not painted.
    percents[s] =
        mTable->StepValue(mJob, segment, s) > 100
            ? uint8_t{255}
            : static_cast<uint8_t>(GradationBandValue(*mTable, mJob, s, band, false) / 128);
  }
  int cmyk[4] = {0, 0, 0, 0};
  sepcmyk(mJob, percents, false, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
  // Percentages return to the 12800 scale, 100 becoming 12800, and channels past the fourth stay
  // empty.
  for (int i = 0; i < count; ++i) out[i] = i < 4 ? static_cast<uint16_t>(cmyk[i] * 128) : 0;
}

void GradationOutput::SingleSeparationOutput(envstr& environment, int changed) {
  int band = 0;
  int x = 0;
  // The stretch before the first run takes the value of band 0.
  uint16_t value = SingleValue(0);
  for (filacttyp* run = environment.runs; run; run = run->next) {
    x = OutputRun(run, x, value);
    // A run that repeats the current band steps back to the one below it. Starting from 0, runs
    // with bands 3, 4, 4 give 3, 4, 3.
    band = run->band == band ? band - 1 : run->band;
    // On an unchanged line the value stored in the run by an earlier line is used again.
    if (changed) run->values[0] = SingleValue(band);
    value = run->values[0];
  }
  OutputRun(nullptr, x, value);
}

void GradationOutput::MultiSeparationOutput(envstr& environment, int changed) {
  const int count = ChannelCount();
  std::array<uint16_t, 64> outside{};
  BandValues(0, outside.data());
  // Values for all channels are worked out once per run here, so the channel loop below only has
  // to read them.
  if (changed) {
    int band = 0;
    for (filacttyp* run = environment.runs; run; run = run->next) {
      band = run->band == band ? band - 1 : run->band;
      BandValues(band, run->values.data());
    }
  }
  // Output is planar within a line: the full width of one channel, then the full width of the
  // next.
  for (int channel = 0; channel < count; ++channel) {
    int x = 0;
    uint16_t value = outside[static_cast<size_t>(channel)];
    for (filacttyp* run = environment.runs; run; run = run->next) {
      x = OutputRun(run, x, value);
      value = run->values[static_cast<size_t>(channel)];
    }
    OutputRun(nullptr, x, value);
  }
}

int GradationOutput::OutputRun(const filacttyp* run, int x, uint16_t value) {
  int end = mWidth;
  if (run) {
    int span = filrig - fillef;
    // A rectangle narrower than 2 counts as 1 wide, which also avoids dividing by zero.
    if (span < 2) span = 1;
    // Scales the run's start to output pixels: with edges 100 and 300 and a width of 50, a start
    // of 200 ends the stretch at 25.
    end = std::min(mWidth, QorSys::muldiv(run->start - fillef, mWidth, span));
  }
  const double v = PixelOf(value);
  // The swing is limited by the distance to black and white, so noise never leaves the range. With
  // noise 51 and a value of 10 it is 10, not 25.5.
  double amplitude = std::min({mNoise * 0.5, v, 255.0 - v});
  if (mNoNoiseLow < v && v < mNoNoiseHigh) amplitude = 0.0;
  // A value above full scale makes the distance to 255 negative; it is then written plain and
  // clamped.
  if (amplitude < 0.0) amplitude = 0.0;
  const uint8_t plain = static_cast<uint8_t>(std::clamp(QorSys::iround(v), 0, 255));
  // v - amplitude is never below 0: rounding a non-negative value is adding
  // a half and truncating.
  const double scale = amplitude * 0.001;
  while (x < end) {
    const int chunk = std::min(end - x, static_cast<int>(kBufferSize - mWrite));
    uint8_t* out = mBuffer.data() + mWrite;
    if (amplitude > 0.0) {
      for (int i = 0; i < chunk; ++i) {
        const double pixel = (QorGen::ranint(2001) - 1000) * scale + v;
        out[i] = static_cast<uint8_t>(std::min(255, static_cast<int>(pixel + 0.5)));
      }
    } else {
      std::fill(out, out + chunk, plain);
    }
    mWrite += static_cast<std::size_t>(chunk);
    x += chunk;
    // A wide line may therefore reach the sink in several pieces.
    if (mWrite == kBufferSize) FlushOutputBuffer();
  }
  // A run starting left of x writes nothing, and the position does not move back.
  return std::max(x, end);
}

void GradationOutput::FlushOutputBuffer() {
  const int count = static_cast<int>(mWrite);
  // The buffer counts as empty before the sink runs, so a sink that throws does not leave these
  // bytes to be sent again.
  mWrite = 0;
  mSink(mBuffer.data(), count, 1);  // no sink: std::bad_function_call
}
