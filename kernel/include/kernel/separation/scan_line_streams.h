// Picture line streams for the colour converter: the rows of a picture as
// interleaved planes, one byte a plane (255 full ink), with the separation
// slot of each plane. `InterleavedCTStream` reads a mapped picture held in
// the job's contone tile file, `InterleavedMapStream` one whose channels are
// channels of picture files; both apply the map's tint, mix and opacity
// colours.
#pragma once

#include <kernel/kernel_export.h>

#include <imagelib/image_stream.h>

#include <cstdint>
#include <memory>
#include <vector>

class jobstr;

// Colour kinds of a line stream: 2 RGB (not converted), 5 CMYK planes of a
// placed picture, 8 separation planes of a mapped picture.
inline constexpr int kScanLineKindRgb = 2;
inline constexpr int kScanLineKindCmyk = 5;
inline constexpr int kScanLineKindSeparations = 8;

class KERNEL_API TnScanLineInStream : public QorSys::QorImageStreamBase {
 public:
  TnScanLineInStream() = default;
  TnScanLineInStream(const TnScanLineInStream&) = delete;
  TnScanLineInStream& operator=(const TnScanLineInStream&) = delete;
  ~TnScanLineInStream() override;

  virtual int GetColorKind() const = 0;
  // Pixels per inch.
  virtual int GetXResolution() const = 0;
  virtual int GetYResolution() const = 0;
  // The separation slot of each plane of a row.
  virtual const std::vector<int>& GetSeparations() const = 0;
  // Moves `lines` lines on; false when the stream ended (or failed) first.
  virtual bool SkipLinesChecked(int lines) = 0;
};

// Pixels per inch of a resolution fraction; 72 when it gives none.
KERNEL_API int ScanLineResolution(int numerator, int denominator);

// Rows of a mapped picture, as the two map streams below give them: one
// plane per enabled separation the stream reads, at the map's size and
// resolution.
class KERNEL_API MapScanLineStream : public TnScanLineInStream {
 public:
  ~MapScanLineStream() override;

  // Whether the stream has rows to give.
  bool IsOpen() const;

  int GetWidth() const override;
  int GetHeight() const override;
  int GetPlanes() const override;
  int GetImageFormat() const override { return 1; }
  int GetInterleaving() const override { return 0; }
  int GetPitch() const override;
  int GetLines() const override { return GetHeight(); }
  void SkipLines(int lines) override { SkipLinesChecked(lines); }
  const uint8_t* GetLine() override;

  int GetColorKind() const override { return kScanLineKindSeparations; }
  int GetXResolution() const override;
  int GetYResolution() const override;
  const std::vector<int>& GetSeparations() const override;

 protected:
  // Takes the map's channel list and colours; the stream stays closed for a
  // map the job does not have.
  MapScanLineStream(jobstr* job, int map);

  struct State;
  State& Shared() { return *mState; }
  const State& Shared() const { return *mState; }

 private:
  std::unique_ptr<State> mState;
};

// Rows of a mapped picture in the job's contone tile file.
class KERNEL_API InterleavedCTStream : public MapScanLineStream {
 public:
  InterleavedCTStream(jobstr* job, int map);
  ~InterleavedCTStream() override;

  bool SkipLinesChecked(int lines) override;
  // False past the last row, and when a tile cannot be had (a failed read
  // or a cancel).
  bool GetLineInto(uint8_t* destination) override;
  void Close() override;
};

// Rows of a mapped picture whose channels are channels of picture files:
// every file of the map is read a row at a time.
class KERNEL_API InterleavedMapStream : public MapScanLineStream {
 public:
  InterleavedMapStream(jobstr* job, int map);
  ~InterleavedMapStream() override;

  bool SkipLinesChecked(int lines) override;
  // False when a file's row cannot be read (or past the last row).
  bool GetLineInto(uint8_t* destination) override;
  void Close() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};
