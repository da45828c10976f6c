#include "tools/host_failure_reason.h"

#include <sysio/file_error.h>

#include <cstdlib>
#include <iostream>
#include <regex>

namespace TivaneHost {

namespace {

// How much of the report is kept: the reason is in its last lines.
constexpr std::size_t kKeptReport = 16 * 1024;

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

FailureReasonWatch::FailureReasonWatch()
    : mStdout(stdout),
      mStderr(stderr),
      mCout(std::cout.rdbuf()),
      mCerr(std::cerr.rdbuf()),
      mCoutTap(*this, mCout, false),
      mCerrTap(*this, mCerr, true) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Unbuffered taps that pass each write on at once keep stdio's output in
  // its order with std::cout's, which writes to the same stdout.
  mOutTap = fopencookie(this, "w", cookie_io_functions_t{nullptr, &WriteOut, nullptr, nullptr});
  mErrTap = fopencookie(this, "w", cookie_io_functions_t{nullptr, &WriteErr, nullptr, nullptr});
  if (mOutTap != nullptr && mErrTap != nullptr) {
    std::setvbuf(mOutTap, nullptr, _IONBF, 0);
    std::setvbuf(mErrTap, nullptr, _IONBF, 0);
    stdout = mOutTap;
    stderr = mErrTap;
  }
  std::cout.rdbuf(&mCoutTap);
  std::cerr.rdbuf(&mCerrTap);
}

FailureReasonWatch::~FailureReasonWatch() {
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(mCout);
  std::cerr.rdbuf(mCerr);
  stdout = mStdout;
  stderr = mStderr;
  if (mOutTap != nullptr) std::fclose(mOutTap);
  if (mErrTap != nullptr) std::fclose(mErrTap);
  std::fflush(stdout);
}

void FailureReasonWatch::Saw(std::string_view bytes, bool error) {
  const std::lock_guard lock(mSeen);
  if (error) {
    if (!bytes.empty()) mSaidSomething = true;
    return;
  }
  mReport.append(bytes);
  if (mReport.size() > 2 * kKeptReport) mReport.erase(0, mReport.size() - kKeptReport);
}

ssize_t FailureReasonWatch::WriteOut(void* cookie, const char* bytes, std::size_t size) {
  auto* watch = static_cast<FailureReasonWatch*>(cookie);
  watch->Saw({bytes, size}, false);
  return static_cast<ssize_t>(std::fwrite(bytes, 1, size, watch->mStdout));
}

ssize_t FailureReasonWatch::WriteErr(void* cookie, const char* bytes, std::size_t size) {
  auto* watch = static_cast<FailureReasonWatch*>(cookie);
  watch->Saw({bytes, size}, true);
  std::fflush(watch->mStdout);
  return static_cast<ssize_t>(std::fwrite(bytes, 1, size, watch->mStderr));
}

FailureReasonWatch::Tap::int_type FailureReasonWatch::Tap::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  xsputn(&byte, 1);
  return c;
}

std::streamsize FailureReasonWatch::Tap::xsputn(const char* text, std::streamsize count) {
  mWatch.Saw({text, static_cast<std::size_t>(count)}, mError);
  if (mError) std::fflush(mWatch.mStdout);
  return mNext->sputn(text, count);
}

int FailureReasonWatch::Tap::sync() { return mNext->pubsync(); }

std::string FailureReasonWatch::ReasonOf(std::string_view lines) {
  static const std::regex kResult(R"(result (-[0-9]+))");
  // A library's warning or worse, as the commands print it.
  static const std::regex kMessage(R"(^message \[([2-9])/[0-9]+\] (.+)$)");
  std::string last;
  std::string failed;
  std::string message;
  int code = 0;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view line = Trimmed(lines.substr(0, end));
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    if (line.empty()) continue;
    std::match_results<std::string_view::const_iterator> match;
    if (std::regex_search(line.begin(), line.end(), match, kMessage)) {
      message = match[2].str();
      continue;
    }
    last = line;
    if (std::regex_search(line.begin(), line.end(), match, kResult)) {
      failed = line;
      code = std::atoi(match[1].str().c_str());
    }
  }
  std::string reason = failed.empty() ? last : failed;
  if (!failed.empty()) {
    const std::string words = QorSys::GetFileErrorMessage(code);
    // Codes outside the file layer's own have no words of their own.
    if (!words.starts_with("File error")) reason += ": " + words;
  }
  if (message.empty()) return reason;
  return reason.empty() ? message : message + "; " + reason;
}

