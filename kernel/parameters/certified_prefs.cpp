// Certified-document preferences, the certified-session block 28 and the
// certify parameters of every job.

#include "kernel/parameters/certified_prefs.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <appcore/edit_history.h>
#include <appcore/localization.h>
#include <certifylib/pdf_certify.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <syslib/datetime.h>
#include <syslib/localization.h>
#include <syslib/progress.h>
#include <syslib/status_reporting.h>
#include <syslib/text.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <string>

namespace {

// Waits double from one second while they stay below the limit: 1, 2, 4 and so on up to 128
// seconds. That is eight waits, 255 seconds in all, before a busy service is given up.
constexpr int kFirstWait = 1000;
constexpr int kWaitLimit = 130000;
// First word of the history part of block 28. Its presence tells the loader that a history
// precedes the sessions.
constexpr uint32_t kHistoryMarker = 0xFFFFFFFFu;
constexpr int kCertifiedBlock = 28;
constexpr int kEditLogImport = 32;

std::u16string Wide(const std::string& utf8) {
  const QorSys::Uni16String text = QorSys::UTF8ToUni16String(utf8);
  return {text.begin(), text.end()};
}

// The certify service's progress shown as a system progress section of its
// own: the per mille done, in percent. The service gets it with its open and
// save calls; the steps between them are the opening's own.
class TivaneCertifyProgress : public QorSys::StatusReporting {
 public:
  TivaneCertifyProgress() : mSection(std::make_shared<QorSys::Progress>()) {
    ProgressInitialize(1.0);
  }
  ~TivaneCertifyProgress() override = default;
  TivaneCertifyProgress(const TivaneCertifyProgress&) = delete;
  TivaneCertifyProgress& operator=(const TivaneCertifyProgress&) = delete;

 protected:
  // With the scale of 1.0 set in the constructor, an update to 0.25 reads as 250 per mille and
  // shows as 25 percent.
  void OnProgressChanged() override { mSection->set(GetProgressValue(1000) / 10.0); }

