/*
 * Keeps a job's editing sessions in a file and answers the document operations from a script.
 * certifiedSave and certifiedLoad are a pair and must agree on the record layout. Opening, fixing,
 * saving, finishing and exporting take their states from the lists given to SetScript, each list
 * with its own position in the single PDFCertify instance. The start and stop counters and the
 * comment question are shared by the whole process.
 */
#include <certifylib/pdf_certify.h>

#include <certifylib/edit_history_request.h>

#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace QorCertify {

namespace {
int gInitializeCount = 0;
int gFinalizeCount = 0;
CommentQuestion gCommentQuestion = nullptr;

constexpr char kSessionMagic[4] = {'Q', 'C', 'S', 'D'};
constexpr int32_t kSessionVersion = 1;

// Takes 4 bytes for the count and 2 for each unit, so "Ann" fills 10 bytes.
void WriteRecord(QorSys::fil* file, const std::u16string& text) {
  QorSys::FilWrite32(file, static_cast<int32_t>(text.size()));
  for (const char16_t unit : text) QorSys::FilWrite16(file, static_cast<int32_t>(unit));
}

// A record of at most `remaining` bytes; false when it does not fit.
bool ReadRecord(QorSys::fil* file, long end, std::u16string& text) {
  if (end - QorSys::filpos(file) < 4) return false;
  const int32_t units = QorSys::FilRead32(file);
  // Checked before the resize, so a damaged count cannot ask for a huge buffer. Dividing the bytes
  // left avoids the overflow that doubling the count could cause; with 7 bytes left, at most 3
  // units fit.
  if (units < 0 || units > (end - QorSys::filpos(file)) / 2) return false;
  text.resize(static_cast<size_t>(units));
  for (int32_t i = 0; i < units; ++i) {
    // The mask keeps the low 16 bits, so a unit such as 0xFFFD survives even if the read extends
    // its sign.
    text[static_cast<size_t>(i)] = static_cast<char16_t>(QorSys::FilRead16(file) & 0xFFFF);
  }
  return true;
}
}  // namespace

int PDFCertify::initialize() {
  ++gInitializeCount;
  return 0;
}

// Counts apart from initialize and does not lower its counter, so the two numbers can be compared.
void PDFCertify::finalize() { ++gFinalizeCount; }

Broadcaster* PDFCertify::getCertifyBroadcaster() {
  static Broadcaster broadcaster;
  return &broadcaster;
}

int PDFCertify::InitializeCount() { return gInitializeCount; }
int PDFCertify::FinalizeCount() { return gFinalizeCount; }

void PDFCertify::ResetCounts() {
  gInitializeCount = 0;
  gFinalizeCount = 0;
}

PDFCertify& PDFCertify::getInstance() {
  static PDFCertify instance;
  return instance;
}

void PDFCertify::certifiedSave(void* /*job*/, const CertifiedPDFInfo* info, QorSys::fil* file) {
  QorSys::filwri(file, kSessionMagic, 4);
  QorSys::FilWrite32(file, kSessionVersion);
  // Must outlive the reference below, which is bound to it when there is no information. The file
  // then gets the 12 bytes of the header with a count of 0.
  const std::vector<Session> none;
  const std::vector<Session>& sessions = info ? info->Sessions() : none;
  QorSys::FilWrite32(file, static_cast<int32_t>(sessions.size()));
  for (const Session& session : sessions) {
    WriteRecord(file, session.user);
    WriteRecord(file, session.comment);
  }
}

bool PDFCertify::certifiedLoad(void* /*job*/, CertifiedPDFInfo* info, QorSys::fil* file,
                               bool /*flag*/) {
  if (!info || !file) return false;
  // Both bounds matter: the read limit can end before the file does, and the later length checks
  // measure against the smaller one.
  const long end = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  try {
    // Magic, version and session count take 4 bytes each.
    if (end - QorSys::filpos(file) < 12) return false;
    char magic[4] = {};
    QorSys::filrea(file, magic, 4);
    if (std::memcmp(magic, kSessionMagic, 4) != 0) return false;
    if (QorSys::FilRead32(file) != kSessionVersion) return false;
    const int32_t count = QorSys::FilRead32(file);
    // Every session takes at least its two counts.
    if (count < 0 || count > (end - QorSys::filpos(file)) / 8) return false;
    // Sessions are collected here and moved into the information only after the last one was read,
    // so a failure halfway leaves the old sessions in place. The file position is not put back.
    std::vector<Session> sessions(static_cast<size_t>(count));
    for (Session& session : sessions) {
      if (!ReadRecord(file, end, session.user) || !ReadRecord(file, end, session.comment)) {
        return false;
      }
    }
    info->Sessions() = std::move(sessions);
    return true;
  } catch (const QorSys::FileError&) {
    return false;
  }
}

