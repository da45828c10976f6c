// Sample host: starts the libraries, creates, activates and closes a job,
// and prints every event it receives.

#include <kernel/edit/boxes.h>
#include <kernel/job/job_controller.h>
#include <kernel/job/job_file.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <steprepeat/startup.h>

#include <appcore/event_dispatcher.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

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

class PrintingSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord& record) override {
    std::printf("  message [%d/%d] %s\n", static_cast<int>(record.severity),
                static_cast<int>(record.volatility),
                QorSys::Uni16ToUTF8String(record.text).c_str());
  }
};

// Writes the job to `path` and returns the writer's result.
int SaveJob(jobstr* job, const std::filesystem::path& path) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::saveFile(&file, &record, QorSys::FileSpec(path), QorSys::kFileTypeJob) < 0) return -3;
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Host";
  int result = 0;
  try {
    result = artwrite(job, &file, 0, 1, 0, options);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  if (result != 0) {
    file.Discard();
    return result;
  }
  return file.Close();
}

// Prints the header and the blocks of the job file at `path`, then reads it
// into a new job and prints the result.
int ShowAndReadJobFile(const std::filesystem::path& path) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return -3;
  const TivaneLib::JobFileOutline outline = TivaneLib::ReadJobFileOutline(&file);
  std::printf("  header: version %d, %d units per inch, stored height %d, width %d\n",
              outline.version, outline.resolution, outline.storedHeight, outline.storedWidth);
  for (const auto& block : outline.blocks) {
    std::printf("  block %2d at %6ld, %ld bytes\n", block.tag, block.contentPosition, block.length);
  }
  std::printf("  %s\n", outline.ended ? "end of blocks" : "no end tag");

  QorSys::filpos(&file, 0);
  std::printf("read it back into a new job\n");
  jobstr* job = jobnew(false);
  ReadOptions options;
  options.readPreferences = 1;
  options.readBoxes = 1;
  TivaneReadInfo info;
  int result = 0;
  try {
    result = ReadTivaneFile(job, &file, info, options, nullptr);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  std::printf("  result %d, version %d, height %d, width %d, border top %d left %d\n", result,
              info.fileVersion, info.height, info.width, bortop(job), borlef(job));
  jobClose(job);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  PrintingSink sink;
  QorGen::SetMessageSink(&sink);

  std::printf("module initialisation: %s\n",
              __ZR_INITIALIZATION_FUNCTION_TivaneStepAndRepeat_ProcessorLib__() ? "ok" : "failed");
  TivaneLibInitialize();
  std::printf("library started\n");

  QorGen::AddEventHandler([](const QorGen::Event& event) {
    std::printf("  job event %d (%s) for job %p\n", event.GetID(), JobEventName(event.GetID()),
                static_cast<void*>(event.GetJob()));
  });
  PrintingReceiver receiver;
  TivaneLib::JobController::Instance().AddReceiver(&receiver);

  std::printf("jobnew\n");
  jobstr* job = jobnew(false);
  if (!job) {
    std::fprintf(stderr, "could not create a job\n");
    return 1;
  }
  std::printf("jobnewwin (activate)\n");
  jobnewwin(job);
  std::printf("an action that cannot be undone\n");
  { TivaneLib::ScopedUnUndoableActionIndicator indicator(job); }

  borset(job, 2540000, 1905000);  // 100 by 75 mm
  const std::filesystem::path path =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() / "tivane_host_empty.job";
  std::printf("write the empty job to %s\n", path.c_str());
  const int saved = SaveJob(job, path);
  std::printf("  result %d\n", saved);
  std::printf("jobClose\n");
  jobClose(job);
  const int read = saved == 0 ? ShowAndReadJobFile(path) : saved;

  TivaneLib::JobController::Instance().RemoveReceiver(&receiver);
  TivaneLibFinalize();
  std::printf("library finished\n");
  QorGen::SetMessageSink(nullptr);
  return read == 0 ? 0 : 1;
}
