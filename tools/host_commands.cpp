// The sample host's job commands: open-save, make-sample, demo, outline and
// tree. They start the kernel; the host loads this module only when one of
// them is asked for, so that `info` starts with the file-information library
// alone (see tivane_host.cpp).

#include <kernel/creator/thin_part_creators.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/job_controller.h>
#include <kernel/job/job_file.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/output/cip3.h>
#include <kernel/output/devices.h>
#include <kernel/output/job_ticket.h>
#include <kernel/output/xmp_composer.h>
#include <kernel/picture/separation_remapping.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>
#include <steprepeat/startup.h>

#include <appcore/event_dispatcher.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <imagelib/preview.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>
#include <syslib/file_support.h>
#include <syslib/text.h>
#include <xmllib/element.h>
#include <xmllib/message.h>
#include <xmllib/stream.h>

#include "tools/host_colour.h"
#include "tools/host_commands.h"
#include "tools/host_compare.h"
#include "tools/host_contone.h"
#include "tools/host_engrave.h"
#include "tools/host_failure_reason.h"
#include "tools/host_files.h"
#include "tools/host_flatten.h"
#include "tools/host_gravure.h"
#include "tools/host_inks.h"
#include "tools/host_jobs.h"
#include "tools/host_marks.h"
#include "tools/host_output.h"
#include "tools/host_paints.h"
#include "tools/host_parameters.h"
#include "tools/host_pictures.h"
#include "tools/host_render.h"
#include "tools/host_repeat.h"
#include "tools/host_rip.h"
#include "tools/host_screens.h"
#include "tools/host_server_link.h"
#include "tools/host_staggered_cut.h"
#include "tools/host_thin_parts.h"
#include "tools/host_tree.h"
#include "tools/host_warp.h"

#include <kernel/contone/ict_file.h>
#include <kernel/job/archive.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/notes.h>
#include <kernel/job/partial_reads.h>
#include <kernel/picture/picture_record.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

const char* JobEventName(int id) {
  static const std::map<int, const char*> kNames{{0, "created"},
                                                 {3, "closing"},
                                                 {4, "activated"},
                                                 {6, "deactivated"},
                                                 {26, "created from another job"},
                                                 {28, "reverted"}};
  auto it = kNames.find(id);
  return it == kNames.end() ? "other" : it->second;
}

std::string CodeText(uint32_t code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[3 - i] = static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

class PrintingReceiver : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher& /*sender*/, uint32_t code,
                    const TivaneCore::EventParameter* /*parameter*/) override {
    std::printf("  job controller event '%s'\n", CodeText(code).c_str());
  }
};

// Prints the libraries' messages: errors on standard error, where the
// host's own reasons go, the others with the command's output.
class PrintingSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord& record) override {
    std::FILE* out = record.severity >= QorGen::kSeverityError ? stderr : stdout;
    if (out == stderr) std::fflush(stdout);
    std::fprintf(out, "  message [%d/%d] %s\n", static_cast<int>(record.severity),
                 static_cast<int>(record.volatility),
                 QorSys::Uni16ToUTF8String(record.text).c_str());
  }
};

// The commands write their output and their reasons for failing to one log
// stream; a reason is a line that starts with the host's name ("tivane_host:
// ..."). While a command runs, this sends those lines to standard error and
// every other line on to standard output, as qpdf, tiffinfo and Ghostscript
// keep data and diagnostics apart.
class DiagnosticLineRouter : public std::streambuf {
 public:
  explicit DiagnosticLineRouter(std::ostream& stream)
      : mStream(stream), mOutput(stream.rdbuf()) {
    mStream.rdbuf(this);
  }
  ~DiagnosticLineRouter() override {
    EndLine();
    mStream.rdbuf(mOutput);
  }
  DiagnosticLineRouter(const DiagnosticLineRouter&) = delete;
  DiagnosticLineRouter& operator=(const DiagnosticLineRouter&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    mLine.push_back(traits_type::to_char_type(c));
    if (c == '\n') EndLine();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
    return count;
  }
  int sync() override {
    // A line is only routed once it is whole; what is flushed before its end
    // is known to be output when it cannot be the start of a reason.
    if (!mLine.empty() && !std::string_view(kPrefix).starts_with(mLine) &&
        !mLine.starts_with(kPrefix)) {
      EndLine();
    }
    return mOutput->pubsync();
  }

 private:
  static constexpr std::string_view kPrefix = "tivane_host: ";
  void EndLine() {
    if (mLine.empty()) return;
    if (mLine.starts_with(kPrefix)) {
      mOutput->pubsync();
      std::fflush(stdout);
      std::fwrite(mLine.data(), 1, mLine.size(), stderr);
    } else {
      mOutput->sputn(mLine.data(), static_cast<std::streamsize>(mLine.size()));
    }
    mLine.clear();
  }

  std::ostream& mStream;
  std::streambuf* mOutput;
  std::string mLine;
};

class SeparationEventPrinter : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher& /*sender*/, uint32_t code,
                    const TivaneCore::EventParameter* parameter) override {
    const auto* separation = dynamic_cast<const SeparationEventParameter*>(parameter);
    if (separation) {
      std::printf("  separation event '%s' for slot %u\n", CodeText(code).c_str(),
                  separation->GetSeparationIdentifier());
    } else {
      std::printf("  separation event '%s'\n", CodeText(code).c_str());
    }
  }
};

const char* SeparationKind(Separation::Type type) {
  static const char* const kKinds[] = {"spot",  "cyan",      "magenta", "yellow",
                                       "black", "technical", "varnish", "opaque"};
  return kKinds[static_cast<int>(type)];
}

// Prints the job's separations in display order.
void PrintSeparations(jobstr* job) {
  initSeperationMap(job);
  const int32_t* output = jobSeparationMap(job);
  const int outputCount = orderFreeJob(job);
  SeparationsController& controller = SeparationsController::Instance();
  for (auto it = controller.SeparationsBegin(job); it != controller.SeparationsEnd(job); ++it) {
    const std::shared_ptr<Separation>& separation = *it;
    const int slot = static_cast<int>(separation->GetIdentifier());
    int outputPosition = -1;
    for (int i = 0; i < outputCount; ++i) {
      if (output[i] == slot) outputPosition = i;
    }
    std::printf("  slot %2d  display %2d  output %2d  %-10s %-8s angle %g\n", slot,
                it.GetPosition(), outputPosition,
                QorSys::Uni16ToUTF8String(separation->GetName()).c_str(),
                SeparationKind(separation->GetType()), GetSeparationScreenAngle(job, slot));
  }
}

// Whether the start-up and shutdown lines are printed (--verbose).
bool gVerbose = false;

// The libraries, started for one command and finished when it is done.
class Libraries {
 public:
  Libraries() {
    QorGen::SetMessageSink(&mSink);
    const bool initialised = __ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__();
    if (!initialised) std::fprintf(stderr, "tivane_host: module initialisation failed\n");
    if (gVerbose && initialised) std::printf("module initialisation: ok\n");
    TivaneLibInitialize();
    TivaneLib::InitializeThinParts();
    // The separation remapping of placed files, as the editor sets it up.
    seppsini();
    // The grid warp's job-file blocks and job events, as the editor starts them.
    warini();
    if (gVerbose) std::printf("library started\n");
  }
  ~Libraries() {
    TivaneLibFinalize();
    if (gVerbose) std::printf("library finished\n");
    QorGen::SetMessageSink(nullptr);
  }
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;

 private:
  PrintingSink mSink;
};

// Reads the open job file into `job`: 0, or the code reading stopped with.
int ReadJob(jobstr* job, QorSys::fil* file, const ReadOptions& options, TivaneReadInfo& info) {
  try {
    return ReadTivaneFile(job, file, info, options, nullptr);
  } catch (const QorSys::FileError& error) {
    return error.code();
  }
}

// Opens `path` for reading only; false (with a message) when it cannot.
bool OpenForReading(QorSys::fil* file, const std::filesystem::path& path) {
  // No error return point of ours: the readers install their own for as
  // long as they read (a record here would outlive this function's frame).
  const int opened = QorSys::openFile(file, nullptr, QorSys::FileSpec(path));
  if (opened >= 0) return true;
  return TivaneHost::ReportOpenFailure(path, opened);
}

// Reads the job file at `path` with `options` into a new job, which the
// caller closes; `result` is the reader's code. A job read whole is named
// after its file, as opening it names it (what is written from it, such as
// a plate-mounting file, carries that name). The files it places are noted
// as files the command reads (`NoteFilesTheJobPlaces`). Null when the file
// cannot be opened or no job can be made.
jobstr* ReadIntoNewJob(const std::filesystem::path& path, const ReadOptions& options,
                       TivaneReadInfo& info, int& result) {
  QorSys::fil file;
  if (!OpenForReading(&file, path)) return nullptr;
  jobstr* job = jobnew(false);
  if (!job) return nullptr;
  result = ReadJob(job, &file, options, info);
  if (result == 0) {
    filnamset(job, QorSys::FileSpec(path).GetNameAsUtf8().c_str(), true);
    TivaneHost::NoteFilesTheJobPlaces(job, path);
  }
  return job;
}

// Opens the job file at `path` into a new job as the editor opens a job it
// goes on to save (layers, boxes, preferences, the fonts and the contone
// file), so that what is derived from it is what a save of it writes; the
// caller closes the job. `result` is the open's code. Null when no job can
// be made.
jobstr* OpenAsSaved(const std::filesystem::path& path, int& result) {
  jobstr* job = jobnew(false);
  if (!job) return nullptr;
  jobnewwin(job);
  result = TivaneHost::OpenJobFile(job, path);
  return job;
}

// Prints the header and the blocks of an open job file, one block at a time
// (memory does not grow with the number of blocks).
TivaneLib::JobFileOutline PrintOutline(QorSys::fil* file) {
  const TivaneLib::JobFileOutline header =
      TivaneLib::WalkJobFileBlocks(file, [](const TivaneLib::JobFileBlock&) { return false; });
  if (!header.isJobFile) {
    std::printf("  not a job file\n");
    return header;
  }
  std::printf("  header: version %d, %d units per inch, stored height %d, width %d\n",
              header.version, header.resolution, header.storedHeight, header.storedWidth);
  const TivaneLib::JobFileOutline outline =
      TivaneLib::WalkJobFileBlocks(file, [](const TivaneLib::JobFileBlock& block) {
        std::printf("  block %2d at %6ld, %ld bytes\n", block.tag, block.contentPosition,
                    block.length);
        return true;
      });
  std::printf("  %ld blocks, %s%s\n", outline.blockCount,
              outline.ended ? "end of blocks" : "no end tag", outline.damaged ? ", damaged" : "");
  return outline;
}

// Whether a job may be saved to `path` (a new file or a job file), saying
// on the error stream why not: the check every job save makes, made before
// the work starts.
bool MayReplaceOrSay(const std::filesystem::path& path) {
  return TivaneHost::MayReplaceJobOrSay(path);
}

