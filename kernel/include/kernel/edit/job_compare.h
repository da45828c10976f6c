// Comparing two jobs: both are rendered row by row over a common aligned
// area and compared pixel by pixel, separation pair by separation pair or as
// whole CMYK renderings; the outcome goes into grey difference TIFFs (one a
// pair), one CMYK XOR TIFF, one 1-bit TIFF or lines of a text log, and
// optionally a difference job that shows every difference TIFF with a
// caption. The host decides where files go through a `DifferenceFileHandler`.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/render/separation_table.h>

#include <syslib/geometry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class jobstr;
namespace QorSys {
class FileSpec;
class FileSpecURL;
class fil;
}  // namespace QorSys
namespace QorDB {
class Layer;
}

// How two jobs are compared and reported.
struct KERNEL_API DifferenceSettings {
  // 0 one grey TIFF per separation pair, 1 one CMYK XOR TIFF of the whole
  // jobs, 2 one 1-bit TIFF of the compared pairs, 3 a text log only.
  int reportMode = 0;
  int box = 0;           // the box used as each job's border
  int resolution = 300;  // pixels per inch
  int deleteMatchingFiles = 1;
  int makeDifferenceJob = 1;
  int verticalAlignment = 2;    // 1 top, 2 centre, else bottom
  int horizontalAlignment = 2;  // 1 left, 2 centre, else right

  DifferenceSettings();
  DifferenceSettings(int reportMode, int box, int resolution, bool deleteMatchingFiles,
                     bool makeDifferenceJob, int verticalAlignment, int horizontalAlignment);
  DifferenceSettings(const DifferenceSettings&) = default;
  DifferenceSettings& operator=(const DifferenceSettings& other);

  // The two rectangles (top, left, bottom, right) of the common size (the
  // smaller height and width), each placed in its own rectangle by the
  // alignments.
  void AlignBoxes(const QorSys::tn_rectangle<int>& first, const QorSys::tn_rectangle<int>& second,
                  QorSys::tn_rectangle<int>& firstAligned,
                  QorSys::tn_rectangle<int>& secondAligned) const;
};

// Passes the separations of one job that take part in a comparison.
class KERNEL_API DifSeparationFilter : public SC::SeparationFilter {
 public:
  void Add(int separation) { mSeparations.insert(separation); }
  bool Pass(int separation) const override { return mSeparations.count(separation) != 0; }

 private:
  std::set<int> mSeparations;
};

// Where the files of a comparison go; implemented by the host, only called
// by the kernel.
class KERNEL_API DifferenceFileHandler {
 public:
  virtual ~DifferenceFileHandler() = default;
  // The finished difference job, just before the kernel closes it.
  virtual void TakeDifferenceJob(jobstr* job) = 0;
  // The single output file: the TIFF of report modes 1 and 2, the log of
  // mode 3. Asked once for every comparison.
  virtual void GetDifferenceFileSpec(QorSys::FileSpec& location, int reportMode) = 0;
  // The difference TIFF of one separation pair (mode 0), named by the first
  // job's separation (UTF-8); `tag` is the one given to `CompareJobs`.
  virtual void GetSeparationFileSpec(QorSys::FileSpec& location, const std::string& separationName,
                                     int tag) = 0;
  // Told before the kernel deletes a difference file.
  virtual void FileWillBeDeleted(const QorSys::FileSpecURL& url) = 0;
  // Passed to `jobnew` when the difference job is made.
  virtual bool GetNewJobFlag() = 0;
};

// The separation pairs to compare: called with -1 it answers the index of
// the first pair and stores the pair's separation in the first and in the
// second job; called with an index it answers the next one; a negative
// answer ends the list.
using DifferencePairEnumerator = std::function<int(int previous, int& first, int& second)>;

// The result of one pair that could not be compared because one of the jobs
// has no such separation.
inline constexpr int64_t kDifferenceNoSeparation = -3;

// How a comparison is reported: the outcome of each pair or of the whole
// file, messages and the optional difference job. The destructor ends the
// report (the messages of the matching count).
class KERNEL_API diffeedback {
 public:
  diffeedback(jobstr* first, jobstr* second, bool deleteMatching, DifferenceFileHandler& handler);
  virtual ~diffeedback();
  diffeedback(const diffeedback&) = delete;
  diffeedback& operator=(const diffeedback&) = delete;

