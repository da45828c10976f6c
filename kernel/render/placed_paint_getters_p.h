// The getters of placed pictures (paint kind 3): images, PDFs and job files
// placed as artwork, drawn from the picture's per-separation previews, from
// its composite colour preview converted to inks, or copied from the rip of
// a placed job file (and of mapped pictures drawn with oversampling).
#pragma once

#include "kernel/render/paint_data_p.h"

#include <kernel/picture/pixel_draw.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace SC {

class BufferedFile;

// Whether a placed picture is drawn from its separated previews (else from
// its composite one).
bool UsesSeparatedPreview(const PaintDataRecord& record);
// Whether the paint is drawn from a rip: placed job files and PDFs, and
// plain opaque mapped pictures with an oversampling above 1, when the
// render rips placed pictures.
bool RipsPlacedPicture(const ScanConverterData& data, const paityp& paint);
// The channel of the paint's registration (the one separation a placed
// picture is restricted to); -1 for none.
int RegistrationChannel(const SeparationTable& table, const paityp& paint);

// A ripped value over what the line holds: the rip's value where its
// coverage is full, else the value plus the line's colour (times the
// backdrop alpha) over the uncovered share, at most 255.
uint8_t PlacedRipValue(int value, int coverage, int backdropAlpha, int line);

class PlacedRGBPaintGetter final : public PaintGetter {
 public:
  explicit PlacedRGBPaintGetter(const PaintDataRecord& record);
  ~PlacedRGBPaintGetter() override;

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;

 private:
  struct Target {
    int channel;
    int process;
  };
  void PrepareRow(const ScanConverterData& data);

  int mChannels = 0;
  double mTop = 0, mLeft = 0, mBottom = 0, mRight = 0;
  std::vector<uint8_t> mPixels;
  std::vector<uint8_t> mValues;
  pixenv mEnvironment;
  std::vector<Target> mTargets;
  int mSingleChannel = -1;
  bool mAllPass = false;
  int mValueColumn = 0;  // band column of the value row's first pixel
  std::vector<std::pair<int, int>> mIntervals;
  double mLastRow = -DBL_MAX;
};

class PlacedSeparatedPaintGetter final : public PaintGetter {
 public:
  explicit PlacedSeparatedPaintGetter(const PaintDataRecord& record);
  ~PlacedSeparatedPaintGetter() override;

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;

 private:
  void PrepareRow(const ScanConverterData& data);

  SP<SeparationTable> mTable;
  bool mConvert = false;
  int mChannels = 0;                  // of the render
  QorSys::tn_rectangle<int> mRect{};  // band device pixels
  std::vector<pixenv> mEnvironments;
  std::vector<bool> mDrawn;  // per channel of mTable: its environment is set up
  std::vector<std::vector<uint8_t>> mLines;
  std::vector<const uint8_t*> mRead;  // per render channel
  // Per channel of mTable: the environment of the coverage plane that goes
  // with its preview, and whether there is one (then every byte of the
  // preview is ink and the plane tells where the picture covers).
  std::vector<pixenv> mCoverageEnvironments;
  std::vector<bool> mCovered;
  // Coverage lines per channel of mTable (plus one for the converted
  // lines), empty for a channel without a plane; and those GetValues reads
  // per render channel (null: a line byte of 0 is not covered).
  std::vector<std::vector<uint8_t>> mCoverageLines;
  std::vector<const uint8_t*> mReadCoverage;
  int mFirst = 0;
  int mEnd = 0;
  double mLastRow = -DBL_MAX;
};

class PlacedRipPaintGetter final : public PaintGetter {
 public:
  explicit PlacedRipPaintGetter(const PaintDataRecord& record);
  ~PlacedRipPaintGetter() override;

  int Render(const LineContext& context, int start, int end, PaintData& engine, int flags,
             bool uniform) override;
  uint8_t* GetValues(ScanConverterData& scanData, int x0, int x1, uint8_t* values, uint8_t* alpha,
                     uint8_t* shape, const uint8_t* target, const uint8_t* backdropAlpha,
                     const uint8_t* groupAlpha, bool constantSpan) override;

 private:
  std::shared_ptr<BufferedFile> mFile;
  int mChannels = 0;
  int mFirstRow = 0;
  int mFirstColumn = 0;
  int mSingleChannel = -1;
  std::vector<uint8_t> mValues;
  std::vector<uint8_t> mCoverage;
  std::vector<CoverageRun> mRuns;
  double mLastRow = -DBL_MAX;
};

}  // namespace SC