// Writes the job to `path` and returns the writer's result; a failure is
// named on standard error with the system's reason.
int SaveJob(jobstr* job, const std::filesystem::path& path) {
  if (!MayReplaceOrSay(path)) return TivaneHost::kNotAJobFile;
  TivaneHost::OutputSetJoin outputs(path);
  QorSys::fil file;
  QorSys::filerrrec record;
  if (const int opened =
          QorSys::saveFile(&file, &record, QorSys::FileSpec(path), QorSys::kFileTypeJob);
      opened < 0) {
    TivaneHost::ReportWriteFailure(path, opened);
    return -3;
  }
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Host";
  options.includeHidden = 1;
  int result = 0;
  try {
    result = artwrite(job, &file, 0, 1, 0, options);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  if (result != 0) {
    const int failure = file.GetErrorCode() != 0 ? file.GetErrorCode() : result;
    file.Discard();
    TivaneHost::ReportWriteFailure(path, failure);
    return result;
  }
  const int closed = file.Close();
  if (closed != 0) {
    TivaneHost::ReportWriteFailure(path, closed);
    return closed;
  }
  return outputs.Finish(std::cerr);
}

// Prints the outline of the job file at `path`, then reads it into a new job
// and prints the result.
int ShowAndReadJobFile(const std::filesystem::path& path) {
  QorSys::fil file;
  if (!OpenForReading(&file, path)) return -3;
  PrintOutline(&file);

  QorSys::filpos(&file, 0);
  std::printf("read it back into a new job\n");
  jobstr* job = jobnew(false);
  if (!job) return -1;
  ReadOptions options = ReadOptions::AllClear();
  options.readPreferences = 1;
  options.readBoxes = 1;
  options.keepLayers = 1;
  options.applyLayerFlags = 1;
  TivaneReadInfo info;
  const int result = ReadJob(job, &file, options, info);
  std::printf("  result %d, version %d, height %d, width %d, border top %d left %d\n", result,
              info.fileVersion, info.height, info.width, bortop(job), borlef(job));
  std::printf("  layer and object tree\n");
  TivaneHost::PrintJobTree(job);
  jobClose(job);
  return result;
}

int RunDemo(const std::filesystem::path& path) {
  if (!MayReplaceOrSay(path)) return 1;
  Libraries libraries;
  const QorGen::EventHandlerId handler = QorGen::AddEventHandler([](const QorGen::Event& event) {
    std::printf("  job event %d (%s) for job %p\n", event.GetID(), JobEventName(event.GetID()),
                static_cast<void*>(event.GetJob()));
  });
  PrintingReceiver receiver;
  TivaneLib::JobController::Instance().AddReceiver(&receiver);

  int result = 1;
  std::printf("jobnew\n");
  if (jobstr* job = jobnew(false)) {
    std::printf("jobnewwin (activate)\n");
    jobnewwin(job);
    std::printf("an action that cannot be undone\n");
    { TivaneLib::ScopedUnUndoableActionIndicator indicator(job); }
    std::printf("create the process inks\n");
    SeparationEventPrinter separationEvents;
    SeparationsController::Instance().AddReceiver(&separationEvents);
    SeparationsController::Instance().AddCMYKSeparations(job);
    SeparationsController::Instance().RemoveReceiver(&separationEvents);
    PrintSeparations(job);

    // 100 by 75 mm: the database has getppi() units per inch of 25.4 mm.
    borset(job, 1000 * QorDB::getppi() / 254, 750 * QorDB::getppi() / 254);
    std::printf("add layers, groups, compounds and paths\n");
    TivaneHost::AddDemoArtwork(job);
    TivaneHost::PrintJobTree(job);
    std::printf("write the job to %s\n", path.c_str());
    const int saved = SaveJob(job, path);
    std::printf("  result %d\n", saved);
    std::printf("jobClose\n");
    jobClose(job);
    result = saved == 0 ? ShowAndReadJobFile(path) : saved;
  } else {
    std::fprintf(stderr, "tivane_host: could not create a job\n");
  }

  TivaneLib::JobController::Instance().RemoveReceiver(&receiver);
  QorGen::RemoveEventHandler(handler);
  return result == 0 ? 0 : 1;
}

int RunOutline(const std::filesystem::path& path) {
  Libraries libraries;
  QorSys::fil file;
  if (!OpenForReading(&file, path)) return 1;
  std::printf("outline of %s\n", path.c_str());
  const TivaneLib::JobFileOutline outline = PrintOutline(&file);
  return outline.isJobFile && !outline.damaged ? 0 : 1;
}

// Reads the job file at `path` into a new job and prints its tree; the file
// is only read.
// Reads a job file into a new job for a printout (layers, boxes and layer
// flags kept); prints the heading with the result and hands the job and the
// result to `print`. 1 when the file cannot be opened or read.
template <class Print>
int PrintJobFile(const std::filesystem::path& path, const char* what, Print print) {
  Libraries libraries;
  ReadOptions options = ReadOptions::AllClear();
  options.readBoxes = 1;
  options.keepLayers = 1;
  options.applyLayerFlags = 1;
  TivaneReadInfo info;
  int result = 0;
  jobstr* job = ReadIntoNewJob(path, options, info, result);
  if (!job) return 1;
  std::printf("%s of %s (version %d, result %d)\n", what, path.c_str(), info.fileVersion, result);
  print(job, result);
  jobClose(job);
  return result == 0 ? 0 : 1;
}

int RunTree(const std::filesystem::path& path) {
  return PrintJobFile(path, "tree", [](jobstr* job, int) { TivaneHost::PrintJobTree(job); });
}

int RunPaints(const std::filesystem::path& path) {
  return PrintJobFile(path, "paints", [](jobstr* job, int result) {
    if (result != 0) return;
    std::ostringstream out;
    TivaneHost::PrintJobPaints(job, out);
    std::fputs(out.str().c_str(), stdout);
  });
}

// blend FILE DIR ENTRY...: combines a paint-stack sequence of the job's
// paints with the flattener's paint handler.
int RunBlendCommand(std::span<char*> args) {
  std::vector<uint16_t> entries;
  for (std::size_t i = 4; i < args.size(); ++i) {
    char* end = nullptr;
    const long value = std::strtol(args[i], &end, 10);
    if (end == args[i] || *end != '\0' || value < 0 || value > 65535) return kHostUsage;
    entries.push_back(static_cast<uint16_t>(value));
  }
  const std::filesystem::path dir = args[3];
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    std::fprintf(stderr, "tivane_host: %s is no folder\n", args[3]);
    return 1;
  }
  int blended = 1;
  const int read = PrintJobFile(args[2], "blend", [&](jobstr* job, int result) {
    if (result != 0) return;
    std::ostringstream out;
    blended = TivaneHost::BlendPaints(job, dir, entries, out);
    std::fputs(out.str().c_str(), stdout);
  });
  return read == 0 && blended == 0 ? 0 : 1;
}

// colour-spaces FILE [--part-size P] [--add-cmyk] [--pick-first]: prints the
// output colour spaces of the flat paints of a job file and their union.
int RunColourSpacesCommand(std::span<char*> args) {
  if (args.size() < 3) return kHostUsage;
  TivaneHost::ColourSpacesOptions options;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--add-cmyk") {
      options.addCmyk = true;
    } else if (arg == "--pick-first") {
      options.pickFirst = true;
    } else if (arg == "--part-size" && i + 1 < args.size()) {
      char* end = nullptr;
      const long size = std::strtol(args[++i], &end, 10);
      if (end == args[i] || *end != '\0' || size < 1 || size > 64) {
        std::fprintf(stderr, "colour-spaces: part size %s is not a number from 1 to 64\n", args[i]);
        return 1;
      }
      options.partSize = static_cast<unsigned>(size);
    } else {
      return kHostUsage;
    }
  }
  return PrintJobFile(args[2], "colour spaces", [&options](jobstr* job, int result) {
    if (result != 0) return;
    std::ostringstream out;
    TivaneHost::PrintColourSpaces(job, options, out);
    std::fputs(out.str().c_str(), stdout);
  });
}

// Prints the notes of a job (anchor and popup in job units, relative to the
// job's default box; size, state and text) and its contone file: found,
// or the missing file and its message.
void PrintJobNotes(jobstr* job) {
  const int top = bortop(job);
  const int left = borlef(job);
  std::printf("  %u note(s)\n", notesCount(job));
  if (job->notes) {
    int i = 0;
    for (const std::shared_ptr<NoteInfo>& note : job->notes->GetNotes()) {
      const NoteInfo::Point anchor = note->GetAnchorLocation();
      const NoteInfo::Point popup = note->GetPopupLocation();
      std::printf("  %d: at %ld,%ld popup %ld,%ld %ldx%ld state %d%s \"%s\"\n", ++i, anchor.v - top,
                  anchor.h - left, popup.v - top, popup.h - left, note->GetPopupWidth(),
                  note->GetPopupHeight(), static_cast<int>(note->GetPopupState()),
                  note->IsHidden() ? " hidden" : "",
                  QorSys::Uni16ToUTF8String(note->GetText()).c_str());
    }
  }
  if (CTIsMissing()) {
    std::printf("  contone file missing: %s\n", MissingCTMessage().c_str());
  } else if (filhasct(job)) {
    QorSys::filref contone;
    mapgetfilref(job, contone);
    std::printf("  contone file: %s\n", contone.getFullPathAsUtf8().c_str());
  }
}

bool ParsePair(const std::string& text, int& v, int& h);

// notes FILE [--add TEXT V,H OUT]: prints the notes of a job file; with
// --add, adds a note at (V, H) from the top-left corner of the job's default
// box, saves the job to OUT and prints the notes of OUT.
int RunNotesCommand(std::span<char*> args) {
  if (args.size() == 3) {
    return PrintJobFile(args[2], "notes", [](jobstr* job, int) { PrintJobNotes(job); });
  }
  if (args.size() != 7 || std::string_view(args[3]) != "--add") return kHostUsage;
  int v = 0;
  int h = 0;
  if (!ParsePair(args[5], v, h)) return kHostUsage;
  const std::filesystem::path out = args[6];
  if (!MayReplaceOrSay(out)) return 1;
  int result = 1;
  {
    Libraries libraries;
    jobstr* job = jobnew(false);
    if (!job) return 1;
    result = TivaneHost::OpenJobFile(job, args[2]);
    if (result == 0) {
      addNote(job, QorSys::UTF8ToUni16String(args[4]), v + bortop(job), h + borlef(job), true);
      result = TivaneHost::SaveJobFile(job, out, 0);
    }
    jobClose(job);
  }
  if (result != 0) {
    std::fprintf(stderr, "tivane_host: could not add the note (result %d)\n", result);
    return 1;
  }
  return PrintJobFile(out, "notes", [](jobstr* job, int) { PrintJobNotes(job); });
}

// archive FILE: prints the files a job file depends on (the job file, its
// contone file, placed pictures and job files with their own files, and
// what its archive block recorded): kind and path.
int RunArchiveCommand(const std::filesystem::path& path) {
  Libraries libraries;
  jobstr* job = jobnew(false);
  if (!job) return 1;
  // Opened as the editor opens it, so that the job knows its own file.
  const int result = TivaneHost::OpenJobFile(job, path);
  std::printf("archive of %s (result %d)\n", path.c_str(), result);
  if (result == 0) {
    const Archive archive(job);
    std::printf("  %d file(s)\n", archive.getFileCount());
    for (int i = 0; i < archive.getFileCount(); ++i) {
      const ArchiveFile* file = archive.getFileAt(i);
      std::printf("  0x%05x %s  %s\n", static_cast<unsigned>(file->getType()), file->getName(),
                  file->getPath());
    }
  }
  jobClose(job);
  return result == 0 ? 0 : 1;
}

