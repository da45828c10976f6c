// The document-certification service: start-up and shutdown, the
// broadcaster through which the service talks to the kernel, the user's
// identity it stamps into sessions, the session data it keeps in a job file,
// and the operations on a certified document, whose outcomes (states) a
// caller can script.
//
// Session data (big-endian): the magic "QCSD", version 1, the number of
// sessions, then per session two records, the user name and the comment,
// each a 32-bit count of UTF-16 code units followed by the units.
#pragma once

#include <certifylib/broadcaster.h>
#include <certifylib/certifylib_export.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace QorSys {
class fil;
class StatusReporting;
}  // namespace QorSys

namespace QorCertify {

class CertifiedPDFInfo;

class QORCERTIFY_API PDFCertify {
 public:
  // Starts the service; returns 0 (success). Every call is counted.
  static int initialize();
  // Stops the service. Every call is counted.
  static void finalize();
  // The broadcaster of the service; lives for the whole process.
  static Broadcaster* getCertifyBroadcaster();

  static int InitializeCount();
  static int FinalizeCount();
  // Sets both counters back to 0.
  static void ResetCounts();

  // The service instance; lives for the whole process.
  static PDFCertify& getInstance();

  // Twelve texts in order: user name, department, street, city, state,
  // postal code, country, phone, fax, e-mail, message, short user name.
  struct UserInfo {
    std::array<std::u16string, 12> texts;
  };
  void setUserInfo(const UserInfo& info) {
    mUserInfo = info;
    ++mUserInfoCount;
  }
  const UserInfo& getUserInfo() const { return mUserInfo; }
  int GetUserInfoCount() const { return mUserInfoCount; }
  void setProductID(int id) { mProductID = id; }
  int getProductID() const { return mProductID; }
  void setFlag(bool on) { mFlag = on; }
  bool getFlag() const { return mFlag; }

  // Appends the session data of `info` (none: no sessions) to the file.
  void certifiedSave(void* job, const CertifiedPDFInfo* info, QorSys::fil* file);
  // Reads session data from the file's position up to its read limit into
  // `info`; false (and `info` unchanged) when the bytes are not session data.
  bool certifiedLoad(void* job, CertifiedPDFInfo* info, QorSys::fil* file, bool flag);

  // An open certified document.
  class QORCERTIFY_API Document {
   public:
    int getState() const { return mState; }
    int getDetailedState() const { return mDetailedState; }
    int fixCheck() const { return mFixCheck; }
    // The state after the fix.
    int applyFix(bool placing);
    // The state of a save to the location.
    int saveToLocation(const std::string& location);
    // The state of a finish.
    int finish(bool flag);

   private:
    friend class PDFCertify;
    int mState = 0;
    int mDetailedState = 0;
    int mFixCheck = 0;
  };
  // The outcomes of the document operations, in call order; the last entry of
  // a list repeats, an empty list answers 0.
  struct Script {
    std::vector<int> openStates;
    int detailedState = 0;
    int fixCheck = 0;
    std::vector<int> fixStates;
    std::vector<int> saveStates;
    std::vector<int> finishStates;
    std::vector<int> exportStates;
  };
  void SetScript(Script script);
  Document* certifiedPDFOpen(CertifiedPDFInfo* info, const std::string& file,
                             QorSys::StatusReporting* progress);
  void releaseDocument(Document* document);
  // Saves a certified PDF; the state.
  int certifiedPDFSave(void* job, CertifiedPDFInfo* info, const std::string& target,
                       const std::u16string& comment, QorSys::StatusReporting* progress,
                       int flags);
  void preExportingPDF(CertifiedPDFInfo* info, const std::string& target);
  // The input-profile location is valid.
  bool IsInputProfileValid() const { return mInputProfileValid; }
  void SetInputProfileValid(bool valid) { mInputProfileValid = valid; }

 private:
  PDFCertify() = default;
  int Next(std::vector<int>& list, size_t& index) const;

  UserInfo mUserInfo;
  int mUserInfoCount = 0;
  int mProductID = 0;
  bool mFlag = true;
  bool mInputProfileValid = false;
  Script mScript;
  size_t mOpenIndex = 0, mFixIndex = 0, mSaveIndex = 0, mFinishIndex = 0, mExportIndex = 0;
  std::vector<std::unique_ptr<Document>> mDocuments;
};

// One recorded editing session.
struct Session {
  std::u16string user;
  std::u16string comment;
};

// The certification state of one job: whether its document is a certified one.
class QORCERTIFY_API CertifiedPDFInfo {
 public:
  explicit CertifiedPDFInfo(bool certified = false);
  virtual ~CertifiedPDFInfo();

  bool IsCertified() const { return mCertified; }
  void SetCertified(bool certified) { mCertified = certified; }

  std::vector<Session>& Sessions() { return mSessions; }
  const std::vector<Session>& Sessions() const { return mSessions; }
  // The comment of the last session; empty without sessions.
  std::u16string GetLastSessionComment() const;
  // Sets the comment of the last session, opening one when there is none.
  void SetLastSessionComment(const std::u16string& comment);
  // True when the last session was recorded under another user name (UTF-8).
  bool checkUserName(const std::string& userName) const;
  // Opens a new session for the current user.
  void reopenLastSession(const std::u16string& user);
  int GetReopenCount() const { return mReopenCount; }
  bool checkMovedOriginalPDFFullPath(const std::string& original, bool update);

 private:
  bool mCertified;
  std::vector<Session> mSessions;
  int mReopenCount = 0;
};

// The session comment of the information (its last session's).
QORCERTIFY_API std::u16string GetSessionComment(const CertifiedPDFInfo* info);
// Asks the user for a session comment through the installed question (none:
// the comment stays as it is).
QORCERTIFY_API void AskComment(CertifiedPDFInfo* info);
using CommentQuestion = std::u16string (*)(const CertifiedPDFInfo* info);
QORCERTIFY_API void SetCommentQuestion(CommentQuestion question);

}  // namespace QorCertify