 private:
  std::shared_ptr<QorSys::Progress> mSection;
};

void ShowPrefsError(const char* text) { QorGen::message(4, 1, CertifyLocalizedString(text).c_str()); }

// The error text of a final document state; null for the states that are
// no error.
const char* ErrorTextOf(int state) {
  switch (state) {
    case 1:
    case 2:
      return "UNKNOWN ERROR";
    case 3:
      return "OPENING ERROR";
    case 5:
      return "ERROR OPENING CERTIFIED INPUT PROFILE";
    case 9:
      return "PROCESSING ERROR";
    case 12:
      return "PROFILE FORMAT INVALID";
    default:
      return nullptr;
  }
}

// The error of a final document state; nothing for the others.
void ReportState(int state) {
  if (const char* text = ErrorTextOf(state)) ShowPrefsError(text);
}

// These two states are worth another try. They also have an error text, so one that outlasts the
// waits is still reported.
bool Busy(int state) { return state == 3 || state == 9; }

// ---- Block 28 ------------------------------------------------------------------------

class PDFCertifyLoader : public TivaneReadBlockCallBack {
 public:
  // The block holds an optional history, as a length, the marker and the entries, followed by the
  // sessions. The history is recognised by peeking at the first eight bytes; if they do not fit,
  // the whole block is taken as sessions.
  void Read(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap* /*map*/,
            int /*version*/) override {
    CertifiedPrefs& prefs = CertifiedPrefs::Instance();
    prefs.SubmitUserInfo();
    const long start = QorSys::filpos(file);
    // The history length is checked against the nearer of the read limit and the end of the file,
    // so a damaged length cannot lead past either.
    const long end = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
    long sessionStart = start;
    if (end - start >= 8) {
      const uint32_t length = static_cast<uint32_t>(QorSys::FilRead32(file));
      const long afterLength = QorSys::filpos(file);
      const uint32_t marker = static_cast<uint32_t>(QorSys::FilRead32(file));
      // A history needs its marker and must end inside the block.
      if (length >= 4 && marker == kHistoryMarker &&
          static_cast<long>(length) <= end - afterLength) {
        // The length counts from the marker, hence the minimum of 4. With the block at 100 and a
        // length of 24, the marker is at 104 and the sessions start at 128.
        const long historyEnd = afterLength + static_cast<long>(length);
        if (job && job->editHistory) {
          // Read about the border's corner, as the writer wrote it.
          job->editHistory->Read(file, bortop(job), borlef(job), historyEnd);
        }
        // Set even when there is no job or history list to read into, so that the entries are
        // skipped and not taken for sessions.
        sessionStart = historyEnd;
      }
    }
    // Goes back over the peeked bytes if there was no history, and otherwise to the stated end,
    // wherever the history reader stopped.
    QorSys::filpos(file, sessionStart);
    QorCertify::CertifiedPDFInfo* info = job ? job->certifiedInfo : nullptr;
    if (info) {
      if (!QorCertify::PDFCertify::getInstance().certifiedLoad(job, info, file, false)) {
        // A failed load may leave part of the sessions behind, so none are kept.
        info->Sessions().clear();
      }
      static const std::u16string kSwappedEmpty = {u'\x6500', u'\x6D00', u'\x7000', u'\x7400',
                                                   u'\x7900'};
      // A last comment of exactly these five units is replaced by an empty one, which makes the
      // next save supply a comment. The test for sessions comes first because the comment belongs
      // to the last of them.
      if (!info->Sessions().empty() && info->GetLastSessionComment() == kSwappedEmpty) {
        info->SetLastSessionComment(std::u16string());
      }
    }
    if (job) {
      const TivaneCore::JobEventParameter parameter(job);
      prefs.DispatchEvent(CertifiedPrefs::kCertifySessionsRead, &parameter);
    }
  }
};

class PDFCertifySaver : public TivaneSaveBlockCallBack {
 public:
  // Writes what the loader expects: length, marker and history, then the sessions. An empty last
  // comment is filled before anything is written, by asking the user in certified mode and with a
  // fixed text otherwise.
  void Save(QorSys::fil* file, jobstr* job, TivaneCore::ObjectFileIDMap* /*map*/,
            int /*version*/) override {
    CertifiedPrefs& prefs = CertifiedPrefs::Instance();
    QorCertify::CertifiedPDFInfo* info = job ? job->certifiedInfo : nullptr;
    if (info && info->GetLastSessionComment().empty()) {
      if (prefs.IsCertifiedPDFEnabled()) {
        QorCertify::AskComment(info);
      } else {
        info->SetLastSessionComment(
            Wide(CertifyLocalizedString("SESSION RECORDED IN NON CERTIFIED MODE")));
      }
    }
    const long token = QorSys::filwripos(file);
    QorSys::FilWrite32(file, static_cast<int32_t>(kHistoryMarker));
    if (job && job->editHistory) {
      job->editHistory->Write(file, bortop(job), borlef(job));
    } else {
      // A job without a history still gets the marker and an empty list, so the layout stays the
      // same for the loader.
      TivaneCore::EditHistoryList().Write(file, 0, 0);
    }
    // Closes the length before the sessions are written, so it covers the marker and the history
    // alone. The loader finds the sessions by that end.
    QorSys::filwrilen(file, token);
    if (info) QorCertify::PDFCertify::getInstance().certifiedSave(job, info, file);
    if (job) {
      const TivaneCore::JobEventParameter parameter(job);
      prefs.DispatchEvent(CertifiedPrefs::kCertifySessionsChanged, &parameter);
    }
  }
};

void SetUserNameParameter(jobstr* job) {
  // A job that lacks the parameter is left alone; this sets a value but does not create the key.
  if (job && job->parameters && parpoi(job, kUserNameParameter)) {
    SetParameterStringValue(job, kUserNameParameter, CertifiedPrefs::Instance().GetUsername());
  }
}

// Both parameters are created with the job, and the user name is filled in again on each
// activation. Jobs without a parameter table are ignored.
int CertifyJobEvent(int eventId, jobstr* job) {
  if (!job || !job->parameters) return 0;
  if (eventId == kJobEventCreated) {
    CertifiedPrefs::Instance().SubmitUserInfo();
    parkey(job, kCertifiedParameter, TivaneCore::GetLocalizedUTF8String("QORLINK/CERTIFIED"),
           "Certified", 0);
    parkey(job, kUserNameParameter, TivaneCore::GetLocalizedUTF8String("QORLINK/USER NAME"),
           "UserName", 0);
    // Has to follow the parkey calls, since it does nothing until the parameter exists.
    SetUserNameParameter(job);
  } else if (eventId == kJobEventActivated) {
    SetUserNameParameter(job);
  }
  return 0;
}

}  // namespace