// header FILE [--preview OUT.ppm]: reads the header part of a job file
// without opening it, as placing it does, and prints its version, size,
// separations (a line each: file position, job slot, name, usage), page
// boxes and what else it describes; --preview writes its composite preview
// as a binary PPM. The header tells nothing of the files the job places,
// which are files the command reads all the same: with an output to write,
// the job is read for them as every job the host reads is.
int RunHeaderCommand(std::span<char*> args) {
  const bool withPreview = args.size() == 5 && std::string_view(args[3]) == "--preview";
  if (args.size() != 3 && !withPreview) return kHostUsage;
  const std::filesystem::path path = args[2];
  Libraries libraries;
  jobstr* job = jobnew(false);
  if (!job) return 1;
  QorSys::fil file;
  QorSys::filerrrec record;
  int result = QorSys::openFile(&file, &record, QorSys::FileSpec(path));
  PictureHeader header;
  header.setReadJobTicket(true);
  if (result == 0) {
    try {
      result = filreapresep(job, &file, 1, header);
    } catch (const QorSys::FileError& error) {
      result = error.code();
    }
    file.Close();
  }
  const QorSys::DrapixPtr preview(header.getPreview());
  const std::unique_ptr<QorDB::Object> clip(header.getClippingPath());
  std::printf("header of %s (result %d)\n", path.c_str(), result);
  if (result == 0) {
    int size[6];
    header.getSize(&size[0], &size[1], &size[2], &size[3], &size[4], &size[5]);
    std::printf("  version %d, resolution %d\n", header.getFileVersion(), header.getResolution());
    std::printf("  size %d x %d, visible area %d %d %d %d\n", size[0], size[1], size[2], size[3],
                size[4], size[5]);
    unsigned char usage[64];
    header.getSeparationUsage(usage);
    std::printf("  %d separation(s)\n", header.getSeparationCount());
    for (int i = 0; i < header.getSeparationCount() && i < 64; ++i) {
      const int slot = header.getMappedSeparation(i);
      std::printf("  separation %d: slot %d, %s, usage %d\n", i, slot,
                  slot >= 0 ? GetSeparationName(job, slot).c_str() : "(not mapped)", usage[i]);
    }
    for (int kind = 0; kind < kPageBoxKindCount; ++kind) {
      if (const std::optional<PictureRect> box = header.getPageBox(kind)) {
        std::printf("  page box %d: %g %g %g %g\n", kind, (*box)[0], (*box)[1], (*box)[2],
                    (*box)[3]);
      }
    }
    int originV = 0;
    int originH = 0;
    header.getOriginalOrigin(&originV, &originH);
    std::printf("  current box %d, original origin %d %d\n", header.getPreviewBox(), originV,
                originH);
    std::printf("  separated preview: %s, XMP: %zu bytes, job ticket: %s, clipping path: %s\n",
                header.hasSeparatedPreview() ? "yes" : "no",
                header.GetXMPData() ? header.GetXMPData()->size() : size_t{0},
                header.getJobTicket() ? "yes" : "no", clip ? "yes" : "no");
    if (header.hasColorProfileData()) {
      std::printf("  colour profile: %s (%s)\n", header.getProfileName().c_str(),
                  header.isColorManaged() ? "active" : "inactive");
    }
    if (preview) {
      std::printf("  preview %d x %d\n", preview->GetHeight(), preview->GetWidth());
    } else {
      std::printf("  no preview\n");
    }
  }
  if (withPreview && result == 0 && preview) {
    ReadOptions options = ReadOptions::AllClear();
    options.keepLayers = 1;
    TivaneReadInfo info;
    int read = 0;
    if (jobstr* whole = ReadIntoNewJob(path, options, info, read)) jobClose(whole);
    std::string image = "P6\n" + std::to_string(preview->GetWidth()) + ' ' +
                        std::to_string(preview->GetHeight()) + "\n255\n";
    const uint8_t* pixels = preview->GetPixels();
    for (size_t at = 0; at < preview->GetByteCount(); at += 4) {
      image.append(reinterpret_cast<const char*>(pixels + at + 1), 3);
    }
    std::fflush(stdout);
    if (!TivaneHost::WriteHostFile(args[4], image, std::cerr)) result = 1;
  }
  jobClose(job);
  return result == 0 ? 0 : 1;
}

// paste FROM INTO OUT: pastes the objects of FROM into the current layer of
// INTO (moved by the difference of their ruler origins), saves the result to
// OUT and prints the summaries of INTO before and OUT after.
int RunPasteCommand(std::span<char*> args) {
  const std::filesystem::path out = args[4];
  if (!MayReplaceOrSay(out)) return 1;
  int result = 1;
  {
    Libraries libraries;
    jobstr* from = jobnew(false);
    jobstr* into = jobnew(false);
    if (!from || !into) return 1;
    result = TivaneHost::OpenJobFile(from, args[2]);
    if (result == 0) result = TivaneHost::OpenJobFile(into, args[3]);
    if (result == 0) {
      std::cout << "into " << args[3] << '\n';
      TivaneHost::PrintSummary(TivaneHost::SummarizeJob(into, args[3]), std::cout);
      // As the editor does: everything of FROM selected and copied into a
      // clipboard job, which is pasted.
      QorDB::ListScan scan(jobGetSpahan(from),
                           QorDB::kPropPath | QorDB::kPropText | QorDB::kPropCompound);
      for (QorDB::Object* o = scan.nexgro(); o; o = scan.nexgro()) {
        o->setProperties(QorDB::kPropSelected, true);
      }
      jobstr* clipboard = jobnew(false);
      if (clipboard) {
        std::cout << "copied " << CopySelectionsToJob(clipboard, from) << '\n';
        // Above the topmost selected object of INTO (on top without one),
        // leaving INTO's objects in place.
        PasteObjects(into, clipboard, 1);
        jobClose(clipboard);
      }
      result = TivaneHost::SaveJobFile(into, out, 0);
    }
    jobClose(into);
    jobClose(from);
  }
  if (result != 0) {
    std::fprintf(stderr, "tivane_host: could not paste (result %d)\n", result);
    return 1;
  }
  Libraries libraries;
  jobstr* job = jobnew(false);
  if (!job) return 1;
  result = TivaneHost::OpenJobFile(job, out);
  std::cout << "pasted " << out.string() << '\n';
  TivaneHost::PrintSummary(TivaneHost::SummarizeJob(job, out), std::cout);
  jobClose(job);
  return result == 0 ? 0 : 1;
}

// The XML layer's messages while a ticket is written.
std::vector<std::string>* gTicketMessages = nullptr;
void RecordTicketMessage(const char* text) {
  if (gTicketMessages) gTicketMessages->emplace_back(text);
}

// Reads the job file at `in`, builds its job ticket (with a distortion when
// given) and writes it with its DTD to `out`; the job file is only read.
int RunTicket(const std::filesystem::path& in, const std::filesystem::path& out,
              const double* distortion) {
  Libraries libraries;
  int result = 0;
  jobstr* job = OpenAsSaved(in, result);
  if (!job) return 1;
  if (result != 0) {
    std::printf("ticket of %s: the job file could not be read (result %d)\n", in.c_str(), result);
    jobClose(job);
    return 1;
  }
  std::unique_ptr<JobTicket> ticket = buildJobTicket(job);
  if (distortion) ticket->addDistortion(distortion[0], distortion[1]);
  std::vector<std::string> messages;
  gTicketMessages = &messages;
  const Xml::Message::Handler previous = Xml::Message::InstallMessageHandler(&RecordTicketMessage);
  Xml::StringOutStream stream;
  const bool written = ticket->write(stream);
  Xml::Message::InstallMessageHandler(previous);
  gTicketMessages = nullptr;
  ticket.reset();
  jobClose(job);
  std::fflush(stdout);
  if (!written) {
    // A text the document cannot carry: nothing is written.
    for (const std::string& message : messages) {
      std::fprintf(stderr, "tivane_host: %s\n", message.c_str());
    }
    std::fprintf(stderr, "tivane_host: the ticket of %s is not written\n", in.c_str());
    return 1;
  }
  if (!TivaneHost::WriteHostFile(out, stream.GetText(), std::cerr)) return 1;
  for (const std::string& message : messages) std::printf("%s\n", message.c_str());
  std::printf("ticket of %s written to %s (%s)\n", in.c_str(), out.c_str(),
              messages.empty() ? "valid" : "not valid");
  return 0;
}

// The value after an option ("--version N"); false when it is missing or not
// a number.
bool OptionNumber(std::span<char*> args, std::size_t& i, int& value) {
  if (i + 1 >= args.size()) return false;
  const std::string text = args[++i];
  std::size_t used = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

int RunOpenSaveCommand(std::span<char*> args) {
  std::vector<std::filesystem::path> files;
  int version = 20;
  TivaneHost::PreviewSaveRequest preview;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--version") {
      if (!OptionNumber(args, i, version)) return 2;
    } else if (arg == "--preview") {
      if (!OptionNumber(args, i, preview.resolution)) return 2;
      if (preview.resolution < 1 || preview.resolution > 2400) {
        std::fprintf(stderr, "tivane_host: --preview takes 1 to 2400 pixels per inch\n");
        return 2;
      }
    } else if (arg == "--separated") {
      preview.separated = true;
    } else if (arg == "--oversampling") {
      preview.oversampling = true;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.empty() || files.size() > 2) return 2;
  if ((preview.separated || preview.oversampling) && preview.resolution == 0) {
    std::fprintf(stderr, "tivane_host: --separated and --oversampling go with --preview PPI\n");
    return 2;
  }
  const std::filesystem::path out =
      files.size() == 2 ? files[1] : TivaneHost::DefaultSavedName(files[0]);
  if (!MayReplaceOrSay(out)) return 1;
  Libraries libraries;
  return TivaneHost::RunOpenSave(files[0], out, version, std::cout, preview);
}

// The number at args[i]; false when it is not one.
bool OptionDouble(std::span<char*> args, std::size_t i, double& value) {
  if (i >= args.size()) return false;
  const std::string text = args[i];
  std::size_t used = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size();
}

// Reads the job file at `in` and writes its XMP packet to `out` (a
// sidecar); with `copyLinks` the linked files are referred to by name, as
// when they are copied beside the output. The job file is only read.
int RunXmp(std::span<char*> args) {
  std::vector<std::filesystem::path> files;
  bool copyLinks = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (std::string_view(args[i]) == "--copy-links") {
      copyLinks = true;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2) return 2;
  Libraries libraries;
  int result = 0;
  jobstr* job = OpenAsSaved(files[0], result);
  if (!job) return 1;
  if (result != 0) {
    std::printf("xmp of %s: the job file could not be read (result %d)\n", files[0].c_str(),
                result);
    jobClose(job);
    return 1;
  }
  TivaneLib::XMPComposer composer(job, QorSys::FileSpec(files[1]), true, true, false);
  composer.SetCopyLinksToOutput(copyLinks, nullptr);
  const std::string* packet = composer.GetXMPData();
  const std::size_t inks = composer.GetInks().size();
  const std::string bytes = packet ? *packet : std::string();
  jobClose(job);
  if (!packet) {
    std::printf("xmp of %s: no packet\n", files[0].c_str());
    return 1;
  }
  std::fflush(stdout);
  if (!TivaneHost::WriteHostFile(files[1], bytes, std::cerr)) return 1;
  std::printf("xmp of %s written to %s (%zu bytes, %zu inks)\n", files[0].c_str(), files[1].c_str(),
              bytes.size(), inks);
  return 0;
}

int RunTicketCommand(std::span<char*> args) {
  std::vector<std::filesystem::path> files;
  double distortion[2] = {0.0, 0.0};
  bool withDistortion = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--distortion") {
      if (!OptionDouble(args, i + 1, distortion[0]) || !OptionDouble(args, i + 2, distortion[1])) {
        return 2;
      }
      i += 2;
      withDistortion = true;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2) return 2;
  return RunTicket(files[0], files[1], withDistortion ? distortion : nullptr);
}

// Reads the job file at `in` into a new job and runs `use` on it; the job
// is closed afterwards. 1 when the file cannot be read. For commands that
// only read the job: one that saves it opens it with WithJobToSave.
template <class Use>
int WithReadJob(const std::filesystem::path& in, Use use) {
  Libraries libraries;
  ReadOptions options = ReadOptions::AllClear();
  options.readBoxes = 1;
  options.keepLayers = 1;
  TivaneReadInfo info;
  int read = 0;
  jobstr* job = ReadIntoNewJob(in, options, info, read);
  if (!job) return 1;
  const int result = read == 0 ? use(job) : 1;
  if (read != 0) std::printf("%s: the job file could not be read (result %d)\n", in.c_str(), read);
  jobClose(job);
  return result;
}

