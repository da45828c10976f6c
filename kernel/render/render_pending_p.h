// The least of the render's later pieces that the scan converter needs now:
// the line composer, paint data, progress monitor, placed-job file buffer
// and tile handler. Each says what it still lacks.
#pragma once

#include <kernel/render/scan_converter.h>

#include <syslib/geometry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class jobstr;
struct paityp;

namespace SC {

class PaintData;
class ScanConverterData;
class ScanConverterImpl;
class ScanLineImpl;

// One object's covered pixels on the current row.
struct Span {
  int z = 0;  // painting order
  int start = 0;
  int end = 0;  // [start, end) in pixels of the line
  int flags = 0;
  PaintData* paintData = nullptr;
  bool trap = false;
};

// Pending: the composer keeps the spans of a row and prepares the row; it
// neither orders them into runs nor composites them yet.
class LineComposer {
 public:
  LineComposer(int channels, bool highlighting, bool blockingInkMask);

  void AddSpan(const Span& span) { mSpans.push_back(span); }
  // The scan converter has handed over every span of the row.
  void LineComplete() { mComplete = true; }
  bool IsLineComplete() const { return mComplete; }
  // Forgets the spans for the next row.
  void Reset();
  // Prepares the whole line; clears the blocking-ink mask (channels x width
  // bytes) when one is given.
  void ComposeLine(ScanLineImpl& line, uint8_t* mask);
  const std::vector<Span>& GetSpans() const { return mSpans; }
  bool HighlightTraps() const { return mHighlighting; }
  bool CreatesBlockingInkMask() const { return mBlockingInkMask; }

 private:
  int mChannels;
  bool mHighlighting;
  bool mBlockingInkMask;
  bool mComplete = false;
  std::vector<Span> mSpans;
};

// What an object's span is drawn with, handed to its paint data.
struct LineContext {
  ScanConverterImpl& scanData;
  ScanLineImpl& line;
  int z;
  LineComposer& composer;
  bool trap;
};

// What a paint data is made from.
struct PaintDataRecord {
  paityp* paint = nullptr;
  QorSys::tn_rectangle<int> unionRectangle{};
  ScanConverterImpl* scanData = nullptr;
  ScanLineImpl* line = nullptr;
  QorDB::Object* object = nullptr;
  int colourSelector = 0;
  uint8_t knockoutContext = 0;
  bool cmykMixing = false;
};

// Pending: paint data only hands its spans to the composer (render flags
// 0); no pixel source is made for the paint yet.
class PaintData {
 public:
  explicit PaintData(const PaintDataRecord& record);
  virtual ~PaintData();
  virtual void Render(const LineContext& context, int start, int end);
  const paityp* GetPaint() const { return mPaint; }

 private:
  paityp* mPaint;
};

std::shared_ptr<PaintData> CreatePaintData(const PaintDataRecord& record);

// Pending: reports the percentage of the window's rows done; placed
// artwork is not counted yet.
class ProgressMonitor {
 public:
  ProgressMonitor(ScanConverterData& data, bool countPlaced, ProgressCallback callback,
                  double weight);

 private:
  ProgressCallback mCallback;
  unsigned mLast = ~0U;
};

// Pending: the rip cache files of placed jobs; nothing is ripped yet, so the
// buffer stays empty.
class FileBuffer {
 public:
  FileBuffer() = default;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
};

// Pending: the paging of external picture data; no swap file is made yet.
class TileHandler {
 public:
  explicit TileHandler(jobstr& job) : mJob(job) {}
  jobstr& GetJob() const { return mJob; }

 private:
  jobstr& mJob;
};

}  // namespace SC
