// The edit history of jobs: entries added by the editing operations, and the
// listener through which the certification service reads them.

#include <kernel/job/job_services.h>
#include <kernel/job/processing_mode.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>

#include <appcore/bounding_box_list.h>
#include <appcore/edit_history.h>
#include <certifylib/edit_history_request.h>
#include <certifylib/pdf_certify.h>
#include <objectdb/list.h>
#include <objectdb/units.h>
#include <syslib/broadcaster.h>

#include <memory>

namespace {

// Answers edit-history requests from the certification broadcaster: one request can write a job's
// entries out, clear them, or do both.
class CertifiedDocumentListener : public QorSys::Listener {
 public:
  // Returns true on every path, including other messages, a null record and a job without a
  // history.
  bool ListenToMessage(uint32_t messageId, void* record) override {
    if (messageId != QorCertify::kAddEditHistory || !record) return true;
    const auto& request = *static_cast<const QorCertify::EditHistoryRequest*>(record);
    jobstr* job = request.job;
    if (!job || !job->editHistory) return true;
    if (QorCertify::EditHistoryWriter* writer = request.writer) Write(*job, *writer);
    // Clearing comes after writing, so a request with both a writer and the clear flag gets the
    // entries before they are dropped.
    if (request.clear) job->editHistory->Clear();
    return true;
  }

 private:
  static void Write(const jobstr& job, QorCertify::EditHistoryWriter& writer) {
    // Job units to points, about the original origin, vertical axis up. In
    // doubles: the differences of two job coordinates may not fit an int.
    const double scale = 72.0 / QorDB::getppi();
    int originV = 0;
    int originH = 0;
    getOriginalOrigin(&job, originV, originH);
    const EditHistoryList& history = *job.editHistory;
    for (int i = 0; i < history.NumEntries(); ++i) {
      const EditHistoryEntry* entry = history.GetEntry(i);
      writer.BeginEntry();
      writer.SetDescription(entry->GetDescription());
      for (const QorSys::tn_rectangle<int>& r : entry->GetBBoxes()) {
        const double top = r.top;
        const double left = r.left;
        const double bottom = r.bottom;
        const double right = r.right;
        const double v = originV;
        const double h = originH;
        // The vertical edges swap because job coordinates grow downwards: with an origin at v
        // 1000, top 200 and bottom 600 become 800 and 400 before scaling, so bottom is passed
        // first.
        writer.AddArea((left - h) * scale, (v - bottom) * scale, (right - h) * scale,
                       (v - top) * scale, 1);
      }
      writer.EndEntry();
    }
  }
};

// An empty pointer means that no listener is registered; initialise and finalise both test it, so
// repeating either does nothing.
std::unique_ptr<CertifiedDocumentListener>& Listener() {
  static std::unique_ptr<CertifiedDocumentListener> listener;
  return listener;
}

}  // namespace

void EditHistoryListInitialize() {
  if (Listener()) return;
  Listener() = std::make_unique<CertifiedDocumentListener>();
  QorCertify::PDFCertify::getCertifyBroadcaster()->AddListener(Listener().get());
}

void EditHistoryListFinalize() {
  if (!Listener()) return;
  // The broadcaster was given a raw pointer, so the listener is removed there before it is
  // destroyed.
  QorCertify::PDFCertify::getCertifyBroadcaster()->RemoveListener(Listener().get());
  Listener().reset();
}

// Adds one entry with the boxes gathered from the job's tree at the time of the call; a job
// without a history is skipped.
void AddActionToHistoryList(jobstr* job, int historyId) {
  if (!job || !job->editHistory) return;
  BoundingBoxList boxes;
  boxes.AddAllChanged(jobGetSpahan(job));
  job->editHistory->AddEntry(historyId, boxes);
}