// Opens the job file at `in` as the editor opens a job it goes on to save
// (its contone file and preferences with it; see OpenAsSaved) and runs `use`
// on it; the job is closed afterwards. 1 when the file cannot be opened.
// `use` saves with SaveOpenedJob, so that what the job holds besides its
// objects (internal maps, marks, preferences) goes with it.
template <class Use>
int WithJobToSave(const std::filesystem::path& in, Use use) {
  Libraries libraries;
  // A file that does not read as a job (empty, damaged, no job file) is
  // refused with the reader's code, whose words name the fault, before the
  // open, which only tells that it could not open it.
  {
    // Only whether it reads: nothing but the objects, into a layer of the
    // probe's own.
    QorSys::fil file;
    if (!OpenForReading(&file, in)) return 1;
    jobstr* probe = jobnew(false);
    if (!probe) return 1;
    laynew(probe, "", 0, nullptr);
    TivaneReadInfo info;
    const int read = ReadJob(probe, &file, ReadOptions::AllClear(), info);
    jobClose(probe);
    if (read != 0) {
      std::printf("%s: the job file could not be read (result %d)\n", in.c_str(), read);
      return 1;
    }
  }
  int opened = 0;
  jobstr* job = OpenAsSaved(in, opened);
  if (!job) return 1;
  const int result = opened == 0 ? use(job) : 1;
  if (opened != 0) {
    std::printf("%s: the job file could not be read (result %d)\n", in.c_str(), opened);
  }
  jobClose(job);
  return result;
}

// Saves a job opened with WithJobToSave (or OpenAsSaved) to `out` as the
// editor's "save as" does: the job file, and its contone file as OUT.ct
// beside it; prints "saved to OUT (result N)". 0 on success.
int SaveOpenedJob(jobstr* job, const std::filesystem::path& out) {
  const int saved = TivaneHost::SaveJobFile(job, out, 0);
  std::printf("saved to %s (result %d)\n", out.c_str(), saved);
  return saved;
}

// params FILE OUT.xml; fill FILE DATABASE RECORD OUT.
int RunParameterCommand(std::span<char*> args) {
  const std::string_view command = args[1];
  if (command == "params" && args.size() == 4) {
    return WithReadJob(args[2], [&](jobstr* job) {
      return TivaneHost::RunParameterExport(job, args[3], std::cout);
    });
  }
  if (command != "fill" || args.size() != 6) return 2;
  int record = 0;
  std::size_t at = 3;
  if (!OptionNumber(args, at, record)) return 2;
  if (!MayReplaceOrSay(args[5])) return 1;
  return WithJobToSave(args[2], [&](jobstr* job) {
    if (TivaneHost::RunFill(job, args[3], record, std::cout) != 0) return 1;
    std::cout.flush();
    return SaveOpenedJob(job, args[5]) == 0 ? 0 : 1;
  });
}

// server-link JOB OUT [--url ADDRESS]: the job opened with the workflow-server
// link, its server parameters printed, saved to OUT.
int RunServerLinkCommand(std::span<char*> args) {
  if (args.size() != 4 && !(args.size() == 6 && std::string_view(args[4]) == "--url")) return 2;
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  TivaneHost::ConnectServerLink(args.size() == 6 ? args[5] : "");
  int opened = 0;
  jobstr* job = OpenAsSaved(args[2], opened);
  int result = 1;
  if (job && opened == 0) {
    TivaneHost::PrintServerLink(job, std::cout);
    std::cout.flush();
    result = SaveOpenedJob(job, args[3]) == 0 ? 0 : 1;
  } else {
    std::printf("%s: the job file could not be opened (result %d)\n", args[2], opened);
  }
  if (job) jobClose(job);
  TivaneHost::DisconnectServerLink();
  return result;
}

// screens FILE; screen-set FILE OUT --family F [--shape S] [--ruling LPI]
// [--resolution DPI] [--angle SEP=DEG]... [--hybrid H] [--plate-cell PATTERN,SIZE].
int RunScreenCommand(std::span<char*> args) {
  const std::string_view command = args[1];
  if (command == "screens") {
    if (args.size() != 3) return 2;
    TivaneHost::ScreenLogPrinter log;
    return WithReadJob(args[2], [&](jobstr* job) {
      TivaneHost::PrintScreens(job, std::cout);
      log.Print(std::cout);
      TivaneHost::PrintScreeningParameters(job, std::cout);
      return 0;
    });
  }
  TivaneHost::ScreenSetOptions options;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--family" && hasValue) {
      options.family = args[++i];
    } else if (arg == "--shape" && hasValue) {
      options.shape = args[++i];
    } else if (arg == "--hybrid" && hasValue) {
      options.hybrid = args[++i];
    } else if (arg == "--ruling") {
      if (!OptionDouble(args, ++i, options.ruling) || !(options.ruling > 0.0)) return 2;
    } else if (arg == "--resolution") {
      if (!OptionDouble(args, ++i, options.resolution) || !(options.resolution > 0.0) ||
          !std::isfinite(options.resolution)) {
        return 2;
      }
    } else if (arg == "--angle" && hasValue) {
      const std::string value = args[++i];
      const std::size_t equals = value.rfind('=');
      if (equals == std::string::npos || equals == 0) return 2;
      char* end = nullptr;
      const double degrees = std::strtod(value.c_str() + equals + 1, &end);
      if (end == value.c_str() + equals + 1 || *end != 0 || !std::isfinite(degrees)) return 2;
      options.angles.emplace_back(value.substr(0, equals), degrees);
    } else if (arg == "--plate-cell" && hasValue) {
      const std::string value = args[++i];
      const std::size_t comma = value.find(',');
      if (comma == std::string::npos || comma == 0 || comma + 1 == value.size()) return 2;
      options.plateCellPattern = value.substr(0, comma);
      options.plateCellSize = value.substr(comma + 1);
    } else if (arg.starts_with("--")) {
      return 2;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2 || options.family.empty()) return 2;
  if (!MayReplaceOrSay(files[1])) return 1;
  TivaneHost::ScreenLogPrinter log;
  return WithJobToSave(files[0], [&](jobstr* job) {
    if (TivaneHost::SetExtendedScreen(job, options, std::cout) != 0) return 1;
    std::cout.flush();
    if (SaveOpenedJob(job, files[1]) != 0) return 1;
    TivaneHost::PrintScreens(job, std::cout);
    return 0;
  });
}

// Whether the device list has a device named `name` (the list's own
// "..." chooses no device); when not, says so on standard error with the
// names the list has, or where the list was looked for when it has none.
bool KnownDeviceOrSay(const std::string& name) {
  if (FindDevice(name) >= 0) return true;
  std::string names;
  for (std::size_t i = 1; i < gDeviceInfoList.size(); ++i) {
    names += (i > 1 ? ", \"" : "\"") + gDeviceInfoList[i].name + '"';
  }
  if (names.empty()) {
    // The list is looked for in the application folder, then in its sibling
    // "Resources".
    const QorSys::FileSpec folder =
        QorSys::FileSupport::GetAppPackageFolder(QorSys::FileSupport::kBinariesFolder);
    std::fprintf(stderr,
                 "tivane_host: no device named %s: no devices are listed (DeviceContexts.txt in "
                 "%s or in %s)\n",
                 name.c_str(), folder.GetPathAsUtf8().c_str(),
                 folder.ToSibling("Resources").GetPathAsUtf8().c_str());
  } else {
    std::fprintf(stderr, "tivane_host: no device named %s; the devices are %s (\"...\" for none)\n",
                 name.c_str(), names.c_str());
  }
  return false;
}

// Whether the job file of `job` keeps the device and resolution just chosen:
// only its screen records carry them. An extended screen keeps the device
// and its resolution, a Vordo or QX screen the resolution alone, standard
// screens neither. When the file would lose them, says why on standard
// error.
bool DeviceKeptOrSay(jobstr* job, const std::filesystem::path& in) {
  bool extended = false;
  bool resolution = false;
  if (const ScreenTable* table = job->screens) {
    for (const std::unique_ptr<scrtyp>& screen : table->screens) {
      if (!screen) continue;
      extended = extended || screen->kind == kScreenExtendedVordo;
      resolution = resolution || screen->kind == kScreenExtendedVordo ||
                   screen->kind == kScreenVordo || screen->kind == kScreenQX;
    }
  }
  if (extended || (resolution && GetDeviceIndex(job) == 0)) {
    // The screens hold the resolution the file keeps; without a device list
    // a chosen resolution is not applied to them.
    if (const ScreenTable* table = job->screens) {
      for (const std::unique_ptr<scrtyp>& screen : table->screens) {
        if (screen && screen->kind != 0 && screen->GetResolution() != GetDeviceResolution(job)) {
          std::fprintf(stderr,
                       "tivane_host: %s: the job's screens stay at %g dpi, which its file keeps: "
                       "without a device list a resolution is not applied to them; nothing "
                       "saved\n",
                       in.c_str(), screen->GetResolution());
          return false;
        }
      }
    }
    return true;
  }
  std::fprintf(stderr,
               "tivane_host: %s has no extended screen: a job file keeps its output device only "
               "in an extended screen (%s), so the saved job would lose it; nothing saved (give "
               "the job an extended screen first: screen-set)\n",
               in.c_str(),
               resolution ? "a Vordo or QX screen keeps the resolution, not the device"
                          : "its standard screens keep neither device nor resolution");
  return false;
}

// Whether the job file `out` opens with the device and resolution of `job`;
// when not, says so on standard error.
bool SameDeviceWhenReopened(const jobstr* job, const std::filesystem::path& out) {
  int opened = 0;
  jobstr* check = OpenAsSaved(out, opened);
  if (!check) return false;
  const bool same = opened == 0 && GetDeviceIndex(check) == GetDeviceIndex(job) &&
                    GetDeviceName(check) == GetDeviceName(job) &&
                    GetDeviceResolution(check) == GetDeviceResolution(job);
  if (!same) {
    std::ostringstream reopened;
    TivaneHost::PrintJobDevice(check, reopened);
    std::fprintf(stderr, "tivane_host: %s does not keep the device: it opens with %s", out.c_str(),
                 reopened.str().c_str());
  }
  jobClose(check);
  return same;
}

