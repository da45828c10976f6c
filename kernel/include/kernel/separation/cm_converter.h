// Colour-managed paint conversion: the process values of a job's paints go
// through a CMYK-to-CMYK link and, when asked, spot inks are folded into the
// process inks. One converter per paint kind, owned by the converter
// implementation of a run; a state records what was converted in the run and
// where converted objects go; a row converter does the same for pixel planes.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/cm_converter_settings.h>

#include <objectdb/objectdb_fwd.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class jobstr;
struct paisvhtyp;
class TnScanLineInStream;

namespace CM {

class ConverterImpl;
class ConverterState;

// What FillRow composites into: one byte row per listed separation and a
// coverage row, `width` pixels each.
struct RowContext {
  jobstr* job = nullptr;
  std::vector<int> separations;   // slots to fill
  std::vector<uint8_t*> rows;     // one per listed separation
  uint8_t* coverage = nullptr;    // 0 uncovered .. 255 covered
  int width = 0;
  const uint16_t* values = nullptr;  // the paint's 64 16-bit values
  int noise = 0;                     // noise amount of vignettes
  // Sampled paints (vignettes, gradations, mapped images and pictures): the
  // paint, one sampler per listed separation (opened by the caller with
  // paigetsvhini over the row grid) and the grid row; pixel x of the row is
  // grid point (firstColumn + x, row).
  uint16_t paint = 0;
  std::vector<paisvhtyp*> samplers;
  int row = 0;
  int firstColumn = 0;
};

class KERNEL_API PaintConverter {
 public:
  explicit PaintConverter(ConverterImpl* impl) : mImpl(impl) {}
  PaintConverter(const PaintConverter&) = delete;
  PaintConverter& operator=(const PaintConverter&) = delete;
  // The paint number after conversion (the same when nothing changes).
  virtual uint16_t Convert(jobstr* job, ConverterState& state, uint16_t paint,
                           const paityp& record) = 0;
  // The paint leaves some tested inks unpainted.
  virtual bool HasUnpaintedInks(jobstr* job, const paityp& record) = 0;
  // Conversion would change the paint.
  virtual bool ChangesPaint(jobstr* job, const paityp& record) = 0;
  // Composites the paint under what the rows hold.
  virtual void FillRow(RowContext& context) = 0;
  virtual ~PaintConverter();

