// Gradation shading: the single values of vignette and gradation paints,
// the band plans that split them into nested band objects, and the band
// counts that follow the output resolution.
#pragma once

#include <kernel/edit/fill_segments.h>
#include <kernel/kernel_export.h>
#include <kernel/paint/gradations.h>
#include <objectdb/objectdb_fwd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class jobstr;
struct paityp;

// Band values are 16-bit, in units of 1/128 percent (12800 is 100 %).
inline constexpr int kBandValueScale = 128;
inline constexpr int kMaxBandsPerSegment = 400;
inline constexpr int kMaxSegments = kGradationMaxSteps - 1;
inline constexpr int kBandNumberCount = kMaxSegments * kMaxBandsPerSegment + 1;
// The object flag every band object carries.
inline constexpr uint32_t kBandObjectFlag = 0x200000;

// Reads the 8-bit value of a colour in a separation instead of the colour
// list.
using BandColorGetter = int (*)(const jobstr* job, uint16_t color, int separation);

// The band plan of one gradation or vignette for one build: the segments
// between its steps, each cut into bands, and for every band number its
// segment, its index within the segment (from 1) and its offset from the
// segment's inner step.
struct KERNEL_API BandTable {
  enum SegmentKind : uint8_t { kLinear = 1, kShiftedMidpoint = 2 };
  struct Band {
    int16_t segment = 0;
    int16_t index = 0;
    int32_t offset = 0;
  };
  struct Quadratic {
    double a = 0.0, b = 0.0, unused = 0.0;
  };
  struct Quintic {
    int32_t start = 0, length = 0;
    double w1 = 0.0, w2 = 0.0, w3 = 0.0, w4 = 0.0;
  };

  std::array<uint16_t, kGradationMaxSteps> colors{};
  int colorCount = 0;
  std::array<int16_t, kMaxSegments> bandsPerSegment{};
  std::array<Band, kBandNumberCount> bands{};
  std::array<uint8_t, kMaxSegments> segmentKind{};
  std::array<Quadratic, kMaxSegments> quadratic{};
  std::array<Quintic, kMaxSegments> quintic{};
  int32_t interpolation = 0;
  int32_t separation = 0;
  BandColorGetter getter = nullptr;

  // The 8-bit value of step `step` in a separation.
  int StepValue(const jobstr* job, int step, int separation) const;
  // Prepares segment `i` as a shifted midpoint from the inner step `a` over
  // the midpoint `b` to the outer step `c`; a segment whose three points do
  // not span two stretches stays linear.
  void PrepareCurve(int i, int32_t a, int32_t b, int32_t c);
  // The blended value of segment i at offset x from its inner step, times 128.
  int Blend(int i, double x, int c0, int c1) const;
};

// The band count of one segment: about 250 bands per inch of its length, at
// most 20 per percent of difference, at least 4, at most `limit` (itself
// held to 400).
KERNEL_API int GradationBandCount(int length, int difference, int ppi, int limit);
// The outer boundaries of the n bands of a segment from `outer` to `inner`
// with the midpoint at `outer + mid`; kind 1 spaces them evenly.
KERNEL_API std::vector<int32_t> GradationBandBoundaries(int kind, int32_t outer, int32_t inner,
                                                        int32_t mid, int n);
// Plans the table of a gradation record: segment counts and kinds, curves
// and per-band entries; each band's outer boundary goes to `boundaries` in
// band-number order (band 1 first). `scale` enlarges the lengths; separation
// -1 takes the largest difference over every separation. Limits above 400
// are taken as 400; separations of 64 and above plan nothing.
KERNEL_API void GradationPlanBands(BandTable& table, const jobstr* job, const degtyp& record,
                                   int separation, double scale, int limit,
                                   std::vector<int32_t>* boundaries);
// Builds the band objects of a multistep-gradation paint into `output`
// (each transformed by the paint's geometry, carrying the band flag, the
// paint and its band number) and plans the table; 0, or 1 when a band shape
// cannot be made (the bands made so far stay).
KERNEL_API int GradationBuildBands(BandTable& table, const jobstr* job, QorDB::List* output,
                                   uint16_t paint, int separation, int limit);
// The band shape of a gradation shape at offset g (null when none can be
// made); the caller owns it.
KERNEL_API QorDB::Object* GradationBandShape(const QorDB::Object* shape,
                                             const GradationShape& kind, int32_t g);
// Makes the table one linear segment of n bands between two colours.
KERNEL_API void VignettePlanBands(BandTable& table, uint16_t start, uint16_t end, int n);
// The value of a band in a separation (not inverted, or 100 % minus the
// step's value as base when inverting).
KERNEL_API uint16_t GradationBandValue(const BandTable& table, const jobstr* job, int separation,
                                       int band, bool invert);
// Builds the n band objects of a linear or circular vignette into `output`
// and plans its table; 0, or 1 when an object cannot be made.
KERNEL_API int VignetteBuildBands(BandTable& table, QorDB::List* output, const paityp& paint,
                                  uint16_t paintNumber, int n);

// The band objects and values of a multistep-gradation paint for the render
// engine: the bands of every separation in their own spatial tree.
class KERNEL_API MultiStepBander {
 public:
  MultiStepBander(const jobstr* job, int paint, int bands);
  ~MultiStepBander();
  MultiStepBander(const MultiStepBander&) = delete;
  MultiStepBander& operator=(const MultiStepBander&) = delete;
  // The band's value on the colour list's 16-bit scale (25600 = 100 %).
  uint16_t getColor(int separation, int band) const;
  QorDB::SpatialTree* getSpa() const { return mTree; }
  int getSteps() const { return mBands; }