namespace {

// The placed jobs that lead a rip's reason ("the placed job JOB: " each),
// outermost first, up to `end`.
std::vector<std::string> LeadingPlacedJobs(std::string_view failure, std::size_t end) {
  constexpr std::string_view kPlacedJob = "the placed job ";
  std::vector<std::string> jobs;
  for (std::size_t lead = failure.find(kPlacedJob); lead < end;
       lead = failure.find(kPlacedJob, lead + 1)) {
    const std::size_t from = lead + kPlacedJob.size();
    jobs.emplace_back(failure.substr(from, failure.find(": ", from) - from));
  }
  return jobs;
}

// The path that a reason names right before `end`: after the last placed
// job's lead, or from the start.
std::string NamedPath(std::string_view failure, std::size_t end) {
  constexpr std::string_view kPlacedJob = "the placed job ";
  std::size_t from = 0;
  const std::size_t lead = failure.substr(0, end).rfind(kPlacedJob);
  if (lead != std::string_view::npos) {
    const std::size_t colon = failure.find(": ", lead + kPlacedJob.size());
    if (colon != std::string_view::npos && colon < end) from = colon + 2;
  }
  return std::string(failure.substr(from, end - from));
}

}  // namespace

std::string RasterPictureWay(PictureColours colours, bool ripped,
                             const std::vector<std::string>& jobs) {
  const std::string where = jobs.empty() ? "the job" : "the placed job " + jobs.back();
  // The mapped copy of a placed job prints once it is placed in the job's
  // stead, in the job that holds it.
  const std::string mappedStead =
      jobs.empty() ? std::string()
                   : " (map-pictures " + jobs.back() + " OUT); then place or repeat OUT in " +
                         jobs.back() + "'s stead" +
                         (jobs.size() > 1 ? " in " + jobs[jobs.size() - 2] : "");
  switch (colours) {
    case PictureColours::kSeveralInks:
      return "map-pictures maps the picture into " + where +
             " to print each of its inks on its own plate" + mappedStead;
    case PictureColours::kRgb: {
      const std::string convert =
          "run convert-colours on " + where +
          " with one CMYK profile as --from and --to, which maps CMYK copies of its pictures "
          "(written beside its OUT) into the job it saves and converts its process colours too";
      const std::string reads =
          "save it in CMYK under its name (" + where + " reads it again when it opens)";
      // The copy that a way makes of a placed job prints once it is placed
      // in the job's stead, in the job that holds it.
      const std::string stead =
          jobs.empty() ? std::string()
                       : "place or repeat OUT in " + jobs.back() + "'s stead" +
                             (jobs.size() > 1 ? " in " + jobs[jobs.size() - 2] : "");
      if (ripped) {
        return "give the picture process inks: " + reads + ", or " + convert +
               (stead.empty() ? "" : ", and " + stead);
      }
      if (stead.empty()) {
        return "give the picture process inks and map it: " + reads +
               " and map it with map-pictures, or " + convert;
      }
      return "give the picture process inks and map it: " + reads +
             " and map it with map-pictures (map-pictures " + jobs.back() + " OUT), or " +
             convert + "; then " + stead;
    }
    case PictureColours::kProcess:
      break;
  }
  return "map-pictures maps it into " + where + " to print its own plates" + mappedStead;
}

std::string PageTiffWay(const std::string& file, const std::vector<std::string>& jobs) {
  const std::string tiff =
      "make it a separated TIFF (gs -dEPSCrop -sDEVICE=tiff32nc -rPPI -o PAGE.tif " + file +
      " writes its process inks; a spot ink goes into a TIFF of several inks, InkSet 2 with its "
      "InkNames)";
  if (jobs.empty()) {
    return tiff + ", place PAGE.tif in the job in its stead and map it with map-pictures";
  }
  const std::string& inner = jobs.back();
  std::string way = tiff + ", place PAGE.tif in " + inner +
                    " in its stead, map it with map-pictures (map-pictures " + inner +
                    " OUT) and place or repeat OUT in " + inner + "'s stead";
  if (jobs.size() > 1) way += " in " + jobs[jobs.size() - 2];
  return way;
}

