// Scan-line output of a vignette or multistep gradation: its bands are
// filled line by line and the 8-bit pixels (with a little noise against
// banding) go to a sink, 200 bytes at a time.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/gradation_bands.h>
#include <kernel/separation/color_spaces.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class jobstr;
struct envstr;
struct filacttyp;

class KERNEL_API GradationOutput {
 public:
  // Receives (bytes, count, 1).
  using Sink = std::function<void(const uint8_t*, int, int)>;
  static constexpr int kBufferSize = 200;

  // `separationMode`: a separation slot, -4 (the getter's values at
  // `getterSeparation`), or another negative mode for several separations.
  GradationOutput(jobstr* job, int separationMode, BandColorGetter getter, int getterSeparation);
  GradationOutput(const GradationOutput& other);
  GradationOutput& operator=(const GradationOutput&) = delete;
  virtual ~GradationOutput();

  void SetSeparationMapping(const int* mapping, int length);
  // In the multi-separation modes -9 to -1 (but -4), a colour space makes
  // each line carry one channel per separation it holds, in its own order
  // (GetSepSorted); without one the band colours are mixed to C, M, Y, K.
  // The colour spaces are the caller's and must outlive the output.
  void SetColorSpace(CsMasked* colorSpace) { mColorSpace = colorSpace; }
  // Mode -5 with a DeviceN output space stores the values in that space's
  // order as well; `channels` is the channel count without a colour space.
  void SetPSSettings(CsMasked* outputSpace, int channels);
  void SetNoNoise(double low, double high);
  void SetOutput(Sink sink) { mSink = std::move(sink); }

  // Renders the paint over the rectangle in `lines` rows of `width` pixels.
  void MakeOutput(uint16_t paint, int top, int bottom, int left, int right, int lines, int width);
  // The filler's line callback: the next line, or 10,000,001 after the last.
  int ScanLineOutput(envstr& environment, int changed);

  int GetNoiseAmplitude() const { return mNoise; }
  // The most band objects one output held at a time.
  std::size_t GetPeakBandObjects() const { return mPeakBands; }

 private:
  void SingleSeparationOutput(envstr& environment, int changed);
  void MultiSeparationOutput(envstr& environment, int changed);
  int OutputRun(const filacttyp* run, int x, uint16_t value);
  void FlushOutputBuffer();
  int ChannelCount() const;
  // The values of a band in every output channel.
  void BandValues(int band, uint16_t* out) const;
  // The colour space whose order the channels follow, or null.
  const CsMasked* ChannelSpace() const;
  uint16_t SingleValue(int band) const;

  jobstr* mJob;
  int mMode;
  std::unique_ptr<BandTable> mTable;
  std::vector<int> mMapping;
  bool mHasMapping = false;
  CsMasked* mColorSpace = nullptr;
  CsMasked* mOutputSpace = nullptr;
  int mChannels = 4;
  int mLines = 0;
  int mWidth = 0;
  int mTop = 0;
  int mBottom = 0;
  int mCounter = 0;
  int mNoise = 0;
  double mNoNoiseLow = 0.0;
  double mNoNoiseHigh = 0.0;
  std::size_t mWrite = 0;
  std::array<uint8_t, kBufferSize> mBuffer{};
  Sink mSink;
  std::size_t mPeakBands = 0;
};