// devices; device JOB [OUT --name NAME --resolution DPI]; stroke-info JOB
// OUT.ps [--type 0-3]; mounting JOB OUT (--macro FILE | --mountomatic FILE
// --job-number N [--cylinder-width W] [--cylinder-repeat R] [--shrink S]).
int RunOutputCommand(std::span<char*> args) {
  const std::string_view command = args[1];
  if (command == "devices") {
    if (args.size() != 2) return 2;
    Libraries libraries;
    TivaneHost::PrintDevices(std::cout);
    return 0;
  }
  std::vector<std::filesystem::path> files;
  std::string name;
  double resolution = 0.0;
  bool named = false;
  int type = 0;
  TivaneHost::MountingOptions mounting;
  bool haveJobNumber = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (command == "device" && arg == "--name" && hasValue) {
      name = args[++i];
      named = true;
    } else if (command == "device" && arg == "--resolution") {
      if (!OptionDouble(args, ++i, resolution) || !(resolution > 0.0) ||
          !std::isfinite(resolution)) {
        return 2;
      }
    } else if (command == "stroke-info" && arg == "--type") {
      if (!OptionNumber(args, i, type) || type < 0 || type > 3) return 2;
    } else if (command == "mounting" && arg == "--macro" && hasValue) {
      mounting.macroFile = args[++i];
    } else if (command == "mounting" && arg == "--mountomatic" && hasValue) {
      mounting.mountomaticFile = args[++i];
    } else if (command == "mounting" && arg == "--job-number" && hasValue) {
      mounting.jobNumber = args[++i];
      haveJobNumber = true;
    } else if (command == "mounting" && arg == "--cylinder-width" && hasValue) {
      mounting.cylinderWidth = args[++i];
    } else if (command == "mounting" && arg == "--cylinder-repeat" && hasValue) {
      mounting.cylinderRepeat = args[++i];
    } else if (command == "mounting" && arg == "--shrink" && hasValue) {
      mounting.shrink = args[++i];
    } else if (arg.starts_with("--")) {
      return 2;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (command == "device") {
    if (files.size() == 1 && !named && resolution == 0.0) {
      return WithReadJob(files[0], [&](jobstr* job) {
        TivaneHost::PrintJobDevice(job, std::cout);
        return 0;
      });
    }
    if (files.size() != 2 || !named || resolution == 0.0) return 2;
    if (!MayReplaceOrSay(files[1])) return 1;
    return WithJobToSave(files[0], [&](jobstr* job) {
      if (!KnownDeviceOrSay(name)) return 1;
      UpdateDevice(job, name, resolution, true);
      if (!DeviceKeptOrSay(job, files[0])) return 1;
      TivaneHost::PrintJobDevice(job, std::cout);
      std::cout.flush();
      if (SaveOpenedJob(job, files[1]) != 0) return 1;
      return SameDeviceWhenReopened(job, files[1]) ? 0 : 1;
    });
  }
  if (command == "stroke-info") {
    if (files.size() != 2) return 2;
    return WithReadJob(files[0], [&](jobstr* job) {
      return TivaneHost::WriteStrokeInfo(job, files[1].string(), type, std::cout);
    });
  }
  // mounting
  const bool macro = !mounting.macroFile.empty();
  if (files.size() != 2 || macro == !mounting.mountomaticFile.empty() ||
      (!macro && !haveJobNumber) ||
      (macro && (haveJobNumber || !mounting.cylinderWidth.empty() ||
                 !mounting.cylinderRepeat.empty() || !mounting.shrink.empty()))) {
    return 2;
  }
  if (!MayReplaceOrSay(files[1])) return 1;
  return WithJobToSave(files[0], [&](jobstr* job) {
    // Without marks, or cancelled, the job is not saved.
    const int written = TivaneHost::WriteMountingFile(job, mounting, std::cout);
    if (written != 0) return 1;
    std::cout.flush();
    return SaveOpenedJob(job, files[1]) == 0 ? 0 : 1;
  });
}

// `contone FILE OUTDIR [--all | --composite] [--resolution PPI] [--downsample]`.
int RunContoneCommand(std::span<char*> args) {
  if (args.size() < 4) return 2;
  TivaneHost::ContoneOptions options;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--all") {
      options.separation = -4;
    } else if (arg == "--composite") {
      options.separation = -1;
    } else if (arg == "--downsample") {
      options.downsample = true;
    } else if (arg == "--resolution") {
      if (!OptionNumber(args, i, options.resolution) || options.resolution <= 0) return 2;
    } else {
      return 2;
    }
  }
  Libraries libraries;
  return TivaneHost::RunContone(args[2], args[3], options, std::cout);
}

// The most mapped objects a sample job takes.
constexpr int kMaxSampleMapped = 10000;

int RunMakeSampleCommand(std::span<char*> args) {
  TivaneHost::SampleJobOptions options;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--paths") {
      if (!OptionNumber(args, i, options.paths) || options.paths < 0) return 2;
    } else if (arg == "--separations") {
      if (!OptionNumber(args, i, options.separations) || options.separations < 0 ||
          options.separations > 64) {
        return 2;
      }
    } else if (arg == "--paint") {
      if (i + 1 >= args.size() || !TivaneHost::ParseSamplePaint(args[++i], options.paint)) return 2;
    } else if (arg == "--parameters") {
      options.parameters = true;
    } else if (arg == "--mapped") {
      if (!OptionNumber(args, i, options.mapped) || options.mapped < 0 ||
          options.mapped > kMaxSampleMapped) {
        return 2;
      }
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 1) return 2;
  if (options.mapped > 0 && options.separations == 0) {
    std::fprintf(stderr,
                 "tivane_host: --mapped needs the process separations (--separations 1 or more)\n");
    return 2;
  }
  if (!MayReplaceOrSay(files[0])) return 1;
  Libraries libraries;
  return TivaneHost::RunMakeSample(files[0], options, std::cout);
}

// "V,H" into two numbers.
bool ParsePair(const std::string& text, int& v, int& h) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  try {
    std::size_t used = 0;
    v = std::stoi(text.substr(0, comma), &used);
    if (used != comma) return false;
    const std::string rest = text.substr(comma + 1);
    h = std::stoi(rest, &used);
    return used == rest.size();
  } catch (const std::exception&) {
    return false;
  }
}

// place JOB PICTURE [--page N] [--at V,H] [--force]: places the picture into
// the job file and saves it in place (over a damaged job file only with
// --force).
int RunPlaceCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  int page = 0;
  double v = 10.0;
  double h = 10.0;
  bool force = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--force") {
      force = true;
    } else if (flag == "--page" && i + 1 < args.size()) {
      page = std::atoi(args[++i]);
    } else if (flag == "--at" && i + 1 < args.size()) {
      if (std::sscanf(args[++i], "%lf,%lf", &v, &h) != 2) return kHostUsage;
    } else {
      return kHostUsage;
    }
  }
  Libraries libraries;
  return TivaneHost::RunPlace(args[2], args[3], page, v, h, std::cout, force);
}

// vectorise FILE OUT [--into JOB] [--precision 0|1|2] [--colour N] [--align]
int RunVectoriseCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  std::filesystem::path into;
  int precision = 1;
  int colour = 1;
  bool align = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--align") {
      align = true;
    } else if (flag == "--into" && i + 1 < args.size()) {
      into = args[++i];
    } else if (flag == "--precision") {
      if (!OptionNumber(args, i, precision) || precision < 0 || precision > 2) return kHostUsage;
    } else if (flag == "--colour") {
      if (!OptionNumber(args, i, colour) || colour < 1 || colour > 255) return kHostUsage;
    } else {
      return kHostUsage;
    }
  }
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  return TivaneHost::RunVectorise(args[2], args[3], into, precision, colour, align, std::cout);
}

// warp JOB OUT --grid FILE [--type 0|1|2] [--reverse] [--flip] [--counter] [--sleeve]
//      [--expand] [--ppi N] [--oversample] [--replace]
int RunWarpCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  TivaneHost::WarpRequest request;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    int number = 0;
    if (flag == "--grid" && i + 1 < args.size()) {
      request.grid = args[++i];
    } else if (flag == "--type") {
      if (!OptionNumber(args, i, number) || number < 0 || number > 2) return kHostUsage;
      request.type = static_cast<unsigned int>(number);
    } else if (flag == "--ppi") {
      if (!OptionNumber(args, i, number) || number < 1 || number > 2400) return kHostUsage;
      request.settings.griwarctppi = number;
    } else if (flag == "--reverse") {
      request.settings.reversegrid = 1;
    } else if (flag == "--flip") {
      request.settings.griwarflip = 1;
    } else if (flag == "--counter") {
      request.counter = true;
    } else if (flag == "--sleeve") {
      request.settings.sleeverMode = 1;
    } else if (flag == "--expand") {
      request.settings.griexpand = 1;
    } else if (flag == "--oversample") {
      request.settings.griwarctove = 1;
    } else if (flag == "--replace") {
      request.settings.keepOriginalPaths = 0;
    } else {
      return kHostUsage;
    }
  }
  if (request.grid.empty()) return kHostUsage;
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  return TivaneHost::RunWarp(args[2], args[3], request, std::cout);
}

int RunTransformCommand(std::span<char*> args) {
  using Kind = TivaneHost::TransformRequest::Kind;
  TivaneHost::TransformRequest request;
  std::vector<std::filesystem::path> files;
  int kinds = 0;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--move") {
      if (i + 1 >= args.size() || !ParsePair(args[++i], request.moveV, request.moveH)) return 2;
      request.kind = Kind::kMove;
      ++kinds;
    } else if (arg == "--rotate") {
      if (!OptionNumber(args, i, request.degrees)) return 2;
      if (request.degrees != 90 && request.degrees != 180 && request.degrees != 270) return 2;
      request.kind = Kind::kRotate;
      ++kinds;
    } else if (arg == "--scale") {
      if (i + 1 >= args.size()) return 2;
      try {
        std::size_t used = 0;
        const std::string text = args[++i];
        request.scale = std::stod(text, &used);
        if (used != text.size() || !(request.scale > 0) || request.scale > 1000) return 2;
      } catch (const std::exception&) {
        return 2;
      }
      request.kind = Kind::kScale;
      ++kinds;
    } else if (arg == "--verso") {
      request.kind = Kind::kVerso;
      ++kinds;
    } else if (arg == "--copies") {
      if (!OptionNumber(args, i, request.copies) || request.copies < 1 || request.copies > 100) {
        return 2;
      }
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2 || kinds != 1) return 2;
  if (!MayReplaceOrSay(files[1])) return 1;
  Libraries libraries;
  return TivaneHost::RunTransform(files[0], files[1], request, std::cout);
}

// inkcov FILE [--resolution PPI] [--box K] [--pdf OUT.pdf] [--save OUT.job]
int RunInkCoverageCommand(std::span<char*> args) {
  TivaneHost::InkCoverageRequest request;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--resolution") {
      if (!OptionNumber(args, i, request.resolution) || request.resolution < 1 ||
          request.resolution > 2400) {
        return kHostUsage;
      }
    } else if (arg == "--box") {
      if (!OptionNumber(args, i, request.box) || request.box < 0 || request.box > 6) {
        return kHostUsage;
      }
    } else if (arg == "--pdf" && i + 1 < args.size()) {
      request.pdf = args[++i];
    } else if (arg == "--save" && i + 1 < args.size()) {
      request.saveJob = args[++i];
    } else if (arg.starts_with("--")) {
      return kHostUsage;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 1) return kHostUsage;
  if (!request.saveJob.empty() && !MayReplaceOrSay(request.saveJob)) return 1;
  Libraries libraries;
  return TivaneHost::RunInkCoverage(files[0], request, std::cout);
}

// separate FILE OUT [--whole] [--per-row N] [--gap V,H]
int RunSeparateCommand(std::span<char*> args) {
  TivaneHost::SeparateRequest request;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--whole") {
      request.wholeJob = true;
    } else if (arg == "--per-row") {
      if (!OptionNumber(args, i, request.perRow) || request.perRow < 0 || request.perRow > 64) {
        return kHostUsage;
      }
    } else if (arg == "--gap") {
      if (i + 1 >= args.size() || !ParsePair(args[++i], request.gapV, request.gapH)) {
        return kHostUsage;
      }
      if (request.gapV < 0 || request.gapH < 0 || request.gapV > 10000000 ||
          request.gapH > 10000000) {
        return kHostUsage;
      }
    } else if (arg.starts_with("--")) {
      return kHostUsage;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2) return kHostUsage;
  if (!MayReplaceOrSay(files[1])) return 1;
  Libraries libraries;
  return TivaneHost::RunSeparate(files[0], files[1], request, std::cout);
}

int RunStrokeCommand(std::span<char*> args) {
  TivaneHost::StrokeRequest request;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--width") {
      if (!OptionNumber(args, i, request.width) || request.width < 1 || request.width > 1000000)
        return 2;
    } else if (arg == "--dash") {
      if (i + 1 >= args.size() || !ParsePair(args[++i], request.dash, request.gap)) return 2;
      if (request.dash < 1 || request.gap < 0 || request.dash > 10000000 || request.gap > 10000000)
        return 2;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2 || request.width < 1) return 2;
  if (!MayReplaceOrSay(files[1])) return 1;
  Libraries libraries;
  return TivaneHost::RunStroke(files[0], files[1], request, std::cout);
}

// marks IN OUT [--crop] [--centred] [--no-text]
int RunMarksCommand(std::span<char*> args) {
  std::vector<std::filesystem::path> files;
  bool crop = false;
  bool centred = false;
  bool text = true;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--crop") {
      crop = true;
    } else if (arg == "--centred") {
      centred = true;
    } else if (arg == "--no-text") {
      text = false;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2) return kHostUsage;
  if (!MayReplaceOrSay(files[1])) return 1;
  Libraries libraries;
  return TivaneHost::RunMarks(files[0], files[1], crop, centred, text, std::cout);
}

