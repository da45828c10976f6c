// The implementations of the render's descriptive objects: option sets,
// environments, separation tables and cache objects. The render code reads
// them directly.
#pragma once

#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace SC {

// The forward declaration is enough for the shared_ptr below, which takes its deleter when the
// handler is made. A unique_ptr would need the full type wherever the cache object is destroyed.
class TileHandler;

class OptionsImpl final : public ComStyleRefCountedImpl<Options> {
 public:
  OptionsImpl() = default;
  void Set(const char* key, int value) override;
  int Get(const char* key) const override;
  const ScreenCheckParameters* GetScreenCheck() const override;
  void SetScreenCheck(bool present, ScreenCheckParameters parameters) override;
  bool operator==(const Options& other) const override;
  bool operator!=(const Options& other) const override { return !(*this == other); }

  // Hands out the live map, not a copy, so a later Set shows through a reference taken here.
  const std::map<std::string, int, std::less<>>& Entries() const { return mEntries; }

 private:
  // The transparent comparator lets a const char* key be looked up without building a std::string
  // first.
  std::map<std::string, int, std::less<>> mEntries;
  // The optional keeps "no screen check" apart from a check whose parameters are all zero.
  std::optional<ScreenCheckParameters> mScreenCheck;
};

// Holds the job and the transformer as plain pointers and releases neither, so both must outlive
// their use through this object.
class EnvironmentImpl final : public ComStyleRefCountedImpl<Environment> {
 public:
  EnvironmentImpl(jobstr* job, const QorSys::tn_rectangle<int>& rectangle, int width, int height);

  jobstr* GetJob() const override { return mJob; }
  QorSys::tn_rectangle<int> GetRectangle() const override { return mRectangle; }
  QorSys::tn_rectangle<int> ToDevice(const QorSys::tn_rectangle<int>& job) const override;
  QorSys::tn_rectangle<int> ToJob(const QorSys::tn_rectangle<int>& device) const override;
  int GetDeviceWidth() const override { return mWidth; }
  int GetDeviceHeight() const override { return mHeight; }
  bool operator==(const Environment& other) const override;
  bool operator!=(const Environment& other) const override { return !(*this == other); }
  void SetScanLineTransformer(ScanLineTransformer* transformer) override {
    mTransformer = transformer;
  }
  ScanLineTransformer* GetScanLineTransformer() const override { return mTransformer; }

  double Top() const { return mTop; }
  double Left() const { return mLeft; }
  double Bottom() const { return mBottom; }
  double Right() const { return mRight; }
  double VExtent() const { return mVExtent; }
  double HExtent() const { return mHExtent; }
  double Width() const { return mWidthD; }
  double Height() const { return mHeightD; }

 private:
  jobstr* mJob;
  ScanLineTransformer* mTransformer;
  QorSys::tn_rectangle<int> mRectangle;
  double mTop, mLeft, mBottom, mRight;
  int mWidth, mHeight;
  double mVExtent, mHExtent, mWidthD, mHeightD;
};

// Adds no fields: the factories fill the lists of the base class through the mutable accessors
// below, and readers then use the base interface.
class SeparationTableImpl final : public ComStyleRefCountedImpl<SeparationTable> {
 public:
  SeparationTableImpl() = default;
  bool operator==(const SeparationTable& other) const override;
  bool operator!=(const SeparationTable& other) const override { return !(*this == other); }
  SP<SeparationTable> Clone() const override;

  // Building (the factories).
  void SetFlags(bool allPass, bool technicalOpaque) {
    mAllPass = allPass;
    mTechnicalOpaque = technicalOpaque;
  }
  // Appending through this reference can move the nodes, so spans or pointers into the list must
  // be taken after building is done.
  std::vector<ColorNode>& Present() { return mPresent; }
  std::vector<ColorNode>& Output() { return mOutput; }
  std::vector<ColorNode>& ChannelNodes() { return mChannels; }
  // The RGB converter takes channel indices from this count upward as non-process inks, so the
  // process channels have to come first.
  void SetProcessChannelCount(int count) { mProcessChannels = count; }
};

// One node against a job: the colour facts of its separation, or of the
// process ink the job lacks.
SeparationTable::ColorNode MakeColorNode(const jobstr* job, int index, int position, int separation,
                                         int process, bool absent, bool passes,
                                         bool technicalOpaque);

// Keeps a reference to the job, which therefore must outlive the cache object.
class CacheObjectImpl final : public ComStyleRefCountedImpl<CacheObject> {
 public:
  explicit CacheObjectImpl(jobstr& job) : mJob(job) {}
  jobstr& GetJob() const { return mJob; }
  // The job's tile handler, made on the first call.
  std::shared_ptr<TileHandler> GetTileHandler();

 private:
  jobstr& mJob;
  // Empty until GetTileHandler is first called. Ownership is shared, so a caller's copy keeps the
  // handler alive after the cache object is gone.
  std::shared_ptr<TileHandler> mTileHandler;
};

}  // namespace SC