// Looks the text up under a prefix, so "OPENING ERROR" becomes the key "CERTIFY/OPENING ERROR".
// Without a translation the text itself is returned, which is why callers pass readable English.
std::string CertifyLocalizedString(const char* text) {
  const std::string key = std::string("CERTIFY/") + text;
  if (QorSys::Localization::HasString(key.c_str(), "TivaneCertify")) {
    return QorSys::Localization::GetUTF8String(key.c_str(), "TivaneCertify", "");
  }
  return text;
}

// ---- Preferences -------------------------------------------------------------------------

CertifiedPrefs& CertifiedPrefs::Instance() {
  static CertifiedPrefs instance;
  return instance;
}

CertifiedPrefs::~CertifiedPrefs() = default;

void CertifiedPrefs::Initialize() {
  QorCertify::PDFCertify::getCertifyBroadcaster()->AddListener(this);
}

// Undoes Initialize; until then the broadcaster holds this object as a listener.
void CertifiedPrefs::Finalize() {
  QorCertify::PDFCertify::getCertifyBroadcaster()->RemoveListener(this);
}

void CertifiedPrefs::Send(uint32_t code, jobstr* job) {
  if (job) {
    // The parameter lives on the stack, so listeners can use it only while the dispatch runs.
    const TivaneCore::JobEventParameter parameter(job);
    DispatchEvent(code, &parameter);
  } else {
    DispatchEvent(code, nullptr);
  }
}

void CertifiedPrefs::SetText(size_t index, const std::string& value) {
  // An unchanged value sends no event, which keeps a listener that writes the same value back from
  // looping.
  if (mTexts[index].Get() == value) return;
  mTexts[index].Set(value);
  Send(kPreferenceChanged);
}

void CertifiedPrefs::SetAlwaysExportCertifiedPDFInfo(bool on) {
  if (mAlwaysExport == on) return;
  mAlwaysExport = on;
  Send(kPreferenceChanged);
}

// The name is stored first because the job parameters and the check in onoffUpdate both read it
// back. Clearing it in certified mode therefore runs into the missing name branch of
// UsernameCheck.
void CertifiedPrefs::SetUsername(const std::string& name) {
  if (mTexts[0].Get() == name) return;
  mTexts[0].Set(name);
  for (auto it = TivaneLib::JobIterator::Begin(); it != TivaneLib::JobIterator::End(); ++it) {
    SetUserNameParameter(&*it);
  }
  onoffUpdate();
  if (!name.empty()) Send(kUserNameHasBeenSupplied);
}

void CertifiedPrefs::SetCertifiedPDFEnabled(bool on) {
  // This test also ends the recursion through onoffUpdate and UsernameCheck, which may call back
  // here with false.
  if (mEnabled == on) return;
  mEnabled = on;
  onoffUpdate();
}

void CertifiedPrefs::SubmitUserInfo() {
  QorCertify::PDFCertify::UserInfo info;
  for (size_t i = 0; i < mTexts.size(); ++i) info.texts[i] = Wide(mTexts[i].Get());
  QorCertify::PDFCertify::getInstance().setUserInfo(info);
}

// The check runs before the events, so listeners see the mode as the check left it, possibly
// switched off again.
void CertifiedPrefs::onoffUpdate() {
  UsernameCheck(CertifyLocalizedString("CERTIFY MODE SET. START NEW SESSION?"));
  Send(kPreferenceChanged);
  Send(kCertifyOnOffChanged);
}

void CertifiedPrefs::UsernameCheck(const std::string& /*question*/) {
  if (!mEnabled) return;
  if (mTexts[0].IsEmpty()) {
    if (artque == 1) {
      QorGen::message(3, 0, CertifyLocalizedString("NEED USER NAME").c_str());
      return;
    }
    // Runs a nested onoffUpdate, whose check returns at once because the mode is now off.
    // Listeners thus get the two change events from there, then kUserNameIsRequired, then both
    // change events again from the outer call.
    SetCertifiedPDFEnabled(false);
    Send(kUserNameIsRequired);
    return;
  }
  SubmitUserInfo();
  // An answer of true from checkUserName counts as a mismatch. The first pass stops at the first
  // one, and without any the sessions and listeners are left undisturbed.
  bool mismatch = false;
  for (auto it = TivaneLib::JobIterator::Begin(); !mismatch && it != TivaneLib::JobIterator::End();
       ++it) {
    const QorCertify::CertifiedPDFInfo* info = it->certifiedInfo;
    mismatch = info && info->checkUserName(mTexts[0].Get());
  }
  if (!mismatch) return;
  for (auto it = TivaneLib::JobIterator::Begin(); it != TivaneLib::JobIterator::End(); ++it) {
    QorCertify::CertifiedPDFInfo* info = it->certifiedInfo;
    if (info && info->checkUserName(mTexts[0].Get())) {
      info->reopenLastSession(Wide(mTexts[0].Get()));
    }
    // Sent for each open job once there is a mismatch, also for those whose session was not
    // reopened.
    Send(kCertifySessionsChanged, &*it);
  }
}