// The largest oversampling of placed job files "render --rip-placed" takes.
constexpr int kMaxRipOversampling = 16;

// The positive, finite pixels per inch after "--resolution" at args[i]
// (moves i onto it); false when it is missing or not such a number.
bool ReadResolution(std::span<char*> args, std::size_t& i, double& resolution) {
  if (i + 1 >= args.size()) return false;
  const std::string text = args[++i];
  std::size_t used = 0;
  try {
    resolution = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == text.size() && resolution > 0 && std::isfinite(resolution);
}

int RunRenderCommand(std::span<char*> args) {
  std::vector<std::filesystem::path> files;
  double resolution = 0;
  bool withPreview = true;
  int ripPlaced = 0;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--no-preview") {
      withPreview = false;
    } else if (arg == "--rip-placed") {
      if (!OptionNumber(args, i, ripPlaced) || ripPlaced < 1 || ripPlaced > kMaxRipOversampling) {
        return 2;
      }
    } else if (arg == "--resolution") {
      if (!ReadResolution(args, i, resolution)) return 2;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 2) return 2;
  Libraries libraries;
  return TivaneHost::RunRender(files[0], files[1], resolution, std::cout, std::cerr, withPreview,
                               ripPlaced);
}

int RunGravureCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  TivaneHost::GravureRequest request;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--cm") {
      request.metric = true;
    } else if (flag == "--compress") {
      request.compress = true;
    } else if (flag == "--packbits") {
      request.packBits = true;
    } else if (flag == "--one-bit") {
      request.oneBit = true;
    } else if (i + 1 >= args.size()) {
      return kHostUsage;
    } else if (flag == "--layout") {
      const std::string_view layout = args[++i];
      if (layout == "separations") {
        request.layout = TivaneHost::GravureLayout::kSeparations;
      } else if (layout == "interleaved") {
        request.layout = TivaneHost::GravureLayout::kInterleaved;
      } else if (layout == "combined") {
        request.layout = TivaneHost::GravureLayout::kCombined;
      } else {
        return kHostUsage;
      }
    } else {
      char* end = nullptr;
      const long value = std::strtol(args[++i], &end, 10);
      if (*end) return kHostUsage;
      if (flag == "--resolution" && value >= 1 && value <= 100000) {
        request.resolution = static_cast<int>(value);
      } else if (flag == "--blank-rows" && value >= 0 && value <= INT_MAX) {
        request.blankRows = static_cast<int>(value);
      } else if (flag == "--noise" && value >= 0 && value <= 100) {
        request.noise = static_cast<int>(value);
      } else {
        return kHostUsage;
      }
    }
  }
  // One bit a pixel holds one separation an image.
  if (request.oneBit && request.layout == TivaneHost::GravureLayout::kInterleaved) {
    std::cerr << "tivane_host: --one-bit does not go with --layout interleaved\n";
    return kHostUsage;
  }
  Libraries libraries;
  return TivaneHost::RunGravure(args[2], args[3], request, std::cout, std::cerr);
}

// Whether `cip3` or `thumbnail` may write its output at `path`: a new file,
// or an earlier output of the command's own kind, told by its first bytes
// (`ownKind`), which the output set replaces whole as a re-run does. Any
// other file (a job, a text, a folder, ...) is left alone, saying so on the
// error stream with `kind`, the name of the files it replaces.
bool MayReplaceOwnOutputOrSay(const std::filesystem::path& path, const char* kind,
                              bool (*ownKind)(std::string_view head)) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  if (status.type() == std::filesystem::file_type::directory) {
    std::fprintf(stderr, "tivane_host: %s is a folder; it is left alone\n", path.string().c_str());
    return false;
  }
  if (status.type() == std::filesystem::file_type::regular) {
    // The formats are told apart within their first kilobyte.
    std::ifstream in(path, std::ios::binary);
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (ownKind(head)) return true;
  }
  const std::string refusal = path.string() + " exists and is not " + kind + "; it is left alone";
  if (TivaneHost::RefuseForKindAfterTheRun(path, refusal)) return true;
  std::fprintf(stderr, "tivane_host: %s\n", refusal.c_str());
  return false;
}

int RunCip3Command(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  double resolution = 50.8;
  int oversampling = 1;
  bool cutData = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--cut-data") {
      cutData = true;
      continue;
    }
    if (i + 1 >= args.size()) return kHostUsage;
    char* end = nullptr;
    const char* value = args[++i];
    if (flag == "--resolution") {
      resolution = std::strtod(value, &end);
      if (*end || !(resolution >= 1) || resolution > 10000) return kHostUsage;
    } else if (flag == "--oversampling") {
      oversampling = static_cast<int>(std::strtol(value, &end, 10));
      if (*end || oversampling < 1 || oversampling > 16) return kHostUsage;
    } else {
      return kHostUsage;
    }
  }
  if (!MayReplaceOwnOutputOrSay(args[3], "a PPF file", TivaneLib::isCip3File)) return 1;
  Libraries libraries;
  return TivaneHost::RunCip3(args[2], args[3], resolution, oversampling, cutData, std::cerr);
}

int RunEngraveCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  TivaneHost::EngraveRequest request;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--check-count") {
      request.checkCount = true;
      continue;
    }
    if (i + 1 >= args.size()) return kHostUsage;
    char* end = nullptr;
    const char* value = args[++i];
    if (flag == "--unit") {
      const std::string_view unit = value;
      if (unit != "inch" && unit != "cm") return kHostUsage;
      request.metric = unit == "cm";
    } else if (flag == "--resolution") {
      request.resolution = static_cast<int>(std::strtol(value, &end, 10));
      if (*end || request.resolution < 1 || request.resolution > 100000) return kHostUsage;
    } else if (flag == "--oversample") {
      request.oversample = static_cast<int>(std::strtol(value, &end, 10));
      if (*end || request.oversample < 1 || request.oversample > 8) return kHostUsage;
    } else if (flag == "--testcut") {
      if (i + 1 >= args.size()) return kHostUsage;
      TivaneHost::TestcutRequest area;
      area.area = static_cast<int>(std::strtol(value, &end, 10));
      if (*end || area.area < 1 || area.area > 3) return kHostUsage;
      const std::string corners = args[++i];
      if (std::sscanf(corners.c_str(), "%lf,%lf,%lf,%lf", &area.top, &area.left, &area.bottom,
                      &area.right) != 4) {
        return kHostUsage;
      }
      request.testcuts.push_back(area);
    } else {
      return kHostUsage;
    }
  }
  Libraries libraries;
  return TivaneHost::RunEngrave(args[2], args[3], request, std::cerr);
}

int RunMakeTicketCommand(std::span<char*> args) {
  if (args.size() < 3) return kHostUsage;
  TivaneHost::TicketRequest request;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (i + 1 >= args.size()) return kHostUsage;
    char* end = nullptr;
    const char* value = args[++i];
    if (flag == "--axial") {
      request.axialMillimetres = std::strtod(value, &end);
      if (*end || !(request.axialMillimetres > 0) || request.axialMillimetres > 20000) {
        return kHostUsage;
      }
    } else if (flag == "--circumference") {
      request.circumferenceMillimetres = std::strtod(value, &end);
      if (*end || !(request.circumferenceMillimetres > 0) ||
          request.circumferenceMillimetres > 20000) {
        return kHostUsage;
      }
    } else if (flag == "--revision") {
      request.revision = static_cast<int>(std::strtol(value, &end, 10));
      if (*end || request.revision < 0 || request.revision > 5) return kHostUsage;
    } else if (flag == "--line") {
      const std::string line = value;
      if (line.find('=') == std::string::npos || line.find_first_of("\r\n") != std::string::npos) {
        return kHostUsage;
      }
      request.lines.push_back(line);
    } else {
      return kHostUsage;
    }
  }
  if (!(request.axialMillimetres > 0) || !(request.circumferenceMillimetres > 0)) return kHostUsage;
  // Only a ticket is replaced.
  std::ifstream existing(args[2], std::ios::binary);
  char magic[4] = {};
  if (existing && (!existing.read(magic, 4) || std::string_view(magic, 4) != "form")) {
    std::fprintf(stderr,
                 "tivane_host: %s exists and is not an engraving ticket; it is left alone\n",
                 args[2]);
    return 1;
  }
  return TivaneHost::RunMakeTicket(args[2], request, std::cerr);
}

int RunThumbnailCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  TivaneHost::ThumbnailRequest request;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--eps") {
      request.eps = true;
      continue;
    }
    if (i + 1 >= args.size()) return kHostUsage;
    char* end = nullptr;
    const long value = std::strtol(args[++i], &end, 10);
    if (*end || end == args[i]) return kHostUsage;
    if (flag == "--box" && value >= 0 && value <= 4) {
      request.box = static_cast<int>(value);
    } else if (flag == "--resolution" && value > 0 && value <= 100000) {
      request.resolution = static_cast<int>(value);
    } else if (flag == "--noise" && value >= 0 && value <= 100) {
      request.noise = static_cast<int>(value);
    } else if (flag == "--jpeg" && value >= 1 && value <= 3) {
      request.jpeg = static_cast<int>(value);
    } else {
      return kHostUsage;
    }
  }
  // Any thumbnail is replaced, whatever its format: a TIFF, a JPEG or an EPS.
  const auto thumbnail = [](std::string_view head) {
    using Detector = QorSys::QorPreviewGeneratorFromAnyFile;
    const Detector::JobFormat format =
        Detector::DetectJobFormat(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    return format == Detector::kJobFormatTIFF || format == Detector::kJobFormatJPEG ||
           format == Detector::kJobFormatEPS;
  };
  if (!MayReplaceOwnOutputOrSay(args[3], "a TIFF, JPEG or EPS file", thumbnail)) return 1;
  Libraries libraries;
  return TivaneHost::RunThumbnail(args[2], args[3], request, std::cerr);
}

int RunDensityCommand(std::span<char*> args) {
  std::vector<std::filesystem::path> files;
  double resolution = 0;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--resolution") {
      if (!ReadResolution(args, i, resolution)) return 2;
    } else {
      files.emplace_back(args[i]);
    }
  }
  if (files.size() != 1) return 2;
  Libraries libraries;
  return TivaneHost::RunDensity(files[0], resolution, std::cout, std::cerr);
}

// `count` finite numbers separated by commas.
bool ParseMillimetreList(const std::string& text, double* values, int count) {
  const char* p = text.c_str();
  for (int k = 0; k < count; ++k) {
    char* end = nullptr;
    values[k] = std::strtod(p, &end);
    if (end == p || !std::isfinite(values[k])) return false;
    if (k + 1 < count) {
      if (*end != ',') return false;
      p = end + 1;
    } else if (*end != '\0') {
      return false;
    }
  }
  return true;
}