std::string PlacedPageWayOut(std::string_view failure, PrintingCommand command) {
  std::size_t refused = failure.find(": CANNOT HANDLE PDF FILE");
  const bool pdf = refused != std::string_view::npos;
  if (!pdf) refused = failure.find(": an EPS file: the rip does not draw placed EPS files");
  if (refused == std::string_view::npos) return {};
  const std::vector<std::string> jobs = LeadingPlacedJobs(failure, refused);
  const std::string tiff = PageTiffWay(NamedPath(failure, refused), jobs);
  // Without --rip-placed the render draws a placed job that holds the page
  // from the job's separated previews, which print the page's inks.
  if (pdf && command == PrintingCommand::kRenderRipPlaced && !jobs.empty()) {
    return "`render` without --rip-placed prints placed PDF pages from their previews, and a "
           "placed job that holds one from the job's separated previews: " +
           SeparatedPreviewsWay(jobs) + "; or, to rip the page, " + tiff;
  }
  const char* name = command == PrintingCommand::kGravure ? "gravure"
                     : command == PrintingCommand::kRip   ? "rip"
                                                          : "render --rip-placed";
  return std::string("`") + name + "` cannot rip " + (pdf ? "a PDF page" : "an EPS file") + ": " +
         tiff;
}

std::string UnrippablePictureWayOut(std::string_view failure, PrintingCommand command) {
  const std::size_t refused = failure.find(": the rip reads only grey and CMYK pictures");
  if (refused == std::string_view::npos) return {};
  // Inside a placed job, that job is the one to mend.
  const std::vector<std::string> jobs = LeadingPlacedJobs(failure, refused);
  const bool several = failure.substr(0, refused).ends_with(": a picture of several inks");
  // `rip` reads a grey or CMYK picture pixel for pixel; the placed-job rip
  // of `gravure` and `render --rip-placed` draws a placed picture plate by
  // plate only once it is mapped, as `render` does.
  return RasterPictureWay(several ? PictureColours::kSeveralInks : PictureColours::kRgb,
                          command == PrintingCommand::kRip, jobs);
}

std::string SeparatedPreviewsWay(const std::vector<std::string>& jobs) {
  if (jobs.empty()) return {};
  // The previews a save draws show a placed job from its own previews: the
  // job that places the page is saved first, then each job that holds it.
  const std::string& inner = jobs.back();
  std::string way = "save " + inner + " with separated previews (open-save " + inner +
                    " OUT --preview PPI --separated) and ";
  if (jobs.size() == 1) return way + "repeat or place OUT in its stead";
  return way + "place OUT in its stead in " + jobs[jobs.size() - 2] +
         ", then save each job that holds it so, up to " + jobs.front() +
         ", and repeat or place the last one saved in its stead";
}

bool ReportWriteFailure(const std::filesystem::path& path, int code) {
  const std::string words = QorSys::GetFileErrorReason(code);
  // A writer's result that is no code of the file layer has no words.
  if (words.starts_with("File error")) {
    return ReportWriteFailure(path, "the writer failed (result " + std::to_string(code) + ")");
  }
  return ReportWriteFailure(path, words);
}

bool ReportWriteFailure(const std::filesystem::path& path, std::string_view reason) {
  std::cout.flush();
  std::cerr << "tivane_host: cannot write " << path.string() << ": " << reason << std::endl;
  return false;
}

bool ReportOpenFailure(const std::filesystem::path& path, int code) {
  std::cout.flush();
  std::cerr << "tivane_host: cannot open " << path.string() << ": "
            << QorSys::GetFileErrorReason(code) << std::endl;
  return false;
}

void FailureReasonWatch::Conclude(std::string_view command, int result, int usage) {
  std::cout.flush();
  std::fflush(stdout);
  const std::lock_guard lock(mSeen);
  if (result == 0 || result == usage || mSaidSomething) return;
  std::string reason = ReasonOf(mReport);
  if (reason.empty()) reason = "no reason given (result " + std::to_string(result) + ")";
  // The report's last line ends before the reason starts, also on a
  // terminal that shows both.
  if (!mReport.empty() && mReport.back() != '\n') std::fputc('\n', mStdout);
  std::fflush(mStdout);
  std::fprintf(mStderr, "tivane_host: %.*s failed: %s\n", static_cast<int>(command.size()),
               command.data(), reason.c_str());
}

}  // namespace TivaneHost