// The message number alone decides what the record is cast to, so a sender has to pair the two
// correctly. Other messages and null records are ignored, and the answer is true either way.
bool CertifiedPrefs::ListenToMessage(uint32_t messageId, void* record) {
  if (!record) return true;
  if (messageId == kOpening) {
    OnOpening(*static_cast<CertifiedOpenRecord*>(record));
  } else if (messageId == kExported) {
    OnExported(*static_cast<CertifiedExportRecord*>(record));
  } else if (messageId == kExporting) {
    OnExporting(*static_cast<CertifiedExportRecord*>(record));
  }
  return true;
}

// Opens the file with the service, decides whether it needs a fix, applies or saves that, finishes
// the document, logs the import and reports the final state. The variable state carries the
// outcome through these steps, so a later step can replace an earlier error.
void CertifiedPrefs::OnOpening(CertifiedOpenRecord& record) {
  if (!mEnabled || !processOnOpen) return;
  Send(kPreferenceChanged);
  SubmitUserInfo();
  QorCertify::PDFCertify& service = QorCertify::PDFCertify::getInstance();
  TivaneCertifyProgress progress;
  QorCertify::PDFCertify::Document* document =
      service.certifiedPDFOpen(record.info, record.file, &progress);
  int wait = kFirstWait;
  while (Busy(document->getState()) && wait < kWaitLimit && !QorSys::Progress::isCanceled()) {
    QorSys::SleepMillis(wait);
    wait *= 2;
    // Each try yields a document of its own; the busy one is released before the next is opened,
    // leaving a single one to release at the end.
    service.releaseDocument(document);
    document = service.certifiedPDFOpen(record.info, record.file, &progress);
  }
  progress.ProgressUpdate(0.1);
  int state = document->getState();
  bool fix = false;
  bool placingFix = false;
  if (mEnabled && state == 0 && checkOnOpen) {
    const int detailed = document->getDetailedState();
    if (detailed == 5 && !inputProfile.isEmpty()) {
      QorGen::ShowInfoMessage(
          QorSys::UTF8ToUni16String(CertifyLocalizedString("CANNOT OPEN INPUT PROFILE __PROFILE__")),
          3, 1, {{"PROFILE", QorSys::UTF8ToUni16String(inputProfile.getNameAsUtf8())}});
    }
    fix = detailed == 6 || detailed == 7;
  }
  // For state 4 a fix depends on the input profile alone. The block above does not apply, as it
  // needs state 0.
  if (mEnabled && state == 4) fix = service.IsInputProfileValid();
  if (record.placing && openOption && (state == 0 || state == 8) && document->fixCheck() == 15) {
    fix = true;
    placingFix = true;
  }
  progress.ProgressUpdate(0.2);
  if (fix) {
    // The automatic fix works on the open document, while the interactive way saves to a proposed
    // location. If neither applies, the state from the opening stands.
    if (autoProcess) {
      SubmitUserInfo();
      state = document->applyFix(placingFix);
    } else if (artque == 1) {
      const std::string location =
          record.proposeExportLocation ? record.proposeExportLocation() : std::string();
      SubmitUserInfo();
      state = document->saveToLocation(location);
      // The wait carries on from the opening instead of starting over: after waits of 1 and 2
      // seconds there, the first one here is 4. Both loops together thus stay within one series.
      while (Busy(state) && wait < kWaitLimit && !QorSys::Progress::isCanceled()) {
        QorGen::message(2, 0, "Waiting %d secs", wait / 1000);
        QorSys::SleepMillis(wait);
        wait *= 2;
        state = document->saveToLocation(location);
      }
    }
  }
  progress.ProgressUpdate(0.8);
  // State 4 and placed documents are not finished.
  if (state != 4 && !record.placing) {
    const int finished = document->finish(openOption != 0);
    if (finished == 5 || finished == 12) {
      // The input profile cannot be used: it is dropped and the document
      // finished without it, but the user is told why (the second finish's
      // state does not hide the first one's).
      inputProfile.clear();
      Send(kPreferenceChanged);
      // If the first finish gave 5, this one runs without the profile and its result is dropped,
      // so the user still sees the text for 5.
      document->finish(false);
    }
    // A finish that fails decides what the user is told; one that succeeds
    // leaves an earlier failure of the opening standing.
    if (ErrorTextOf(finished)) state = finished;
  }
  progress.ProgressFinalize();
  if (!record.placing && record.job && record.job->editHistory) {
    const std::string& name = record.file;
    // Only the last part of the path is logged: "jobs/in/a.pdf" gives "a.pdf", and a name without
    // a slash is used whole.
    const size_t slash = name.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    char text[1024];
    // A first page of -1 stands for the whole file. Pages 3 to 5 are logged as the text, the name,
    // then "3 5"; a single page is logged once.
    if (record.firstPage == -1) {
      // The name goes in through "%s", so a percent sign in it is not read as a format. Text
      // beyond 1023 bytes is cut.
      std::snprintf(text, sizeof text, "%s",
                    (TivaneCore::GetLocalizedUTF8String("EDITLOG/IMPORT PDF FILE") + " " + leaf)
                        .c_str());
    } else if (record.firstPage == record.lastPage) {
      std::snprintf(text, sizeof text, "%s %d",
                    (TivaneCore::GetLocalizedUTF8String("EDITLOG/IMPORT PDF PAGE") + " " + leaf)
                        .c_str(),
                    record.firstPage);
    } else {
      std::snprintf(text, sizeof text, "%s %d %d",
                    (TivaneCore::GetLocalizedUTF8String("EDITLOG/IMPORT PDF PAGES") + " " + leaf)
                        .c_str(),
                    record.firstPage, record.lastPage);
    }
    record.job->editHistory->AddEntry(kEditLogImport, text);
  }
  ReportState(state);
  // Released last, since the steps above still use the document.
  service.releaseDocument(document);
}

