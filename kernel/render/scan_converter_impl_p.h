// The scan data of a render (the line context of every paint getter) and the
// scan converter implementation that selects the objects of a window, turns
// their outlines into edge lists and hands their even-odd spans row by row
// to a line composer.
#pragma once

#include <kernel/render/scan_converter.h>
#include <kernel/render/scan_line.h>

#include "kernel/render/render_objects_p.h"
#include "kernel/render/line_composer_p.h"
#include "kernel/render/paint_data_p.h"
#include "kernel/render/placed_job_ripper_p.h"

#include <boost/container/small_vector.hpp>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct paityp;

namespace SC {

class ScanConverterData {
 public:
  // Holds what the render's paint getters share: the placed-job rip cache
  // files, the render objects and three scratch buffers for one span.
  struct Impl {
    FileBuffer fileBuffer;
    SP<Environment> environment;
    SP<SeparationTable> separationTable;
    SP<Options> options;
    std::vector<uint8_t> values;
    std::vector<uint8_t> alpha;
    std::vector<uint8_t> shape;
  };

  ScanConverterData(SP<Environment> environment, SP<SeparationTable> table,
                    const QorSys::tn_rectangle<int>& window, SP<Options> options,
                    SP<CacheObject> cache, double weight);
  virtual ~ScanConverterData() = default;
  ScanConverterData(const ScanConverterData&) = delete;
  ScanConverterData& operator=(const ScanConverterData&) = delete;

  // Moves the current line n rows down; true while rows remain.
  bool Advance(int n);

  jobstr* GetJob() const { return mEnvironment->GetJob(); }
  int GetChannelCount() const { return mTable->GetChannelCount(); }
  SP<CacheObject> GetCacheObject() const { return mCache; }
  CacheObjectImpl* GetCacheObjectImpl() const { return mCacheObject; }
  Impl& GetData() { return *mData; }
  uint8_t* GetValuesBuffer() { return mData->values.empty() ? nullptr : mData->values.data(); }
  uint8_t* GetAlphaBuffer() { return mData->alpha.empty() ? nullptr : mData->alpha.data(); }
  uint8_t* GetShapeBuffer() { return mData->shape.empty() ? nullptr : mData->shape.data(); }
  void SetProgressHook(std::function<void(unsigned, unsigned)> hook) { mProgressHook = std::move(hook); }

  int ToColumn(double h) const;
  int ToRow(double v) const;
  QorSys::TemplatePoint<int> ToDevicePoint(double h, double v) const { return {ToRow(v), ToColumn(h)}; }
  std::pair<int, int> ToColumns(double h1, double h2) const { return {ToColumn(h1), ToColumn(h2)}; }
  QorSys::tn_rectangle<int> ToDeviceRect(const QorSys::tn_rectangle<int>& rect) const;
  QorSys::TemplatePoint<int> ToWindowPoint(double h, double v) const;
  QorSys::tn_rectangle<int> ToWindowRect(const QorSys::tn_rectangle<double>& rect) const;

  const EnvironmentImpl& GetEnvironment() const { return *mEnvironment; }
  const SeparationTable& GetSeparationTable() const { return *mTable; }
  const Options& GetOptions() const { return *mOptions; }
  int GetQueryMask() const { return mQueryMask; }
  int GetQueryTarget() const { return mQueryTarget; }
  double WindowTop() const { return mWindowTop; }
  double WindowLeft() const { return mWindowLeft; }
  double WindowBottom() const { return mWindowBottom; }
  double WindowRight() const { return mWindowRight; }
  int GetWidth() const { return mWidth; }
  int GetRows() const { return mRows; }
  double GetCurrentRow() const { return mCurrentRow; }
  double GetRowCentre() const { return mRowCentre; }
  double GetLineV() const { return mLineV; }

 protected:
  const EnvironmentImpl* mEnvironment;
  const SeparationTable* mTable;
  const Options* mOptions;
  int mQueryMask, mQueryTarget, mQueryLayerMask, mQueryLayerTarget;
  SP<CacheObject> mCache;
  CacheObjectImpl* mCacheObject;  // the implementation behind mCache, or null
  double mWindowTop, mWindowLeft, mWindowBottom, mWindowRight;
  int mWidth, mRows;
  double mCurrentRow, mRowCentre, mLineV;
  double mWeight;
  std::shared_ptr<Impl> mData;
  std::function<void(unsigned, unsigned)> mProgressHook;

 private:
  void ComputeLineV();
};

// The straight edges of one object's outline, sorted so that the next edge
// to start is last.
class EdgeList {
 public:
  struct Edge {
    double startH, startV, deltaH, deltaV;
    int tagA, tagB;
  };
  struct Crossing {
    int column, tagA, tagB;
  };
  // Most objects are boxes or simple shapes: their edges and crossings are
  // kept inside the list, so a line touches one block of memory per object.
  using Edges = boost::container::small_vector<Edge, 2>;
  using CrossingVector = boost::container::small_vector<Crossing, 2>;