 private:
  const jobstr* mJob;
  std::unique_ptr<BandTable> mTable;
  QorDB::SpatialTree* mTree;
  int mBands;
};

// The gradation band set of the ripper: per used vignette or gradation
// paint its band plan and current band. A gradation keeps its band table; a
// vignette's plan is one linear segment of `bands` bands between two colours,
// held as those alone.
struct KERNEL_API degchrtyp {
  struct Entry {
    std::unique_ptr<BandTable> table;
    bool vignette = false;
    uint16_t start = 0, end = 0;
    int16_t bands = 0;
    int16_t current = 0;
  };
  std::vector<Entry> entries;
};
KERNEL_API degchrtyp* degchrpat(jobstr* job, QorDB::SpatialTree* tree, int separation, int top,
                                int left, int bottom, int right, int limit);
KERNEL_API void degchrdea(degchrtyp* set);
KERNEL_API void degchrset(degchrtyp* set, const jobstr* job, uint16_t paint, int band);
// degchrset of the paint of entry `entry`.
KERNEL_API void degchrsetentry(degchrtyp* set, int entry, int band);
KERNEL_API void degchrcle(degchrtyp* set);
KERNEL_API int16_t degchrsep(const degchrtyp* set, const jobstr* job, int paint, int separation);

// Band i of the n bands of a linear or circular vignette, marked as the
// band set marks it (the caller deletes it); null when it cannot be made.
KERNEL_API QorDB::Object* VignetteBandObject(const paityp& paint, uint16_t paintNumber, int n,
                                             int i);
// A line at or above the top of that band: the ripper's queue makes the band
// when the fill reaches it.
KERNEL_API int VignetteBandTopLine(const paityp& paint, int n, int i);

// The ripper's gradation bands made as the lines reach them: the band set of
// degchrpat (the same plans and band objects, numbered and marked the same
// way), but a vignette's band object is made only when the fill reaches its
// top, and a band object taken is deleted at the next
// Take (the fill has loaded its edges by then: runs must not be followed
// back to it, EntryOf tells their paint while it is loaded). Gradation
// paints are made at the start.
// Made in the order of the paints, a paint whose bands cannot be made ends
// the set there, as in degchrpat.
class KERNEL_API GradationBandQueue : public FillObjectQueue {
 public:
  // With `vignetteObjects` false the vignettes' band objects never enter the
  // queue: their entries are set all the same and Vignettes() lists them, for
  // a caller that takes their edges itself (VignetteBandObject).
  GradationBandQueue(jobstr* job, int separation, int limit, bool vignetteObjects = true);
  ~GradationBandQueue() override;
  GradationBandQueue(const GradationBandQueue&) = delete;
  GradationBandQueue& operator=(const GradationBandQueue&) = delete;

  int Top(int limit) override;
  QorDB::Object* Take() override;
  // Whether the object is one of this queue's band objects.
  bool Holds(const QorDB::Object* object) const;
  // The index of a band object's paint in the set's entries, -1 for none.
  int EntryOf(const QorDB::Object* object) const;
  degchrtyp* Set() { return &mSet; }
  // Band objects made and not yet deleted.
  std::size_t Held() const { return mHeld; }

  // A used vignette with bands: the line its first band starts at, by
  // which the list is sorted, then the order of the paints.
  struct Pending {
    int top;
    int order;
    uint16_t paint;
  };
  const std::vector<Pending>& Vignettes() const { return mPending; }

 private:
  struct Made {
    int top;
    uint64_t order;
    QorDB::Object* object;
  };

 public:
  // A band of an opened vignette, to be made when the fill reaches its top.
  struct Band {
    int top;
    uint64_t order;
    uint16_t paint;
    int16_t band;
  };

 private:
  void Open(uint16_t paint);
  void Build(const Band& band);
  void Add(QorDB::Object* object);

  jobstr* mJob;
  int mSeparation;
  int mLimit;
  bool mVignetteObjects = true;
  degchrtyp mSet;
  QorDB::List* mHolder;
  std::vector<Pending> mPending;  // vignettes by first band top
  std::size_t mNextPending = 0;
  std::vector<Band> mWaiting;  // heap of the bands of opened vignettes by top
  std::vector<Made> mMade;   // heap by top, then order made
  QorDB::Object* mTaken = nullptr;  // the object taken last
  std::unique_ptr<BandTable> mScratch;
  uint64_t mOrder = 0;
  std::size_t mHeld = 0;
};

// The 8-bit value of a vignette or gradation paint in one separation at the
// position its `use` field holds (0 .. 10000 along the paint); 255 for other
// kinds and for separations outside 0..63.
KERNEL_API int degcolsep(const jobstr* job, const paityp* paint, int separation);
// Moves a paint's `use` field to step `step` of `total`, stepping back one
// when it is already there (enter and leave); nothing when `total` is 0.
KERNEL_API void degupdpai(paityp* paint, int step, int total);

// Point sampling of a multistep gradation paint in one separation
// (`paigetsvh*` open it for their gradation kind): the state lives in the
// sampler's gradation field.
struct paisvhtyp;
struct GradationSampler;
KERNEL_API bool deggetsvhini(jobstr* job, paisvhtyp* sampler, uint16_t paint, int separation,
                             int noisePercent);
KERNEL_API int deggetsvh(const jobstr* job, paisvhtyp* sampler, int separation, int position);
KERNEL_API void deggetsvhexi(paisvhtyp* sampler);