void CertifiedPrefs::OnExported(CertifiedExportRecord& record) {
  if (!mEnabled) return;
  Send(kPreferenceChanged);
  SubmitUserInfo();
  QorCertify::PDFCertify& service = QorCertify::PDFCertify::getInstance();
  const std::u16string comment = QorCertify::GetSessionComment(record.info);
  TivaneCertifyProgress progress;
  int wait = kFirstWait;
  // Repeats the save while the service is busy, for up to eight waits and nine tries. Cancelling
  // ends it without a message; any other final state ends it after one report.
  for (;;) {
    const int state =
        service.certifiedPDFSave(record.job, record.info, record.target, comment, &progress, 0);
    if (Busy(state)) {
      if (QorSys::Progress::isCanceled()) return;
      if (wait < kWaitLimit) {
        QorGen::message(1, 1, "Waiting %d secs", wait / 1000);
        QorSys::SleepMillis(wait);
        wait *= 2;
        continue;
      }
      ShowPrefsError(state == 9 ? "PROCESSING ERROR" : "OPENING ERROR");
      return;
    }
    // ErrorTextOf has no text for 16, so it is handled here and would otherwise pass in silence.
    if (state == 16) {
      ShowPrefsError("ERROR INCREMENTAL SAVE ORIGINAL PDF NOT ACCEPTABLE");
    } else {
      ReportState(state);
    }
    return;
  }
}

void CertifiedPrefs::OnExporting(CertifiedExportRecord& record) {
  if (!mEnabled) return;
  // Asked before the export, because OnExported fetches the session comment for its save.
  QorCertify::AskComment(record.info);
  if (!record.original.empty() && QorSys::FileSpec(record.original).DoesExist() && record.info) {
    record.info->checkMovedOriginalPDFFullPath(record.original, true);
  }
  QorCertify::PDFCertify::getInstance().preExportingPDF(record.info, record.target);
}

void CertifiedSupportInitialize() {
  static bool registered = false;
  // A repeated call would add a second event handler and handle each job event twice.
  if (registered) return;
  registered = true;
  QorGen::AddEventHandler(
      [](const QorGen::Event& event) { CertifyJobEvent(event.GetID(), event.job()); });
  // The block registry does not own what it holds: the two live as long as
  // the library, also when a caller registers others in their place.
  static PDFCertifyLoader loader;
  static PDFCertifySaver saver;
  registerTivaneBlockReader(kCertifiedBlock, &loader);
  registerTivaneBlockSaver(kCertifiedBlock, &saver);
  QorCertify::PDFCertify& service = QorCertify::PDFCertify::getInstance();
  service.setProductID(2);
  service.setFlag(false);
}