// text IN OUT "TEXT" [--font NAME] [--size PT] [--paint N]
//   [--station-number [--trim T,L,R,B] [--bleed MM]]
int RunTextCommand(std::span<char*> args) {
  if (args.size() < 5) return kHostUsage;
  std::string font;
  double size = 24;
  int paint = TivaneHost::kTextPaintBlack;
  TivaneHost::StationNumberRequest station;
  for (std::size_t i = 5; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--station-number") {
      station.stationNumber = true;
      continue;
    }
    if (i + 1 >= args.size()) return kHostUsage;
    if (flag == "--trim") {
      if (!ParseMillimetreList(args[++i], station.trim, 4)) return kHostUsage;
      station.trimGiven = true;
    } else if (flag == "--bleed") {
      if (!ParseMillimetreList(args[++i], &station.bleed, 1) || station.bleed < 0) {
        return kHostUsage;
      }
      station.bleedGiven = true;
    } else if (flag == "--font") {
      font = args[++i];
    } else if (flag == "--size") {
      const std::string text = args[++i];
      std::size_t used = 0;
      try {
        size = std::stod(text, &used);
      } catch (const std::exception&) {
        return kHostUsage;
      }
      if (used != text.size() || !(size > 0) || !(size <= 10000)) return kHostUsage;
    } else if (flag == "--paint") {
      const std::string text = args[++i];
      std::size_t used = 0;
      try {
        paint = std::stoi(text, &used);
      } catch (const std::exception&) {
        return kHostUsage;
      }
      if (used != text.size() || paint < 0 || paint > 0xFFFF) return kHostUsage;
    } else {
      return kHostUsage;
    }
  }
  if ((station.trimGiven || station.bleedGiven) && !station.stationNumber) {
    std::fprintf(stderr, "tivane_host: --trim and --bleed go with --station-number\n");
    return kHostUsage;
  }
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  return TivaneHost::RunText(args[2], args[3], args[4], font, size, paint, std::cout, station);
}

// "V,H" millimetres into two numbers.
bool ParseMillimetrePair(const std::string& text, double& v, double& h) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + comma || !std::isfinite(v)) return false;
  h = std::strtod(text.c_str() + comma + 1, &end);
  return *end == '\0' && end != text.c_str() + comma + 1 && std::isfinite(h);
}

// repeat FILE OUT --rows R --columns C [--step V,H] [--gap V,H] [--bleed MM]
//   [--rotation DEG] [--pattern NAME] [--box NAME]
int RunRepeatCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  TivaneHost::RepeatRequest request;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (i + 1 >= args.size()) return kHostUsage;
    const std::string value = args[++i];
    char* end = nullptr;
    if (flag == "--rows" || flag == "--columns" || flag == "--rotation") {
      const long number = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || number < (flag == "--rotation" ? 0 : 1) || number > 100000)
        return kHostUsage;
      if (flag == "--rotation" && (number % 90 != 0 || number > 270)) {
        std::fprintf(stderr, "tivane_host: a repeat turns by 0, 90, 180 or 270 degrees, not %ld\n",
                     number);
        return kHostUsage;
      }
      (flag == "--rows"      ? request.rows
       : flag == "--columns" ? request.columns
                             : request.rotation) = static_cast<int>(number);
    } else if (flag == "--step" || flag == "--gap") {
      double& v = flag == "--step" ? request.stepV : request.gapV;
      double& h = flag == "--step" ? request.stepH : request.gapH;
      if (!ParseMillimetrePair(value, v, h)) return kHostUsage;
      if (v < 0 || h < 0) {
        std::fprintf(stderr, "tivane_host: %s takes lengths of 0 or more, not %s\n",
                     std::string(flag).c_str(), value.c_str());
        return kHostUsage;
      }
    } else if (flag == "--bleed") {
      request.bleed = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !std::isfinite(request.bleed)) return kHostUsage;
      if (request.bleed < 0) {
        std::fprintf(stderr, "tivane_host: --bleed takes a length of 0 or more, not %s\n",
                     value.c_str());
        return kHostUsage;
      }
    } else if (flag == "--pattern") {
      request.pattern = value;
    } else if (flag == "--box") {
      request.box = value;
    } else {
      return kHostUsage;
    }
  }
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  return TivaneHost::RunRepeat(args[2], args[3], request, std::cout);
}

// stations JOB OUT [--columns] [--corner N] [--serpentine] [--prefix P]
int RunStationsCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  TivaneHost::StationsRequest request;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--columns") {
      request.byColumns = true;
    } else if (flag == "--serpentine") {
      request.serpentine = true;
    } else if (flag == "--corner" && i + 1 < args.size()) {
      const std::string_view corner = args[++i];
      if (corner.size() != 1 || corner[0] < '0' || corner[0] > '3') return kHostUsage;
      request.corner = corner[0] - '0';
    } else if (flag == "--prefix" && i + 1 < args.size()) {
      request.prefix = args[++i];
    } else {
      return kHostUsage;
    }
  }
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  return TivaneHost::RunStations(args[2], args[3], request, std::cout);
}

// "A,B,..." into its parts (none empty).
bool ParseList(const std::string& text, std::vector<std::string>& parts) {
  parts.clear();
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string part = text.substr(from, comma == std::string::npos ? comma : comma - from);
    if (part.empty()) return false;
    parts.push_back(part);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// layout JOB|new OUT --grid FILE [--rotation N] [--cut-marks] [--no-neighbour-clip] [--box NAME]
// layout JOB|new OUT --generate R,C --files A,B,... [--cell V,H] [--rows-first] [--snake]
//   [--reverse N]
// layout JOB|new OUT --pictures LIST [--box NAME] [--single-separation]
int RunLayoutCommand(std::span<char*> args) {
  if (args.size() < 6) return kHostUsage;
  TivaneHost::LayoutRequest request;
  int sources = 0;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--cut-marks") {
      request.cutMarks = true;
    } else if (flag == "--no-neighbour-clip") {
      request.noNeighbourClip = true;
    } else if (flag == "--rows-first") {
      request.rowsFirst = true;
    } else if (flag == "--snake") {
      request.snake = true;
    } else if (flag == "--single-separation") {
      request.singleSeparation = true;
    } else if (i + 1 < args.size()) {
      const std::string value = args[++i];
      char* end = nullptr;
      if (flag == "--grid" || flag == "--pictures") {
        request.kind = flag == "--grid" ? TivaneHost::LayoutRequest::Kind::kGrid
                                        : TivaneHost::LayoutRequest::Kind::kPictures;
        request.source = value;
        ++sources;
      } else if (flag == "--generate") {
        double rows = 0, columns = 0;
        if (!ParseMillimetrePair(value, rows, columns) || rows < 1 || columns < 1 || rows > 1023 ||
            columns > 1023 || rows != std::floor(rows) || columns != std::floor(columns))
          return kHostUsage;
        request.kind = TivaneHost::LayoutRequest::Kind::kGenerate;
        request.rows = static_cast<int>(rows);
        request.columns = static_cast<int>(columns);
        ++sources;
      } else if (flag == "--files") {
        if (!ParseList(value, request.files)) return kHostUsage;
      } else if (flag == "--cell") {
        if (!ParseMillimetrePair(value, request.cellV, request.cellH) || request.cellV <= 0 ||
            request.cellH <= 0 || request.cellV > 10000 || request.cellH > 10000)
          return kHostUsage;
      } else if (flag == "--rotation") {
        const long degrees = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || degrees < 0 || degrees > 270 || degrees % 90 != 0) return kHostUsage;
        request.rotation = static_cast<int>(degrees);
      } else if (flag == "--reverse") {
        const long bits = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || bits < 0 || bits > 3) return kHostUsage;
        request.reverse = static_cast<unsigned>(bits);
      } else if (flag == "--box") {
        request.box = value;
      } else {
        return kHostUsage;
      }
    } else {
      return kHostUsage;
    }
  }
  if (sources != 1) return kHostUsage;
  if (request.kind == TivaneHost::LayoutRequest::Kind::kGenerate && request.files.empty()) {
    std::fprintf(stderr, "tivane_host: --generate needs the files with --files A,B,...\n");
    return kHostUsage;
  }
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  return TivaneHost::RunLayout(args[2], args[3], request, std::cout);
}

// picture-list JOB OUT.txt [--long] [--images]
int RunPictureListCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  bool longLines = false, withImages = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--long")
      longLines = true;
    else if (flag == "--images")
      withImages = true;
    else
      return kHostUsage;
  }
  Libraries libraries;
  return TivaneHost::RunPictureList(args[2], args[3], longLines, withImages, std::cout);
}

// "A,B,C,D" millimetres into four numbers of 0 or more.
bool ParseFourMillimetres(const std::string& text, double out[4]) {
  const char* at = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    out[i] = std::strtod(at, &end);
    if (end == at || !std::isfinite(out[i]) || out[i] < 0) return false;
    if (i < 3 && *end != ',') return false;
    at = end + (i < 3 ? 1 : 0);
  }
  return *at == '\0';
}

// bleed FILE OUT --distance MM [--trim T,L,R,B] [--nested] [--interactive]
//   [--remove-holes]
int RunBleedCommand(std::span<char*> args) {
  if (args.size() < 4) return kHostUsage;
  TivaneHost::BleedRequest request;
  bool distance = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--nested") {
      request.nested = true;
    } else if (flag == "--interactive") {
      request.interactive = true;
    } else if (flag == "--remove-holes") {
      request.removeHoles = true;
    } else if (flag == "--distance" && i + 1 < args.size()) {
      char* end = nullptr;
      const std::string value = args[++i];
      request.distance = std::strtod(value.c_str(), &end);
      if (*end != '\0' || end == value.c_str() || !std::isfinite(request.distance) ||
          request.distance < 0 || request.distance > 10000) {
        std::fprintf(stderr, "tivane_host: --distance takes 0 to 10000 mm, not %s\n",
                     value.c_str());
        return kHostUsage;
      }
      distance = true;
    } else if (flag == "--trim" && i + 1 < args.size()) {
      double t[4];
      if (!ParseFourMillimetres(args[++i], t) || t[0] > 10000 || t[1] > 10000 || t[2] > 10000 ||
          t[3] > 10000) {
        std::fprintf(stderr, "tivane_host: --trim takes T,L,R,B of 0 to 10000 mm, not %s\n",
                     args[i]);
        return kHostUsage;
      }
      request.trim = true;
      request.trimTop = t[0];
      request.trimLeft = t[1];
      request.trimRight = t[2];
      request.trimBottom = t[3];
    } else {
      return kHostUsage;
    }
  }
  if (!distance && !request.removeHoles) return kHostUsage;
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  return TivaneHost::RunBleed(args[2], args[3], request, std::cout);
}

// One millimetre length of 0 to 10000, or false.
bool ParseLength(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && end != text.c_str() && std::isfinite(value) && value >= 0 &&
         value <= 10000;
}

// staggered-cut FILE OUT --line V,H;V,H;... [--round MM] [--nicks MM] [--cut-to-edge]
//   [--blank] [--centre] [--gap MM] [--repeat MM]
// staggered-cut FILE OUT --edit
int RunStaggeredCutCommand(std::span<char*> args) {
  if (args.size() < 5) return kHostUsage;
  TivaneHost::StaggeredCutRequest request;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--edit") {
      request.edit = true;
    } else if (flag == "--cut-to-edge") {
      request.cutToEdge = true;
    } else if (flag == "--blank") {
      request.blank = true;
    } else if (flag == "--centre") {
      request.centre = true;
    } else if (i + 1 >= args.size()) {
      return kHostUsage;
    } else if (flag == "--line") {
      std::stringstream points(args[++i]);
      std::string point;
      while (std::getline(points, point, ';')) {
        double v = 0, h = 0;
        if (!ParseMillimetrePair(point, v, h) || std::fabs(v) > 10000 || std::fabs(h) > 10000) {
          std::fprintf(stderr, "tivane_host: --line takes V,H;V,H;... in mm, not %s\n", args[i]);
          return kHostUsage;
        }
        request.line.emplace_back(v, h);
      }
    } else {
      double value = 0;
      if (!ParseLength(args[++i], value)) {
        std::fprintf(stderr, "tivane_host: %s takes 0 to 10000 mm, not %s\n", args[i - 1], args[i]);
        return kHostUsage;
      }
      if (flag == "--round") {
        request.round = true;
        request.roundRadius = value;
      } else if (flag == "--nicks") {
        request.nicks = true;
        request.nickSize = value;
      } else if (flag == "--gap") {
        request.gap = true;
        request.gapSize = value;
      } else if (flag == "--repeat") {
        request.repeat = true;
        request.repeatLength = value;
      } else {
        return kHostUsage;
      }
    }
  }
  if (request.edit == !request.line.empty()) return kHostUsage;
  if (!MayReplaceOrSay(args[3])) return 1;
  Libraries libraries;
  return TivaneHost::RunStaggeredCut(args[2], args[3], request, std::cout);
}

