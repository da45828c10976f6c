// Sample host: starts the libraries, creates, activates and closes a job,
// and prints every event it receives.

#include <kernel/job/job_controller.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <steprepeat/startup.h>

#include <appcore/event_dispatcher.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <syslib/text.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const char* JobEventName(int id) {
  static const std::map<int, const char*> kNames{{0, "created"},   {3, "closing"},
                                                 {4, "activated"}, {6, "deactivated"},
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
                static_cast<int>(record.volatility), QorSys::Uni16ToUTF8String(record.text).c_str());
  }
};

}  // namespace

int main() {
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
  std::printf("jobClose\n");
  jobClose(job);

  TivaneLib::JobController::Instance().RemoveReceiver(&receiver);
  TivaneLibFinalize();
  std::printf("library finished\n");
  QorGen::SetMessageSink(nullptr);
  return 0;
}