 protected:
  ConverterImpl* mImpl;
};

class KERNEL_API DummyConverter : public PaintConverter {
 public:
  using PaintConverter::PaintConverter;
  uint16_t Convert(jobstr*, ConverterState&, uint16_t paint, const paityp&) override {
    return paint;
  }
  bool HasUnpaintedInks(jobstr*, const paityp&) override { return false; }
  bool ChangesPaint(jobstr*, const paityp&) override { return false; }
  void FillRow(RowContext&) override {}
};

// A flat paint: its colour converted; the registration colour is never
// converted.
class KERNEL_API FlatPaintConverter : public PaintConverter {
 public:
  using PaintConverter::PaintConverter;
  uint16_t Convert(jobstr* job, ConverterState& state, uint16_t paint,
                   const paityp& record) override;
  bool HasUnpaintedInks(jobstr* job, const paityp& record) override;
  bool ChangesPaint(jobstr* job, const paityp& record) override;
  void FillRow(RowContext& context) override;
  // A flat paint of the registration colour.
  static bool IsRegistration(const paityp& record);
};

class KERNEL_API GradationConverter : public PaintConverter {
 public:
  using PaintConverter::PaintConverter;
  uint16_t Convert(jobstr* job, ConverterState& state, uint16_t paint,
                   const paityp& record) override;
  bool HasUnpaintedInks(jobstr* job, const paityp& record) override;
  bool ChangesPaint(jobstr* job, const paityp& record) override;
  void FillRow(RowContext& context) override;
};

class KERNEL_API MultistepConverter : public PaintConverter {
 public:
  using PaintConverter::PaintConverter;
  uint16_t Convert(jobstr* job, ConverterState& state, uint16_t paint,
                   const paityp& record) override;
  bool HasUnpaintedInks(jobstr* job, const paityp& record) override;
  bool ChangesPaint(jobstr* job, const paityp& record) override;
  void FillRow(RowContext& context) override;
};

class KERNEL_API PatternConverter : public PaintConverter {
 public:
  using PaintConverter::PaintConverter;
  uint16_t Convert(jobstr* job, ConverterState& state, uint16_t paint,
                   const paityp& record) override;
  bool HasUnpaintedInks(jobstr*, const paityp&) override { return false; }
  bool ChangesPaint(jobstr*, const paityp&) override { return true; }
  void FillRow(RowContext&) override {}
};

class KERNEL_API PictureConverter : public PaintConverter {
 public:
  using PaintConverter::PaintConverter;
  uint16_t Convert(jobstr* job, ConverterState& state, uint16_t paint,
                   const paityp& record) override;
  bool HasUnpaintedInks(jobstr*, const paityp&) override { return false; }
  bool ChangesPaint(jobstr* job, const paityp& record) override;
  void FillRow(RowContext& context) override;
};

// Records what a run converted and where converted objects go.
class KERNEL_API ConverterState {
 public:
  class KERNEL_API Inserter {
   public:
    virtual ~Inserter();
    virtual void Finish() = 0;
    virtual void Replace(QorDB::Object* old, QorDB::Object* replacement) = 0;
    // A member of an object given to Replace and its copy in the
    // replacement (at every depth, members of a list after the list).
    virtual void ReplaceMember(QorDB::Object* old, QorDB::Object* replacement) = 0;
    virtual void Keep(QorDB::Object* object) = 0;
    virtual QorDB::SpatialTree* GetTree() = 0;
  };

  ConverterState(jobstr* job, bool newTree);
  ~ConverterState();
  ConverterState(const ConverterState&) = delete;
  ConverterState& operator=(const ConverterState&) = delete;

  Inserter& GetInserter() { return *mInserter; }
  // Converted placed pictures (picture -> new map) and mapped images (map ->
  // new map).
  std::map<int, int>& ConvertedPictures() { return mPictures; }
  std::map<int, int>& ConvertedMaps() { return mMaps; }

 private:
  std::unique_ptr<Inserter> mInserter;
  std::map<int, int> mPictures;
  std::map<int, int> mMaps;
};

class KERNEL_API ConverterImpl {
 public:
  static constexpr int kPaintKinds = 19;

  ConverterImpl(const Converter::Settings& settings, bool newTree);
  ~ConverterImpl();
  ConverterImpl(const ConverterImpl&) = delete;
  ConverterImpl& operator=(const ConverterImpl&) = delete;

  const Converter::Settings& GetSettings() const { return mSettings; }
  bool IsNewTree() const { return mNewTree; }
  // Any of the black, single-ink and other-colour modes is not 2.
  bool HasColoursToConvert() const { return mColoursToConvert; }
  // The converter of a paint kind; kinds without one get the dummy.
  PaintConverter* GetPaintConverter(int kind) const;

  // Colour tests on 16-bit colour-list values.
  // 0 not black, 1 tinted black, 2 solid black.
  int IsBlack(const jobstr* job, const uint16_t values[64]) const;
  // 0 not single-ink, 1 a tint, 2 a solid.
  int IsSingleInk(const jobstr* job, const uint16_t values[64]) const;
  bool IsAllSolid(const jobstr* job, const uint16_t values[64]) const;
  bool HasUnpainted(const jobstr* job, const uint16_t values[64]) const;
  bool ChangesColour(const jobstr* job, const uint16_t values[64]) const;
  // The colour number after conversion (the same when unchanged).
  uint16_t ConvertColour(jobstr* job, uint16_t colour) const;
  // The converted 16-bit values; false when the colour does not change.
  bool ConvertValues(jobstr* job, const uint16_t in[64], uint16_t out[64]) const;