  // The edges of one object are collected in a scratch vector shared by the
  // process: build one edge list at a time.
  static void ClearScratch();
  static void AddOutline(const ScanConverterData& data, QorDB::Object* object, int tagA, int tagB);
  static void AddEdge(double h1, double v1, double h2, double v2, int tagA, int tagB);
  void Finish();
  // Drops the edges that ended above v.
  void Advance(double v);
  // The columns where the started edges cross v, clamped to [lo, hi]; empty
  // when their number is odd.
  const CrossingVector& Crossings(const ScanConverterData& data, double v, int lo, int hi);
  const Edges& GetEdges() const { return mEdges; }

 private:
  Edges mEdges;
  CrossingVector mCrossings;
};

// The paint data of one paint (and, for patterns and groups, one object)
// shared by all objects of a render, with the union of their boxes and the
// number of those objects not yet retired: the paint data is let go with
// the last of them, so a render holds the paint data of its active objects
// only.
struct PaintEntry {
  struct Key {
    uint16_t paint;
    const QorDB::Object* object;
    friend bool operator<(const Key& a, const Key& b) {
      return a.paint != b.paint ? a.paint < b.paint : std::less<const QorDB::Object*>()(a.object, b.object);
    }
  };
  QorSys::tn_rectangle<int> unionRectangle{};
  std::shared_ptr<PaintData> paintData;
  int objects = 0;
};

class ScanConverterImpl;

class ObjectData {
 public:
  ObjectData(QorDB::Object* object, QorDB::Object* path, paityp* paint, int z,
             const QorSys::tn_rectangle<double>& box, const QorSys::tn_rectangle<double>& deviceBox);
  // Makes the paint data of its entry if needed and builds the edges.
  void Prepare(ScanConverterImpl& scanData);
  // Hands the spans of the current line to the paint data.
  void Render(ScanLineImpl& line, ScanConverterImpl& scanData, LineComposer& composer);

  QorDB::Object* GetObject() const { return mObject; }
  const QorSys::tn_rectangle<double>& Box() const { return mBox; }
  const QorSys::tn_rectangle<double>& DeviceBox() const { return mDeviceBox; }
  int Z() const { return mZ; }
  PaintEntry::Key GetKey() const;

 private:
  // What every line reads comes first.
  EdgeList mEdges;
  PaintEntry mEntry;
  paityp* mPaint;
  int mZ;
  QorDB::Object* mObject;
  QorDB::Object* mPath;
  QorSys::tn_rectangle<double> mBox;
  QorSys::tn_rectangle<double> mDeviceBox;
};

class ScanConverterImpl : public ScanConverterData {
 public:
  ScanConverterImpl(SP<Environment> environment, SP<SeparationTable> table,
                    const QorSys::tn_rectangle<int>& window, QorDB::Object* root,
                    SP<Options> options, std::shared_ptr<ScanLineImpl> backdropLine,
                    SP<CacheObject> cache, int progressFlag, ProgressCallback progress,
                    double weight, uint8_t knockoutContext);
  ~ScanConverterImpl() override;

  // Produces the spans of the next row into the composer; false when no row
  // remains or the backdrop line has no channels.
  bool NextLine(LineComposer& composer);

  const std::shared_ptr<ScanLineImpl>& GetBackdropLine() const { return mBackdropLine; }
  uint8_t GetKnockoutContext() const { return mKnockoutContext; }
  PaintEntry& GetPaintEntry(const PaintEntry::Key& key) { return mPaintEntries[key]; }
  std::size_t GetPendingCount() const { return mPending.size(); }
  std::size_t GetActiveCount() const { return mActive.size(); }
  const QorSys::tn_rectangle<int>& GetQueryRectangle() const { return mQueryRect; }

 private:
  void Query(QorDB::Object* root, uint32_t queryFlags);
  void AddObject(QorDB::Object* object);
  void AddObjectData(QorDB::Object* object, QorDB::Object* path);
  bool IsSkippedPaint(uint16_t paint) const;

  std::shared_ptr<ScanLineImpl> mBackdropLine;
  QorSys::tn_rectangle<int> mQueryRect{};
  std::vector<std::shared_ptr<ObjectData>> mPending;
  // The active objects ordered by their bottom (job units), the smallest
  // last: retiring takes from the back, and one line walks a single block of
  // memory. Equal bottoms keep the order in which the objects became active.
  std::vector<std::pair<double, std::shared_ptr<ObjectData>>> mActive;
  std::map<PaintEntry::Key, PaintEntry> mPaintEntries;
  int mProgressFlag;
  uint8_t mKnockoutContext;
  std::unique_ptr<ProgressMonitor> mProgressMonitor;
};

}  // namespace SC