// Gives the state at the position and advances it. With the list {1, 3} the calls answer 1, 3, 3
// and so on, as the position is cut to the last entry.
int PDFCertify::Next(std::vector<int>& list, size_t& index) const {
  if (list.empty()) return 0;
  const int state = list[std::min(index, list.size() - 1)];
  ++index;
  return state;
}

void PDFCertify::SetScript(Script script) {
  mScript = std::move(script);
  // The new lists start from their first entries; documents already open stay open and draw their
  // next states from the new script.
  mOpenIndex = mFixIndex = mSaveIndex = mFinishIndex = mExportIndex = 0;
}

PDFCertify::Document* PDFCertify::certifiedPDFOpen(CertifiedPDFInfo* /*info*/,
                                                   const std::string& /*file*/,
                                                   QorSys::StatusReporting* /*progress*/) {
  auto document = std::make_unique<Document>();
  document->mState = Next(mScript.openStates, mOpenIndex);
  document->mDetailedState = mScript.detailedState;
  document->mFixCheck = mScript.fixCheck;
  mDocuments.push_back(std::move(document));
  // The service owns the document. The pointer stays valid when the list grows, because the list
  // holds pointers to the documents, and ends with releaseDocument.
  return mDocuments.back().get();
}

void PDFCertify::releaseDocument(Document* document) {
  // A pointer that is not in the list, null included, removes nothing.
  std::erase_if(mDocuments, [document](const auto& held) { return held.get() == document; });
}

int PDFCertify::Document::applyFix(bool /*placing*/) {
  PDFCertify& service = getInstance();
  // The position belongs to the service and not to the document: with fixStates {1, 3}, the first
  // document fixed gets 1 and the next one gets 3.
  mState = service.Next(service.mScript.fixStates, service.mFixIndex);
  return mState;
}

int PDFCertify::Document::saveToLocation(const std::string& /*location*/) {
  PDFCertify& service = getInstance();
  mState = service.Next(service.mScript.saveStates, service.mSaveIndex);
  return mState;
}

int PDFCertify::Document::finish(bool /*flag*/) {
  PDFCertify& service = getInstance();
  // The result is only returned; getState keeps the state from before the finish.
  return service.Next(service.mScript.finishStates, service.mFinishIndex);
}

int PDFCertify::certifiedPDFSave(void* /*job*/, CertifiedPDFInfo* /*info*/,
                                 const std::string& /*target*/, const std::u16string& /*comment*/,
                                 QorSys::StatusReporting* /*progress*/, int /*flags*/) {
  return Next(mScript.exportStates, mExportIndex);
}

void PDFCertify::preExportingPDF(CertifiedPDFInfo* /*info*/, const std::string& /*target*/) {}

CertifiedPDFInfo::CertifiedPDFInfo(bool certified) : mCertified(certified) {}
CertifiedPDFInfo::~CertifiedPDFInfo() = default;

std::u16string CertifiedPDFInfo::GetLastSessionComment() const {
  return mSessions.empty() ? std::u16string() : mSessions.back().comment;
}

void CertifiedPDFInfo::SetLastSessionComment(const std::u16string& comment) {
  // The session opened here has an empty user name, which checkUserName then compares like any
  // other.
  if (mSessions.empty()) mSessions.emplace_back();
  mSessions.back().comment = comment;
}

bool CertifiedPDFInfo::checkUserName(const std::string& userName) const {
  if (mSessions.empty()) return false;
  // The stored name is UTF-16, so the given one is converted before the comparison, which is exact
  // and minds case.
  const QorSys::Uni16String name = QorSys::UTF8ToUni16String(userName);
  return mSessions.back().user != std::u16string(name.begin(), name.end());
}

void CertifiedPDFInfo::reopenLastSession(const std::u16string& user) {
  // Adds a session with an empty comment; the earlier session and its comment stay as they are.
  mSessions.push_back(Session{user, {}});
  ++mReopenCount;
}

bool CertifiedPDFInfo::checkMovedOriginalPDFFullPath(const std::string& /*original*/,
                                                     bool /*update*/) {
  return false;
}

std::u16string GetSessionComment(const CertifiedPDFInfo* info) {
  return info ? info->GetLastSessionComment() : std::u16string();
}

void AskComment(CertifiedPDFInfo* info) {
  // The answer replaces the comment even when it is empty, and opens a session when there is none.
  if (info && gCommentQuestion) info->SetLastSessionComment(gCommentQuestion(info));
}

void SetCommentQuestion(CommentQuestion question) { gCommentQuestion = question; }

// Defined here as the first virtual function that is not pure, so the class's virtual table is
// placed in this library.
EditHistoryWriter::~EditHistoryWriter() = default;

}  // namespace QorCertify