  // The single file of report modes 1 and 2.
  virtual void WholeFileResult(const QorSys::FileSpec& file);
  // One pair: the separations in the first and second job, the number of
  // differing pixels (`kDifferenceNoSeparation` for a pair that was not
  // compared) and the pair's file (null when it has none). A matching
  // pair's file is deleted when the delete-matching flag is set.
  virtual void PairResult(int first, int second, int64_t differing, const QorSys::FileSpec* file);
  // The compared area, in job units.
  virtual void Begin(int height, int width);
  // The comparison was abandoned: nothing more is reported and no job is
  // handed over.
  virtual void Abandon();
  // The difference job, or null.
  virtual jobstr* DifferenceJob() const;
  // Pairs without differences; -1 until the first pair result.
  int MatchingCount() const { return mMatching; }

 protected:
  // Whether the pair's file still exists after the common handling (a
  // matching file deleted does not).
  bool CommonPairResult(int first, int second, int64_t differing, const QorSys::FileSpec* file);

  jobstr* mFirst;
  jobstr* mSecond;
  int mMatching = -1;
  bool mDeleteMatching;
  bool mAbandoned = false;
  DifferenceFileHandler& mHandler;
};

// Appends a section per comparison to a text log.
class KERNEL_API diffeedbacklog : public diffeedback {
 public:
  diffeedbacklog(jobstr* first, jobstr* second, bool deleteMatching, DifferenceFileHandler& handler,
                 const QorSys::FileSpec& log);
  ~diffeedbacklog() override;
  void PairResult(int first, int second, int64_t differing, const QorSys::FileSpec* file) override;
  // False when the log could neither be appended to nor created.
  bool HasLog() const;

 private:
  std::unique_ptr<QorSys::fil> mLog;
};

// Builds the difference job: a caption, then every difference TIFF placed
// as a picture with a caption of its own.
class KERNEL_API diffeedbackjob : public diffeedback {
 public:
  diffeedbackjob(jobstr* first, jobstr* second, bool deleteMatching, DifferenceFileHandler& handler,
                 int resolution);
  ~diffeedbackjob() override;
  void WholeFileResult(const QorSys::FileSpec& file) override;
  void PairResult(int first, int second, int64_t differing, const QorSys::FileSpec* file) override;
  void Begin(int height, int width) override;
  void Abandon() override;
  jobstr* DifferenceJob() const override { return mJob; }

 private:
  // Places the file as a picture at the ruler origin; its height and width,
  // or false when it could not be placed.
  bool PlacePicture(const QorSys::FileSpec& file, int& height, int& width);
  void AddCaption(int v, int h, int size, const std::vector<std::pair<int, std::string>>& runs);

  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
  int mResolution;
  std::string mFirstName;
  std::string mSecondName;
};

// Compares the two jobs as `settings` say; the difference job (when one is
// made) goes to `handler.TakeDifferenceJob` and is closed before the call
// returns, so `*differenceJob` (when given) is always set to null. Answers 0
// after a comparison, 1 when it refused to compare (the same job twice, a
// null job, an empty common area, a resolution of 0 or less, more pixels
// than an int counts) or the negative code of a failure that abandoned it
// (its files removed).
KERNEL_API int CompareJobs(jobstr* first, jobstr* second, jobstr** differenceJob,
                           DifferenceFileHandler& handler, int tag,
                           const DifferenceSettings& settings,
                           const DifferencePairEnumerator& pairs);

namespace TivaneLib {

// The display name of a job: its file name without the extension.
KERNEL_API std::string DifferenceDisplayName(const jobstr* job);
// A localised text used as a format with one value: its first "%s" (or
// "%d", either case) becomes the value; a text without one gets the value
// after a blank.
KERNEL_API std::string FormatDifferenceMessage(const char* key, const std::string& value);

// One pair of a grey difference row (report mode 0): `count` pixels of the
// two interleaved lines `a` and `b` (pitches `strideA`, `strideB` bytes a
// pixel, the pair's bytes at `at` and `bt`). Writes 128 where they agree,
// else 127 - floor((a - b) / 2), into `out` when not null; answers the
// number of differing pixels (those written as 128 for b - a of 1 and 2
// included).
KERNEL_API int64_t DifferenceRow(const uint8_t* a, int strideA, int at, const uint8_t* b,
                                 int strideB, int bt, int count, uint8_t* out);
// The exclusive or of two CMYK lines of `count` pixels (report mode 1).
KERNEL_API void DifferenceXorRow(const uint8_t* a, const uint8_t* b, int count, uint8_t* out);
// Clears the bit (most significant first) of every pixel where a pair
// differs in a 1-bit row of ceil(count / 8) bytes (report mode 2), which
// starts with every bit set.
KERNEL_API void DifferenceBitRow(const uint8_t* a, int strideA, int at, const uint8_t* b,
                                 int strideB, int bt, int count, uint8_t* bits);

}  // namespace TivaneLib
