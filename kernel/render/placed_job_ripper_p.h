// The placed-job ripper and the progress monitor of a render.
//
// A placed job file (or a mapped picture asked to render with oversampling)
// is rendered once per render, in a render of its own at the main
// resolution times the oversampling factor, folded down to the main
// resolution and written row by row to a temporary cache file; the
// placed-rip getter reads the rows it needs. Placements of the same picture
// with the same transformation, or one mirrored in either direction, share
// one cache file. Cache file: no header; per row W x d value bytes (the mean
// of the n x n sub-pixels) then W x d coverage bytes (the share of the
// sub-pixels in which the rip's artwork blocks that channel's ink).
//
// The progress monitor turns the line counts of a render and the progress
// of its rips into one percentage for the caller's progress function.
#pragma once

#include <kernel/render/scan_converter.h>

#include <syslib/file_io.h>
#include <syslib/file_spec.h>
#include <syslib/geometry.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct paityp;

namespace SC {

class ScanConverterData;
class ScanConverterImpl;

// Placed job files are pictures 50000 + their index.
inline constexpr int kPlacedJobBase = 50000;

// A reader of one cache file for one placement.
class BufferedFile {
 public:
  // `file` belongs to the file's node, which outlives the reader through the
  // render.
  BufferedFile(std::shared_ptr<QorSys::FileIO> file, const QorSys::tn_rectangle<double>& rectangle,
               int width, int height, int depth, bool mirrorX, bool mirrorY);

  // The rip in device pixels of the main render: top and left whole, bottom
  // = top + height, right = left + width.
  QorSys::tn_rectangle<double> GetRectangle() const { return mRectangle; }
  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  int GetDepth() const { return mDepth; }
  bool MirrorX() const { return mMirrorX; }
  bool MirrorY() const { return mMirrorY; }
  // Reads row `row` (0 the top of the rectangle) into the two buffers of
  // width x depth bytes each; a mirrored placement reads the other end's
  // record and reverses the pixels. Throws ShowMessageException
  // "TIVANERIPPER/CANT READ CACHE FILE" for a row outside the file, a failed
  // seek or a short read.
  void ReadRow(uint8_t* values, uint8_t* coverage, int row) const;

 private:
  std::shared_ptr<QorSys::FileIO> mFile;
  QorSys::tn_rectangle<double> mRectangle;
  int mWidth;
  int mHeight;
  int mDepth;
  bool mMirrorX;
  bool mMirrorY;
};

class FileBuffer {
 public:
  // One cache file.
  struct FileNode {
    FileNode() = default;
    ~FileNode();  // closes the reader and deletes a file still named
    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    int kind = 0;
    int reference = 0;
    int ax = 0, ay = 0, bx = 0, by = 0;
    int width = 0;
    int height = 0;
    QorSys::FileSpec file;                   // the cache file's name until the reader is open
    std::shared_ptr<QorSys::FileIO> reader;  // made by the first reader
  };
  using RipProgressFunction = std::function<void(int picture, unsigned percent)>;
  // Opens a cache file for reading (the platform's open unless replaced).
  using ReaderOpen = bool (*)(QorSys::FileIO& file);

  FileBuffer() = default;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  // Finds or makes the cache file of the placement in the main render and
  // opens a reader on it. Null when the placed job cannot be opened (it
  // paints nothing). Throws ShowMessageException for a placed PDF (its text
  // names the PDF file, after the lead of `SetPlacedIn`) and when the cache
  // file cannot be written or read; the node is then not kept.
  std::shared_ptr<BufferedFile> GetFile(const paityp& placement, ScanConverterImpl& data);
  void SetProgressFunction(RipProgressFunction function) { mProgress = std::move(function); }
  const RipProgressFunction& GetProgressFunction() const { return mProgress; }
  const std::vector<std::shared_ptr<FileNode>>& GetNodes() const { return mNodes; }
  // The buffer of the render of a placed job's content: `lead` names the
  // placed jobs that hold that content, outermost first ("the placed job
  // PATH: " each), and leads the text of a refusal, so that a placed PDF
  // deep inside a sheet is told with the jobs it lies in.
  void SetPlacedIn(std::string lead) { mPlacedIn = std::move(lead); }
  const std::string& GetPlacedIn() const { return mPlacedIn; }

  // Replaces the open of readers (null restores the platform's); returns
  // the one in place.
  static ReaderOpen SetReaderOpen(ReaderOpen open);

 private:
  std::vector<std::shared_ptr<FileNode>> mNodes;
  RipProgressFunction mProgress;
  std::string mPlacedIn;
};

// The job rectangle of a placement's rip: kind 3 the picture's box through
// the placement's axes around the origin, one device pixel wider on every
// side; kind 7 the map's size through the axes.
QorSys::tn_rectangle<int> ComputePlacedBox(const ScanConverterData& data, const paityp& placement,
                                           int originX, int originY);

class ProgressMonitor {
 public:
  // Installs itself as the scan data's progress hook (and, when placed
  // artwork is counted and some is ripped, as the rip-progress function of
  // its file buffer). `weight` scales the main render's share.
  ProgressMonitor(ScanConverterData& data, bool countPlaced, ProgressCallback callback,
                  double weight);

  void OnLine(unsigned done, unsigned count);
  void OnPlacedProgress(int picture, unsigned percent);
  bool IsSimple() const { return mSimple; }
  uint64_t GetTotal() const { return mTotal; }

 private:
  void Report();

  std::map<uint16_t, uint64_t> mWork;
  uint64_t mTotal = 0;
  ProgressCallback mCallback;
  int mCurrent = -1;
  unsigned mCurrentShare = 0;
  unsigned mFinishedShare = 0;
  unsigned mMainShare = 0;
  uint64_t mMainWork = 0;
  bool mSimple = false;
  unsigned mLast = 0;
  bool mReported = false;
};

}  // namespace SC
