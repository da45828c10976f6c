// A failing command's reason on standard error. The commands report to
// standard output (through std::cout and stdio) and most of them give their
// reasons for failing on standard error; some only print a result code or a
// line of their report. While a command runs, a `FailureReasonWatch` notes
// what goes to standard error and the lines of the report; when the command
// fails having said nothing on standard error, `Conclude` puts the line of
// the report that tells the failure there as well, so that a script reading
// standard error always learns why.
#pragma once

#include <cstdio>
#include <filesystem>
#include <iosfwd>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace TivaneHost {

// Tells standard error that `path` could not be written and why:
// "tivane_host: cannot write PATH: REASON". With a code of the file layer,
// REASON is the system's words for the failure behind it ("No space left on
// device", "File too large", "Read-only file system", ...). Returns false,
// for a failing writer to return.
bool ReportWriteFailure(const std::filesystem::path& path, int code);
bool ReportWriteFailure(const std::filesystem::path& path, std::string_view reason);

// Tells standard error that `path` could not be opened and why, the file
// layer's `code` in the system's words: "tivane_host: cannot open PATH:
// Permission denied". Returns false.
bool ReportOpenFailure(const std::filesystem::path& path, int code);

// The commands that rip placed files, as their ways out name them: `render
// --rip-placed` (placed job files and PDF pages ripped, the rest drawn),
// and `gravure` and `rip`, which rip every placed file and read no
// previews.
enum class PrintingCommand { kRenderRipPlaced, kGravure, kRip };

// The colours of a placed raster picture, as far as its way to the plates
// goes: grey or CMYK (map-pictures maps it), RGB or palette (process inks
// first, which map-pictures does not give), several named inks (each of
// them printed only once mapped; convert-colours keeps the process inks).
enum class PictureColours { kProcess, kRgb, kSeveralInks };

// The one wording of the way a placed raster picture of `colours` reaches
// its own plates; `jobs`: the placed jobs, outermost first, down to the one
// that places it (empty when the command's job places it itself), the last
// of which is the job to mend ("the placed job JOB"), its converted or
// mapped copy then placed in its stead. `ripped`: the picture goes through the ripper
// of `rip`, which reads grey and CMYK pictures pixel for pixel; otherwise
// (`render`, the cylinders of `gravure` and the placed jobs that `gravure`
// and `render --rip-placed` rip, drawn as `render` draws a job) a placed
// raster picture prints plate by plate only once mapped.
std::string RasterPictureWay(PictureColours colours, bool ripped,
                             const std::vector<std::string>& jobs = {});

// The one wording of the way a placed PDF page or EPS file `file` reaches
// its own plates where it is not printed plate by plate: made a separated
// TIFF with Ghostscript, placed in its stead and mapped. `jobs`: the placed
// jobs, outermost first, down to the one that places it (empty when the
// command's job places it itself).
std::string PageTiffWay(const std::string& file, const std::vector<std::string>& jobs);

// What to do about a placed PDF page or EPS file that a rip refused:
// `failure` is the kernel's reason ("PATH: CANNOT HANDLE PDF FILE...",
// "PATH: CANNOT RIP EPS FILE...", led by "the placed job JOB: " for each
// placed job that holds the file): the page made a separated TIFF, placed
// and mapped, which every command prints plate by plate; for `render
// --rip-placed` and a placed job that holds a PDF page, also the render
// without --rip-placed of the job saved with separated previews (open-save
// --preview PPI --separated). Empty when `failure` is no such refusal.
std::string PlacedPageWayOut(std::string_view failure, PrintingCommand command);

// What to do about a placed raster picture that a rip refused for its
// colours (`failure` as the ripper gives it: "PATH: an RGB or palette
// picture: the rip reads only grey and CMYK pictures", perhaps led by
// "the placed job JOB: "), in the way `command` then prints it. Empty for
// any other failure.
std::string UnrippablePictureWayOut(std::string_view failure, PrintingCommand command);

// How a placed job that holds a placed PDF page prints it in a render
// without --rip-placed: from separated previews saved with the job, the
// innermost first. `jobs` are the placed jobs, outermost (the one the
// rendered job places) first, down to the one that places the page.
std::string SeparatedPreviewsWay(const std::vector<std::string>& jobs);

class FailureReasonWatch {
 public:
  // Watches std::cout, std::cerr, stdout and stderr until destroyed. Make it
  // before anything else wraps std::cout.
  FailureReasonWatch();
  ~FailureReasonWatch();
  FailureReasonWatch(const FailureReasonWatch&) = delete;
  FailureReasonWatch& operator=(const FailureReasonWatch&) = delete;

  // After `command` ended with `result`: a failure (not 0, not `usage`,
  // whose text the host prints) that left standard error empty gets
  // "tivane_host: COMMAND failed: LINE" there, LINE the last line of the
  // report that holds a negative result (with the file layer's words for
  // its code), else the report's last line.
  void Conclude(std::string_view command, int result, int usage);

  // The reason `Conclude` gives for a report whose lines were `lines`
  // (exposed for tests).
  static std::string ReasonOf(std::string_view lines);

 private:
  // Passes every byte on to `next` and tells the watch what it passed.
  class Tap : public std::streambuf {
   public:
    Tap(FailureReasonWatch& watch, std::streambuf* next, bool error)
        : mWatch(watch), mNext(next), mError(error) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

   private:
    FailureReasonWatch& mWatch;
    std::streambuf* mNext;
    bool mError;
  };

  void Saw(std::string_view bytes, bool error);
  static ssize_t WriteOut(void* cookie, const char* bytes, std::size_t size);
  static ssize_t WriteErr(void* cookie, const char* bytes, std::size_t size);

  std::FILE* mStdout;
  std::FILE* mStderr;
  std::FILE* mOutTap = nullptr;
  std::FILE* mErrTap = nullptr;
  std::streambuf* mCout;
  std::streambuf* mCerr;
  Tap mCoutTap;
  Tap mCerrTap;
  std::mutex mSeen;  // the libraries' threads may print too
  bool mSaidSomething = false;
  std::string mReport;  // the report's last lines, enough to find a reason in
};

}  // namespace TivaneHost
