// Fuzz target of the job-file reader: any bytes read as a job file into a
// fresh job must come back without a crash, a hang or a leak.

#include <kernel/job/job_file.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

class DroppingSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

const std::filesystem::path& InputPath() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tivane_job_file_fuzz_" + std::to_string(::getpid()) + ".job");
  return path;
}

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  static DroppingSink sink;
  QorGen::SetMessageSink(&sink);
  TivaneLibInitialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Start();
  {
    std::FILE* out = std::fopen(InputPath().c_str(), "wb");
    if (!out) return 0;
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }

  jobstr* job = jobnew(false);
  if (!job) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(InputPath())) < 0) break;
    // Opening installed an error return point: a failed read is handed to it.
    QorSys::FileErrorScope noReturnPoint(&file, nullptr);
    if (pass == 0) {
      TivaneLib::ReadJobFileOutline(&file);
      QorSys::filpos(&file, 0);
    }
    ReadOptions options;
    options.readPreferences = 1;
    options.readBoxes = 1;
    options.readHostBlock = 1;
    options.readJobVersion = 1;
    options.readCertifiedSession = 1;
    options.readGridWarp = 1;
    options.insertMode = pass == 1 ? 1 : 0;  // a plain open, then an inserting read
    TivaneReadInfo info;
    ReadReport report;
    ReadTivaneFile(job, &file, info, options, &report);
    file.Close();
  }
  jobClose(job);
  std::filesystem::remove(InputPath());
  return 0;
}
