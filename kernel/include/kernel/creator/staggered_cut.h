// Staggered cuts: the options of a cut (with a change signal) shared by the
// step-and-repeat engine and the host, the creator that marks a generated
// cut object and remembers its source path and options, the rule that a
// separation belongs to one cut only, and the paint of cut lines.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <vector>

namespace TivaneLib {

class KERNEL_API StaggeredOptions {
 public:
  // Defaults in job units of the current resolution (getppi). Lengths are
  // kept in whole job units, truncated toward zero.
  StaggeredOptions();
  // Copies every value (not the signal's connections).
  StaggeredOptions(const StaggeredOptions& other);
  // Copies every value except the signal, then emits the signal.
  StaggeredOptions& operator=(const StaggeredOptions& other);
  virtual ~StaggeredOptions();

  // Emitted after every change.
  boost::signals2::signal<void()>& Changed() { return mChanged; }

  bool GetCustomRepeatLength() const { return mCustomRepeatLength; }
  void SetCustomRepeatLength(bool value) { Set(mCustomRepeatLength, value); }
  double GetRepeatLength() const { return mRepeatLength; }
  void SetRepeatLength(const double& value) { SetLength(mRepeatLength, value); }
  bool GetGapAtSeam() const { return mGapAtSeam; }
  void SetGapAtSeam(bool value) { Set(mGapAtSeam, value); }
  double GetGapSize() const { return mGapSize; }
  void SetGapSize(const double& value) { SetLength(mGapSize, value); }
  bool GetTruncateOnCenter() const { return mTruncateOnCenter; }
  void SetTruncateOnCenter(bool value) { Set(mTruncateOnCenter, value); }
  bool GetRoundCorners() const { return mRoundCorners; }
  void SetRoundCorners(bool value) { Set(mRoundCorners, value); }
  double GetRoundRadius() const { return mRoundRadius; }
  void SetRoundRadius(const double& value) { SetLength(mRoundRadius, value); }
  bool GetAddNicks() const { return mAddNicks; }
  void SetAddNicks(bool value) { Set(mAddNicks, value); }
  double GetNickSize() const { return mNickSize; }
  void SetNickSize(const double& value) { SetLength(mNickSize, value); }
  bool GetCutToEdge() const { return mCutToEdge; }
  void SetCutToEdge(bool value) { Set(mCutToEdge, value); }
  bool GetCutToGuides() const { return mCutToGuides; }
  void SetCutToGuides(bool value) { Set(mCutToGuides, value); }
  bool GetBlankArea() const { return mBlankArea; }
  void SetBlankArea(bool value) { Set(mBlankArea, value); }
  bool GetBlankUnderPath() const { return mBlankUnderPath; }
  void SetBlankUnderPath(bool value) { Set(mBlankUnderPath, value); }
  double GetBlankUnderPathSize() const { return mBlankUnderPathSize; }
  void SetBlankUnderPathSize(const double& value) { SetLength(mBlankUnderPathSize, value); }
  double GetStrokeWidth() const { return mStrokeWidth; }
  void SetStrokeWidth(const double& value) { SetLength(mStrokeWidth, value); }

  bool GetEnableAllSeparations() const { return mEnableAll; }
  void SetEnableAllSeparations(jobstr* job, bool on);
  // False for a technical or unused separation and for a slot outside
  // 0-63; else whether all or this one are enabled.
  bool GetEnableSeparation(jobstr* job, int slot) const;
  // Nothing for a slot outside 0-63 or when the answer already matches.
  void SetEnableSeparation(jobstr* job, int slot, bool on);

  // The body of the staggered-cut creator after its source path.
  void Write(QorSys::fil* file, jobstr* job) const;
  void Read(QorSys::fil* file, jobstr* job, long end);

 private:
  template <typename T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    mChanged();
  }
  void SetLength(int32_t& field, double value);
  void CopyValues(const StaggeredOptions& other);

  boost::signals2::signal<void()> mChanged;
  bool mCustomRepeatLength = false;
  int32_t mRepeatLength = 0;
  bool mGapAtSeam = false;
  int32_t mGapSize = 0;
  bool mTruncateOnCenter = false;
  bool mRoundCorners = true;
  int32_t mRoundRadius = 0;
  bool mEnableAll = true;
  std::vector<bool> mSeparations;
  bool mAddNicks = false;
  int32_t mNickSize = 0;
  bool mCutToEdge = false;
  bool mCutToGuides = false;
  bool mBlankArea = false;
  bool mBlankUnderPath = false;
  int32_t mBlankUnderPathSize = 0;
  int32_t mStrokeWidth = 0;
};

// A separation may carry a cut: not technical and used by the artwork.
KERNEL_API bool IsValidStaggeredCutSeparation(jobstr* job, int slot);

// A flat paint of 100 % in the "Cutline" separation of each slot ("Cutline
// Registration" for a negative one), made technical when new.
KERNEL_API uint16_t CreateStaggeredCutPaint(jobstr* job, const std::vector<int>& slots);

class KERNEL_API StaggeredCutCreator : public Creator {
 public:
  static constexpr uint32_t kCreatorID = kCreatorStaggeredCut;

  // Takes the source object over.
  StaggeredCutCreator(jobstr* job, QorDB::Object* source, const StaggeredOptions& options);
  // Duplicates the source object; file index 0.
  StaggeredCutCreator(const StaggeredCutCreator& other);
  StaggeredCutCreator& operator=(const StaggeredCutCreator&) = delete;
  ~StaggeredCutCreator() override;

  Creator* Clone() const override;
  void updateCreatorAfterTransformation(QorDB::Object* object, int v1, int h1, int v2, int h2,
                                        double a, double b, double c, double d,
                                        bool keepShape) override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  // Refused: a copied cut object is a plain object.
  Creator* Copy(cliboatyp* context) override;
  void SetModified() override;
  bool IsProtectedObject() const override { return true; }

  QorDB::Object* GetObject() const { return mSource; }
  StaggeredOptions& GetOptions() { return mOptions; }
  const StaggeredOptions& GetOptions() const { return mOptions; }

  static StaggeredCutCreator* Get(const QorDB::Object* object);
  // Gives the cut object its creator; the separations of the new options
  // leave every other cut, a cut left with none is removed (undoably).
  static void Add(jobstr* job, QorDB::Object* cut, QorDB::Object* source,
                  const StaggeredOptions& options);
  static void Register(jobstr* job);

 private:
  StaggeredOptions mOptions;
  QorDB::Object* mSource = nullptr;
};

}  // namespace TivaneLib