// thin-parts JOB [--width MM] [--only-between] [--fix OUT]
int RunThinPartsCommand(std::span<char*> args) {
  if (args.size() < 3) return kHostUsage;
  TivaneHost::ThinPartsRequest request;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--only-between") {
      request.onlyBetween = true;
    } else if (i + 1 >= args.size()) {
      return kHostUsage;
    } else if (flag == "--fix") {
      request.fixOut = std::filesystem::path(args[++i]);
    } else if (flag == "--width") {
      if (!ParseLength(args[++i], request.widthMm) || request.widthMm <= 0) {
        std::fprintf(stderr, "tivane_host: --width takes more than 0 and up to 10000 mm, not %s\n",
                     args[i]);
        return kHostUsage;
      }
    } else {
      return kHostUsage;
    }
  }
  if (request.fixOut && !MayReplaceOrSay(*request.fixOut)) return 1;
  Libraries libraries;
  return TivaneHost::RunThinParts(args[2], request, std::cout);
}

}  // namespace

extern "C" void TivaneHostSetVerbose(int verbose) { gVerbose = verbose != 0; }

namespace {

// Runs the job command args[1]; kHostUsage when there is none.
int RunJobCommand(std::span<char*> args) {
  if (args.size() < 2) return kHostUsage;
  const std::string_view command = args[1];
  if (command == "open-save") return RunOpenSaveCommand(args);
  if (command == "make-sample") return RunMakeSampleCommand(args);
  if (command == "transform") return RunTransformCommand(args);
  if (command == "stroke") return RunStrokeCommand(args);
  if (command == "inkcov") return RunInkCoverageCommand(args);
  if (command == "separate") return RunSeparateCommand(args);
  if (command == "marks") return RunMarksCommand(args);
  if (command == "select" && args.size() == 4) {
    Libraries libraries;
    return TivaneHost::RunSelect(args[2], args[3], std::cout);
  }
  if (command == "render") return RunRenderCommand(args);
  if (command == "flatten" && args.size() >= 4) {
    TivaneHost::FlattenRequest request;
    for (std::size_t i = 4; i < args.size(); ++i) {
      const std::string_view arg = args[i];
      if (arg == "--undo") {
        request.undo = true;
      } else if (arg == "--picture" && i + 1 < args.size() && args[i + 1][0] != '\0') {
        request.pictureCriterion = args[++i];
      } else {
        std::cerr << "tivane_host: flatten FILE OUT [--undo] [--picture CRITERION]: unknown or "
                     "incomplete option "
                  << arg << "\n";
        return 2;
      }
    }
    if (!MayReplaceOrSay(args[3])) return 1;
    Libraries libraries;
    return TivaneHost::RunFlatten(args[2], args[3], request, std::cout);
  }
  if (command == "density") return RunDensityCommand(args);
  if (command == "thumbnail") return RunThumbnailCommand(args);
  if (command == "cip3") return RunCip3Command(args);
  if (command == "gravure") return RunGravureCommand(args);
  if (command == "engrave") return RunEngraveCommand(args);
  if (command == "make-ticket") return RunMakeTicketCommand(args);
  if (command == "previews" && args.size() == 4) {
    Libraries libraries;
    return TivaneHost::RunPreviews(args[2], args[3], std::cout, std::cerr);
  }
  if (command == "rip" && args.size() >= 4) {
    TivaneHost::RipRequest request;
    for (std::size_t i = 4; i < args.size(); ++i) {
      const std::string_view flag = args[i];
      if (i + 1 >= args.size()) return kHostUsage;
      char* end = nullptr;
      const char* value = args[++i];
      if (flag == "--resolution") {
        request.resolution = std::strtod(value, &end);
        if (*end || !(request.resolution > 0) || request.resolution > 100000) return kHostUsage;
      } else if (flag == "--oversampling") {
        request.oversampling = static_cast<int>(std::strtol(value, &end, 10));
        if (*end) return kHostUsage;
      } else if (flag == "--noise") {
        request.noise = static_cast<int>(std::strtol(value, &end, 10));
        if (*end) return kHostUsage;
      } else {
        return kHostUsage;
      }
    }
    Libraries libraries;
    return TivaneHost::RunRip(args[2], args[3], request, std::cout);
  }
  if (command == "split" && args.size() >= 4) {
    int object = 0;
    std::string separation;
    for (std::size_t i = 4; i < args.size(); ++i) {
      const std::string_view flag = args[i];
      if (i + 1 >= args.size()) return kHostUsage;
      const char* value = args[++i];
      if (flag == "--object") {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (*end || n < 1 || n > 100000000) return kHostUsage;
        object = static_cast<int>(n);
      } else if (flag == "--separation" && *value) {
        separation = value;
      } else {
        return kHostUsage;
      }
    }
    Libraries libraries;
    return TivaneHost::RunSplit(args[2], args[3], object, separation, std::cout);
  }
  if (command == "compare" && args.size() >= 5) {
    TivaneHost::CompareRequest request;
    for (std::size_t i = 5; i < args.size(); ++i) {
      const std::string_view flag = args[i];
      if (flag == "--keep-matching") {
        request.keepMatching = true;
        continue;
      }
      if (flag == "--no-job") {
        request.noJob = true;
        continue;
      }
      if (i + 1 >= args.size()) return kHostUsage;
      const char* value = args[++i];
      char* end = nullptr;
      if (flag == "--align") {
        const long v = std::strtol(value, &end, 10);
        if (*end != ',') return kHostUsage;
        const long h = std::strtol(end + 1, &end, 10);
        if (*end || v < 1 || v > 3 || h < 1 || h > 3) return kHostUsage;
        request.verticalAlignment = static_cast<int>(v);
        request.horizontalAlignment = static_cast<int>(h);
        continue;
      }
      const long n = std::strtol(value, &end, 10);
      if (*end || end == value || n < -100000 || n > 100000) return kHostUsage;
      if (flag == "--mode" && n >= 0 && n <= 3) {
        request.mode = static_cast<int>(n);
      } else if (flag == "--resolution") {
        request.resolution = static_cast<int>(n);  // 0 or less: the comparison refuses it
      } else if (flag == "--box" && n >= 0) {
        request.box = static_cast<int>(n);
      } else {
        return kHostUsage;
      }
    }
    Libraries libraries;
    return TivaneHost::RunCompare(args[2], args[3], args[4], request, std::cout);
  }
  if (command == "pick" && args.size() == 4) {
    double v = 0;
    double h = 0;
    if (!TivaneHost::ParsePointMm(args[3], v, h)) return kHostUsage;
    Libraries libraries;
    return TivaneHost::RunPick(args[2], v, h, std::cout);
  }
  if (command == "demo" && args.size() <= 3) {
    return RunDemo(args.size() == 3
                       ? std::filesystem::path(args[2])
                       : std::filesystem::temp_directory_path() / "tivane_host_demo.job");
  }
  if (command == "text") return RunTextCommand(args);
  if (command == "repeat") return RunRepeatCommand(args);
  if (command == "stations") return RunStationsCommand(args);
  if (command == "layout") return RunLayoutCommand(args);
  if (command == "picture-list") return RunPictureListCommand(args);
  if (command == "bleed") return RunBleedCommand(args);
  if (command == "staggered-cut") return RunStaggeredCutCommand(args);
  if (command == "thin-parts") return RunThinPartsCommand(args);
  if (command == "outline" && args.size() == 3) return RunOutline(args[2]);
  if (command == "tree" && args.size() == 3) return RunTree(args[2]);
  if (command == "paints" && args.size() == 3) return RunPaints(args[2]);
  if (command == "blend" && args.size() >= 5) return RunBlendCommand(args);
  if (command == "colour-spaces") return RunColourSpacesCommand(args);
  if (command == "notes") return RunNotesCommand(args);
  if (command == "archive" && args.size() == 3) return RunArchiveCommand(args[2]);
  if (command == "header") return RunHeaderCommand(args);
  if (command == "paste" && args.size() == 5) return RunPasteCommand(args);
  if (command == "ticket") return RunTicketCommand(args);
  if (command == "xmp") return RunXmp(args);
  if (command == "params" || command == "fill") return RunParameterCommand(args);
  if (command == "server-link") return RunServerLinkCommand(args);
  if (command == "screens" || command == "screen-set") return RunScreenCommand(args);
  if (command == "devices" || command == "device" || command == "stroke-info" ||
      command == "mounting") {
    return RunOutputCommand(args);
  }
  if (command == "pixels" &&
      (args.size() == 3 || (args.size() == 5 && std::string_view(args[3]) == "--mode"))) {
    Libraries libraries;
    return TivaneHost::RunPixels(args[2], args.size() == 5 ? std::atoi(args[4]) : -1, std::cout);
  }
  if (command == "place") return RunPlaceCommand(args);
  if (command == "vectorise") return RunVectoriseCommand(args);
  if (command == "warp") return RunWarpCommand(args);
  if (command == "map-pictures" &&
      (args.size() == 4 || (args.size() == 5 && std::string_view(args[4]) == "--skip-linked"))) {
    if (!MayReplaceOrSay(args[3])) return 1;
    Libraries libraries;
    return TivaneHost::RunMapPictures(args[2], args[3], args.size() == 5, std::cout);
  }
  if (command == "maps" &&
      (args.size() == 3 || (args.size() == 5 && std::string_view(args[3]) == "--export"))) {
    Libraries libraries;
    const std::filesystem::path dir = args.size() == 5 ? args[4] : "";
    return TivaneHost::RunMaps(args[2], args.size() == 5 ? &dir : nullptr, std::cout);
  }
  if (command == "contone") return RunContoneCommand(args);
  if (command == "colour-book" && args.size() == 3) {
    Libraries libraries;
    return TivaneHost::RunColourBook(args[2], std::cout);
  }
  if (command == "convert-colours" && args.size() >= 4) {
    TivaneHost::ConvertColoursOptions options;
    for (std::size_t i = 4; i < args.size(); ++i) {
      const std::string_view flag = args[i];
      if (flag == "--fold-spots") {
        options.foldSpots = true;
      } else if (flag == "--keep-black") {
        options.keepBlack = true;
      } else if (flag == "--pictures" && i + 1 < args.size() &&
                 (std::string_view(args[i + 1]) == "none" ||
                  std::string_view(args[i + 1]) == "convert")) {
        options.pictures = std::string_view(args[++i]) == "convert";
      } else if (flag == "--other-colours" && i + 1 < args.size()) {
        const auto* mode =
            std::ranges::find(TivaneHost::kOtherColourModes, std::string_view(args[++i]));
        if (mode == std::end(TivaneHost::kOtherColourModes)) return kHostUsage;
        options.otherColours = static_cast<int>(mode - std::begin(TivaneHost::kOtherColourModes));
      } else if ((flag == "--from" || flag == "--to") && i + 1 < args.size()) {
        (flag == "--from" ? options.from : options.to) = args[++i];
      } else {
        return kHostUsage;
      }
    }
    if (options.from.empty() || options.to.empty()) return kHostUsage;
    if (!MayReplaceOrSay(args[3])) return 1;
    Libraries libraries;
    return TivaneHost::RunConvertColours(args[2], args[3], options, std::cout);
  }
  return kHostUsage;
}

}  // namespace

extern "C" int TivaneHostRunJobCommand(int argc, char** argv) {
  TivaneHost::FailureReasonWatch watch;
  int result = 0;
  {
    const DiagnosticLineRouter router(std::cout);
    result = RunJobCommand(std::span<char*>(argv, static_cast<std::size_t>(argc)));
  }
  watch.Conclude(argc > 1 ? argv[1] : "", result, kHostUsage);
  return result;
}
