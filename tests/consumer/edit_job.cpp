// An editor's use of the installed libraries, start to end: it opens the job
// file IN, moves all its artwork 2 mm down and 3 mm to the right in one
// named processing step, undoes and redoes that step, saves the job as OUT
// with the editor's save options, closes it, opens OUT and checks that the
// artwork lies where the move put it, with the same layers. Exits 0 only
// when every step worked. docs/using-the-libraries.md walks through it.
//
//   tivane_edit_job IN.job OUT.job
#include <kernel/edit/boxes.h>
#include <kernel/edit/transform.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/startup.h>
#include <kernel/job/undo.h>
#include <genlib/message.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/units.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <cstdio>
#include <filesystem>

namespace {

// [messages]
// The libraries' messages (why a file did not open, what a read left out),
// one line each on standard error.
class ErrorStreamSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord& record) override {
    std::fprintf(stderr, "message [%d] %s\n", static_cast<int>(record.severity),
                 QorSys::Uni16ToUTF8String(record.text).c_str());
  }
};
// [messages]

struct Box {
  int top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const Box&) const = default;
};

// The box of all the job's artwork.
Box ArtworkBox(jobstr* job) {
  QorSys::tn_rectangle<int> r{};
  measureall(jobGetSpahan(job), r);
  return {r.top, r.left, r.bottom, r.right};
}

void Print(const char* when, const Box& b) {
  std::printf("%s: top %d left %d bottom %d right %d\n", when, b.top, b.left, b.bottom, b.right);
}

// [open]
// A new job, activated as the editor's window does, with the file opened
// into it: a default ReadOptions is the editor's own open. Null when the
// file does not open (the reason went to the message sink).
jobstr* OpenJob(const std::filesystem::path& path) {
  jobstr* job = jobnew(false);
  if (job == nullptr) return nullptr;
  jobnewwin(job);
  const int result = filstr::OpenFile(job, QorSys::FileSpec(path), ReadOptions{}, nullptr);
  std::printf("open %s: result %d, %d layers\n", path.string().c_str(), result,
              LayersController::Instance().GetLayersCount(job));
  if (result != 0) {
    jobClose(job);
    return nullptr;
  }
  return job;
}
// [open]

// [move]
// Moves every object of the layers that are neither hidden nor locked by
// (dv, dh) job units, as one undo step named "TRANSFORM".
void MoveArtwork(jobstr* job, int dv, int dh) {
  TivaneLib::ProcessingMode step(job, GetActionString("TRANSFORM"), 0, true);
  QorDB::selectAll(jobGetSpahan(job));
  transform(job, false, 1, 0, 0, dv, dh, 1, 0, 0, 1, QorDB::kPropDeleted | QorDB::kPropHidden |
                                                         QorDB::kPropLocked, 0);
  // Strokes and other objects made from the moved ones follow them.
  jobUpdateDatabase(job);
}
// [move]

int Run(const std::filesystem::path& in, const std::filesystem::path& out) {
  jobstr* job = OpenJob(in);
  if (job == nullptr) return 1;
  const int layers = LayersController::Instance().GetLayersCount(job);
  const Box before = ArtworkBox(job);
  Print("before", before);

  // 2 mm down and 3 mm to the right: the database has getppi() units per
  // inch of 25.4 mm.
  const int dv = 20 * QorDB::getppi() / 254;
  const int dh = 30 * QorDB::getppi() / 254;
  MoveArtwork(job, dv, dh);
  QorDB::deselectAll(jobGetSpahan(job));
  const Box moved = ArtworkBox(job);
  Print("moved", moved);
  const Box expected{before.top + dv, before.left + dh, before.bottom + dv, before.right + dh};
  int failures = moved == expected ? 0 : 1;

  // [undo]
  UndoRedoOperations* history = GetUndoRedoOperations(job);
  const bool undone = history->undo();
  const Box afterUndo = ArtworkBox(job);
  const bool redone = history->redo();
  const Box afterRedo = ArtworkBox(job);
  // [undo]
  std::printf("undo %s, redo %s\n", undone && afterUndo == before ? "gives the job back" : "FAILED",
              redone && afterRedo == moved ? "moves it again" : "FAILED");
  if (!undone || afterUndo != before || !redone || afterRedo != moved) ++failures;

  // [save]
  // A default SaveTivaneFileOptions is the editor's own save: the whole job,
  // hidden layers included, in the current version.
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Edit Example";
  const int saved = dosaveas(job, 1, QorSys::FileSpec(out), nullptr, options, nullptr);
  std::printf("save %s: result %d\n", out.string().c_str(), saved);
  jobClose(job);
  // [save]
  if (saved != 0) return 1;

  jobstr* check = OpenJob(out);
  if (check == nullptr) return 1;
  const Box reopened = ArtworkBox(check);
  Print("reopened", reopened);
  const int reopenedLayers = LayersController::Instance().GetLayersCount(check);
  jobClose(check);
  if (reopened != moved || reopenedLayers != layers) ++failures;
  std::printf("%s\n", failures == 0 ? "the saved job holds the move" : "FAILED");
  return failures == 0 ? 0 : 1;
}

}  // namespace

// [main]
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tivane_edit_job IN.job OUT.job\n");
    return 2;
  }
  ErrorStreamSink messages;
  QorGen::SetMessageSink(&messages);
  TivaneLibInitialize();
  const int result = Run(argv[1], argv[2]);
  TivaneLibFinalize();
  QorGen::SetMessageSink(nullptr);
  return result;
}
// [main]