  // Converts the paths, compounds and texts of the job's artwork that are
  // neither hidden nor deleted: an object whose paint changes is replaced
  // (through the state's inserter) by a duplicate with the new paint, the
  // others are kept. A compound converts as one object: its members take
  // its paint and are replaced by their copies in its duplicate.
  void ConvertObjects(jobstr* job, ConverterState& state);

  // Converts the rows of a picture stream into a new picture file of the
  // file selector, through `link` when there is one, and maps that file;
  // the new map, or -1 when the picture is not converted (an RGB stream, a
  // row that cannot be read, a file that cannot be written or mapped: the
  // written file is then deleted). A cancel stops the rows; the rest of the
  // file is left without ink and the file is still mapped.
  // A new flat, vignette or multistep gradation paint with the attributes
  // of `parent` and the new colours (`second` for vignettes) or gradation
  // index; any other kind writes a debug line and gives paint 0.
  uint16_t createPaintFromParent(jobstr* job, const paityp& parent, const uint16_t* first,
                                 const uint16_t* second = nullptr, int gradation = 0) const;

  int ConvertPicture(jobstr* job, TnScanLineInStream& stream,
                     const std::shared_ptr<QorGen::colsynlnk>& link);

 private:
  // A text: its paint codes converted; a copy with the new codes replaces
  // it when any changed.
  void ConvertText(jobstr* job, ConverterState& state, QorDB::Text* text);
  // The separations of the job a run converts, taken once per run (the
  // separations do not change while a run converts): the enabled ones in
  // display order, the tested ones (process ones only unless spot inks are
  // folded), the process slot of each process index (-1 for none) and the
  // black slot.
  struct Slots {
    const jobstr* job = nullptr;
    std::vector<int> enabled;
    std::vector<int> tested;
    std::vector<int> spots;  // enabled spot separations, display order
    std::array<int, 4> process{-1, -1, -1, -1};
    int black = -1;
  };
  const Slots& SlotsOf(const jobstr* job) const;
  // Runs one CMYK pixel through the link when there is one.
  void Process(uint8_t pixel[4]) const;

  Converter::Settings mSettings;
  bool mNewTree;
  bool mColoursToConvert;
  std::array<std::unique_ptr<PaintConverter>, kPaintKinds> mConverters;
  std::unique_ptr<DummyConverter> mDummy;
  mutable Slots mSlots;
};

// Converts the pixel rows of a picture: process planes through the link,
// spot planes copied or folded into the process channels.
class KERNEL_API CmykRowConverter {
 public:
  // `inputs`: the separation slot of each plane of a row; `outputs`: the
  // slot of each output channel (process channels first, cyan to black).
  CmykRowConverter(const jobstr* job, std::shared_ptr<QorGen::colsynlnk> link, int width,
                   std::vector<int> inputs, std::vector<int> outputs, bool foldSpotInks);
  // Converts one row of interleaved planes into one row of interleaved
  // output channels.
  void ConvertRows(const jobstr* job, const uint8_t* input, uint8_t* output);

 private:
  struct SpotPlane {
    int plane;
    int output;       // output channel without folding, -1 otherwise
    bool opaque;
    uint8_t cmyk[4];  // the ink's CMYK, 8 bits, converted for opaque inks
    int ink[4];       // the ink's CMYK, percent x 256
  };

  std::shared_ptr<QorGen::colsynlnk> mLink;
  int mWidth;
  std::vector<int> mInputs;
  std::vector<int> mOutputs;
  bool mHasProcessPlanes = false;
  bool mHasSpotPlanes = false;
  bool mFoldSpotInks;
  // Four process planes in C, M, Y, K order into the same four channels:
  // the row goes through the link as it is.
  bool mDirect = false;
  std::array<int, 4> mProcessPlane = {-1, -1, -1, -1};   // plane of C, M, Y, K
  std::array<int, 4> mProcessOutput = {-1, -1, -1, -1};  // output channel of C, M, Y, K
  std::vector<SpotPlane> mSpots;
  std::vector<uint8_t> mWork;
  std::vector<uint8_t> mConverted;
};

}  // namespace CM
